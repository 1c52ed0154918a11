/*
 * Tests the layer that runs tasks on a dedicated SDK main thread and on the caller's window
 * thread. Tests drive ZelWindowNotify's post and send calls, or a ZelWindow subclass directly.
 * They then check where and in what order the task bodies ran, using a mutex-guarded Journal of
 * (id, thread id) pairs, and also check the shared manager's pending counters and the captured
 * log. Tests that block the main thread first post a task that waits on a Gate, so later tasks
 * queue behind it. A manual clock drives the send timeouts, and the blocking tests open their
 * gates and drain before they end.
 */
#include "media/session/zel_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "media/tests/media_test_util.h"
#include "platform/win/clock.h"
#include "platform/win/thread_name.h"
#include "testing/gate.h"
#include "testing/test_util.h"

namespace {

using mediatest::LogCapture;
using mediatest::mainThreadId;
using mediatest::onMain;
using mediatest::pumpUntil;

using orvtest::Gate;

// What ran, where, in order.
struct Journal {
    // Guards runs, because add is called on the SDK main thread or the caller's thread while get
    // reads from the test thread.
    std::mutex m;
    // Each entry pairs the task's id with the id of the thread that ran it.
    std::vector<std::pair<int, std::uint32_t>> runs;
    void add(int id) {
        std::lock_guard<std::mutex> g(m);
        runs.emplace_back(id, win::currentThreadId());
    }
    std::vector<std::pair<int, std::uint32_t>> get() {
        std::lock_guard<std::mutex> g(m);
        // Returns a copy taken under the lock, so the test can inspect it while other tasks may
        // still append.
        return runs;
    }
};

TEST(SdkMainThread, PostsAndASendRunInOrderOnTheNamedMainThread) {
    ZelWindowNotifyMgr* mgr = ZelWindowNotifyMgr::instance();
    const std::uint32_t main = mgr->mainThreadId();
    ASSERT_NE(main, 0u);
    // The SDK main thread is a separate thread from the test's own.
    EXPECT_NE(main, win::currentThreadId());
    EXPECT_TRUE(mgr->isMainThreadAlive());
    EXPECT_EQ(win::threadName(main), "OrnatekMainThre");
    // The caller window belongs to the thread that first used the registry.
    EXPECT_EQ(mgr->userThreadId(), win::currentThreadId());

    Journal j;
    // The three posts return without waiting. The send is queued after them, so by the time it
    // returns the posts have run, which gives ids 1 to 4 in order, all on the main thread.
    for (int i = 1; i <= 3; ++i) ZelWindowNotify::postToMainThread([&j, i] { j.add(i); }, "p");
    ZelWindowNotify::sendToMainThread([&j] { j.add(4); }, "s");
    const auto runs = j.get();  // the send returned: all four ran
    ASSERT_EQ(runs.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(runs[i].first, i + 1);
        EXPECT_EQ(runs[i].second, main);
    }
    // Once the send has returned, nothing is left in the main queue.
    EXPECT_EQ(mgr->pendingMainTasks(), 0u);
}

TEST(SdkMainThread, ASendFromATaskOnTheMainThreadRunsNestedAtOnce) {
    LogCapture log;
    std::vector<std::string> order;
    // onMain runs this lambda on the SDK main thread. The inner send is issued from that same
    // thread, so its body runs inline between the two outer steps instead of being queued, and the
    // log records one direct run.
    onMain([&] {
        order.push_back("outer begin");
        ZelWindowNotify::sendToMainThread([&] { order.push_back("inner"); }, "inner");
        order.push_back("outer end");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"outer begin", "inner", "outer end"}));
    EXPECT_EQ(log.count("ZelWindow", "sendMessage2Main run directly"), 1);
}

