// The perf window over local endpoints: the recorder listens on the endpoint
// "PerfSamplingWndName_<pid>"; a receiver's 32-bit id names the tool's
// endpoint "PerfRecvWnd_<id>"; the perf-log message window is the endpoint
// "ZQPerfLogMsgWnd_<pid>". Endpoints accept only processes of the same user.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/log/zellog.h"
#include "base/perflog/perfwnd.h"
#include "platform/win/endpoint.h"

namespace Perf {

namespace {

// A slow receiver slows the samplers, but never blocks them for good.
constexpr int kSendTimeoutMs = 5000;

std::string nameWithPid(const char* format) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, static_cast<int>(::getpid()));
    return buf;
}

void windowThread(std::unique_ptr<win::LocalEndpoint> endpoint);

// The window lives to the end of the process; its socket file must not
// outlive it. Only the name is removed: the window thread may still be
// waiting on the socket.
char* g_socketPath = nullptr;                  // never freed
win::LocalEndpoint* g_keptEndpoint = nullptr;  // after the thread ended; never freed

pid_t g_socketOwner = 0;

// A forked child that exits leaves its parent's window alone.
void removeSocketFile() {
    if (g_socketPath && ::getpid() == g_socketOwner) ::unlink(g_socketPath);
}

void removeAtExit(const std::string& path) {
    if (path.empty() || g_socketPath) return;
    g_socketOwner = ::getpid();
    g_socketPath = ::strdup(path.c_str());
    if (g_socketPath) std::atexit(removeSocketFile);
}

class EndpointTransport : public PerfWndTransport {
public:
    void post(std::uint32_t receiver, std::uint32_t msg, std::uint64_t wParam,
              std::uint64_t lParam) override {
        win::postLocalMessage(PerfReceiverEndpointName(receiver), msg, wParam, lParam, self_);
    }
    void sendCopyData(std::uint32_t receiver, std::uint32_t kind, const void* data,
                      std::size_t size) override {
        win::sendCopyData(PerfReceiverEndpointName(receiver), 0, kind, data, size, kSendTimeoutMs,
                          self_);
    }
    void postToMsgWnd(std::uint32_t msg, std::uint64_t wParam, std::uint64_t lParam) override {
        win::postLocalMessage(nameWithPid(kPerfLogMsgWndTitleFormat), msg, wParam, lParam, self_);
    }

    // Runs on the thread that creates the window, at load: the endpoint is
    // bound before any other thread of the process could change the
    // environment that names its folder, and a tool can reach it as soon as
    // the library is loaded.
    void start() override {
        auto endpoint = win::LocalEndpoint::create(self_);
        if (!endpoint) {
            ZELLOG("PerfLog", 2) << "perf window: endpoint " << self_ << " not created";
            return;
        }
        removeAtExit(win::endpointPath(self_));
        std::thread(windowThread, std::move(endpoint)).detach();
    }

    std::string self_ = nameWithPid(kPerfWndTitleFormat);
};

// The window thread: handles messages until the quit flag is found set after
// one arrived. It lives to the end of the process, like its window.
void windowThread(std::unique_ptr<win::LocalEndpoint> endpoint) {
    win::LocalMessage m;
    while (endpoint->receive(m, -1)) {
        if (PerfQuitFlag()) break;
        CPerfWnd* wnd = CPerfWnd::existing();  // set before the thread starts
        if (m.message == win::WM_COPYDATA)
            wnd->onCopyData(m.dataId, m.data.data(), m.data.size());
        else
            wnd->onMessage(m.message, m.wParam, m.lParam);
    }
    // The endpoint stays in place until the process ends.
    g_keptEndpoint = endpoint.release();
}

std::unique_ptr<PerfWndTransport> endpointTransport() {
    return std::make_unique<EndpointTransport>();
}

}  // namespace

std::string PerfReceiverEndpointName(std::uint32_t receiver) {
    return "PerfRecvWnd_" + std::to_string(receiver);
}
std::string PerfWndEndpointName() {
    return nameWithPid(kPerfWndTitleFormat);
}
std::string PerfLogMsgWndEndpointName() {
    return nameWithPid(kPerfLogMsgWndTitleFormat);
}

PerfWndTransportFactory DefaultPerfWndTransportFactory() {
    return &endpointTransport;
}

}  // namespace Perf
