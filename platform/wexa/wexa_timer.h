#pragma once
// The utility library's timer service.
//
// A listener registered on a thread gets its ticks on that thread's message
// loop (platform/win/msgloop.h; one is made for a thread that has none), so
// they arrive one at a time, only while that thread pumps, and never on a
// thread of the service's own. Ticks repeat every interval, counted from the
// previous tick's dispatch, on the clock of platform/win/clock.h (a test's
// ManualClock moves them).
//
// Register and unregister may be called from any thread, also from inside the
// listener's own callback. After UnRegisterListener returns no callback of
// that listener starts, not even one that was already due; when the callback
// is running on another thread at that moment, UnRegisterListener waits for
// it to end (so a listener may be destroyed right after). Registering a
// listener that is registered already restarts it with the new interval.
#include <cstdint>

#include "platform/wexa/wexa_api.h"

namespace Wexa::timer {

class WEXA_API ITimerSenseBase {
public:
    virtual void OnTimer() = 0;

protected:
    ~ITimerSenseBase() = default;
};

class WEXA_API ITimerSenseObj2 : public ITimerSenseBase {
public:
    ITimerSenseObj2();
    // Unregisters: a listener destroyed while registered gets no further tick.
    virtual ~ITimerSenseObj2();
    ITimerSenseObj2(const ITimerSenseObj2&) = delete;
    ITimerSenseObj2& operator=(const ITimerSenseObj2&) = delete;
};

class WEXA_API CTimer {
public:
    // The process-wide service; never null, never destroyed.
    static CTimer* Instance();

    // Ticks every intervalMs (0 counts as 1) on the calling thread's loop.
    void RegisterListener(ITimerSenseObj2* listener, std::uint32_t intervalMs);
    // Harmless for a listener that is not registered.
    void UnRegisterListener(ITimerSenseObj2* listener);

    struct Impl;

private:
    CTimer();
    Impl* d_;
};

}  // namespace Wexa::timer
