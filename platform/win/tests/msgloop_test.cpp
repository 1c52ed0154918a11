/*
 * Tests MessageLoop and its message windows. Posts queue until pump or run dispatches them on the
 * loop thread. Sends from other threads wait for the dispatch, a time-out or the window's
 * destruction. Timers fire against ManualClock, and destroying a window drops what was queued for
 * it. The loop's eventFd is readable while work or a quit is queued, so an outside poller can
 * drive pump. LoopFixture gives each test a loop and one recording window.
 */
#include "platform/win/msgloop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win/clock.h"

namespace win {
namespace {

// The thread field lets each test check that a dispatch ran on the loop thread.
struct Seen {
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    std::uint32_t thread;
};

// A loop on the test thread with one target that records what it receives.
struct LoopFixture : ::testing::Test {
    // loop is declared before wnd, so it exists when the window is made; with no loop on the
    // thread, createMessageWindow returns null.
    MessageLoop loop;
    std::vector<Seen> seen;
    // Returning twice wParam lets send tests see the answer came from this procedure: 21 gives 42
    // and 8 gives 16.
    HWND wnd = createMessageWindow([this](HWND, std::uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back({m, w, l, currentThreadId()});
        return static_cast<LRESULT>(w) * 2;
    });
    ~LoopFixture() override { destroyMessageWindow(wnd); }
};

// With a zero time-out, poll reports only whether the descriptor is readable right now.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// Bounded wait for a condition another thread makes true.
template <typename F>
bool waitFor(F f) {
    // Generous: a loaded sanitizer build may starve the other thread for seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!f()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Posting alone runs nothing. pump runs the three messages on this thread and returns their count,
// and then the descriptor is quiet.
TEST_F(LoopFixture, PostsRunInOrderOnTheLoopThreadOnlyWhilePumping) {
    const std::uint32_t me = currentThreadId();
    std::thread poster([&] {
        for (WPARAM i = 1; i <= 3; ++i) EXPECT_TRUE(postMessage(wnd, WM_USER + 1, i, -1));
    });
    poster.join();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(readable(loop.eventFd()));
    EXPECT_EQ(loop.pump(), 3);
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].message, WM_USER + 1);
        EXPECT_EQ(seen[i].wParam, i + 1);
        EXPECT_EQ(seen[i].lParam, -1);
        EXPECT_EQ(seen[i].thread, me);
    }
    EXPECT_FALSE(readable(loop.eventFd()));
}

// A loop driven from its event descriptor while another thread posts: every
// message arrives in order, no post goes unsignalled (the wait would run out
// with work queued), and once all is pumped the descriptor is quiet again.
TEST_F(LoopFixture, PostsFromAnotherThreadAllShowOnTheEventFd) {
    // Yielding every 64 posts interleaves posting with pumping, so the signal is tested against a
    // queue that empties and refills many times.
    constexpr WPARAM kMessages = 20000;
    std::thread poster([&] {
        for (WPARAM i = 1; i <= kMessages; ++i) {
            ASSERT_TRUE(postMessage(wnd, WM_USER, i, 0));
            if (i % 64 == 0) std::this_thread::yield();
        }
    });
    while (seen.size() < kMessages) {
        pollfd p{loop.eventFd(), POLLIN, 0};
        // A poll that runs out after 20 s means a post sat queued without making the descriptor
        // readable.
        ASSERT_EQ(::poll(&p, 1, 20000), 1) << "work queued without a signal, " << seen.size();
        loop.pump();
    }
    poster.join();
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].wParam, i + 1);
    // A final pump consumes any leftover signal, after which the descriptor must not be readable.
    loop.pump();
    EXPECT_FALSE(readable(loop.eventFd()));
}

