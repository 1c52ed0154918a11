#pragma once
// The one clock of the system, in place of GetTickCount, timeGetTime, the
// performance counter and the local time.
//
// Production reads CLOCK_MONOTONIC and CLOCK_REALTIME. Tests install a
// ManualClock and move time by hand; everything that reads the clock through
// here (timers, task runners, time-outs) then runs on virtual time.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/win/platwin_api.h"

namespace win {

// 32-bit millisecond ticks since an arbitrary start; wraps after ~49.7 days.
PLATWIN_API std::uint32_t tickCount();
// 64-bit millisecond ticks (GetTickCount64); never wraps.
PLATWIN_API std::uint64_t tickCount64();
// Monotonic nanoseconds (the performance counter at 1 GHz).
PLATWIN_API std::uint64_t nanoCounter();
// Wall clock: milliseconds since 1970-01-01 UTC.
PLATWIN_API std::int64_t wallClockMs();

// A clock that stands still until a test advances it. Installing one makes
// every reading above come from it (wall clock included: its start plus the
// virtual time that passed). Not nestable: one at a time, per process. Its
// time lives in storage of the process, not in the object, so a thread that
// reads the clock while the test removes it never reads freed memory.
class PLATWIN_API ManualClock {
public:
    explicit ManualClock(std::uint64_t startNs = 0, std::int64_t wallStartMs = 1'700'000'000'000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void advanceMs(std::uint64_t ms) { nowNs_.fetch_add(ms * 1'000'000); }
    void advanceNs(std::uint64_t ns) { nowNs_.fetch_add(ns); }
    void setNs(std::uint64_t ns) { nowNs_.store(ns); }
    std::uint64_t nowNs() const { return nowNs_.load(); }
    std::int64_t wallStartMs() const { return wallStartMs_.load(); }

private:
    std::atomic<std::uint64_t>& nowNs_;
    std::atomic<std::int64_t>& wallStartMs_;
};

// True while a ManualClock is installed.
PLATWIN_API bool manualClockInstalled();

// nanoCounter() as a std::chrono clock, for timers (Boost.Asio's among them)
// that must follow a ManualClock.
struct SteadyClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<SteadyClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        return time_point(duration(static_cast<rep>(nanoCounter())));
    }
};

}  // namespace win
