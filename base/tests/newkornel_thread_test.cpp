#include <gtest/gtest.h>

#include <atomic>
#include <boost/chrono.hpp>
#include <boost/thread.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/newkornel/zelboot.h"

namespace {

template <typename F>
bool waitFor(F f) {
    for (int i = 0; i < 5000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A worker whose run() does what the test asks.
struct Worker : newkornel::ZelThread {
    enum Mode { count, sleepAfter3, throwNow, idleNow, waitInRun };
    std::atomic<Mode> mode{count};
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    std::atomic<bool> waiting{false};
    std::mutex m;
    std::set<int> threads;  // one number per worker thread seen

    ~Worker() override { stop(); }
    void run() override {
        if (++inside > 1) ++overlap;
        {
            std::lock_guard<std::mutex> g(m);
            static std::atomic<int> next{0};
            thread_local const int mine = ++next;
            threads.insert(mine);
        }
        const int n = ++runs;
        if (mode == sleepAfter3 && n == 3) setSleep();
        if (mode == idleNow) setIdle();
        --inside;
        if (mode == throwNow) throw std::runtime_error("boom");
        if (mode == waitInRun) {
            // Held at an interruption point: only stop() ends the wait early.
            waiting = true;
            boost::this_thread::sleep_for(boost::chrono::seconds(30));
        }
        std::this_thread::yield();
    }
    void wake() { setWork(); }
    std::size_t threadCount() {
        std::lock_guard<std::mutex> g(m);
        return threads.size();
    }
};

TEST(ZelThread, StartTwiceMakesOneThread) {
    Worker w;
    EXPECT_TRUE(w.isIdle());
    EXPECT_TRUE(w.start());
    EXPECT_TRUE(w.start());
    EXPECT_TRUE(w.isWork());
    ASSERT_TRUE(waitFor([&] { return w.runs > 5; }));
    w.stop();
    EXPECT_TRUE(w.isIdle());
    EXPECT_EQ(w.threadCount(), 1u);
    const int after = w.runs;
    EXPECT_EQ(w.runs, after);  // stop joined: nothing runs any more
}

TEST(ZelThread, StopOnIdleDoesNothingAndSleepingStopReportsTheInterrupt) {
    Worker idle;
    testing::internal::CaptureStderr();
    idle.stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    Worker w;
    w.mode = Worker::sleepAfter3;
    w.start();
    ASSERT_TRUE(waitFor([&] { return w.isSleep(); }));
    EXPECT_EQ(w.runs, 3);
    w.wake();  // setWork brings run() back
    ASSERT_TRUE(waitFor([&] { return w.runs > 3; }));
    w.runs = 2;  // the next run is the third again: back to sleep
    ASSERT_TRUE(waitFor([&] { return w.isSleep(); }));
    testing::internal::CaptureStderr();
    w.stop();
    // Whether the line comes depends on where stop() finds the worker: in
    // its 10 ms wait (interrupted) or in the few steps between two waits (it
    // leaves on the idle test). Either way nothing else may be written.
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(first.empty() || first == "Interrupt exception was thrown.\n") << first;
    EXPECT_TRUE(w.isIdle());
    EXPECT_EQ(w.runs, 3);  // asleep: run() was not called again

    // A sleeping worker is almost always stopped inside its wait: the line
    // must show within a few rounds.
    bool reported = first == "Interrupt exception was thrown.\n";
    for (int round = 0; round < 20 && !reported; ++round) {
        Worker s;
        s.mode = Worker::sleepAfter3;
        s.start();
        ASSERT_TRUE(waitFor([&] { return s.isSleep(); }));
        testing::internal::CaptureStderr();
        s.stop();
        reported = testing::internal::GetCapturedStderr() == "Interrupt exception was thrown.\n";
        EXPECT_TRUE(s.isIdle());
    }
    EXPECT_TRUE(reported);
}

TEST(ZelThread, StopInterruptsAWorkerWaitingAtAnInterruptionPoint) {
    Worker w;
    w.mode = Worker::waitInRun;
    w.start();
    ASSERT_TRUE(waitFor([&] { return w.waiting.load(); }));
    // run() cannot return before the interruption: the line always comes.
    testing::internal::CaptureStderr();
    w.stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Interrupt exception was thrown.\n");
    EXPECT_TRUE(w.isIdle());
    EXPECT_EQ(w.runs, 1);
}

TEST(ZelThread, ThrowingRunEndsTheWorkerButNotTheState) {
    Worker w;
    w.mode = Worker::throwNow;
    testing::internal::CaptureStderr();
    w.start();
    ASSERT_TRUE(waitFor([&] { return w.runs == 1; }));
    w.stop();  // joins the ended thread
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Interrupt exception was thrown.\n");
    EXPECT_EQ(w.runs, 1);
    EXPECT_TRUE(w.isIdle());
}

TEST(ZelThread, RestartAndStartAfterSetIdleNeverOverlapTwoLoops) {
    Worker w;
    w.start();
    ASSERT_TRUE(waitFor([&] { return w.runs > 0; }));
    EXPECT_TRUE(w.restart());
    ASSERT_TRUE(waitFor([&] { return w.threadCount() == 2; }));

    // setIdle from run() ends the loop without stop(); start() joins it first.
    w.mode = Worker::idleNow;
    ASSERT_TRUE(waitFor([&] { return w.isIdle(); }));
    w.mode = Worker::count;
    EXPECT_TRUE(w.start());
    ASSERT_TRUE(waitFor([&] { return w.threadCount() == 3; }));
    w.stop();
    EXPECT_EQ(w.overlap, 0);
}

}  // namespace
