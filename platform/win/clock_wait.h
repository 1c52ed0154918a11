#pragma once
// Condition-variable waits for a time on the clock of clock.h, so that a
// thread's sleep follows a test's ManualClock. A ManualClock moves without
// notifying: while one is installed, the wait looks at its time every
// millisecond, and a wait whose clock is removed ends early.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/win/clock.h"

namespace win {

// Waits until done() holds or `timeout` has passed; done()'s last answer.
template <typename Pred>
bool waitOnClock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 std::chrono::milliseconds timeout, Pred done) {
    if (!manualClockInstalled()) return cv.wait_for(lock, timeout, done);
    const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
    const std::uint64_t due = nanoCounter() + ms * 1'000'000u;
    while (!done()) {
        if (!manualClockInstalled() || nanoCounter() >= due) return done();
        cv.wait_for(lock, std::chrono::milliseconds(1), done);
    }
    return true;
}

}  // namespace win
