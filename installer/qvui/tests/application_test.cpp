// The application object: start-up and shut-down, the window set and the
// loop's end, and the idle phase's bookkeeping.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include "installer/qvui/core/qvassignlib.h"
#include "installer/qvui/core/qvfile.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/tests/gui_app.h"

namespace {

struct Application : ::testing::Test {
    static void SetUpTestSuite() { qvtest::guiApp(); }
    // later posts the function onto the application's Qt event queue, so it runs on a later loop
    // pass and not now; this is how a test acts from inside exec.
    static void later(std::function<void()> f) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
    }
};

TEST_F(Application, StartUpAndShutDown) {
    // Clears the alias library first, so that the later check that constructing QvApplication
    // initialises it does not pass because of an earlier test.
    QvAssignLib::instance().clear();
    QvWindow* left = nullptr;
    {
        QvApplication app;
        EXPECT_EQ(QvApplication::instance(), &app);
        EXPECT_TRUE(QvAssignLib::instance().isInitialised());
        EXPECT_EQ(app.applicationFolder(), qvApplicationDirPath());
        EXPECT_TRUE(QvMetaClassRegistry::instance().contains(QvString(u"QvWindowAdapter")));
        // With no window shown, exec is expected to return 0 at once instead of blocking.
        EXPECT_EQ(app.exec(), 0);  // no window: at once
        // Allocated on the heap and outlives app, so that after the application is destroyed the
        // test can check that its native handle was released while the object still exists.
        left = new QvWindow;
        left->show(qvwin::SW_SHOW, QvRect(0, 0, 99, 99));
        EXPECT_EQ(app.windows().size(), 1);
    }
    // The windows went first, then the aliases.
    EXPECT_EQ(QvApplication::instance(), nullptr);
    // The QvWindow object survives the application, but its native handle must already be gone.
    EXPECT_EQ(left->hwnd(), nullptr);
    EXPECT_FALSE(QvAssignLib::instance().isInitialised());
    delete left;
}

TEST_F(Application, TheLastWindowEndsTheLoop) {
    QvApplication app;
    QvWindow a, b;
    a.show(qvwin::SW_SHOW, QvRect(0, 0, 99, 99));
    b.show(qvwin::SW_SHOW, QvRect(0, 0, 99, 99));
    EXPECT_EQ(app.windows().size(), 2);
    bool stillRunning = false;
    // Nested posts: a is destroyed on one loop pass, and isRunning is checked and b destroyed on a
    // later pass. This proves the loop kept running while one window was left.
    later([&] {
        a.destroy();
        later([&] {
            stillRunning = app.isRunning();
            b.destroy();
        });
    });
    // exec returns 0 only after the second and last window is destroyed.
    EXPECT_EQ(app.exec(), 0);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(app.windows().isEmpty());
}

TEST_F(Application, AQuitAskedForBeforeTheLoopIsKept) {
    QvApplication app;
    QvWindow w;
    w.show(qvwin::SW_SHOW, QvRect(0, 0, 99, 99));
    // A quit asked for before exec is kept: exec returns its code 3 at once and leaves the window
    // alive.
    app.quit(3);
    EXPECT_EQ(app.exec(), 3);  // at once, the window stays
    EXPECT_NE(w.hwnd(), nullptr);
    // The second exec needs its own quit, posted so that it arrives from inside the loop; quit
    // with no argument is expected to give 0.
    later([&] { app.quit(); });
    EXPECT_EQ(app.exec(), 0);
    // A window that goes with its object leaves the set.
    {
        QvWindow gone;
        gone.show(qvwin::SW_SHOW, QvRect(0, 0, 9, 9));
        // Two here, w and gone; the scope's end destroys gone and must remove it from windows().
        EXPECT_EQ(app.windows().size(), 2);
    }
    EXPECT_EQ(app.windows().size(), 1);
}

TEST_F(Application, AWindowDeletedFromItsOwnDestroyedSignalLeavesTheSet) {
    QvApplication app;
    QvWindow stays;
    stays.show(qvwin::SW_SHOW, QvRect(0, 0, 99, 99));
    auto* goes = new QvWindow;
    goes->show(qvwin::SW_SHOW, QvRect(0, 0, 99, 99));
    // Deletes the QvWindow from inside its own destroyed signal, a re-entrant removal that the
    // window set must survive.
    struct Deleter : QvTrackable {
        void hit() { delete window; }
        QvWindow* window = nullptr;
    } deleter;
    deleter.window = goes;
    goes->destroyed().connect(&deleter, &Deleter::hit);
    // By now the deleter has freed goes, so only stays is left in the set.
    goes->destroy();
    EXPECT_EQ(app.windows().size(), 1);
    EXPECT_TRUE(app.windows().contains(&stays));
}

TEST_F(Application, IdleHandlersWithMoreWorkGiveWayToPendingEvents) {
    QvApplication app;
    QvWindow w;
    w.show(qvwin::SW_SHOW, QvRect(0, 0, 99, 99));
    bool delivered = false;
    int callsBeforeDelivery = 0;
    // The handler's count argument is ignored. Returning true reports more work; the loop is
    // expected to deliver the queued call before it calls the handler again. The handler then sees
    // delivered, quits and returns false.
    app.messageLoop().addIdleHandler([&](int) {
        if (delivered) {
            app.quit();
            return false;
        }
        if (++callsBeforeDelivery == 1) later([&] { delivered = true; });
        return callsBeforeDelivery < 100;  // more work, for a while
    });
    EXPECT_EQ(app.exec(), 0);
    // Exactly one call before delivery; a second would mean the idle work held back the pending
    // event.
    EXPECT_EQ(callsBeforeDelivery, 1);
}

TEST(QvMessageLoop, IdleIsReArmedByAllButPaintsMovesAndTheSystemTimer) {
    struct Case {
        std::uint32_t message;
        bool rearms;
    } cases[] = {{15, false}, {160, false}, {512, false}, {280, false},
                 {256, true}, {513, true},  {275, true},  {1126, true}};
    for (const Case& c : cases) {
        QvMessageLoop loop;
        int calls = 0;
        // With two calls expected per run, count goes 0 then 1 within a run, so the handler
        // returns true and then false.
        loop.addIdleHandler([&](int count) {
            ++calls;
            return count < 1;  // work for two rounds
        });
        loop.runIdle();
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(loop.isIdleArmed());
        // A message that re-arms gives two more handler calls on the next runIdle, for 4 in all;
        // any other message leaves the loop disarmed and calls at 2.
        loop.onMessage(c.message);
        EXPECT_EQ(loop.isIdleArmed(), c.rearms) << c.message;
        loop.runIdle();
        EXPECT_EQ(calls, c.rearms ? 4 : 2) << c.message;
    }
    // A filter, last added first, may consume a message.
    QvMessageLoop loop;
    std::vector<int> order;
    loop.addMessageFilter([&](std::uint32_t) {
        order.push_back(1);
        return false;
    });
    loop.addMessageFilter([&](std::uint32_t m) {
        order.push_back(2);
        return m == 7;
    });
    // Filters run with the last added first and stop at the first that returns true. Message 7 is
    // consumed by the second filter and never reaches the first; message 8 passes through both,
    // giving the order 2, 2, 1.
    EXPECT_TRUE(loop.onMessage(7));
    EXPECT_FALSE(loop.onMessage(8));
    EXPECT_EQ(order, (std::vector<int>{2, 2, 1}));
}

}  // namespace
