#pragma once
// Support for fuzz targets.
//
// FuzzLogFlush, for targets of code that logs. The logger frees its queued records on
// its writer thread, later; libFuzzer then sees an input leave more
// allocations than frees and runs a full leak scan after it, which costs more
// than the input itself. Writing the queue out before the input ends keeps
// the count even. The log goes to TMPDIR (the scratch folder of the run), set
// once, so that a flush does not reopen the file each time.
//
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
//       FuzzLogFlush flush;
//       ...
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/log/zellog.h"

// A path of this process's own under TMPDIR (the run's scratch folder):
// TMPDIR/<name>_<pid><suffix>. Several processes of one target may run at once.
inline std::string fuzzScratchPath(const std::string& name, const std::string& suffix = "") {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "_" + std::to_string(getpid()) +
           suffix;
}

class FuzzLogFlush {
public:
    FuzzLogFlush() {
        static const bool once = [] {
            ZelSetLogPath(fuzzScratchPath("fuzz-log").c_str());
            return true;
        }();
        (void)once;
    }
    ~FuzzLogFlush() { ZelFlushLog(nullptr); }
    FuzzLogFlush(const FuzzLogFlush&) = delete;
    FuzzLogFlush& operator=(const FuzzLogFlush&) = delete;
};
