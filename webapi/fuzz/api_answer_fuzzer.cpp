// Answers of the web API, as a server may send them, through the parser of
// their request kind: the first byte picks the kind (1 to 52), the rest is
// the answer. Every parser must take any bytes without crashing; a parser
// that calls back calls back once. Inputs over 64 KiB are skipped.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/fuzz_support.h"
#include "webapi/apiservice/apiserviceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "api_answer_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    if (size < 1 || size > 65536) return 0;
    FuzzLogFlush flush;
    const int kind = 1 + data[0] % 52;
    const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
    ApiServiceManager* m = ApiServiceManager::getInstance();
    int calls = 0;
    const pfEventCb cb = [&calls](bool, const std::string&, void*) { ++calls; };
    switch (kind) {
        case 37:
            m->onReportUserAct(answer);
            break;
        case 38:
            m->onReportUserVolume(answer);
            break;
        case 39:
            m->onReportFeedback(answer, cb);
            break;
        case 40:
            m->onReportEnvTest(answer);
            break;
        case 41:
            m->onReportAudioStatics(answer);
            break;
        case 42:
            m->onTolvexToken(answer);
            break;
        default:
            m->onHandle(static_cast<apiconst::API_SERVICE_DATA>(kind), answer, cb);
    }
    if (calls > 1) __builtin_trap();
    return 0;
}
