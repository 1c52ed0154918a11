// The report thread: tasks in posting order on one thread, the periodic
// tick, and nothing run once stop has begun.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "media/report/svc_report.h"
#include "platform/win/clock.h"
#include "platform/win/msgloop.h"
#include "testing/gate.h"

namespace {

using ZelMediaQos::SvcReport;

// Polls the predicate, yielding between checks, until it holds or the limit passes. Returning
// false on timeout lets ASSERT_TRUE end the test instead of hanging it; the limit defaults to 20
// seconds.
template <typename P>
bool waitFor(P done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(ReportThread, RunsTasksInOrderOnItsOwnThread) {
    SvcReport r;
    // If this task ran, FAIL would mark the test failed, so a pass shows that posts made before
    // start are discarded.
    r.onPost([] { FAIL() << "no thread yet: the task is dropped"; });
    ASSERT_TRUE(r.start());
    EXPECT_FALSE(r.start());  // one thread at a time
    std::mutex m;
    std::vector<int> order;
    std::vector<std::uint32_t> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i)
        r.onPost([&, i] {
            std::lock_guard<std::mutex> g(m);
            order.push_back(i);
            threads.push_back(win::currentThreadId());
            ++done;
        });
    ASSERT_TRUE(waitFor([&] { return done.load() == 50; }));
    EXPECT_TRUE(r.stop());
    std::lock_guard<std::mutex> g(m);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    // Every task ran on one and the same thread, and that thread is not the test's own.
    for (auto t : threads) EXPECT_EQ(t, threads[0]);
    EXPECT_NE(threads[0], win::currentThreadId());

    // A later start makes a new thread that runs tasks again.
    ASSERT_TRUE(r.start());
    std::atomic<bool> ran{false};
    r.onPost([&] { ran = true; });
    ASSERT_TRUE(waitFor([&] { return ran.load(); }));
    EXPECT_TRUE(r.stop());
    EXPECT_TRUE(r.stop());  // no thread: still true
}

TEST(ReportThread, NothingRunsOnceStopHasBegun) {
    SvcReport r;
    ASSERT_TRUE(r.start());
    orvtest::Gate gate;
    std::atomic<int> afterGate{0};
    // The first task blocks in the gate, so the second stays queued. waitEntered confirms the
    // report thread is inside the gate before stop begins.
    r.onPost([&] { gate.wait(); });
    r.onPost([&] { ++afterGate; });  // queued when stop begins
    ASSERT_TRUE(gate.waitEntered());
    // stop runs on its own thread because it waits for the report thread, which cannot finish
    // until the gate opens below.
    std::thread stopper([&] { r.stop(); });
    // Once isRunning reads false stop has begun, so the next post comes strictly after it.
    ASSERT_TRUE(waitFor([&] { return !r.isRunning(); }));
    r.onPost([&] { ++afterGate; });  // after the quit
    gate.open();
    stopper.join();
    EXPECT_EQ(afterGate.load(), 0);
    EXPECT_FALSE(r.leftRunning());
}

TEST(ReportThread, StopGivesUpAfterItsWaitAndTheThreadFinishesAlone) {
    auto r = std::make_unique<SvcReport>();
    // 20 ms is far shorter than the gate is held, so stop gives up waiting. It still returns true,
    // and leftRunning reports that the thread is alive.
    r->setStopWaitMs(20);
    ASSERT_TRUE(r->start());
    orvtest::Gate gate;
    // finished is shared and captured by value, so the task can still write it after r is
    // destroyed.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    r->onPost([&gate, finished] {
        gate.wait();
        *finished = true;
    });
    ASSERT_TRUE(gate.waitEntered());
    EXPECT_TRUE(r->stop());
    EXPECT_TRUE(r->leftRunning());
    r.reset();  // the owner is gone; the task still holds what it needs
    gate.open();
    EXPECT_TRUE(waitFor([&] { return finished->load(); }));
}

TEST(ReportThread, TicksOnlyWithAnIntervalAndACallback) {
    win::ManualClock clock;
    std::atomic<int> ticks{0};
    struct Case {
        int interval;
        bool callback;
        bool ticks;
    } cases[] = {{1, true, true}, {0, true, false}, {1, false, false}};
    for (const Case& c : cases) {
        ticks = 0;
        SvcReport r;
        if (c.callback)
            r.setTimer(c.interval, [&] { ++ticks; });
        else
            r.setTimer(c.interval, nullptr);
        ASSERT_TRUE(r.start());
        std::atomic<int> tasks{0};
        for (int i = 0; i < 3; ++i) {
            // The manual clock moves 1000 ms per round, 3000 ms in all. Waiting for each task
            // makes sure the thread has run after every advance.
            clock.advanceMs(1000);
            r.onPost([&] { ++tasks; });
            ASSERT_TRUE(waitFor([&] { return tasks.load() == i + 1; }));
        }
        if (c.ticks) {
            EXPECT_TRUE(waitFor([&] { return ticks.load() >= 1; })) << c.interval;
        }
        r.stop();
        if (!c.ticks) {
            EXPECT_EQ(ticks.load(), 0) << c.interval << c.callback;
        }
    }
}

}  // namespace