TEST(SdkMainThread, ASendTimesOutOnTheClockItsLateResultIsDroppedAndAQueuedTaskNeverRuns) {
    LogCapture log;
    win::ManualClock clock;
    Gate gate;
    std::atomic<bool> queuedRan{false};
    // This post blocks the main thread on the gate. waitEntered confirms the body is inside, so
    // every later task queues behind it.
    ZelWindowNotify::postToMainThread([&] { gate.wait(); }, "");
    ASSERT_TRUE(gate.waitEntered());

    // One send whose task starts late (queued behind the gate), one whose task
    // is already running when its time runs out.
    int queuedResult = 0;
    // The sender blocks in sendToMainThread on its own thread. -98 is the value the send returns
    // when its body's result does not arrive.
    std::thread queuedSender([&] {
        queuedResult = ZelWindowNotify::sendToMainThread<int>(
            [&queuedRan] {
                queuedRan = true;
                return 1;
            },
            -98, "ZelMedia_Queued");
    });
    // Advances the manual clock in 100 ms steps and polls the log for 2 ms after each step. The
    // loop stops when the timeout line appears or after 1000 steps, which is 100 s of clock time.
    for (int step = 0; step < 1000 && log.countContaining("Error TimeOut:") == 0; ++step) {
        clock.advanceMs(100);
        orvtest::waitFor([&] { return log.countContaining("Error TimeOut:") > 0; },
                         std::chrono::milliseconds(2));
    }
    queuedSender.join();
    // The timed-out send returns its default of -98, not the body's 1.
    EXPECT_EQ(queuedResult, -98);
    EXPECT_EQ(log.count("MainSDKThread", "Error TimeOut:ZelMedia_Queued"), 1);
    gate.open();
    mediatest::drain();
    // Even after the gate opens and the queue drains, the body of the timed-out send does not run.
    EXPECT_FALSE(queuedRan);

    Gate slow;
    int lateResult = 0;
    // This body starts at once and then blocks on slow, so the timeout fires while the body is
    // running.
    std::thread lateSender([&] {
        lateResult = ZelWindowNotify::sendToMainThread<int>(
            [&slow] {
                slow.wait();
                return 7;  // lands in the shared slot after the sender left
            },
            -98, "ZelMedia_Late");
    });
    ASSERT_TRUE(slow.waitEntered());
    for (int step = 0;
         step < 1000 && log.count("MainSDKThread", "Error TimeOut:ZelMedia_Late") == 0; ++step) {
        clock.advanceMs(100);
        orvtest::waitFor(
            [&] { return log.count("MainSDKThread", "Error TimeOut:ZelMedia_Late") > 0; },
            std::chrono::milliseconds(2));
    }
    lateSender.join();
    // The sender gets -98 even though the body returns 7 later, once slow opens.
    EXPECT_EQ(lateResult, -98);
    slow.open();
    mediatest::drain();
    EXPECT_EQ(ZelWindowNotifyMgr::instance()->pendingMainTasks(), 0u);
}

TEST(SdkMainThread, TheResultFormReturnsTheBodysResultWhenItRanInTime) {
    // With nothing blocking, the send waits for the body and returns its value, here the id of the
    // thread the body ran on.
    const std::uint32_t ranOn = ZelWindowNotify::sendToMainThread<std::uint32_t>(
        [] { return win::currentThreadId(); }, 0u, "ZelMedia_Id");
    EXPECT_EQ(ranOn, mainThreadId());
}

TEST(SdkMainThread, APostToAFullQueueIsRefusedAndLeavesNoEntry) {
    LogCapture log;
    Gate gate;
    std::atomic<int> ran{0};
    // Blocks the main thread so the posts below accumulate instead of running.
    ZelWindowNotify::postToMainThread([&] { gate.wait(); }, "");
    ASSERT_TRUE(gate.waitEntered());
    ZelWindowNotifyMgr* mgr = ZelWindowNotifyMgr::instance();
    // Fills the queue to exactly kPostQueueLimit pending tasks.
    for (std::size_t i = 0; i < win::kPostQueueLimit; ++i)
        ZelWindowNotify::postToMainThread([&] { ++ran; }, "");
    EXPECT_EQ(mgr->pendingMainTasks(), win::kPostQueueLimit);
    // One post past the limit is refused with the logged error and adds no entry, so its +1000
    // never applies.
    ZelWindowNotify::postToMainThread([&] { ran += 1000; }, "");
    EXPECT_EQ(
        log.count("ZelWindow", "postMessage2Main PostThreadMessage error!!!!!!!!!!!!!!!!!!!!!"), 1);
    EXPECT_EQ(mgr->pendingMainTasks(), win::kPostQueueLimit);
    // A send is refused as well while the queue is full.
    EXPECT_EQ(ZelWindowNotify::sendToMainThread<int>([] { return 1; }, -98, "full"), -98);
    gate.open();
    // Once the gate opens, all the queued tasks must run. A final count equal to the limit shows
    // the refused post never ran.
    ASSERT_TRUE(orvtest::waitFor([&] { return ran == static_cast<int>(win::kPostQueueLimit); },
                                 std::chrono::seconds(20)));
    mediatest::drain();
    EXPECT_EQ(ran, static_cast<int>(win::kPostQueueLimit));
    EXPECT_EQ(mgr->pendingMainTasks(), 0u);
}

