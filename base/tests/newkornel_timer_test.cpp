#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/newkornel/zeltimer.h"

namespace {

using newkornel::ZelTimer;

template <typename F>
bool waitFor(F f) {
    for (int i = 0; i < 5000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void noop(int, void*) {}
void countUp(int, void* p) {
    ++*static_cast<std::atomic<int>*>(p);
}

struct TimerFixture : ::testing::Test {
    void SetUp() override { ZelTimer::clearTimer(); }
    void TearDown() override { ZelTimer::clearTimer(); }
};

TEST_F(TimerFixture, IdsAreChosenAndReused) {
    EXPECT_EQ(ZelTimer::setTimer(0, 100000, &noop, nullptr), 1);
    EXPECT_EQ(ZelTimer::setTimer(3, 100000, &noop, nullptr), 3);
    EXPECT_EQ(ZelTimer::setTimer(0, 100000, &noop, nullptr), 2);
    EXPECT_EQ(ZelTimer::setTimer(7, 100000, &noop, nullptr), 7);
    EXPECT_EQ(ZelTimer::setTimer(7, 1, &noop, nullptr), 0);
    ZelTimer::killTimer(2);
    ZelTimer::killTimer(42);  // never registered
    EXPECT_FALSE(ZelTimer::isExist(2));
    EXPECT_EQ(ZelTimer::setTimer(0, 100000, &noop, nullptr), 2);
    ZelTimer::clearTimer();
    for (int id : {1, 2, 3, 7}) EXPECT_FALSE(ZelTimer::isExist(id));
    EXPECT_EQ(ZelTimer::setTimer(0, 100000, &noop, nullptr), 1);
}

TEST_F(TimerFixture, CallbackRepeatsUntilKilledAlsoFromInside) {
    std::atomic<int> ticks{0};
    const int id = ZelTimer::setTimer(0, 1, &countUp, &ticks);
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    ZelTimer::killTimer(id);
    EXPECT_FALSE(ZelTimer::isExist(id));

    struct Self {
        std::atomic<int> calls{0};
    } self;
    ZelTimer::setTimer(
        5, 0,
        [](int tid, void* p) {
            ++static_cast<Self*>(p)->calls;
            ZelTimer::killTimer(tid);
        },
        &self);
    // A second timer on the same thread ticks a few times after it.
    std::atomic<int> sentinel{0};
    ZelTimer::setTimer(6, 2, &countUp, &sentinel);
    ASSERT_TRUE(waitFor([&] { return sentinel >= 3; }));
    EXPECT_EQ(self.calls, 1);
    EXPECT_FALSE(ZelTimer::isExist(5));
    EXPECT_EQ(ZelTimer::setTimer(5, 100000, &noop, nullptr), 5);  // the id is free again
}

// Other threads kill timers while the timer thread re-arms them. After
// killTimer a timer runs at most once more (an expiry already under way); a
// re-arm that slipped past the kill would run it again.
TEST_F(TimerFixture, KillFromOtherThreadsWhileTheTimerThreadReArms) {
    constexpr int kThreads = 4, kRounds = 50;
    std::vector<std::atomic<int>> ticks(kThreads * kRounds);
    std::vector<std::atomic<int>> sentinels(kThreads * kRounds);
    std::atomic<int> late{0}, stuck{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                auto& n = ticks[t * kRounds + r];
                const int id = ZelTimer::setTimer(0, 0, &countUp, &n);
                if (!waitFor([&] { return n >= 2; })) ++stuck;
                ZelTimer::killTimer(id);
                const int atKill = n;
                // Timers share one thread: once a later one has ticked a few
                // times, anything the kill left behind has run.
                auto& s = sentinels[t * kRounds + r];
                const int sid = ZelTimer::setTimer(0, 0, &countUp, &s);
                if (!waitFor([&] { return s >= 3; })) ++stuck;
                ZelTimer::killTimer(sid);
                if (n > atKill + 1) ++late;
            }
        });
    for (auto& th : ts) th.join();
    ZelTimer::clearTimer();  // no callback may outlive the counters
    EXPECT_EQ(stuck, 0);
    EXPECT_EQ(late, 0);
}

// clearTimer drops the service while other threads still use it: a timer set
// during the clear lands on the fresh service, never on the stopped one.
TEST_F(TimerFixture, ClearWhileOtherThreadsSetTimers) {
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, ticks{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 3; ++t)
        ts.emplace_back([&] {
            while (!stop) {
                const int id = ZelTimer::setTimer(0, 0, &countUp, &ticks);
                if (id <= 0) ++refused;
                ZelTimer::killTimer(id);
            }
        });
    for (int i = 0; i < 100; ++i) ZelTimer::clearTimer();
    stop = true;
    for (auto& th : ts) th.join();
    EXPECT_EQ(refused, 0);
    const int id = ZelTimer::setTimer(0, 0, &countUp, &ticks);
    const int before = ticks;
    EXPECT_TRUE(waitFor([&] { return ticks > before; })) << "the last service runs timers";
    ZelTimer::killTimer(id);
    ZelTimer::clearTimer();  // no callback may outlive the counter
}

TEST_F(TimerFixture, ClearFromInsideACallbackDoesNotHang) {
    std::atomic<bool> cleared{false};
    ZelTimer::setTimer(
        0, 1,
        [](int, void* p) {
            ZelTimer::clearTimer();
            *static_cast<std::atomic<bool>*>(p) = true;
        },
        &cleared);
    ASSERT_TRUE(waitFor([&] { return cleared.load(); }));
    EXPECT_FALSE(ZelTimer::isExist(1));
}

TEST_F(TimerFixture, FirstCallsFromManyThreadsShareOneService) {
    std::atomic<int> ids[8];
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&ids, i] { ids[i] = ZelTimer::setTimer(0, 100000, &noop, nullptr); });
    for (auto& t : ts) t.join();
    std::set<int> distinct;
    for (auto& v : ids) distinct.insert(v);
    EXPECT_EQ(distinct, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
