/*
 * Checks ThreadPool's ordering, concurrency limit and stop behaviour with Gate jobs that block
 * inside the pool until released. Because a gated job holds its worker, the count of started jobs
 * shows how many run at once. After release the remaining jobs drain, and stop() is checked to
 * finish queued work, log an empty job and drop later ones.
 */
#include "plugins/upload/threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "testing/log_capture.h"

namespace {

// Jobs that block until released, counting how many started.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int started = 0;
    std::vector<int> order;

    void job(int id) {
        std::unique_lock<std::mutex> lk(m);
        ++started;
        order.push_back(id);
        cv.notify_all();
        // The wait releases m, so other jobs and the test can take it while this job holds its
        // worker.
        cv.wait(lk, [this] { return open; });
    }
    bool waitStarted(int n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return started >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
};

TEST(ThreadPool, TwoWorkersRunJobsInArrivalOrderTwoAtATime) {
    Gate gate;
    ZelAli::ThreadPool pool(2);
    for (int k = 0; k < 5; ++k) pool.enqueue([&gate, k] { gate.job(k); });
    ASSERT_TRUE(gate.waitStarted(2));
    {
        // Both workers are inside a job: no third can have started.
        std::lock_guard<std::mutex> g(gate.m);
        EXPECT_EQ(gate.started, 2);
    }
    gate.release();
    ASSERT_TRUE(gate.waitStarted(5));
    pool.stop();
    // The first two starts are jobs 0 and 1 in either order, since the two workers race.
    std::vector<int> first2(gate.order.begin(), gate.order.begin() + 2);
    std::sort(first2.begin(), first2.end());
    EXPECT_EQ(first2, (std::vector<int>{0, 1}));
    EXPECT_EQ(gate.order.size(), 5u);
}

TEST(ThreadPool, StopRunsWhatWasQueuedAndEmptyJobsAreLogged) {
    orvtest::LogCapture log;
    std::atomic<int> ran{0};
    {
        Gate gate;
        ZelAli::ThreadPool pool(2);
        pool.enqueue([&] { gate.job(0); });
        pool.enqueue([&] { gate.job(1); });
        ASSERT_TRUE(gate.waitStarted(2));
        // An empty Job is queued among the counters; a worker logs it and moves on.
        pool.enqueue(ZelAli::ThreadPool::Job());
        for (int k = 0; k < 3; ++k) pool.enqueue([&] { ++ran; });
        gate.release();
        pool.stop();  // the queued jobs still run
        EXPECT_EQ(ran, 3);
        pool.enqueue([&] { ++ran; });  // after the stop: dropped
    }
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(log.count(u"Worker fatal err: the job fn is empty "), 1u);
}

}  // namespace
