// The native window offscreen: the adapter's hit test, posted messages,
// input through QTest, closing, painting and the back buffer.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <string>
#include <thread>
#include <vector>

#include "installer/qvui/gui/qvcursor.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"
#include "platform/win/debugout.h"

namespace {

using qvtest::EventLog;
using qvtest::LoggedItem;
using Strings = std::vector<std::string>;
using namespace qvwin;

// The frame window's border rule for a resizable window (4-pixel borders,
// no caption band), in window coordinates.
int borderCode(const QvNcHitTestEvent& e) {
    // The tests run in order and the first match wins, so the enlarged bottom-right square (from w
    // - 13 to w) only takes points the right-edge test left behind. For the fixture's rect
    // (100,100,499,399), w = 399 and h = 299. The point (398,298) misses HTRIGHT because y > 295
    // and lands in HTBOTTOMRIGHT; (398,290) is still HTRIGHT; (1,298) is HTBOTTOMLEFT.
    const int m = 4;
    // The rect is inclusive, so these differences are the far edge's coordinate, not the pixel
    // count: 499 - 100 gives 399 for a 400-pixel window.
    const int w = e.windowRect.right - e.windowRect.left;
    const int h = e.windowRect.bottom - e.windowRect.top;
    const int x = e.screenPos.x - e.windowRect.left;
    const int y = e.screenPos.y - e.windowRect.top;
    const auto in = [&](int l, int t, int r, int b) {
        return x >= l && x <= r && y >= t && y <= b;
    };
    if (in(0, 0, m - 1, m - 1)) return HTTOPLEFT;
    if (in(0, m, m - 1, h - m)) return HTLEFT;
    if (in(w - m + 1, 0, w, m - 1)) return HTTOPRIGHT;
    if (in(w - m + 1, m, w, h - m)) return HTRIGHT;
    if (in(m, 0, w - m, m - 1)) return HTTOP;
    if (in(0, h - m + 1, m - 1, h)) return HTBOTTOMLEFT;
    if (in(w - m - 9, h - m - 9, w, h)) return HTBOTTOMRIGHT;
    if (in(m, h - m + 1, w - m, h)) return HTBOTTOM;
    return HTCLIENT;
}

// The event callbacks capture nothing, so they reach the current fixture's list through this
// pointer, which the fixture sets on construction and clears on destruction.
std::vector<std::string>* g_windowEvents = nullptr;

// Mouse events at the view: kind, and ":nc:" with the hit-test code for a
// non-client one.
void recordMouse(QvGraphicsView*, QvSceneEvent* e) {
    std::string s;
    if (qv_cast<QvMouseNcToClientEvent>(e)) {
        s = "toClient";
    } else {
        auto* m = static_cast<QvMouseEvent*>(e);
        s = qv_cast<QvMouseMoveEvent>(e) ? "move" : qv_cast<QvMouseDownEvent>(e) ? "down" : "up";
        // For example, a move over the left border records "move:nc:" followed by the code that
        // borderCode gave for that point.
        if (m->word16 == 1) s += ":nc:" + std::to_string(m->word32);
    }
    g_windowEvents->push_back(s);
}

struct WindowTest : ::testing::Test {
    // Made once per suite, because every test needs the GUI application before any window exists.
    static void SetUpTestSuite() { qvtest::guiApp(); }
    WindowTest() {
        qvRegisterFrameworkClasses();
        qvtest::setTestModifiers(0);
        g_windowEvents = &windowEvents;
        // The item spans x 50..150 and y 50..90, so the tests' point (60,60) hits it and (300,250)
        // misses it.
        item = new LoggedItem("item", QvRectF(50, 50, 100, 40), &log);
        item->setAcceptedMouseButtons(QvLeftButton | QvMiddleButton, true);
        item->setFlag(QvGraphicsItem::Focusable, true);
        h.scene->addItem(item);
        // The window rect (100,100,499,399) gives the 400 by 300 client area that HitTestCodes
        // checks; settle() then runs the first paint before any test body.
        h.view->show(SW_SHOWNORMAL, QvRect(100, 100, 499, 399));
        window = h.view->window();
        settle();
    }
    ~WindowTest() override {
        // The item goes before the view drops its window, and settle() then delivers the deferred
        // deletes that dropping the window queued.
        delete item;
        h.view->setWindow(nullptr);
        settle();
        // Cleared so that no later callback can write into this fixture's destroyed list.
        g_windowEvents = nullptr;
        QvKeyEvent::setKeyboardStateReader(nullptr);
    }
    // Runs the repaint tick and what Qt has queued; no waiting.
    void settle() {
        // Advancing the fake clock by 16 lets the view's timed repaint fire. processEvents alone
        // leaves deleteLater objects pending here, so those are sent explicitly.
        clock.advance(16);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void answerHitTests() {
        // Without this callback nothing answers WM_NCHITTEST and the adapter reports HTCAPTION, as
        // the first check in HitTestCodes shows.
        h.view->eventHandler()->setEventCallback(QvNcHitTestEvent::staticMetaClass(),
                                                 [](QvGraphicsView*, QvSceneEvent* e) {
                                                     auto* hit = static_cast<QvNcHitTestEvent*>(e);
                                                     hit->hitTest = borderCode(*hit);
                                                     hit->setAccepted(true);
                                                 });
    }
    LRESULT hitTestAt(int x, int y) {
        // WM_NCHITTEST carries screen coordinates in lParam, so the client point is mapped first;
        // r stays 0 unless the adapter writes an answer.
        const QvPoint screen = window->mapToGlobal(QvPoint(x, y));
        LRESULT r = 0;
        window->adapter()->handleMessage(WM_NCHITTEST, 0, makeLParam(screen.x, screen.y), &r);
        return r;
    }

    // Declared before h, so the clock is built before the harness and destroyed after it.
    QvFakeClock clock;
    qvtest::HeadlessScene h{400, 300};
    EventLog log;
    std::vector<std::string> windowEvents;
    LoggedItem* item;
    QvWindow* window;
};

TEST_F(WindowTest, HitTestCodes) {
    ASSERT_NE(window->qwindow(), nullptr);
    EXPECT_EQ(window->clientSize(), QvSize(400, 300));
    EXPECT_EQ(window->windowRect(), QvRect(100, 100, 499, 399));
    EXPECT_EQ(hitTestAt(200, 150), HTCAPTION);  // nobody answers: the caption
    answerHitTests();
    struct Case {
        int x, y;
        LRESULT code;
    } cases[] = {{398, 298, HTBOTTOMRIGHT}, {200, 1, HTTOP},   {2, 150, HTLEFT},
                 {200, 150, HTCLIENT},      {1, 1, HTTOPLEFT}, {398, 150, HTRIGHT}};
    // Each case traces through borderCode with w = 399 and h = 299; for example (200,1) fails
    // every side test before it and lands in HTTOP.
    for (const Case& c : cases) EXPECT_EQ(hitTestAt(c.x, c.y), c.code) << c.x << "," << c.y;
    // A press on a border asks for a system resize, which offscreen refuses.
    EXPECT_FALSE(window->startSystemResize(HTBOTTOMRIGHT));
    EXPECT_FALSE(window->startSystemMove());
}

TEST_F(WindowTest, PostedMessagesReachTheViewFirstAndPayloadsAreAlwaysFreed) {
    // Each destruction bumps the shared counter, so the test can tell when the window code deleted
    // a payload.
    struct Payload : QvWindowPayload {
        explicit Payload(int* freed) : freed_(freed) {}
        ~Payload() override { ++*freed_; }
        int* freed_;
    };
    h.view->eventHandler()->setEventCallback(
        QvWindowEvent::staticMetaClass(), [](QvGraphicsView*, QvSceneEvent* e) {
            auto* w = static_cast<QvWindowEvent*>(e);
            // Records the message, "+p" if a payload came with it, and wParam; a posted message
            // with wParam 3 and a payload reads "1131+p:3".
            g_windowEvents->push_back(std::to_string(w->message) + (w->payload ? "+p" : "") + ":" +
                                      std::to_string(w->wParam));
            w->result = 7;
            w->setAccepted(true);
        });
    int freed = 0;
    void* hwnd = window->hwnd();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(qvPostWindowMessage(hwnd, 1126));
    // Posting from another thread, joined before the loop runs, shows that messages queued off the
    // GUI thread arrive in order with the ones posted on it.
    std::thread worker(
        [&] { qvPostWindowMessage(hwnd, 1131, 3, 0, std::make_unique<Payload>(&freed)); });
    worker.join();
    EXPECT_TRUE(windowEvents.empty());  // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_EQ(windowEvents, (Strings{"1126:0", "1131+p:3"}));
    // The payload was deleted once its message had been handled.
    EXPECT_EQ(freed, 1);
    EXPECT_TRUE(log.empty());  // taken by the view: no item saw it

    // A worker posting while the loop runs.
    windowEvents.clear();
    // The loop below blocks in WaitForMoreEvents until the worker's posts arrive, and it stops
    // once all 50 are recorded.
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i)
            qvPostWindowMessage(hwnd, 1131, static_cast<std::uintptr_t>(i), 0,
                                std::make_unique<Payload>(&freed));
    });
    while (windowEvents.size() < 50) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    poster.join();
    EXPECT_EQ(windowEvents.back(), "1131+p:49");
    // One payload freed earlier plus the 50 from the worker.
    EXPECT_EQ(freed, 51);
    // Reset so that the last two checks read 2 and 3.
    freed = 1;

    // A window gone by the time its message is handled: freed, unread.
    windowEvents.clear();
    // Posted while the window still exists, so the post succeeds; the message is only handled
    // after destroy().
    EXPECT_TRUE(qvPostWindowMessage(hwnd, 1132, 0, 0, std::make_unique<Payload>(&freed)));
    window->destroy();
    EXPECT_EQ(window->hwnd(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(windowEvents.empty());
    EXPECT_EQ(freed, 2);
    // A null window is refused at once, and the payload is still freed, which takes the count to
    // 3.
    EXPECT_FALSE(qvPostWindowMessage(nullptr, 1133, 0, 0, std::make_unique<Payload>(&freed)));
    EXPECT_EQ(freed, 3);
}

TEST_F(WindowTest, MouseAndKeysThroughQtReachTheRightItem) {
    answerHitTests();
    QWindow* qwin = window->qwindow();
    // The move comes first so that any hover logging happens before the log is cleared.
    QTest::mouseMove(qwin, QPoint(60, 60));
    log.clear();
    QTest::mouseClick(qwin, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(log, (Strings{"item:MouseDown", "item:MouseUp", "item:MouseClicked"}));
    log.clear();
    QTest::mouseClick(qwin, Qt::LeftButton, {}, QPoint(300, 250));
    EXPECT_TRUE(log.empty());

    h.scene->setFocusItem(item, 0);
    log.clear();
    QTest::keyClick(qwin, Qt::Key_A);
    QTest::keyClick(qwin, Qt::Key_Backspace);
    // Backspace produces a Char between its KeyDown and KeyUp, just as the letter does.
    EXPECT_EQ(log, (Strings{"item:KeyDown", "item:Char", "item:KeyUp", "item:KeyDown", "item:Char",
                            "item:KeyUp"}));
}

TEST_F(WindowTest, MovesAreHitTestedForTheCursorAndTheNonClientEvents) {
    answerHitTests();
    // Every kind of mouse event goes to recordMouse, so the test sees whether the view reported it
    // as client or non-client.
    for (const QvMetaClass* c :
         {QvMouseMoveEvent::staticMetaClass(), QvMouseDownEvent::staticMetaClass(),
          QvMouseUpEvent::staticMetaClass(), QvMouseNcToClientEvent::staticMetaClass()})
        h.view->eventHandler()->setEventCallback(c, &recordMouse);
    QWindow* qwin = window->qwindow();
    // sendEvent delivers synchronously. Press and release carry the left button, moves carry none,
    // and held gives the buttons state.
    const auto mouse = [&](QEvent::Type type, int x, int y, Qt::MouseButtons held = {}) {
        const QPointF local(x, y);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, local, qwin->mapToGlobal(local), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(qwin, &e);
    };
    // Over the borders: non-client moves, and the border's resize cursor.
    const struct {
        int x, y;
        const char* event;
        Qt::CursorShape cursor;
    } borders[] = {{2, 150, "move:nc:10", Qt::SizeHorCursor},
                   {200, 1, "move:nc:12", Qt::SizeVerCursor},
                   {398, 298, "move:nc:17", Qt::SizeFDiagCursor},
                   {1, 298, "move:nc:16", Qt::SizeBDiagCursor}};
    // Each border move must record exactly one non-client move carrying that border's code, and
    // must set the matching Qt resize cursor as the system cursor.
    for (const auto& b : borders) {
        windowEvents.clear();
        mouse(QEvent::MouseMove, b.x, b.y);
        EXPECT_EQ(windowEvents, Strings{b.event}) << b.x << "," << b.y;
        EXPECT_EQ(QvCursor::systemCursor(), static_cast<int>(b.cursor)) << b.x << "," << b.y;
    }
    // Back in the client area: first the return, then a client move.
    windowEvents.clear();
    mouse(QEvent::MouseMove, 60, 60);
    EXPECT_EQ(windowEvents, (Strings{"toClient", "move"}));

    // A press on a border whose release the system's resize took: the next
    // move ends the press with a non-client release.
    windowEvents.clear();
    // A border press: no release follows, as if a system resize had taken it. The next move
    // arrives with no button held, and that ends the press with a non-client "up" before the
    // pointer returns to the client area.
    mouse(QEvent::MouseButtonPress, 2, 150, Qt::LeftButton);
    mouse(QEvent::MouseMove, 30, 150);
    EXPECT_EQ(windowEvents, (Strings{"down:nc:10", "up:nc:10", "toClient", "move"}));

    // A button held since a press in the client area keeps every move there.
    windowEvents.clear();
    // Because the press began in the client area, the move onto the left border stays a client
    // move and no non-client code is recorded.
    mouse(QEvent::MouseButtonPress, 60, 60, Qt::LeftButton);
    mouse(QEvent::MouseMove, 2, 150, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 2, 150);
    EXPECT_EQ(windowEvents, (Strings{"down", "move", "up"}));
}

TEST_F(WindowTest, DoubleClicks) {
    answerHitTests();
    QWindow* qwin = window->qwindow();
    // Drops clicks and moves so that only presses, releases and double-clicks are compared.
    const auto mouse = [&] {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l != "item:MouseClicked" && l != "item:MouseMove") out.push_back(l);
        log.clear();
        return out;
    };
    log.clear();
    QTest::mouseDClick(qwin, Qt::LeftButton, {}, QPoint(60, 60));
    // For the left button, a MouseDown follows the double-click before the final release.
    EXPECT_EQ(mouse(), (Strings{"item:MouseDown", "item:MouseUp", "item:MouseDbClick",
                                "item:MouseDown", "item:MouseUp"}));
    QTest::mouseDClick(qwin, Qt::MiddleButton, {}, QPoint(60, 60));
    // For the middle button no second MouseDown is logged; only the release follows the
    // double-click.
    EXPECT_EQ(mouse(),
              (Strings{"item:MouseDown", "item:MouseUp", "item:MouseDbClick", "item:MouseUp"}));
}

TEST_F(WindowTest, OnePaintOneFlushAndTheBackBufferKeepsItsSize) {
    QvWindowAdapter* adapter = window->adapter();
    // The first paint allocated the back buffer once, at the client size.
    EXPECT_EQ(adapter->backBufferAllocations(), 1);
    EXPECT_EQ(adapter->backBuffer().size(), QvSize(400, 300));
    const int flushes = window->flushCount();
    EXPECT_GT(flushes, 0);
    // Three changes in one tick: one paint, one flush.
    item->update();
    h.scene->update(QvRectF(0, 0, 5, 5));
    h.scene->update(QvRectF(300, 200, 5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->flushCount(), flushes);  // nothing before the tick
    settle();
    EXPECT_EQ(window->flushCount(), flushes + 1);
    // Painting again at the same size reuses the buffer.
    EXPECT_EQ(adapter->backBufferAllocations(), 1);

    // Resizing reallocates the buffer at the new size, and the view's viewport follows it.
    window->qwindow()->resize(300, 200);
    settle();
    EXPECT_EQ(adapter->backBufferAllocations(), 2);
    EXPECT_EQ(adapter->backBuffer().size(), QvSize(300, 200));
    EXPECT_EQ(h.view->viewportRect(), QvRectF(0, 0, 300, 200));
}

TEST_F(WindowTest, TwoChangesArePaintedAsOneRectangle) {
    // Not yet painted: the view keeps one rectangle covering both.
    h.view->updateScene({QvRectF(10, 10, 10, 10)});
    // Pending rectangles are merged into their inclusive bounding box: 10..19 and 100..109 across,
    // 10..19 and 50..59 down, which gives (10,10,109,59).
    h.view->updateScene({QvRectF(100, 50, 10, 10)});
    EXPECT_EQ(h.view->pendingUpdateRect(), QvRect(10, 10, 109, 59));
    qvtest::RecordingSurface surface;
    QvPainter painter(&surface);
    win::DebugOutputCapture capture;
    // The requested area, inclusive (12,12,16,16), is replaced by the pending rectangle.
    h.view->drawViewPort(&painter, QvRectF(12, 12, 5, 5));  // widened to the pending rectangle
    ASSERT_GE(surface.ops.size(), 2u);
    EXPECT_EQ(surface.ops[1].op, "clip");
    // The clip is the inclusive (10,10,109,59) as a float rect, so the width is 109 - 10 + 1 = 100
    // and the height is 50.
    EXPECT_EQ(surface.ops[1].target, QvRectF(10, 10, 100, 50));
    ASSERT_FALSE(capture.texts().empty());
    EXPECT_EQ(capture.texts().back(),
              "QvGraphicsView::drawViewPort hi jack upateRect: ( 12, 12, 16, 16) to ( 10, 10, "
              "109, 59) \n");
    // Drawing consumes the pending rectangle.
    EXPECT_EQ(h.view->pendingUpdateRect(), QvRect());
    settle();
}

TEST_F(WindowTest, CloseRequests) {
    // Taken by a handler: the window stays.
    h.view->eventHandler()->setEventCallback(
        QvWinSysCommandEvent::staticMetaClass(), [](QvGraphicsView*, QvSceneEvent* e) {
            // Only SC_CLOSE is accepted, so the close request goes no further and the window
            // stays.
            if (static_cast<QvWinSysCommandEvent*>(e)->wParam == SC_CLOSE) e->setAccepted(true);
        });
    window->qwindow()->close();
    settle();
    ASSERT_NE(window->qwindow(), nullptr);
    EXPECT_TRUE(window->isVisible());

    // Not taken: the system's answer destroys the window.
    int destroyed = 0;
    struct Counter : QvTrackable {
        void hit() { ++*n; }
        int* n;
    } counter;
    counter.n = &destroyed;
    window->destroyed().connect(&counter, &Counter::hit);
    // Removing the callback leaves the close command unhandled, so the system's default destroys
    // the window.
    h.view->eventHandler()->setEventCallback(QvWinSysCommandEvent::staticMetaClass(), nullptr);
    window->qwindow()->close();
    settle();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(window->hwnd(), nullptr);
    EXPECT_EQ(window->qwindow(), nullptr);
}

}  // namespace
