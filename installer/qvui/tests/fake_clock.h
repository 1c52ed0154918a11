#pragma once
// A fake clock for the framework's time: installs itself as the clock
// source, as the timer service's window and as the deferred-delete queue's
// event loop, so that tests drive timer expiries, the animation driver's
// 16 ms ticks and posted deletions without waiting.
//
//   QvFakeClock clock;
//   QvTimer timer;
//   timer.start(100);
//   clock.advance(250);  // fires at +100 and +200, each at its own moment
//
// advance() stops at every timer's due time in order (equal times in the
// order they were armed), sets the clock there, fires it, and runs posted
// deletions before moving on. One clock at a time; it outlives the objects
// that use it. Its destructor lets the animation driver go idle and fails the
// test when timers are left running.
#include <cstdint>
#include <map>

#include "installer/qvui/core/qvclock.h"

class QvFakeClock final : public QvClockSource {
public:
    explicit QvFakeClock(std::int64_t startMs = 1'000'000);
    ~QvFakeClock();
    QvFakeClock(const QvFakeClock&) = delete;
    QvFakeClock& operator=(const QvFakeClock&) = delete;

    std::int64_t nowMs() const override { return now_; }
    void advance(std::int64_t ms);
    // Runs one posted deletion flush; false when none was posted.
    bool runOnePosted();
    void runPosted();
    // Advances in 16 ms steps (at most limitMs) while framework timers run.
    void settle(std::int64_t limitMs = 2000);

    int armedTimers() const { return static_cast<int>(timers_.size()); }
    int postedFlushes() const { return posted_; }

    class Window;

private:
    friend class Window;
    static void postFlush();
    struct Timer {
        int interval;
        std::int64_t due;
        std::uint64_t order;
    };

    std::map<int, Timer> timers_;
    std::int64_t now_;
    std::uint64_t order_ = 0;
    int posted_ = 0;
};
