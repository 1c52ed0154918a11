// The timer service on the injectable clock: virtual time moves only when a
// test moves it, and waits for callbacks are bounded by real deadlines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediakit/tessim/zellog.h"
#include "mediakit/tessim/zeltimer.h"
#include "platform/win/clock.h"
#include "testing/test_util.h"

namespace {

using namespace std::chrono_literals;
using zel::ZelTimer;

using orvtest::waitFor;

std::mutex g_logLock;
std::vector<std::string> g_log;

struct TimerTest : ::testing::Test {
    void SetUp() override {
        clock = std::make_unique<win::ManualClock>(1'000'000'000);
        ZelTimer::clearTimer();
        setLogCallback(
            [](int level, const char* text, int) {
                std::lock_guard<std::mutex> lock(g_logLock);
                g_log.push_back(std::to_string(level) + " " + text);
            },
            0);
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log.clear();
    }
    void TearDown() override {
        ZelTimer::clearTimer();
        setLogCallback(nullptr, 0);
        clock.reset();
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(g_logLock);
        return g_log;
    }
    std::unique_ptr<win::ManualClock> clock;
};

void noop(int, void*) {}
void count(int, void* p) {
    ++*static_cast<std::atomic<int>*>(p);
}

TEST_F(TimerTest, Identifiers) {
    EXPECT_EQ(ZelTimer::setTimer(0, 1000, &noop, nullptr), 1);
    EXPECT_EQ(ZelTimer::setTimer(0, 1000, &noop, nullptr), 2);
    ZelTimer::killTimer(1);
    EXPECT_FALSE(ZelTimer::isExist(1));
    EXPECT_EQ(ZelTimer::setTimer(0, 1000, &noop, nullptr), 1);
    EXPECT_EQ(ZelTimer::setTimer(5, 1000, &noop, nullptr), 5);
    EXPECT_EQ(ZelTimer::setTimer(5, 1000, &noop, nullptr), 0);
    EXPECT_TRUE(ZelTimer::isExist(5));
    ZelTimer::killTimer(99);
    EXPECT_FALSE(ZelTimer::isExist(99));
}

TEST_F(TimerTest, RunsOnVirtualTime) {
    std::atomic<int> ticks{0};
    ASSERT_EQ(ZelTimer::setTimer(0, 100, &count, &ticks), 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), 0) << "virtual time stands still";
    clock->advanceMs(100);
    ASSERT_TRUE(waitFor([&] { return ticks == 1; }));
    // The next period starts when the timer thread re-arms after the
    // callback, which the test cannot see: the tick is due at 200 ms, or at
    // 299 ms when the re-arm came after the first advance. 199 ms are short
    // of both, 300 ms past both, and give one tick, not two.
    clock->advanceMs(99);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), 1);
    clock->advanceMs(101);
    ASSERT_TRUE(waitFor([&] { return ticks == 2; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), 2);
}

// The period runs from the end of a callback: a callback that takes 150 ms
// of a 100 ms period is next called 100 ms after it returns.
TEST_F(TimerTest, PeriodFromTheEndOfTheCallback) {
    struct Slow {
        win::ManualClock* clock;
        std::vector<std::uint64_t> starts;
        std::mutex lock;
    } slow{clock.get(), {}, {}};
    ZelTimer::setTimer(
        0, 100,
        [](int, void* p) {
            auto* s = static_cast<Slow*>(p);
            const std::uint64_t start = s->clock->nowNs() / 1'000'000;
            s->clock->advanceMs(150);  // the callback's own run time
            // Recorded at the end, so the test moves time only once the
            // callback has moved it.
            std::lock_guard<std::mutex> g(s->lock);
            s->starts.push_back(start);
        },
        &slow);
    const auto starts = [&] {
        std::lock_guard<std::mutex> g(slow.lock);
        return slow.starts.size();
    };
    clock->advanceMs(100);
    ASSERT_TRUE(waitFor([&] { return starts() == 1; }));
    // The timer thread re-arms from the clock just after the callback
    // returns, which the test cannot observe: give it that moment before
    // moving time again.
    std::this_thread::sleep_for(20ms);
    clock->advanceMs(99);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(starts(), 1u);
    clock->advanceMs(1);
    ASSERT_TRUE(waitFor([&] { return starts() == 2; }));
    std::lock_guard<std::mutex> g(slow.lock);
    EXPECT_EQ(slow.starts[1] - slow.starts[0], 250u);
}

TEST_F(TimerTest, KillInsideTheCallbackAndTheErrorLine) {
    std::atomic<int> calls{0};
    ZelTimer::setTimer(
        7, 10,
        [](int id, void* p) {
            ++*static_cast<std::atomic<int>*>(p);
            ZelTimer::killTimer(id);
        },
        &calls);
    clock->advanceMs(10);
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    clock->advanceMs(100);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(ZelTimer::isExist(7));

    // Killing a waiting timer cancels its wait, which is logged at level 4.
    ZelTimer::setTimer(8, 1000, &noop, nullptr);
    ZelTimer::killTimer(8);
    ASSERT_TRUE(waitFor([&] { return !log().empty(); }));
    EXPECT_EQ(log()[0].rfind("4 timer error: ", 0), 0u) << log()[0];
}

TEST_F(TimerTest, ClearThenSetMakesANewService) {
    std::atomic<int> ticks{0};
    ZelTimer::setTimer(0, 10, &count, &ticks);
    ZelTimer::clearTimer();
    EXPECT_FALSE(ZelTimer::isExist(1));
    EXPECT_EQ(ZelTimer::setTimer(0, 10, &count, &ticks), 1);
    clock->advanceMs(10);
    ASSERT_TRUE(waitFor([&] { return ticks >= 1; }));
}

}  // namespace
