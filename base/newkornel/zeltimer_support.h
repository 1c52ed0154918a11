#pragma once
// What the timer service takes from outside its file: the deadline timer on
// the system's one clock (so that tests drive it with a ManualClock), and a
// sink for the errors its waits end with (tessim logs them; kornel does not).
#include <boost/asio/basic_waitable_timer.hpp>
#include <chrono>
#include <string>

#include "platform/win/clock.h"

namespace newkornel {

// Waits on a ManualClock are cut into 1 ms slices, so a wait notices virtual
// time that a test moves on; on the real clock a wait lasts as long as asked.
struct __attribute__((visibility("hidden"))) ZelTimerWaitTraits {
    static win::SteadyClock::duration to_wait_duration(const win::SteadyClock::duration& d) {
        if (!win::manualClockInstalled()) return d;
        return d < std::chrono::milliseconds(1) ? d : std::chrono::milliseconds(1);
    }
    static win::SteadyClock::duration to_wait_duration(const win::SteadyClock::time_point& t) {
        return to_wait_duration(t - win::SteadyClock::now());
    }
};

using ZelDeadlineTimer = boost::asio::basic_waitable_timer<win::SteadyClock, ZelTimerWaitTraits>;

// Called on the timer thread when a wait ends with an error, a cancelled wait
// included. No sink by default.
using ZelTimerErrorSink = void (*)(const std::string& message);
void setTimerErrorSink(ZelTimerErrorSink sink);
void reportTimerError(const std::string& message);

}  // namespace newkornel
