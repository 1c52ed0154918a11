/*
 * Tests tessim's threading pieces: a recursive ZelLock, ZelRWLock with its read and write guards,
 * the ZelThread worker cycle of idle, work, sleep, restart and stop, and where timer errors are
 * logged. Short real sleeps show that something did not happen, and waitFor bounds the waits for
 * what must happen.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "mediakit/tessim/zellock.h"
#include "mediakit/tessim/zellog.h"
#include "mediakit/tessim/zelthread.h"
#include "mediakit/tessim/zeltimer.h"
#include "platform/win/debugout.h"
#include "testing/test_util.h"

namespace {

using namespace std::chrono_literals;

using orvtest::waitFor;

// Locked twice and unlocked once, the lock stays held, so the other thread waits in ZelAutoLock
// until the last unlock.
TEST(TessimLocks, RecursiveLockIsHeldUntilTheLastUnlock) {
    zel::ZelLock lock;
    lock.lock();
    lock.lock();
    lock.unlock();
    std::atomic<bool> got{false};
    std::thread other([&] {
        zel::ZelAutoLock hold(lock);
        got = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got.load()) << "one unlock left";
    lock.unlock();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(TessimLocks, ReadersTogetherWriterAlone) {
    zel::ZelRWLock rw;
    std::atomic<int> readers{0};
    std::atomic<bool> release{false}, written{false};
    auto reader = [&] {
        zel::ZelAutoRLock r(rw);
        ++readers;
        while (!release) std::this_thread::sleep_for(1ms);
    };
    std::thread a(reader), b(reader);
    ASSERT_TRUE(waitFor([&] { return readers == 2; })) << "two readers hold it together";
    std::thread w([&] {
        // The writer waits while both readers hold the lock; this guard takes a pointer, the read
        // guard a reference.
        zel::ZelAutoWLock hold(&rw);
        written = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(written.load());
    release = true;
    a.join();
    b.join();
    w.join();
    EXPECT_TRUE(written.load());
}

// work runs only while isSignal is true, and setSleep called from inside work puts the worker to
// sleep after that round.
struct Worker : zel::ZelThread {
    std::atomic<bool> signal{false};
    std::atomic<int> works{0};
    std::atomic<bool> sleepAfterWork{false};
    bool isSignal() override { return signal; }
    void work() override {
        ++works;
        if (sleepAfterWork) setSleep();
        std::this_thread::sleep_for(1ms);
    }
    void wake() { setWork(); }
};

TEST(TessimThread, StartStopAndSignal) {
    Worker w;
    // stop on a worker that never started leaves it idle.
    w.stop();  // idle: nothing happens
    EXPECT_TRUE(w.isIdle());
    EXPECT_TRUE(w.start());
    // Starting a working worker returns true without a second thread; starting a sleeping one
    // wakes it.
    EXPECT_TRUE(w.start()) << "a second start starts nothing more";
    EXPECT_TRUE(w.isWork());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(w.works.load(), 0) << "no signal, no work";
    w.signal = true;
    ASSERT_TRUE(waitFor([&] { return w.works > 3; }));
    w.sleepAfterWork = true;
    ASSERT_TRUE(waitFor([&] { return w.isSleep(); }));
    const int asleep = w.works;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(w.works.load(), asleep) << "asleep: no work";
    w.sleepAfterWork = false;
    EXPECT_TRUE(w.start()) << "a sleeping worker is woken, not doubled";
    ASSERT_TRUE(waitFor([&] { return w.works > asleep + 3; }));
    EXPECT_TRUE(w.restart());
    w.stop();
    EXPECT_TRUE(w.isIdle());
    const int stopped = w.works;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(w.works.load(), stopped);
}

// Without a callback, a timer error reaches the debugger output with a line
// feed; with one, only the callback sees it.
TEST(TessimLog, TimerErrorsGoToTheCallbackOrTheDebuggerOutput) {
    win::DebugOutputCapture out;
    // Killing a timer at once cancels its pending wait, which is logged as an error. With no
    // callback set, it reaches the debugger output as one line ending in '\n'.
    zel::ZelTimer::setTimer(
        41, 100000, [](int, void*) {}, nullptr);
    zel::ZelTimer::killTimer(41);
    ASSERT_TRUE(waitFor([&] { return !out.texts().empty(); }));
    const std::string line = out.texts()[0];
    EXPECT_EQ(line.rfind("timer error: ", 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n');

    static std::atomic<int> seenLevel{0}, seenUser{0};
    // setLogCallback returns the user value it was given.
    EXPECT_EQ(setLogCallback(
                  [](int level, const char*, int user) {
                      seenLevel = level;
                      seenUser = user;
                  },
                  77),
              77);
    zel::ZelTimer::setTimer(
        42, 100000, [](int, void*) {}, nullptr);
    zel::ZelTimer::killTimer(42);
    // The cancel is logged at level 4, and the callback gets the same user value; the debugger
    // output gains nothing.
    ASSERT_TRUE(waitFor([&] { return seenLevel == 4; }));
    EXPECT_EQ(seenUser.load(), 77);
    EXPECT_EQ(out.texts().size(), 1u);
    // Cleared so later tests start with no callback and no timers.
    setLogCallback(nullptr, 0);
    zel::ZelTimer::clearTimer();
}

}  // namespace
