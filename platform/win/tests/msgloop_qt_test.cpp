// The loop driven from a Qt event loop on the same thread, through its
// event descriptor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <thread>
#include <vector>

#include "platform/win/msgloop.h"

namespace win {
namespace {

TEST(MessageLoopQt, PumpedThroughTheEventFd) {
    int argc = 1;
    char name[] = "platwin_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    MessageLoop loop;
    QSocketNotifier notifier(loop.eventFd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { loop.pump(50); });

    std::vector<std::uint32_t> threads;
    std::vector<WPARAM> order;
    HWND wnd = createMessageWindow([&](HWND h, std::uint32_t m, WPARAM w, LPARAM) -> LRESULT {
        threads.push_back(currentThreadId());
        if (m == WM_USER) order.push_back(w);
        if (m == WM_TIMER) {
            killTimer(h, 1);
            app.quit();
        }
        return 0;
    });

    // Posts from another thread, then a real timer that ends the Qt loop.
    std::thread poster([&] {
        for (WPARAM i = 0; i < 20; ++i) postMessage(wnd, WM_USER, i, 0);
        setTimer(wnd, 1, 5);
    });
    bool timedOut = false;
    QTimer::singleShot(5000, [&] {
        timedOut = true;
        app.quit();
    });
    app.exec();
    poster.join();

    EXPECT_FALSE(timedOut);
    ASSERT_EQ(order.size(), 20u);
    for (WPARAM i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
    for (std::uint32_t t : threads) EXPECT_EQ(t, currentThreadId());
    destroyMessageWindow(wnd);
}

}  // namespace
}  // namespace win
