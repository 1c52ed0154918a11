#pragma once
// Settings of the performance recorder: what is recorded, decided at load
// from the command line and changed later by the perf window thread.
//
// The fields are plain 32-bit words for every reader; they are atomics so that
// the lock-free reads of recording threads are well defined.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/kornel_api.h"

namespace Perf {

class KORNEL_API CPerfConfig {
public:
    CPerfConfig() = default;
    CPerfConfig(const CPerfConfig&) = delete;
    CPerfConfig& operator=(const CPerfConfig&) = delete;

    // The process-wide settings, created on first use and never freed.
    static CPerfConfig& instance();

    // Full recording on: everything but stubsEnabled becomes 1, perfLevel 65535.
    void enableAll();
    // Samplers and events off; longDispatchReport, stubs and multi-process
    // stubs keep their values.
    void disableAll();

    std::atomic<std::uint32_t> stackSampling{0};
    std::atomic<std::uint32_t> longDispatchReport{1};
    std::atomic<std::uint32_t> timeSampling{0};
    std::atomic<std::uint32_t> wmiSampling{0};
    std::atomic<std::uint32_t> stubsEnabled{1};
    std::atomic<std::uint32_t> multiProcessStubs{0};
    std::atomic<std::uint32_t> perfLevel{0};
};

// What the command line asks of the recorder, in argument order.
struct PerfSwitchAction {
    enum Kind { Receiver, LogFile } kind;
    std::uint32_t receiver = 0;  // Receiver: the window id, 0 registers nothing
    std::u16string path;         // LogFile: the text after "-PerfLogFile="
    bool operator==(const PerfSwitchAction&) const = default;
};

struct PerfSwitches {
    bool perfTool = false;        // "/perftool" anywhere in the command line
    bool makePerf = false;        // "/makeperf" anywhere in the command line
    bool disableMemPool = false;  // "/disablemempool", any case, first 259 units
    std::vector<PerfSwitchAction> actions;
};

// Reads the switches from the command line as one text and as arguments.
KORNEL_API PerfSwitches ParsePerfSwitches(std::u16string_view commandLine,
                                          const std::vector<std::u16string>& args);

// Decimal value of a text: leading white space skipped, stops at the first
// non-digit, 0 without digits; values above 32 bits saturate.
KORNEL_API std::uint32_t ReadDecimalU32(std::u16string_view s);

// The switches of this process's command line, parsed once at load.
KORNEL_API const PerfSwitches& ProcessPerfSwitches();

}  // namespace Perf
