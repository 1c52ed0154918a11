// The job thread: order, wake-up, posting from a job, throwing jobs, and a
// thread that was never started.
#include "plugins/report/qobjobthread.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using ZelStatis::QobJobThread;

TEST(QobJobThread, RunsInOrderOnOneThreadAndSurvivesAThrowingJob) {
    QobJobThread jobs;
    EXPECT_TRUE(jobs.post([] { FAIL() << "ran before start"; }));  // destroyed unrun
    ASSERT_TRUE(jobs.start());
    ASSERT_TRUE(jobs.start());
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> where;
    std::promise<void> done;
    const auto note = [&](int n) {
        std::lock_guard<std::mutex> g(m);
        order.push_back(n);
        where.push_back(std::this_thread::get_id());
    };
    std::promise<void> allPosted;
    std::shared_future<void> gate = allPosted.get_future().share();
    EXPECT_FALSE(jobs.post([gate] { gate.wait(); }));  // the queue fills behind it
    jobs.post([&] {
        note(1);
        jobs.post([&] {  // runs after the jobs already queued
            note(4);
            done.set_value();
        });
    });
    jobs.post([] { throw std::runtime_error("job fails"); });
    jobs.post([&] { note(2); });
    jobs.post([&] { note(3); });
    allPosted.set_value();
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    for (const auto& id : where) EXPECT_EQ(id, jobs.workerId());
    EXPECT_NE(jobs.workerId(), std::this_thread::get_id());
}

TEST(QobJobThread, AJobPostedWhileItSleepsWakesIt) {
    QobJobThread jobs;
    jobs.start();
    for (int k = 0; k < 200; ++k) {  // each round finds the worker asleep or about to be
        std::promise<void> ran;
        jobs.post([&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
}

}  // namespace
