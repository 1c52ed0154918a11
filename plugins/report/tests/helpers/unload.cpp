// Loads libstavlo.so (the path in argv[1]) through the host's component
// manager, starts a synchronous upload that no web API answers and returns
// from main. The module's teardown must end the wait (the caller gets the
// time-out result once) and join the waiting thread before the code goes.
// Exit codes: 0 fine, 2 wrong context id, 3 no callback, 4 no component.
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kavrin/kavrin.h"
#include "plugins/upload/webport/iwebapiport.h"
#include "wbcommon/istavlo.h"

namespace {

// A web API that takes requests and never answers.
class SilentPort : public IWebApiPort {
public:
    void getUpLoadALiYunAuthorization(AuthCallback) override {}
    void getUpLoadALiYunFileName(std::uint32_t, const std::string&, NamesCallback cb) override {
        std::lock_guard<std::mutex> g(m);
        kept.push_back(std::move(cb));
    }
    void reportFeedback(const WebApiDataReporter&, ResultCallback) override {}
    void reportUserAct(const WebApiUserActStatics&) override {}
    std::mutex m;
    std::vector<NamesCallback> kept;
};

SilentPort* g_port = new SilentPort;  // outlives the module's teardown
std::mutex g_m;
int g_calls = 0;
std::string g_message;

void check() {
    std::lock_guard<std::mutex> g(g_m);
    _exit(g_calls == 1 && g_message == "UpLog timeout" ? 0 : 3);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IWebApiPort* orvHostWebApiPort() {
    return g_port;
}

int main(int argc, char** argv) {
    if (argc < 2) return 4;
    std::atexit(check);  // runs after the module's static objects are gone
    if (!kavrin::comMgr()->loadPlugin(argv[1])) return 4;
    comptr<IStavlo> stavlo = kavrin::comMgr()->find<IStavlo>("com.zq.stavlo");
    if (!stavlo) return 4;
    QobUpLogReq r;
    r.callback = [](QobLogResult res) {
        std::lock_guard<std::mutex> g(g_m);
        ++g_calls;
        g_message = res.message;
    };
    if (stavlo->ZelRpt_SyncLog(r) != "qob_req_1") return 2;
    return 0;
}
