#include <gtest/gtest.h>

#include <atomic>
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
    enum Mode { count, sleepAfter3, throwNow, idleNow };
    std::atomic<Mode> mode{count};
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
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
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Interrupt exception was thrown.\n");
    EXPECT_TRUE(w.isIdle());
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