// pump from a thread that does not own the loop returns -1 and runs nothing. A procedure that
// reposts to itself runs once per pump, because messages posted during a pump wait for the next
// one; three pumps give three calls and a fourth finds nothing.
TEST_F(LoopFixture, PumpRefusesOtherThreadsAndMessagesPostedDuringAPumpWait) {
    int fromOther = 0;
    std::thread([&] { fromOther = loop.pump(); }).join();
    EXPECT_EQ(fromOther, -1);

    int chained = 0;
    // The lambda captures self by reference, so it sees the handle assigned once creation returns.
    HWND self = nullptr;
    self = createMessageWindow([&](HWND, std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        if (++chained < 3) postMessage(self, WM_USER, 0, 0);
        return 0;
    });
    postMessage(self, WM_USER, 0, 0);
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_TRUE(readable(loop.eventFd()));  // the repost is left for the next pump
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_EQ(chained, 3);
    EXPECT_EQ(loop.pump(), 0);
    destroyMessageWindow(self);
}

// Each dispatch moves the manual clock 30 ms. Within the 50 ms budget the pump runs one message
// (30 ms) and a second (60 ms), then stops, leaving three queued.
TEST_F(LoopFixture, PumpStopsAfterItsBudgetAndLeavesTheRestReadable) {
    ManualClock clock;
    HWND slow = createMessageWindow([&](HWND, std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        clock.advanceMs(30);
        return 0;
    });
    for (int i = 0; i < 5; ++i) postMessage(slow, WM_USER, 0, 0);
    EXPECT_EQ(loop.pump(50), 2);
    EXPECT_TRUE(readable(loop.eventFd()));
    EXPECT_EQ(loop.pump(), 3);
    destroyMessageWindow(slow);
}

// run returns the quit's wParam, 3, when it reaches the quit. The post queued behind it is not
// dispatched and keeps the descriptor readable for the next pump.
TEST_F(LoopFixture, WhatRunLeavesBehindItsQuitShowsOnTheEventFd) {
    ASSERT_TRUE(postThreadMessage(currentThreadId(), WM_QUIT, 3, 0));
    ASSERT_TRUE(postMessage(wnd, WM_USER, 1, 0));
    EXPECT_EQ(loop.run(), 3);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(readable(loop.eventFd()));
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_FALSE(readable(loop.eventFd()));
}

// On the loop thread a send calls the procedure directly, even with a zero time-out, and queues
// nothing.
TEST_F(LoopFixture, SendOnTheLoopThreadRunsInline) {
    LRESULT r = 0;
    EXPECT_EQ(sendMessageTimeout(wnd, WM_USER + 2, 21, 0, 0, &r), SendResult::done);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(sendMessage(wnd, WM_USER + 2, 5, 0), 10);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(loop.pump(), 0);
}

// The test pumps while the sender blocks, and the result 16 comes back through r.
TEST_F(LoopFixture, SendFromAnotherThreadWaitsForTheDispatch) {
    std::atomic<bool> finished{false};
    LRESULT r = 0;
    SendResult res = SendResult::noTarget;
    std::thread sender([&] {
        res = sendMessageTimeout(wnd, WM_USER + 3, 8, 0, INFINITE, &r);
        finished = true;
    });
    ASSERT_TRUE(waitFor([&] {
        loop.pump();
        return finished.load();
    }));
    sender.join();
    EXPECT_EQ(res, SendResult::done);
    EXPECT_EQ(r, 16);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].thread, currentThreadId());
}

// With nobody pumping, the 20 ms time-out ends the send and r stays untouched. The message is
// taken off the queue, so a later pump does not run it.
TEST_F(LoopFixture, SendThatTimesOutIsWithdrawnAndNeverRuns) {
    LRESULT r = 123;
    SendResult res = SendResult::done;
    std::thread([&] { res = sendMessageTimeout(wnd, WM_USER + 4, 1, 0, 20, &r); }).join();
    EXPECT_EQ(res, SendResult::timedOut);
    EXPECT_EQ(r, 123);
    loop.pump();
    EXPECT_TRUE(seen.empty());
}

