/*
 * Tests LoopThread, which owns a thread running its own message loop. Posts and sends reach the
 * handler there in order, quit waits only as long as asked, and a new start makes a new thread.
 * Posts stop at kPostQueueLimit, and timers and send time-outs run on ManualClock. Naming threads
 * by id is tested too. Gate holds a handler inside a message, so a test can stall the loop or fill
 * its queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/msgloop.h"
#include "platform/win/thread_name.h"
#include "testing/gate.h"
#include "testing/test_util.h"

namespace win {
namespace {

using orvtest::Gate;

// The handler runs on the loop thread while the test reads on its own, so both vectors are kept
// under one mutex.
struct Received {
    std::mutex m;
    std::vector<Msg> msgs;
    std::vector<std::uint32_t> threads;
    void add(const Msg& msg) {
        std::lock_guard<std::mutex> g(m);
        msgs.push_back(msg);
        threads.push_back(currentThreadId());
    }
    std::size_t size() {
        std::lock_guard<std::mutex> g(m);
        return msgs.size();
    }
};

TEST(LoopThread, RunsPostsAndSendsInOrderOnItsOwnNamedThread) {
    Received got;
    LoopThread t;
    // Before start there is no thread: the id is 0, the thread is not alive and posts are refused.
    EXPECT_EQ(t.threadId(), 0u);
    EXPECT_FALSE(t.isAlive());
    EXPECT_FALSE(t.post(WM_USER, 0, 0));
    std::uint32_t startedOn = 0;
    // The options are given positionally as name, queue limit, handler and a start callback. As
    // startedOn shows, that callback has already run on the new thread when start returns.
    ASSERT_TRUE(
        t.start({"AVeryLongThreadNameIndeed", kPostQueueLimit, [&](const Msg& m) { got.add(m); },
                 [&] { startedOn = currentThreadId(); }}));
    EXPECT_FALSE(t.start({}));  // running already
    const std::uint32_t tid = t.threadId();
    EXPECT_NE(tid, currentThreadId());
    EXPECT_EQ(startedOn, tid);
    EXPECT_TRUE(t.isAlive());
    // The name is cut to its first 15 bytes.
    EXPECT_EQ(threadName(tid), "AVeryLongThread");
    EXPECT_EQ(windowThreadId(t.window()), tid);

    EXPECT_TRUE(t.post(WM_USER + 3, 1, 1));
    EXPECT_TRUE(t.post(WM_USER + 3, 2, 1));
    // The send queues behind the posts and returns once it ran.
    EXPECT_EQ(sendMessageTimeout(t.window(), WM_USER + 4, 3, 0, INFINITE), SendResult::done);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.msgs[i].wParam, WPARAM(i + 1));
        EXPECT_EQ(got.threads[i], tid);
    }
    // Posts are thread messages with no window. The send was addressed to the loop's window.
    EXPECT_EQ(got.msgs[0].hwnd, nullptr);
    EXPECT_EQ(got.msgs[2].hwnd, t.window());

    EXPECT_TRUE(t.quit(INFINITE));
    EXPECT_FALSE(t.isAlive());
    // After quit the old id is still reported, but the window is gone and the thread's loop with
    // it.
    EXPECT_EQ(t.threadId(), tid);
    EXPECT_EQ(t.window(), nullptr);
    EXPECT_FALSE(t.post(WM_USER, 0, 0));
    EXPECT_FALSE(threadHasLoop(tid));
    EXPECT_TRUE(t.quit(0));  // nothing left to stop

    // A new start makes a new thread.
    ASSERT_TRUE(t.start({}));
    EXPECT_NE(t.threadId(), tid);
}

// The first message is off the queue and blocked in the handler, so exactly kPostQueueLimit more
// posts fit before posts are refused. A send is then refused as noTarget, yet quit still gets
// through. handled counts the first message plus every queued one.
TEST(LoopThread, RefusesPostsWhileTenThousandAreQueuedButQuitGetsThrough) {
    Gate gate;
    std::atomic<int> handled{0};
    LoopThread t;
    ASSERT_TRUE(t.start({.name = "limit", .handler = [&](const Msg& m) {
                             if (m.wParam == 0) gate.wait();
                             ++handled;
                         }}));
    ASSERT_TRUE(t.post(WM_USER, 0, 0));
    ASSERT_TRUE(gate.waitEntered());  // the first is out of the queue, being handled
    for (std::size_t i = 0; i < kPostQueueLimit; ++i) ASSERT_TRUE(t.post(WM_USER, 1, 0)) << i;
    EXPECT_FALSE(t.post(WM_USER, 1, 0));
    EXPECT_EQ(sendMessageTimeout(t.window(), WM_USER, 1, 0, INFINITE), SendResult::noTarget);
    gate.open();
    EXPECT_TRUE(t.quit(INFINITE));
    EXPECT_EQ(handled, static_cast<int>(kPostQueueLimit) + 1);
}

// A quit that timed out still stands. start stays refused while the thread is stuck, and once the
// gate opens the thread finishes and ends without another quit.
TEST(LoopThread, QuitWaitsOnlyAsLongAsAskedAndTheThreadEndsByItself) {
    Gate gate;
    LoopThread t;
    ASSERT_TRUE(t.start({.name = "stuck", .handler = [&](const Msg&) { gate.wait(); }}));
    ASSERT_TRUE(t.post(WM_USER, 0, 0));
    ASSERT_TRUE(gate.waitEntered());
    EXPECT_FALSE(t.quit(20));
    EXPECT_TRUE(t.isAlive());
    EXPECT_FALSE(t.start({}));  // the earlier thread still runs
    gate.open();
    EXPECT_TRUE(orvtest::waitFor([&] { return !t.isAlive(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(t.quit(0));
}

TEST(LoopThread, PeriodicTimerReachesTheHandlerAsAThreadTimerOnTheManualClock) {
    ManualClock clock;
    Received got;
    LoopThread t;
    ASSERT_TRUE(t.start({.name = "timer", .handler = [&](const Msg& m) { got.add(m); }}));
    ASSERT_TRUE(t.setTimer(7, 1000));
    clock.advanceMs(999);
    // After 999 ms, this blocking send acts as a barrier: the loop has handled it and nothing
    // else, so the timer has not fired early.
    ASSERT_EQ(sendMessageTimeout(t.window(), WM_NULL, 0, 0, INFINITE), SendResult::done);
    EXPECT_EQ(got.size(), 1u);  // only the send
    clock.advanceMs(1);
    ASSERT_TRUE(orvtest::waitFor([&] { return got.size() == 2; }, std::chrono::seconds(20)));
    clock.advanceMs(1000);
    ASSERT_TRUE(orvtest::waitFor([&] { return got.size() == 3; }, std::chrono::seconds(20)));
    EXPECT_TRUE(t.killTimer(7));
    // The second kill fails because the id is already gone.
    EXPECT_FALSE(t.killTimer(7));
    std::lock_guard<std::mutex> g(got.m);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(got.msgs[i].message, WM_TIMER);
        EXPECT_EQ(got.msgs[i].hwnd, nullptr);
        EXPECT_EQ(got.msgs[i].wParam, 7u);
        EXPECT_EQ(got.threads[i], t.threadId());
    }
}

// The first post holds the loop thread, so the send of wParam 2 can only wait. Its 5000 ms
// time-out counts on the manual clock, which the loop below moves 100 ms per step, so the sender
// returns after about 50 steps.
TEST(LoopThread, SendTimeOutRunsOnTheManualClockAndWithdrawsAMessageNotStarted) {
    ManualClock clock;
    Gate gate;
    std::atomic<int> late{0};
    LoopThread t;
    ASSERT_TRUE(t.start({.name = "send", .handler = [&](const Msg& m) {
                             if (m.wParam == 1) gate.wait();
                             if (m.wParam == 2) ++late;
                         }}));
    ASSERT_TRUE(t.post(WM_USER, 1, 0));
    ASSERT_TRUE(gate.waitEntered());
    std::atomic<bool> returned{false};
    SendResult res = SendResult::done;
    std::uint64_t waitedNs = 0;
    std::thread sender([&] {
        const std::uint64_t t0 = nanoCounter();
        res = sendMessageTimeout(t.window(), WM_USER, 2, 0, 5000);
        waitedNs = nanoCounter() - t0;
        returned = true;
    });
    // Only virtual time ends the wait; it moves in steps until the sender gives up.
    for (int step = 0; step < 1000 && !returned; ++step) {
        clock.advanceMs(100);
        orvtest::waitFor([&] { return returned.load(); }, std::chrono::milliseconds(2));
    }
    sender.join();
    EXPECT_GE(waitedNs, 5000u * 1'000'000u);
    EXPECT_EQ(res, SendResult::timedOut);
    // Once the gate opens, a completed send shows the queue has drained. late staying 0 shows the
    // timed-out message was withdrawn rather than run late.
    gate.open();
    EXPECT_EQ(sendMessageTimeout(t.window(), WM_USER, 3, 0, INFINITE), SendResult::done);
    EXPECT_EQ(late, 0);
}

TEST(ThreadName, NamesAnotherThreadOfTheProcessAndCutsAtACharacterBoundary) {
    std::atomic<std::uint32_t> tid{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        tid = currentThreadId();
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(orvtest::waitFor([&] { return tid != 0; }));
    EXPECT_TRUE(setThreadName(tid, "OrnatekMainThread"));
    EXPECT_EQ(threadName(tid), "OrnatekMainThre");
    // 14 ASCII bytes and a two-byte character: the character does not fit.
    EXPECT_TRUE(setThreadName(tid, "abcdefghijklmn\xc3\xa9"));
    EXPECT_EQ(threadName(tid), "abcdefghijklmn");
    done = true;
    other.join();
    // An id that belongs to no thread of this process cannot be named and reads back as an empty
    // name.
    EXPECT_FALSE(setThreadName(0x7ffffff0u, "x"));
    EXPECT_EQ(threadName(0x7ffffff0u), "");
}

}  // namespace
}  // namespace win
