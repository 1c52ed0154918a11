// Task runners on the manual clock: the window form is pumped by the test on
// its own thread; the worker form is observed with bounded waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/msgloop.h"
#include "protocol/task/proto_task.h"

namespace {

std::atomic<int> g_alive{0};
int g_dispatch = 0;  // dispatch number of the window-form loop, from the hook

struct Task : IProtoTask {
    std::vector<std::string>* log;
    std::string name;
    std::function<void(Task&)> body;
    bool repeat = false;
    int ranInDispatch = -1;
    Task(std::vector<std::string>* l, std::string n, std::function<void(Task&)> b = {})
        : log(l), name(std::move(n)), body(std::move(b)) {
        ++g_alive;
    }
    ~Task() override { --g_alive; }
    void run() override {
        ranInDispatch = g_dispatch;
        if (log) log->push_back(name);
        if (body) body(*this);
    }
    void setRepeat(bool r) override { repeat = r; }
    bool isRepeat() override { return repeat; }
};

class WindowRunner : public ::testing::Test {
protected:
    void SetUp() override {
        g_alive = 0;
        g_dispatch = 0;
        win::setDispatchHook(
            [](const win::Msg&, bool after, void*) {
                if (!after) ++g_dispatch;
            },
            nullptr);
        runner = std::make_unique<ProtoTaskThread>(nullptr, false);
    }
    void TearDown() override {
        runner.reset();
        win::setDispatchHook(nullptr, nullptr);
        EXPECT_EQ(g_alive, 0);
    }
    int pump() { return win::MessageLoop::ensureCurrent().pump(); }
    // Moves the clock in 50 ms steps, pumping after each.
    void step(int times = 1) {
        for (int i = 0; i < times; ++i) {
            clock.advanceMs(50);
            pump();
        }
    }

    win::ManualClock clock{1'000'000'000ull};
    std::unique_ptr<ProtoTaskThread> runner;
    std::vector<std::string> log;
};

TEST_F(WindowRunner, ImmediateTasksRunInOrderAndAreDeleted) {
    std::vector<int> sweepOf;
    auto note = [&](Task& self) { sweepOf.push_back(self.ranInDispatch); };
    runner->post(new Task(&log, "a", [&](Task& self) {
        note(self);
        runner->post(new Task(&log, "c", note));
    }));
    runner->post(new Task(&log, "b", note));
    runner->post(nullptr);
    // One wake-up for the two posts; c's own comes while the first sweep runs.
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    // a and b share one sweep; c, posted while it ran, waits for a later one.
    ASSERT_EQ(sweepOf.size(), 3u);
    EXPECT_EQ(sweepOf[0], sweepOf[1]);
    EXPECT_GT(sweepOf[2], sweepOf[1]);
    EXPECT_EQ(g_alive, 0);
}

TEST_F(WindowRunner, PostsWhileASweepRunsShareOneLaterSweep) {
    runner->post(new Task(&log, "a", [&](Task&) {
        for (int i = 0; i < 5; ++i) runner->post(new Task(&log, "b" + std::to_string(i)));
    }));
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    EXPECT_EQ(pump(), 1) << "one run message for the five";
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back(), "b4");
    EXPECT_EQ(pump(), 0);
    // Idle again: the next post wakes the runner itself.
    runner->post(new Task(&log, "c"));
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(log.back(), "c");
}

TEST_F(WindowRunner, EachSweepHasANumberOfItsOwn) {
    EXPECT_EQ(ProtoTaskThread::currentSweep(), 0u);
    std::vector<std::uint64_t> seen;
    auto note = [&](Task&) { seen.push_back(ProtoTaskThread::currentSweep()); };
    runner->post(new Task(&log, "a", note));
    runner->post(new Task(&log, "b", note));
    pump();
    runner->post(new Task(&log, "c", note));
    pump();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], 0u);
    EXPECT_EQ(seen[0], seen[1]) << "one sweep";
    EXPECT_NE(seen[2], seen[1]) << "the next one";
    EXPECT_EQ(ProtoTaskThread::currentSweep(), 0u);
}

// Bursts from another thread while sweeps run (posts to a busy runner make
// no wake-up of their own): every task runs, in posting order, and a post
// after the burst still wakes the runner.
TEST_F(WindowRunner, BurstsFromAnotherThreadRunWholeAndInOrder) {
    for (int n : {1, 2, 31, 32, 33, 63, 64, 65, 500}) {
        SCOPED_TRACE(n);
        log.clear();
        std::atomic<bool> go{false};
        // The first task lets the poster go, so the burst lands while
        // sweeps run.
        runner->post(new Task(&log, "start", [&](Task&) { go = true; }));
        std::thread poster([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < n; ++i) runner->post(new Task(&log, std::to_string(i)));
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.size() < static_cast<std::size_t>(n) + 1 &&
               std::chrono::steady_clock::now() < deadline)
            pump();
        poster.join();
        ASSERT_EQ(log.size(), static_cast<std::size_t>(n) + 1);
        for (int i = 0; i < n; ++i) ASSERT_EQ(log[static_cast<std::size_t>(i) + 1], std::to_string(i));
        // Idle again: a lone post from another thread wakes the runner.
        while (pump() != 0) {
        }
        std::thread([&] { runner->post(new Task(&log, "after")); }).join();
        while (log.back() != "after" && std::chrono::steady_clock::now() < deadline) pump();
        EXPECT_EQ(log.back(), "after");
    }
    EXPECT_EQ(g_alive, 0);
}