// Waiting for the descriptor to become readable ensures the send is queued before the window goes.
// The sender is then woken with noTarget.
TEST_F(LoopFixture, WaitingSenderIsWokenWhenItsTargetIsDestroyed) {
    SendResult res = SendResult::done;
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        res = sendMessageTimeout(wnd, WM_USER, 0, 0, INFINITE);
        finished = true;
    });
    ASSERT_TRUE(waitFor([&] { return readable(loop.eventFd()); }));
    EXPECT_TRUE(destroyMessageWindow(wnd));
    sender.join();
    EXPECT_EQ(res, SendResult::noTarget);
    EXPECT_TRUE(seen.empty());
}

// A timer fires only when a pump finds the clock at or past its due time: nothing at 99 ms, then
// one WM_TIMER at 100 ms with the id in wParam and lParam 0.
TEST_F(LoopFixture, TimersFireByIdOnTheManualClock) {
    ManualClock clock;
    ASSERT_TRUE(setTimer(wnd, 1, 100));
    loop.pump();
    clock.advanceMs(99);
    loop.pump();
    EXPECT_TRUE(seen.empty());
    clock.advanceMs(1);
    loop.pump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, WM_TIMER);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[0].lParam, 0);

    // Far behind: still one WM_TIMER per pump, re-armed from its firing.
    clock.advanceMs(1000);
    // 1000 ms is ten periods overdue, yet only one tick comes, and the next pump finds none due.
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_EQ(loop.pump(), 0);

    // The same id replaces the period.
    ASSERT_TRUE(setTimer(wnd, 1, 30));
    clock.advanceMs(30);
    EXPECT_EQ(loop.pump(), 1);
    // Three ticks so far: the one at 100 ms, the catch-up one and this 30 ms one.
    EXPECT_EQ(seen.size(), 3u);

    EXPECT_TRUE(killTimer(wnd, 1));
    EXPECT_FALSE(killTimer(wnd, 1));
    // After killTimer, no amount of time brings a tick.
    clock.advanceMs(1000);
    EXPECT_EQ(loop.pump(), 0);
}

// Both timers fire at 10 ms. Timer 1 kills itself. Timer 2 resets to 50 ms from its firing at 10,
// so it is not due at 50 but at 60.
TEST_F(LoopFixture, TimerCallbackMayKillOrResetItsOwnTimer) {
    ManualClock clock;
    std::vector<WPARAM> ticks;
    HWND t = nullptr;
    t = createMessageWindow([&](HWND h, std::uint32_t m, WPARAM id, LPARAM) -> LRESULT {
        if (m != WM_TIMER) return 0;
        ticks.push_back(id);
        if (id == 1) killTimer(h, 1);
        if (id == 2) setTimer(h, 2, 50);  // new period from now
        return 0;
    });
    setTimer(t, 1, 10);
    setTimer(t, 2, 10);
    clock.advanceMs(10);
    EXPECT_EQ(loop.pump(), 2);
    clock.advanceMs(40);
    EXPECT_EQ(loop.pump(), 0);
    clock.advanceMs(10);
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_EQ(ticks, (std::vector<WPARAM>{1, 2, 2}));
    destroyMessageWindow(t);
}

