// Leaves this process's .mpf file: mpf_writer STEP [LOGFOLDER] records the
// begin and end of STEP 20 ms apart (and of "shared", which every run
// writes); with LOGFOLDER the log folder is changed first. A run started
// with /makeperf merges the files at load and prints the folder.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/log/zellog.h"
#include "base/perflog/multiperf.h"
#include "base/perflog/perfconfig.h"
#include "platform/win/strings.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "/makeperf") == 0) {
        std::printf("%s\n",
                    win::utf16ToUtf8(Perf::ZQMultiProcessPerf::instance().folder()).c_str());
        return 0;
    }
    if (argc < 2) return 2;
    Perf::CPerfConfig::instance().multiProcessStubs = 1;
    Perf::MultiPerfStub(argv[1], Perf::E_LOG_BEGIN);
    Perf::MultiPerfStub("shared", Perf::E_LOG_BEGIN);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Perf::MultiPerfStub(argv[1], Perf::E_LOG_END);
    Perf::MultiPerfStub(argv[1], Perf::E_LOG_END);  // a second end keeps the first
    Perf::MultiPerfStub("shared", Perf::E_LOG_END);
    if (argc >= 3) ZelSetLogPath(argv[2]);
    Perf::MultiPerfUnInit();
    return 0;
}
