#pragma once
// Dispatch timing: a window-message dispatch of more than one second on a
// registered thread becomes two "Ka" stubs, a log statement and a live
// packet to the perf window's receivers. Only the innermost dispatch of a
// nesting is measured. WM_NCLBUTTONDOWN is never reported.
//
// It watches the message loop's dispatch hook, installed when the process's
// instance is created (the first thread registered with bit 1).
#include <cstdint>
#include <mutex>
#include <set>

#include "base/kornel_api.h"
#include "base/perflog/sampling/cpusampling.h"
#include "platform/win/msgloop.h"

namespace Perf {

class CPerfConfig;
class CPerfLogData;
class CPerfStrTable;

inline constexpr std::uint32_t kLongDispatchMs = 1000;
inline constexpr std::uint32_t WM_NCLBUTTONDOWN = 0xA1;

class KORNEL_API CThreadResponseTime {
public:
    CThreadResponseTime(CPerfConfig& config, CPerfLogData& data, CPerfStrTable& strings,
                        LiveSink live = &SendLiveToPerfWnd);
    CThreadResponseTime(const CThreadResponseTime&) = delete;
    CThreadResponseTime& operator=(const CThreadResponseTime&) = delete;
    // The process's instance; its creation installs the dispatch hook.
    static CThreadResponseTime& instance();

    void addThread(std::uint32_t threadId);
    bool hasThread(std::uint32_t threadId) const;

    // The dispatch hook: before and after each dispatch on this thread.
    static void DispatchHook(const win::Msg& msg, bool after, void* self);
    void beforeDispatch();
    void afterDispatch(const win::Msg* msg);

private:
    CPerfConfig& config_;
    CPerfLogData& data_;
    LiveSink live_;
    unsigned short kaId_;
    mutable std::mutex lock_;
    std::set<std::uint32_t> threads_;
};

}  // namespace Perf