// Destroying the window discards its two posts and its timer. Every later call on the stale handle
// then fails or reports noTarget, and no elapsed time makes anything arrive.
TEST_F(LoopFixture, DestroyingATargetDropsItsMessagesAndTimers) {
    ManualClock clock;
    postMessage(wnd, WM_USER, 1, 0);
    postMessage(wnd, WM_USER, 2, 0);
    setTimer(wnd, 5, 10);
    EXPECT_TRUE(isWindow(wnd));
    EXPECT_EQ(windowThreadId(wnd), currentThreadId());
    EXPECT_TRUE(destroyMessageWindow(wnd));

    EXPECT_FALSE(isWindow(wnd));
    EXPECT_EQ(windowThreadId(wnd), 0u);
    EXPECT_FALSE(postMessage(wnd, WM_USER, 3, 0));
    EXPECT_FALSE(setTimer(wnd, 6, 10));
    EXPECT_EQ(sendMessageTimeout(wnd, WM_USER, 0, 0, 0), SendResult::noTarget);
    EXPECT_FALSE(destroyMessageWindow(wnd));
    clock.advanceMs(100);
    EXPECT_EQ(loop.pump(), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(isWindow(nullptr));
}

// The first call destroys the procedure's own window, and the second post is dropped with it, so
// only one message is dispatched.
TEST_F(LoopFixture, DestroyFromInsideItsOwnProcedureIsSafe) {
    int calls = 0;
    HWND t = nullptr;
    t = createMessageWindow([&](HWND h, std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        destroyMessageWindow(h);
        return 0;
    });
    postMessage(t, WM_USER, 0, 0);
    postMessage(t, WM_USER, 0, 0);
    EXPECT_EQ(loop.pump(), 1);
    EXPECT_EQ(calls, 1);
}

// The hook runs with the given user pointer before (after=false) and after (true) each queued
// dispatch. The inline send is not wrapped, and the last post runs after the hook was cleared, so
// seen has three entries and rec two.
TEST_F(LoopFixture, DispatchHookWrapsQueuedDispatchesOnly) {
    struct Rec {
        std::vector<std::pair<std::uint32_t, bool>> calls;
    } rec;
    setDispatchHook(
        [](const Msg& m, bool after, void* user) {
            static_cast<Rec*>(user)->calls.emplace_back(m.message, after);
        },
        &rec);
    postMessage(wnd, WM_USER + 7, 0, 0);
    loop.pump();
    sendMessage(wnd, WM_USER + 8, 0, 0);  // inline send: not a dispatch
    setDispatchHook(nullptr, nullptr);
    postMessage(wnd, WM_USER + 9, 0, 0);
    loop.pump();
    const std::vector<std::pair<std::uint32_t, bool>> want{{WM_USER + 7, false},
                                                           {WM_USER + 7, true}};
    EXPECT_EQ(rec.calls, want);
    EXPECT_EQ(seen.size(), 3u);
}

// Two threads post and two send with time-outs of 0 or 5 ms. Meanwhile the test pumps fifty times
// and then destroys the window; senders still waiting must be woken so that all four threads
// return.
TEST(MessageLoop, PostersAndSendersRacingTargetDestruction) {
    MessageLoop loop;
    std::atomic<int> handled{0};
    HWND wnd = createMessageWindow([&](HWND, std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        ++handled;
        return 1;
    });
    std::atomic<int> returned{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (t % 2)
                    postMessage(wnd, WM_USER, 0, 0);
                else
                    sendMessageTimeout(wnd, WM_USER, 0, 0, i % 3 == 0 ? 0 : 5);
            }
            ++returned;
        });
    for (int i = 0; i < 50; ++i) loop.pump();
    destroyMessageWindow(wnd);  // senders still waiting are woken
    for (auto& t : ts) t.join();
    loop.pump();
    EXPECT_EQ(returned, 4);
    EXPECT_FALSE(isWindow(wnd));
}

// current() points at the thread's loop while it lives, and ensureCurrent returns that loop
// instead of making another. A second loop on the same thread throws logic_error. An empty
// procedure yields no window even when a loop exists.
TEST(MessageLoop, OneLoopPerThread) {
    EXPECT_EQ(MessageLoop::current(), nullptr);
    EXPECT_EQ(createMessageWindow([](HWND, std::uint32_t, WPARAM, LPARAM) { return 0; }), nullptr);
    {
        MessageLoop loop;
        EXPECT_EQ(MessageLoop::current(), &loop);
        EXPECT_EQ(&MessageLoop::ensureCurrent(), &loop);
        EXPECT_TRUE(loop.isLoopThread());
        EXPECT_THROW(MessageLoop second, std::logic_error);
        EXPECT_EQ(createMessageWindow(WndProc{}), nullptr);
    }
    EXPECT_EQ(MessageLoop::current(), nullptr);
}

