#pragma once
// For fuzz targets of code that logs. The logger frees its queued records on
// its writer thread, later; libFuzzer then sees an input leave more
// allocations than frees and runs a full leak scan after it, which costs more
// than the input itself. Writing the queue out before the input ends keeps
// the count even. The log goes to TMPDIR (the scratch folder of the run), set
// once, so that a flush does not reopen the file each time.
//
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
//       FuzzLogFlush flush;
//       ...
#include <cstdlib>
#include <string>

#include "base/log/zellog.h"

class FuzzLogFlush {
public:
    FuzzLogFlush() {
        static const bool once = [] {
            const char* tmp = std::getenv("TMPDIR");
            ZelSetLogPath((std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-log").c_str());
            return true;
        }();
        (void)once;
    }
    ~FuzzLogFlush() { ZelFlushLog(nullptr); }
    FuzzLogFlush(const FuzzLogFlush&) = delete;
    FuzzLogFlush& operator=(const FuzzLogFlush&) = delete;
};
