// The timer service on virtual time: ticks on the registering thread's loop,
// re-entrant register and unregister, and no tick after unregister.
#include "platform/wexa/wexa_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/msgloop.h"
#include "testing/virtual_time.h"

namespace {

using Wexa::timer::CTimer;

// Records the tick count and the thread of every OnTimer call, then runs the optional onTick hook.
// This lets a test unregister or re-register from inside the callback.
struct Listener : Wexa::timer::ITimerSenseObj2 {
    std::vector<std::uint32_t> at;       // tick count of each tick
    std::vector<std::uint32_t> threads;  // thread of each tick
    std::function<void()> onTick;
    void OnTimer() override {
        at.push_back(win::tickCount());
        threads.push_back(win::currentThreadId());
        if (onTick) onTick();
    }
};

TEST(WexaTimer, TicksEveryIntervalOnTheRegisteringThreadWhileItPumps) {
    // advance moves virtual time and pumps this thread's loop. clock().advanceMs only moves time,
    // and runPending only pumps.
    orvtest::VirtualTime vt;
    const std::uint32_t t0 = vt.now();
    Listener l;
    CTimer::Instance()->RegisterListener(&l, 1000);
    vt.advance(3500);
    // Ticks fall on whole intervals from registration: 3500 ms give ticks at 1000, 2000 and 3000,
    // with none at 3500.
    EXPECT_EQ(l.at, (std::vector<std::uint32_t>{t0 + 1000, t0 + 2000, t0 + 3000}));
    for (std::uint32_t t : l.threads) EXPECT_EQ(t, win::currentThreadId());
    // Time passing without a pump delivers nothing; far behind, one tick.
    vt.clock().advanceMs(5000);
    EXPECT_EQ(l.at.size(), 3u);
    // After 5000 ms without a pump, a single pump adds exactly one entry, taking the count from 3
    // to 4, so missed intervals are not replayed.
    vt.runPending();
    EXPECT_EQ(l.at.size(), 4u);
    CTimer::Instance()->UnRegisterListener(&l);
    vt.advance(5000);
    EXPECT_EQ(l.at.size(), 4u);
}

TEST(WexaTimer, RegisterRestartsAFullIntervalAndUnregisterIsHarmlessTwice) {
    orvtest::VirtualTime vt;
    const std::uint32_t t0 = vt.now();
    Listener l;
    CTimer::Instance()->UnRegisterListener(&l);  // never registered
    CTimer::Instance()->RegisterListener(&l, 1000);
    vt.advance(900);
    CTimer::Instance()->RegisterListener(&l, 300);  // restart: counted from now
    vt.advance(1000);
    // Re-registering at 900 with 300 ms drops the 1000 ms schedule. Ticks come at 1200, 1500 and
    // 1800, and none comes at 1000; the run ends at 1900, before a fourth tick.
    EXPECT_EQ(l.at, (std::vector<std::uint32_t>{t0 + 1200, t0 + 1500, t0 + 1800}));
    CTimer::Instance()->UnRegisterListener(&l);
    // A second unregister of the same listener must be a no-op.
    CTimer::Instance()->UnRegisterListener(&l);
}

TEST(WexaTimer, ListenerStopsOrRestartsItselfFromItsOwnCallback) {
    orvtest::VirtualTime vt;
    const std::uint32_t t0 = vt.now();
    Listener once, slower;
    // once removes itself during its first tick; slower re-registers itself with 500 ms during its
    // own first tick.
    once.onTick = [&] { CTimer::Instance()->UnRegisterListener(&once); };
    slower.onTick = [&] {
        if (slower.at.size() == 1) CTimer::Instance()->RegisterListener(&slower, 500);
    };
    CTimer::Instance()->RegisterListener(&once, 100);
    CTimer::Instance()->RegisterListener(&slower, 100);
    vt.advance(1200);
    EXPECT_EQ(once.at, (std::vector<std::uint32_t>{t0 + 100}));
    // slower restarts at 100, so its later ticks fall at 600 and 1100; 1600 lies beyond the 1200
    // ms run.
    EXPECT_EQ(slower.at, (std::vector<std::uint32_t>{t0 + 100, t0 + 600, t0 + 1100}));
    CTimer::Instance()->UnRegisterListener(&slower);
}

TEST(WexaTimer, NoTickAfterUnregisterNotEvenOneAlreadyDue) {
    orvtest::VirtualTime vt;
    Listener a, b;
    CTimer::Instance()->RegisterListener(&a, 100);
    vt.clock().advanceMs(100);  // due, not yet delivered
    CTimer::Instance()->UnRegisterListener(&a);
    vt.runPending();
    // Unregistering also cancels a tick that had fallen due but had not been delivered.
    EXPECT_TRUE(a.at.empty());

    // a's tick unregisters b, whose tick falls due in the same pump.
    a.onTick = [&] { CTimer::Instance()->UnRegisterListener(&b); };
    CTimer::Instance()->RegisterListener(&a, 100);
    // Both fall due together. b must see no tick, so the test expects a, registered first, to be
    // delivered first and to remove b within the same pump. 1000 ms at 100 ms give a ten ticks.
    CTimer::Instance()->RegisterListener(&b, 100);
    vt.advance(1000);
    EXPECT_EQ(a.at.size(), 10u);
    EXPECT_TRUE(b.at.empty());
    CTimer::Instance()->UnRegisterListener(&a);
}

// No UnRegisterListener call is made here. The test expects destroying the listener alone to stop
// delivery: the ticks at 100 and 200 are counted, and none come after.
TEST(WexaTimer, DestroyedListenerGetsNoFurtherTick) {
    orvtest::VirtualTime vt;
    int ticks = 0;
    {
        Listener l;
        l.onTick = [&] { ++ticks; };
        CTimer::Instance()->RegisterListener(&l, 100);
        vt.advance(250);
    }
    vt.advance(1000);
    EXPECT_EQ(ticks, 2);
}

// The tick blocks until release is set. The other thread waits until the callback is inside, then
// unregisters, and UnRegisterListener must not return before the callback has finished, which
// callbackEnded records.
TEST(WexaTimer, UnregisterFromAnotherThreadWaitsForARunningCallback) {
    orvtest::VirtualTime vt;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false, callbackEnded = false;
    std::atomic<bool> unregistered{false};
    Listener l;
    l.onTick = [&] {
        std::unique_lock<std::mutex> lk(m);
        inside = true;
        cv.notify_all();
        cv.wait(lk, [&] { return release; });
        callbackEnded = true;
    };
    CTimer::Instance()->RegisterListener(&l, 100);
    std::thread other([&] {
        {
            std::unique_lock<std::mutex> lk(m);
            cv.wait(lk, [&] { return inside; });
        }
        // The releaser needs its own thread because UnRegisterListener is expected to block this
        // one until the callback ends, and only release lets the callback end.
        std::thread releaser([&] {
            std::lock_guard<std::mutex> g(m);
            release = true;
            cv.notify_all();
        });
        CTimer::Instance()->UnRegisterListener(&l);
        {
            std::lock_guard<std::mutex> g(m);
            EXPECT_TRUE(callbackEnded) << "returned while the callback was still running";
        }
        unregistered = true;
        releaser.join();
    });
    // advance pumps on the main thread, so the callback runs here while other performs the
    // unregister.
    vt.advance(100);  // the tick blocks until the other thread lets it go
    other.join();
    EXPECT_TRUE(unregistered);
    vt.advance(1000);
    // Exactly one tick: the one that was running during the unregister.
    EXPECT_EQ(l.at.size(), 1u);
}

TEST(WexaTimer, ListenersOfAnotherThreadTickOnThatThreadsLoop) {
    std::atomic<std::uint32_t> loopThread{0};
    std::atomic<int> ticks{0};
    std::vector<std::uint32_t> seen;
    std::thread worker([&] {
        win::MessageLoop loop;
        Listener l;
        l.onTick = [&] {
            if (++ticks == 3) {
                CTimer::Instance()->UnRegisterListener(&l);
                loop.quit(0);
            }
        };
        loopThread = win::currentThreadId();
        // The worker registers on its own MessageLoop with a 1 ms interval. The third tick
        // unregisters and quits, so run returns.
        CTimer::Instance()->RegisterListener(&l, 1);
        loop.run();
        // Copied out after run ends, so the main thread reads it only after join.
        seen = l.threads;
    });
    worker.join();
    ASSERT_EQ(seen.size(), 3u);
    for (std::uint32_t t : seen) EXPECT_EQ(t, loopThread.load());
}

}  // namespace