TEST_F(WindowRunner, BudgetLeavesTheRestForTheNextSweep) {
    Task* b = nullptr;
    runner->post(new Task(&log, "a", [&](Task&) {
        clock.advanceMs(1000);
        runner->post(new Task(&log, "c"));
    }));
    runner->post(b = new Task(&log, "b", [&](Task& self) {
                     EXPECT_GT(self.ranInDispatch, 1);  // not in the sweep that used up the budget
                 }));
    pump();
    pump();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(WindowRunner, DelayedAndRepeatingOnTheFiftyMsTick) {
    Task t(&log, "d");
    t.setRepeat(true);
    std::vector<unsigned> at;
    const unsigned t0 = ProtoTime::currentSystemTime();
    t.body = [&](Task&) { at.push_back(ProtoTime::currentSystemTime() - t0); };
    runner->post(&t, 100, "d");
    step(6);  // 50 .. 300
    EXPECT_EQ(at, (std::vector<unsigned>{150, 300}));
    t.setRepeat(false);
    step(4);  // 350 .. 500: one more run, then the entry is gone
    EXPECT_EQ(at, (std::vector<unsigned>{150, 300, 450}));
    step(6);
    EXPECT_EQ(at.size(), 3u);
}

TEST_F(WindowRunner, SecondPostReplacesTheSchedule) {
    Task t(&log, "d");
    runner->post(&t, 100, "first");
    runner->post(&t, 300, "second");
    step(6);  // 300 ms: not yet (strictly greater)
    EXPECT_TRUE(log.empty());
    step(2);
    EXPECT_EQ(log.size(), 1u);
    step(10);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(WindowRunner, TickWrapNeitherRunsEarlyNorStalls) {
    runner.reset();
    clock.setNs((0x1'0000'0000ull - 60) * 1'000'000);
    runner = std::make_unique<ProtoTaskThread>(nullptr, false);
    Task t(&log, "w");
    t.setRepeat(true);
    runner->post(&t, 100, "w");
    step(2);  // crosses 2^32 at +60 ms
    EXPECT_TRUE(log.empty());
    step(1);  // +150
    EXPECT_EQ(log.size(), 1u);
    step(3);  // +300
    EXPECT_EQ(log.size(), 2u);
    runner->remove(&t);
}

TEST_F(WindowRunner, RemoveFromInsideItsOwnRun) {
    Task t(&log, "r");
    t.setRepeat(true);
    t.body = [this](Task& self) { runner->remove(&self); };
    runner->post(&t, 0, "r");
    step(3);
    EXPECT_EQ(log.size(), 1u);
    step(3);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(WindowRunner, RemoveOfImmediateTasks) {
    Task* queued = new Task(&log, "q");
    runner->post(queued);
    runner->remove(queued);  // deleted, never runs
    EXPECT_EQ(g_alive, 0);
    runner->post(new Task(&log, "self", [this](Task& self) { runner->remove(&self); }));
    pump();
    EXPECT_EQ(log, (std::vector<std::string>{"self"}));
    EXPECT_EQ(g_alive, 0);  // deleted after its run
    runner->remove(nullptr);
}

TEST_F(WindowRunner, ClearAndStopDropQueuedWorkAndEndSchedules) {
    for (auto end : {&ProtoTaskThread::clear, &ProtoTaskThread::stop}) {
        Task delayed(&log, "delayed");
        delayed.setRepeat(true);
        runner->post(&delayed, 10, "delayed");
        runner->post(new Task(&log, "now"));
        ((*runner).*end)();
        EXPECT_EQ(g_alive, 1);  // the immediate task went; the delayed one is ours
        step(4);
        EXPECT_TRUE(log.empty());
        // Not final: later posts run as usual.
        runner->post(new Task(&log, "later"));
        pump();
        EXPECT_EQ(log, (std::vector<std::string>{"later"}));
        log.clear();
    }
}

TEST_F(WindowRunner, DestructionDeletesQueuedTasks) {
    runner->post(new Task(&log, "x"));
    runner->post(new Task(&log, "y"));
    runner.reset();
    EXPECT_EQ(g_alive, 0);
    EXPECT_TRUE(log.empty());
    pump();  // the window is gone: nothing is delivered
}

TEST(WorkerRunner, RunsOnItsOwnThreadAndEndsOnStop) {
    win::ManualClock clock(5'000'000'000ull);
    g_alive = 0;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> log;
    std::thread::id ranOn;
    auto waitFor = [&](std::size_t n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return log.size() >= n; });
    };
    auto note = [&](const char* what) {
        return [&, what](Task&) {
            std::lock_guard<std::mutex> lk(m);
            ranOn = std::this_thread::get_id();
            log.push_back(what);
            cv.notify_all();
        };
    };
    {
        ProtoTaskThread worker(nullptr, true);
        worker.post(new Task(nullptr, "i", note("immediate")));
        ASSERT_TRUE(waitFor(1));
        EXPECT_NE(ranOn, std::this_thread::get_id());

        Task delayed(nullptr, "d", note("delayed"));
        worker.post(&delayed, 100, "d");
        clock.advanceMs(101);
        ASSERT_TRUE(waitFor(2));
        worker.remove(&delayed);

        worker.stop();  // joins the thread
        worker.post(new Task(nullptr, "never", note("never")));
        clock.advanceMs(1000);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"immediate", "delayed"}));
    EXPECT_EQ(g_alive, 0);
}

TEST(ThreadMonitor, SameThreadOnlyOnTheBuildingThread) {
    ProtoThreadMonitor mon;
    EXPECT_TRUE(mon.checkSameThread());
    bool other = true;
    std::thread([&] { other = mon.checkSameThread(); }).join();
    EXPECT_FALSE(other);
}

}  // namespace
