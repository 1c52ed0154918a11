// The timer templates on virtual time: the timer service's handler and the
// runner's repeating task.
#include "service/core/timer_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/win/clock.h"
#include "testing/virtual_time.h"

namespace {

// Records the tick count, which follows the virtual clock, at each tick. onTick lets a case stop
// or restart the timer from inside its own tick.
struct Owner {
    std::vector<std::uint32_t> at;
    TimerHandler<Owner> timer;
    std::function<void()> onTick;
    void tick() {
        at.push_back(win::tickCount());
        if (onTick) onTick();
    }
};

TEST(TimerHandler, TicksEveryIntervalUntilStopped) {
    orvtest::VirtualTime vt;
    const std::uint32_t t0 = vt.now();
    Owner o;
    o.timer.setOwner(&o, &Owner::tick);
    o.timer.start(1000);
    vt.advance(3000);
    // Repeating: with 1000 ms the first tick comes a full interval after start, and advancing 3000
    // ms gives exactly three.
    EXPECT_EQ(o.at, (std::vector<std::uint32_t>{t0 + 1000, t0 + 2000, t0 + 3000}));
    o.timer.stop();
    // A second stop is accepted and changes nothing.
    o.timer.stop();
    vt.advance(3000);
    EXPECT_EQ(o.at.size(), 3u);
}

// A started handler with no owner set must fire without calling anything; advance reports the work
// it ran.
TEST(TimerHandler, ATickWithoutOwnerDoesNothing) {
    orvtest::VirtualTime vt;
    TimerHandler<Owner> lone;
    lone.start(10);
    EXPECT_GT(vt.advance(100), 0);
    lone.stop();
}

TEST(TimerHandler, RestartCountsTheNewIntervalFromTheRestart) {
    orvtest::VirtualTime vt;
    const std::uint32_t t0 = vt.now();
    Owner o;
    o.timer.setOwner(&o, &Owner::tick);
    o.timer.start(1000);
    vt.advance(1500);
    o.timer.start(300);
    vt.advance(1000);
    // The restart at 1500 ms counts 300 ms from the restart, so ticks come at 1800, 2100, 2400 and
    // not at 1300 after the last tick.
    EXPECT_EQ(o.at, (std::vector<std::uint32_t>{t0 + 1000, t0 + 1800, t0 + 2100, t0 + 2400}));
}

TEST(TimerHandler, OwnerStopsOrRestartsItFromItsOwnTick) {
    orvtest::VirtualTime vt;
    const std::uint32_t t0 = vt.now();
    Owner once, backoff;
    once.timer.setOwner(&once, &Owner::tick);
    once.onTick = [&] { once.timer.stop(); };
    backoff.timer.setOwner(&backoff, &Owner::tick);
    std::uint32_t next = 100;
    // next doubles before start reads it, so the intervals are 200, 400, 800: ticks at 100, 300,
    // 700, 1500, and the next at 3100 falls past 1600.
    backoff.onTick = [&] { backoff.timer.start(next *= 2); };
    once.timer.start(100);
    backoff.timer.start(100);
    vt.advance(1600);
    EXPECT_EQ(once.at, (std::vector<std::uint32_t>{t0 + 100}));
    EXPECT_EQ(backoff.at, (std::vector<std::uint32_t>{t0 + 100, t0 + 300, t0 + 700, t0 + 1500}));
}

// Leaving the scope destroys the owner and its timer member together; the tick at 100 ms is the
// only one.
TEST(TimerHandler, DestroyedOwnerGetsNoFurtherTick) {
    orvtest::VirtualTime vt;
    int ticks = 0;
    {
        auto o = std::make_unique<Owner>();
        o->timer.setOwner(o.get(), &Owner::tick);
        o->onTick = [&] { ++ticks; };
        o->timer.start(100);
        vt.advance(100);
    }
    vt.advance(1000);
    EXPECT_EQ(ticks, 1);
}

// stopAll reaches every started handler; idle, never started, stays not started. Started handlers
// can be started again afterwards.
TEST(TimerHandler, StopAllStopsEveryStartedHandler) {
    orvtest::VirtualTime vt;
    Owner a, b, idle;
    a.timer.setOwner(&a, &Owner::tick);
    b.timer.setOwner(&b, &Owner::tick);
    a.timer.start(100);
    b.timer.start(250);
    TimerHandlerBase::stopAll();
    EXPECT_FALSE(a.timer.isStarted());
    EXPECT_FALSE(idle.timer.isStarted());
    vt.advance(1000);
    EXPECT_TRUE(a.at.empty());
    EXPECT_TRUE(b.at.empty());
    a.timer.start(100);  // and they start again afterwards
    vt.advance(100);
    EXPECT_EQ(a.at.size(), 1u);
}

// Owner for the task-runner timer: the runner, not the timer service, calls run on it.
struct Periodic {
    std::vector<std::uint32_t> at;
    ProtoTimer<Periodic> timer;
    void tick() { at.push_back(win::tickCount()); }
};

TEST(ProtoTimer, RepeatsOnTheRunnerAndRunsAtTheNewIntervalWhenPostedAgain) {
    orvtest::VirtualTime vt;
    ProtoTaskThread runner(nullptr, false);
    const std::uint32_t t0 = vt.now();
    Periodic p;
    EXPECT_FALSE(p.timer.isRepeat());
    p.timer.setOwner(&p, &Periodic::tick, "Periodic::tick");
    p.timer.setRepeat(true);
    runner.post(&p.timer, 1000, p.timer.name());
    vt.advance(3500);
    // The window runner looks at delayed tasks every 50 ms.
    ASSERT_EQ(p.at.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t since = p.at[i] - (i ? p.at[i - 1] : t0);
        // The runner's 50 ms sweep runs a task only once its interval is over, so each gap lies in
        // (1000, 1050]; 3500 ms gives three.
        EXPECT_GT(since, 1000u);
        EXPECT_LE(since, 1050u);
    }

    // Removed before reposting, so the 1000 ms task is gone and only the 300 ms one runs: three
    // ticks in 1100 ms, the first within (300, 350] of the repost.
    runner.remove(&p.timer);
    const std::uint32_t reposted = vt.now();
    runner.post(&p.timer, 300, p.timer.name());
    vt.advance(1100);
    ASSERT_EQ(p.at.size(), 6u);
    EXPECT_GT(p.at[3] - reposted, 300u);
    EXPECT_LE(p.at[3] - reposted, 350u);

    runner.remove(&p.timer);
    vt.advance(1000);
    EXPECT_EQ(p.at.size(), 6u);
    runner.clear();  // never deletes the owner's member
}

// A run with no owner does nothing; the repeat flag starts false and setRepeat turns it on.
TEST(ProtoTimer, ARunWithoutOwnerDoesNothing) {
    ProtoTimer<Periodic> t;
    t.run();
    t.setRepeat(true);
    EXPECT_TRUE(t.isRepeat());
}

}  // namespace