TEST(CallerWindow, TasksReachTheCallerOnlyWhileItPumpsInPostingOrder) {
    Journal j;
    // Posts to the user thread are issued from the main thread. This test thread owns the caller
    // window, so the tasks wait until it pumps messages.
    onMain([&j] {
        for (int i = 1; i <= 3; ++i) ZelWindowNotify::postToUserThread([&j, i] { j.add(i); }, "");
    });
    // The caller has not pumped: nothing arrived.
    EXPECT_TRUE(j.get().empty());
    EXPECT_EQ(ZelWindowNotifyMgr::instance()->pendingUserTasks(), 3u);
    // pumpUntil processes this thread's messages until all three tasks have arrived.
    ASSERT_TRUE(pumpUntil([&] { return j.get().size() == 3; }));
    const auto runs = j.get();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i].first, i + 1);
        // Every task ran on the test thread, in posting order.
        EXPECT_EQ(runs[i].second, win::currentThreadId());
    }
    EXPECT_EQ(ZelWindowNotifyMgr::instance()->pendingUserTasks(), 0u);
}

// A window of its own, to start and stop its thread.
class TestWindow : public zel::ZelWindow {
public:
    // Stops its own main thread when destroyed, so a test that leaves the thread running still
    // ends with it stopped.
    ~TestWindow() override { stopMainThread(); }
    // Records the WPARAM of each main-thread task, so a test can check which messages ran and in
    // what order.
    void runMainThreadTask(win::WPARAM w, win::LPARAM) override { ran.push_back(int(w)); }
    void runUserThreadTask(win::WPARAM, win::LPARAM) override {}
    void dropMainThreadTask(win::WPARAM, win::LPARAM) override {}
    std::vector<int> ran;  // SDK main thread only, read after it stopped
};

TEST(SdkMainThread, StartAndStopGuardThemselvesAndAnEndedThreadTakesNothing) {
    LogCapture log;
    TestWindow w;
    // A stop with no thread started still reports true and logs that there was no thread.
    EXPECT_TRUE(w.stopMainThread());
    EXPECT_EQ(log.count("ZelWindow", "stopMainThread no mainthread"), 1);
    // A post before any start is refused and logged.
    EXPECT_FALSE(w.postMessage2Main(1, 1));
    EXPECT_EQ(
        log.count("ZelWindow", "postMessage2Main MainThread not exist error!!!!!!!!!!!!!!!!!!!!!"),
        1);

    ASSERT_TRUE(w.startMainThread());
    const std::uint32_t tid = w.mainThreadId();
    // A second start is refused, logged, and keeps the first thread's id.
    EXPECT_FALSE(w.startMainThread());
    EXPECT_EQ(log.count("ZelWindow", "startMainThread MainThread has exist!!!!!!!"), 1);
    EXPECT_EQ(w.mainThreadId(), tid);
    EXPECT_TRUE(w.postMessage2Main(2, 1));
    // A send to a live thread waits for the task and reports ran.
    EXPECT_EQ(w.sendMessage2Main(3, 0), zel::ZelWindow::SendOutcome::ran);

    EXPECT_TRUE(w.stopMainThread());
    EXPECT_FALSE(w.isMainThreadAlive());
    EXPECT_EQ(w.mainThreadId(), tid);  // kept after a stop
    // Post 2 and send 3 ran before the stop, in order. After the stop, post 4 and send 5 are not
    // delivered, so ran keeps two entries.
    EXPECT_EQ(w.ran, (std::vector<int>{2, 3}));
    EXPECT_FALSE(w.postMessage2Main(4, 1));
    EXPECT_EQ(w.sendMessage2Main(5, 0), zel::ZelWindow::SendOutcome::notDelivered);
    EXPECT_EQ(
        log.count("ZelWindow", "sendMessage2Main MainThread not exist error!!!!!!!!!!!!!!!!!!!!!"),
        1);
    EXPECT_EQ(w.ran.size(), 2u);
}

TEST(CallerWindow, CreatedOnceOnTheCallingThread) {
    LogCapture log;
    TestWindow w;
    // No caller window exists until createUserThreadWindow is called.
    EXPECT_EQ(w.userWindow(), nullptr);
    EXPECT_FALSE(w.postMessage2User(1, 1));
    std::uint32_t owner = 0;
    std::thread([&] {
        EXPECT_TRUE(w.createUserThreadWindow(""));
        // A second create on the same thread reports true but only logs that a window already
        // exists.
        EXPECT_TRUE(w.createUserThreadWindow("other"));
        owner = w.userThreadId();
        EXPECT_EQ(owner, win::currentThreadId());
        // Destroyed on the thread that created it, after which userWindow is null again.
        w.destroyUserThreadWindow();
    }).join();
    EXPECT_NE(owner, 0u);
    EXPECT_EQ(log.count("ZelWindow", "createUserThreadWindow UserThread has exist!!!!!!!"), 1);
    EXPECT_EQ(w.userWindow(), nullptr);
}

}  // namespace