// On the worker's own loop, thread messages go to the thread handler and window messages to the
// window, in posting order. run stops at WM_QUIT and returns its wParam 7, leaving the later post
// for the next pump.
TEST(MessageLoop, ThreadLoopRunsThreadMessagesAndQuitsInQueueOrder) {
    std::atomic<std::uint32_t> tid{0};
    std::vector<Seen> seen;
    int rc = -1;
    int leftAfterQuit = -1;
    HWND wnd = nullptr;
    std::atomic<bool> ready{false};
    std::atomic<bool> allPosted{false};
    bool postedBeforePump = false;
    std::thread worker([&] {
        MessageLoop loop;
        loop.setThreadMessageHandler([&](const Msg& m) {
            seen.push_back({m.message, m.wParam, m.lParam, currentThreadId()});
        });
        wnd = createMessageWindow([&](HWND, std::uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
            seen.push_back({m, w, l, currentThreadId()});
            return 0;
        });
        tid = currentThreadId();
        ready = true;
        rc = loop.run();
        // run() may see the quit before the last post lands: the message
        // behind the quit must be queued before the next pump looks.
        postedBeforePump = waitFor([&] { return allPosted.load(); });
        leftAfterQuit = loop.pump();
    });
    ASSERT_TRUE(waitFor([&] { return ready.load(); }));
    const std::uint32_t t = tid;
    EXPECT_TRUE(threadHasLoop(t));
    EXPECT_EQ(windowThreadId(wnd), t);
    EXPECT_TRUE(postThreadMessage(t, WM_USER + 3, 1, 1));
    EXPECT_TRUE(postMessage(wnd, WM_USER + 1, 2, 0));
    EXPECT_TRUE(postThreadMessage(t, WM_QUIT, 7, 0));
    EXPECT_TRUE(postThreadMessage(t, WM_USER + 3, 3, 1));
    allPosted = true;
    worker.join();
    // The last post was queued before the pump looked, so leftAfterQuit counts it.
    ASSERT_TRUE(postedBeforePump);
    EXPECT_EQ(rc, 7);
    EXPECT_EQ(leftAfterQuit, 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[1].message, WM_USER + 1);
    EXPECT_EQ(seen[2].wParam, 3u);
    for (const Seen& s : seen) EXPECT_EQ(s.thread, t);
    // The loop died with its thread: its target and queue are gone.
    EXPECT_FALSE(threadHasLoop(t));
    EXPECT_FALSE(isWindow(wnd));
    EXPECT_FALSE(postThreadMessage(t, WM_USER, 0, 0));
}

// A quit from another thread stays pending: pump returns 0 without ending anything, while run
// returns its code 4 and clears it.
TEST(MessageLoop, QuitFromAnotherThreadEndsRun) {
    MessageLoop loop;
    std::thread([&] { loop.quit(4); }).join();
    EXPECT_TRUE(loop.quitPending());
    EXPECT_EQ(loop.pump(), 0);
    EXPECT_EQ(loop.run(), 4);
    EXPECT_FALSE(loop.quitPending());
}

// With no manual clock, run sleeps until real timers fall due. The 1 ms timer ticks three times
// before the procedure kills it and quits.
TEST(MessageLoop, RunWaitsForRealTimers) {
    MessageLoop loop;
    int ticks = 0;
    HWND w = createMessageWindow([&](HWND h, std::uint32_t m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_TIMER && ++ticks == 3) {
            killTimer(h, 9);
            MessageLoop::current()->quit(0);
        }
        return 0;
    });
    setTimer(w, 9, 1);
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(ticks, 3);
    destroyMessageWindow(w);
}

// ensureCurrent makes a loop for a thread that has none and returns that same loop afterwards. The
// loop is destroyed when its thread exits.
TEST(MessageLoop, ThreadOwnedLoopLivesWithItsThread) {
    std::uint32_t t = 0;
    std::thread([&] {
        MessageLoop& l = MessageLoop::ensureCurrent();
        EXPECT_EQ(&MessageLoop::ensureCurrent(), &l);
        t = currentThreadId();
        EXPECT_TRUE(threadHasLoop(t));
    }).join();
    EXPECT_FALSE(threadHasLoop(t));
}

}  // namespace
}  // namespace win
