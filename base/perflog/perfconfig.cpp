/*
 * Holds the recorder's settings object and turns the process command line into recorder switches.
 * The process-wide CPerfConfig is created once and never freed. enableAll and disableAll change
 * its atomic switches, and only on that process instance do they also start the sampler threads
 * and set the API hook switch. ParsePerfSwitches reads three flags from the whole command line,
 * then walks the argument list in order to build receiver and log-file actions, using
 * ReadDecimalU32 for receiver ids.
 */
#include "base/perflog/perfconfig.h"

#include <cctype>
#include <limits>

#include "base/perflog/sampling/apihook.h"
#include "base/perflog/sampling/samplers.h"

namespace Perf {

CPerfConfig& CPerfConfig::instance() {
    // Never deleted, so no destructor runs at exit and late readers during shutdown still find the
    // settings.
    static CPerfConfig* config = new CPerfConfig();
    return *config;
}

void CPerfConfig::enableAll() {
    // The process's settings drive the process's samplers and hooks; other
    // instances (tests) only change their switches.
    const bool process = this == &instance();
    if (process) StartSamplerThreads();
    stackSampling = 1;
    longDispatchReport = 1;
    timeSampling = 1;
    wmiSampling = 1;
    multiProcessStubs = 1;
    // 65535 lets every 16-bit level through, because an event is dropped only when its level
    // exceeds perfLevel.
    perfLevel = 65535;
    if (process) CApiHookSwitch::instance().set(1);
}

void CPerfConfig::disableAll() {
    stackSampling = 0;
    timeSampling = 0;
    wmiSampling = 0;
    perfLevel = 0;
    // Like enableAll, only the process instance touches the hook switch, so test instances leave
    // the hooks alone.
    if (this == &instance()) CApiHookSwitch::instance().set(0);
}

std::uint32_t ReadDecimalU32(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
    std::uint64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + static_cast<unsigned>(s[i] - u'0');
        // The value is built in 64 bits and checked after each digit, so it cannot overflow before
        // it saturates. For example, "4294967296" reaches 4294967296 on its last digit and returns
        // 4294967295.
        if (v > std::numeric_limits<std::uint32_t>::max())
            return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(v);
}

namespace {

bool containsNoCase(std::u16string_view hay, std::u16string_view needle) {
    if (needle.size() > hay.size()) return false;
    // Only ASCII units are lowered; all other units must match exactly.
    auto lower = [](char16_t c) { return c < 128 ? static_cast<char16_t>(std::tolower(c)) : c; };
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace

PerfSwitches ParsePerfSwitches(std::u16string_view commandLine,
                               const std::vector<std::u16string>& args) {
    PerfSwitches out;
    // Unlike "/disablemempool", these two flags are case-sensitive and are searched in the whole
    // text.
    out.perfTool = commandLine.find(u"/perftool") != std::u16string_view::npos;
    out.makePerf = commandLine.find(u"/makeperf") != std::u16string_view::npos;
    // The 15-unit switch is found only if it ends within the first 259 units, so it must start at
    // index 244 or earlier.
    out.disableMemPool = containsNoCase(commandLine.substr(0, 259), u"/disablemempool");

    static constexpr std::u16string_view kRecv = u"-PerfRecvHwnd=";
    static constexpr std::u16string_view kFile = u"-PerfLogFile=";
    for (const std::u16string& arg : args) {
        const std::u16string_view a = arg;
        const auto r = a.find(kRecv);
        // At least one unit must follow the prefix, so a bare "-PerfRecvHwnd=" adds no action. An
        // argument taken as a receiver is never also checked for a log file.
        if (r != std::u16string_view::npos && r + kRecv.size() < a.size()) {
            out.actions.push_back(
                {PerfSwitchAction::Receiver, ReadDecimalU32(a.substr(r + kRecv.size())), {}});
            continue;
        }
        const auto f = a.find(kFile);
        if (f != std::u16string_view::npos && f + kFile.size() < a.size())
            out.actions.push_back(
                {PerfSwitchAction::LogFile, 0, std::u16string(a.substr(f + kFile.size()))});
    }
    return out;
}

}  // namespace Perf
