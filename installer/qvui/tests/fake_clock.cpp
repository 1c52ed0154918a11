/*
 * Backs the header's fake clock with a file-level pointer to the live instance, which lets the
 * static timer-window and deletion-poster callbacks reach it. Each armed timer is kept by id with
 * its interval, next due time and an arming sequence number. advance() repeatedly fires the
 * earliest due timer, running counted deletion flushes between firings. The constructor installs
 * the clock as clock source, window factory and poster, and the destructor drains work before
 * uninstalling them in reverse.
 */
#include "installer/qvui/tests/fake_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "installer/qvui/kernel/qvanimationdriver.h"
#include "installer/qvui/kernel/qvtimer.h"

namespace {
// Non-null only between the constructor and destructor. The window and the poster check it, so
// calls made after the clock is gone are dropped.
QvFakeClock* g_clock = nullptr;
}  // namespace

// The service's window while a fake clock is installed. A window that
// outlives its clock (timers left running) does nothing.
class QvFakeClock::Window final : public QvTimerWindow {
public:
    bool setTimer(int id, int ms) override {
        if (!g_clock) return false;
        // An interval of zero or less is due 1 ms later, for example now 1000 with ms 0 gives due
        // 1001, so advance() cannot refire it at one moment forever. Re-arming an id overwrites
        // its entry with a fresh order.
        g_clock->timers_[id] = {ms, g_clock->now_ + std::max(ms, 1), ++g_clock->order_};
        return true;
    }
    void killTimer(int id) override {
        if (g_clock) g_clock->timers_.erase(id);
    }
};

namespace {
QvTimerWindow* makeWindow(QvTimerService*) {
    // Installed as the service's factory, so the windows it makes arm and kill timers on this
    // clock.
    return new QvFakeClock::Window;
}
}  // namespace

void QvFakeClock::postFlush() {
    // Each post is counted, and runOnePosted runs one flush per count.
    if (g_clock) ++g_clock->posted_;
}

QvFakeClock::QvFakeClock(std::int64_t startMs) : now_(startMs) {
    EXPECT_EQ(g_clock, nullptr) << "one fake clock at a time";
    g_clock = this;
    qvSetClockSource(this);
    QvTimerService::setWindowFactory(&makeWindow);
    QvDeferredDelete::setPoster(&QvFakeClock::postFlush);
    // Deletions queued before this clock have no loop to run on.
    QvDeferredDelete::instance().flushAll();
}

QvFakeClock::~QvFakeClock() {
    settle();
    runPosted();
    // Timers are settled and deletions drained first, so timers that stop during settling do not
    // fail this check.
    EXPECT_EQ(QvTimerService::instance().activeCount(), 0) << "framework timers left running";
    QvDeferredDelete::setPoster(nullptr);
    QvTimerService::setWindowFactory(nullptr);
    qvSetClockSource(nullptr);
    g_clock = nullptr;
}

bool QvFakeClock::runOnePosted() {
    if (posted_ == 0) return false;
    // Decremented before flushing, so a flush that posts again is counted anew and picked up by
    // runPosted's loop.
    --posted_;
    QvDeferredDelete::instance().flush();
    return true;
}

void QvFakeClock::runPosted() {
    while (runOnePosted()) {
    }
}

void QvFakeClock::advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    for (;;) {
        runPosted();
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // Only timers due by the target qualify. Among them the earliest due wins, and ties go
            // to the lower order, meaning the one armed first.
            if (it->second.due > target) continue;
            if (next == timers_.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order))
                next = it;
        }
        if (next == timers_.end()) break;
        // The id is copied and the map searched again each round, because timerFired may arm or
        // kill timers and invalidate next.
        const int id = next->first;
        now_ = std::max(now_, next->second.due);
        // Rescheduled before firing, so a timer killed inside timerFired is erased rather than
        // left armed. Example: a 100 ms timer armed at 1000 fires at 1100 and 1200 on
        // advance(250), and is then due at 1300, past the target 1250.
        next->second.due = now_ + std::max(next->second.interval, 1);
        next->second.order = ++order_;
        QvTimerService::instance().timerFired(id);
    }
    // The clock ends exactly at the target even when the last firing was earlier.
    now_ = target;
    runPosted();
}

void QvFakeClock::settle(std::int64_t limitMs) {
    // Steps of 16 ms match the animation tick. With the default 2000 ms limit it stops after 125
    // steps even if timers remain.
    for (std::int64_t spent = 0; spent < limitMs && !timers_.empty(); spent += 16) advance(16);
}
