#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/newkornel/zelwindow.h"

namespace {

using namespace newkornel;

template <typename F>
bool waitFor(F f) {
    for (int i = 0; i < 5000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct Recorder : ZelWindow {
    std::vector<std::pair<unsigned, long>> dones;
    int procs = 0;
    using ZelWindow::ZelWindow;
    void done(unsigned int w, long l) override { dones.emplace_back(w, l); }
    long proc(win::HWND, unsigned int, unsigned int, long) override { return ++procs; }
};

TEST(ZelWindow, PostAndSendReachDoneOnItsThread) {
    win::MessageLoop loop;
    Recorder a(u"zel.test.class");
    Recorder b(u"zel.test.class");  // shares the class
    EXPECT_TRUE(ZelWindow::isClassRegistered(u"zel.test.class"));
    ASSERT_NE(a.handle(), nullptr);
    EXPECT_TRUE(a.init(u"other"));  // exists already
    a.sendMessage(1, 2);            // same thread: handled before it returns
    EXPECT_EQ(a.dones.size(), 1u);
    std::thread([&] { a.postMessage(3, -4); }).join();
    win::postMessage(a.handle(), win::WM_USER + 9, 0, 0);  // proc only
    loop.pump();
    EXPECT_EQ(a.dones, (std::vector<std::pair<unsigned, long>>{{1, 2}, {3, -4}}));
    EXPECT_EQ(a.procs, 3);
    a.release();
    EXPECT_EQ(a.handle(), nullptr);
    a.release();

    Recorder plain;
    EXPECT_TRUE(ZelWindow::isClassRegistered(u"zelwindow"));
}

TEST(ZelWindowNotify, TaskIdsWrap) {
    EXPECT_EQ(ZelWindowNotifyMgr::nextTaskId(0), 1);
    EXPECT_EQ(ZelWindowNotifyMgr::nextTaskId(1), 2);
    EXPECT_EQ(ZelWindowNotifyMgr::nextTaskId(2147483645), 2147483646);
    EXPECT_EQ(ZelWindowNotifyMgr::nextTaskId(2147483646), 1);
}

// The main thread of these tests: a thread that first uses the facade and
// pumps its loop for the rest of the process.
std::uint32_t mainThread() {
    static const std::uint32_t tid = [] {
        std::atomic<std::uint32_t> t{0};
        std::thread([&t] {
            win::MessageLoop loop;
            ZelWindowNotifyMgr::instance();
            t = win::currentThreadId();
            loop.run();
        }).detach();
        while (!t) std::this_thread::yield();
        return t.load();
    }();
    return tid;
}

TEST(ZelWindowNotify, TasksRunOnTheMainThread) {
    const std::uint32_t main = mainThread();
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        order.push_back(s);
        EXPECT_EQ(win::currentThreadId(), main);
    };
    std::atomic<bool> release{false};
    // The first task holds the main thread so the post is seen to return first.
    ZelWindowNotify::postToMainThread([&] {
        while (!release) std::this_thread::yield();
        note("posted");
        // A send on the main thread runs at once.
        ZelWindowNotify::sendToMainThread([&] { note("nested send"); });
        note("after nested");
    });
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_TRUE(order.empty());
    }
    release = true;
    ZelWindowNotify::postToMainThread(std::function<void()>());  // taken out, not called
    ZelWindowNotify::sendToMainThread([&] { note("sent"); });
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "nested send", "after nested", "sent"}));

    // Message 1025 with an lParam other than 1 does nothing.
    const int id = ZelWindowNotifyMgr::instance()->addTask([&] { order.push_back("never"); });
    win::sendMessage(ZelWindowNotifyMgr::instance()->handle(), kZelWindowMessage,
                     static_cast<win::WPARAM>(id), 2);
    EXPECT_EQ(order.size(), 4u);
}

}  // namespace
