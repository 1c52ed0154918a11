// The frame window: its defaults and layers, the hit-test table, shortcut
// keys, maximising and closing, offscreen where a native window is needed;
// and the title bar that drives it.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QExposeEvent>
#include <QtGui/QImage>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <vector>

#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/gallery/gallery.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvlabel.h"
#include "installer/qvui/widgets/qvmessagebox.h"
#include "installer/qvui/widgets/qvpositioner.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvscrollbar.h"
#include "installer/qvui/widgets/qvtitlebar.h"

namespace {

using namespace qvwin;

// Points at the running test's vector so recordClick, a plain function usable as a callback, can
// append to it. It is null outside a test.
std::vector<QvGraphicsItem*>* g_clicked = nullptr;

void recordClick(QvGraphicsItem* item, QvSceneEvent*) {
    g_clicked->push_back(item);
}

struct FrameWindowTest : ::testing::Test {
    static void SetUpTestSuite() {
        qvtest::guiApp();
        qvRegisterFrameworkClasses();
    }
    FrameWindowTest() {
        // Each test starts with no modifier held, so shortcut keys are not read as shifted.
        qvtest::setTestModifiers(0);
        g_clicked = &clicked;
    }
    ~FrameWindowTest() override {
        // The window is deleted while the clock still exists, since clock is declared first and
        // destroyed last. Deferred deletions and timers are then drained before the clock's
        // destructor checks them. A window that already deleted itself leaves a null pointer, and
        // deleting null does nothing.
        delete window.get();
        settle();
        clock.settle();
        g_clicked = nullptr;
        QvKeyEvent::setKeyboardStateReader(nullptr);
    }
    void settle() {
        // One animation tick, then Qt's queued events, then any deletions those events posted.
        clock.advance(16);
        QCoreApplication::processEvents();
        clock.runPosted();
    }
    // The adapter's answer for a point in window coordinates.
    LRESULT hitTestAt(int x, int y) {
        QvWindow* native = window->nativeWindow();
        const QvRect r = native->windowRect();
        LRESULT result = 0;
        // WM_NCHITTEST carries screen coordinates, so the window point is offset by the window
        // rectangle's top-left before the adapter is asked.
        native->adapter()->handleMessage(WM_NCHITTEST, 0, makeLParam(r.left + x, r.top + y),
                                         &result);
        return result;
    }
    QvPushButton* button(int x, int y) {
        auto* b = new QvPushButton(window.get());
        b->setPos(x, y);
        // Each button reports its clicks into clicked through recordClick.
        b->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(), &recordClick);
        return b;
    }
    bool keyUp(std::uint32_t vk) {
        QvKeyUpEvent e(vk, 1);
        return window->view()->sendEvent(&e);
    }

    QvFakeClock clock;
    // QvPointer turns null when the window deletes itself, which the close tests check.
    QvPointer<QvFrameWindow> window{new QvFrameWindow};
    std::vector<QvGraphicsItem*> clicked;
};

TEST_F(FrameWindowTest, DefaultsAndLayers) {
    // The rectangle is inclusive, so 0 to 639 by 0 to 479 is a 640 x 480 window.
    EXPECT_EQ(window->windowGeometry(), QvRect(0, 0, 639, 479));
    EXPECT_TRUE(window->windowTitle() == QvString(u"Vornik Engine"));
    EXPECT_TRUE(window->testAttribute(QvFrameWindow::Resizable));
    EXPECT_FALSE(window->testAttribute(QvFrameWindow::DeleteOnDestroy));
    EXPECT_EQ(window->frameMargin(), 5);
    EXPECT_EQ(window->cornerRadius(), 5);
    EXPECT_EQ(window->iconId(), 101);
    EXPECT_EQ(window->winId(), nullptr);
    EXPECT_EQ(window->backgroundItem()->backgroundColor(), QvColor(143, 201, 151, 245));

    QvGraphicsItem* full = window->fullContentLayer();
    QvGraphicsItem* container = window->contentContainer();
    EXPECT_EQ(qvtest::nameOf(full), "_fullcontentlayer");
    EXPECT_EQ(full->parentItem(), nullptr);
    EXPECT_EQ(full->scene(), window->windowScene());
    EXPECT_EQ(window->borderItem()->parentItem(), full);
    EXPECT_EQ(window->borderItem()->zValue(), 1);
    EXPECT_EQ(qvtest::nameOf(container), "contentcontainerlayer");
    EXPECT_EQ(container->parentItem(), full);
    EXPECT_EQ(qvtest::nameOf(window.get()), "window");
    EXPECT_EQ(window->parentItem(), container);
    EXPECT_EQ(window->zValue(), 2);
    EXPECT_EQ(window->backgroundItem()->parentItem(), container);
    EXPECT_EQ(window->backgroundItem()->zValue(), 1);
    EXPECT_EQ(window->popupLayer()->parentItem(), container);
    EXPECT_EQ(window->popupLayer()->zValue(), 3);
    // Laid out in the window rectangle before any show, inset by the margin.
    EXPECT_EQ(full->boundingRect(), QvRectF(0, 0, 640, 480));
    EXPECT_EQ(window->mapToScene(QvPointF()), QvPointF(5, 5));
    // The margin of 5 places the window item at (5, 5) and leaves 640 - 2 x 5 = 630 for its width
    // and for the popup layer's.
    EXPECT_EQ(window->width(), 630);
    EXPECT_EQ(window->popupLayer()->width(), 630);

    // A page's widget lies below what the popup layer shows.
    QvPushButton* b = button(100, 100);
    // The box sits in the popup layer at z 3, above the window item at z 2, which holds the
    // button.
    auto* box = new QvMessageBox(window->popupLayer());
    box->setVisible(true);
    // Topmost first; the shadow lies over everything and takes no input.
    const QvList<QvGraphicsItem*> under = window->windowScene()->itemsAt(QvPoint(110, 110));
    // boxAt keeps the first hit of the box and buttonAt the last hit of the button, so the check
    // needs every button hit below the box.
    int boxAt = -1, buttonAt = -1, i = 0;
    for (QvGraphicsItem* item : under) {
        if (item == box && boxAt < 0) boxAt = i;
        if (item == b) buttonAt = i;
        ++i;
    }
    EXPECT_EQ(under.first(), window->borderItem());
    EXPECT_GE(boxAt, 0);
    EXPECT_GT(buttonAt, boxAt);
}

TEST_F(FrameWindowTest, HitTestTable) {
    // A 640 x 480 window: W = 639 and H = 479, 4-unit borders.
    struct Case {
        int x, y, code;
    } cases[] = {
        {0, 0, HTTOPLEFT},
        {3, 3, HTTOPLEFT},
        {636, 0, HTTOPRIGHT},
        {639, 3, HTTOPRIGHT},
        {0, 476, HTBOTTOMLEFT},
        {3, 479, HTBOTTOMLEFT},
        {639, 479, HTBOTTOMRIGHT},
        {626, 466, HTBOTTOMRIGHT},  // the grip reaches 9 units further in
        {0, 200, HTLEFT},
        {3, 4, HTLEFT},
        {639, 200, HTRIGHT},
        {636, 200, HTRIGHT},
        {320, 0, HTTOP},
        {4, 3, HTTOP},
        {320, 479, HTBOTTOM},
        {625, 476, HTBOTTOM},
        {320, 240, HTCLIENT},
        {4, 4, HTCLIENT},
        {625, 465, HTCLIENT},
    };
    // With a border of 4, a corner needs both coordinates within 4 units of its edges: (3, 4) is
    // already HTLEFT and (4, 3) HTTOP. The bottom-right grip starts 13 units in, at (639 - 13, 479
    // - 13) = (626, 466), so (625, 465) is client.
    const QvRect rect(0, 0, 639, 479);
    for (const Case& c : cases)
        EXPECT_EQ(QvFrameWindow::borderHitTest(rect, c.x, c.y, 4, false), c.code)
            << c.x << "," << c.y;
    // A border of 0, or true as the last argument, turns every case into client area.
    for (const Case& c : cases) {
        const int code = QvFrameWindow::borderHitTest(rect, c.x, c.y, 0, false);
        EXPECT_EQ(code, HTCLIENT) << c.x << "," << c.y;
        EXPECT_EQ(QvFrameWindow::borderHitTest(rect, c.x, c.y, 4, true), HTCLIENT);
    }
    // The example of a 400 x 300 window.
    const QvRect small(0, 0, 399, 299);
    // In the 399 x 299 inclusive rectangle, (398, 298) falls in the bottom-right grip.
    EXPECT_EQ(QvFrameWindow::borderHitTest(small, 398, 298, 4, false), HTBOTTOMRIGHT);
    EXPECT_EQ(QvFrameWindow::borderHitTest(small, 200, 1, 4, false), HTTOP);
    EXPECT_EQ(QvFrameWindow::borderHitTest(small, 2, 150, 4, false), HTLEFT);
}

TEST_F(FrameWindowTest, NativeHitTestsDragOnTheBackgroundOnly) {
    QvPushButton* b = button(100, 100);
    auto* label = new QvLabel(window.get());
    label->setText(QvString(u"Title"));
    label->setPos(300, 300);
    label->setWidgetAttribute(3);  // defers to the window
    window->show();
    settle();
    ASSERT_NE(window->winId(), nullptr);
    EXPECT_EQ(window->nativeWindow()->clientSize(), QvSize(640, 480));
    const QvPointF onButton = b->mapToScene(QvPointF(10, 10));
    // The button keeps the client code, while the bare window background answers HTCAPTION so that
    // dragging it moves the window.
    EXPECT_EQ(hitTestAt(static_cast<int>(onButton.x), static_cast<int>(onButton.y)), HTCLIENT);
    EXPECT_EQ(hitTestAt(320, 240), HTCAPTION);  // the window's own background
    EXPECT_EQ(hitTestAt(1, 1), HTTOPLEFT);
    EXPECT_EQ(hitTestAt(639, 200), HTRIGHT);
    EXPECT_EQ(hitTestAt(638, 478), HTBOTTOMRIGHT);
    // Without Resizable, no border codes remain: edges and corners answer client or caption.
    window->setAttribute(QvFrameWindow::Resizable, false);
    for (int x : {0, 2, 320, 637, 639})
        for (int y : {0, 2, 240, 477, 479}) {
            const LRESULT code = hitTestAt(x, y);
            EXPECT_TRUE(code == HTCLIENT || code == HTCAPTION) << x << "," << y << ": " << code;
        }
}

TEST_F(FrameWindowTest, AWindowThatIsNotResizableHasAFixedSize) {
    window->setAttribute(QvFrameWindow::Resizable, false);
    window->resize(362, 222);
    window->show();
    settle();
    QWindow* q = window->nativeWindow()->qwindow();
    ASSERT_NE(q, nullptr);
    // A fixed size means the minimum and maximum both equal the requested size.
    EXPECT_EQ(q->minimumSize(), QSize(362, 222));
    EXPECT_EQ(q->maximumSize(), QSize(362, 222));
    // The program still sizes it; the window system cannot.
    window->resize(400, 300);
    settle();
    EXPECT_EQ(q->size(), QSize(400, 300));
    EXPECT_EQ(q->minimumSize(), QSize(400, 300));
    EXPECT_EQ(q->maximumSize(), QSize(400, 300));
    // Resizable again from the next show on.
    window->setAttribute(QvFrameWindow::Resizable, true);
    window->show();
    settle();
    // A fresh QWindow supplies the unbounded defaults, so the check does not depend on their
    // values.
    const QWindow unbound;
    EXPECT_EQ(q->minimumSize(), unbound.minimumSize());
    EXPECT_EQ(q->maximumSize(), unbound.maximumSize());
}

TEST_F(FrameWindowTest, EnterAndEscapeClickTheirButtons) {
    QvPushButton* ok = button(100, 100);
    QvPushButton* cancel = button(200, 100);
    // 13 and 27 are bound to ok and cancel. 32 has no binding and clicks nothing.
    window->setShortcutItem(13, ok);
    window->setShortcutItem(27, cancel);
    EXPECT_EQ(window->shortcutItem(13), ok);
    keyUp(13);
    keyUp(27);
    keyUp(32);  // unbound
    EXPECT_EQ(clicked, (std::vector<QvGraphicsItem*>{ok, cancel}));

    clicked.clear();
    // Holding Shift or Control, or disabling the bound button, stops the shortcut.
    qvtest::setTestModifiers(QvKeyEvent::ShiftDown);
    keyUp(13);
    qvtest::setTestModifiers(QvKeyEvent::ControlDown);
    keyUp(13);
    qvtest::setTestModifiers(0);
    ok->setEnabled(false);
    keyUp(13);
    EXPECT_TRUE(clicked.empty());
    ok->setEnabled(true);

    // A binding whose item is gone reads null and does nothing.
    delete cancel;
    EXPECT_EQ(window->shortcutItem(27), nullptr);
    keyUp(27);
    // Binding null removes the binding for 13.
    window->setShortcutItem(13, nullptr);
    keyUp(13);
    EXPECT_TRUE(clicked.empty());
}

TEST_F(FrameWindowTest, KeysReachOnlyTheWindowThatHasThem) {
    QvPushButton* ok = button(100, 100);
    window->setShortcutItem(13, ok);
    // A second window with its own binding for 13. Return goes to the first window and Escape to
    // the second, which has no binding for 27, so only ok is clicked.
    QvPointer<QvFrameWindow> other{new QvFrameWindow};
    auto* otherOk = new QvPushButton(other.get());
    otherOk->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(), &recordClick);
    other->setShortcutItem(13, otherOk);
    window->show();
    other->show();
    settle();
    QTest::keyClick(window->nativeWindow()->qwindow(), Qt::Key_Return);
    QTest::keyClick(other->nativeWindow()->qwindow(), Qt::Key_Escape);
    EXPECT_EQ(clicked, (std::vector<QvGraphicsItem*>{ok}));
    // Deleted here because the fixture deletes only its own window.
    delete other.get();
}

TEST_F(FrameWindowTest, MaximisingDropsTheShadowAndTheRoundedClip) {
    QvGraphicsItem* container = window->contentContainer();
    // Sends a resize with an 800 x 600 client area straight to the view, without showing a native
    // window.
    const auto resize = [&](int kind) {
        QvResizeEvent e;
        e.kind = kind;
        e.clientSize = QvSize(800, 600);
        e.windowRect = QvRect(0, 0, 799, 599);
        window->view()->sendEvent(&e);
    };
    resize(QvResizeEvent::Maximized);
    EXPECT_FALSE(window->borderItem()->isVisible());
    // Maximised, the window has no shadow border, no rounded clip and no margin, so the window
    // item fills all 800 units.
    EXPECT_FALSE(container->flags() & QvGraphicsItem::ClipsChildren);
    EXPECT_EQ(window->mapToScene(QvPointF()), QvPointF(0, 0));
    EXPECT_EQ(window->width(), 800);
    resize(QvResizeEvent::Restored);
    EXPECT_TRUE(window->borderItem()->isVisible());
    EXPECT_TRUE(container->flags() & QvGraphicsItem::ClipsChildren);
    EXPECT_EQ(window->mapToScene(QvPointF()), QvPointF(5, 5));
    // Restored, the margins return, giving 800 - 2 x 5 = 790, and the geometry takes the event's
    // rectangle.
    EXPECT_EQ(window->width(), 790);
    EXPECT_EQ(window->windowGeometry(), QvRect(0, 0, 799, 599));
}

TEST_F(FrameWindowTest, EveryFullRepaintStartsFromClearedPixels) {
    // See-through pixels: the shadow's soft edge, the translucent
    // background and a label's anti-aliased text on it.
    auto* label = new QvLabel(window.get());
    label->setText(QvString(u"Exposed"));
    label->setPos(20, 20);
    window->resize(300, 200);
    window->show();
    settle();
    QvWindow* native = window->nativeWindow();
    ASSERT_NE(native, nullptr);
    QvWindowAdapter* adapter = native->adapter();
    const auto frame = [adapter] { return adapter->backBuffer().image().copy(); };
    // Three pixels into the shadow's left edge, drawn once: the picture's alpha.
    const int edgeAlpha = qAlpha(QvImage(QvUrl(u"qvgui:shadow.png")).bitmap().pixel(3, 16));
    ASSERT_GT(edgeAlpha, 0);
    const QImage shown = frame();
    // Pixel (3, 100) lies in the left shadow edge of the 300 x 200 window.
    EXPECT_EQ(qAlpha(shown.pixel(3, 100)), edgeAlpha);
    QWindow* q = native->qwindow();
    // Each full expose repaints everything. If old pixels were kept, translucent pixels would gain
    // alpha with each pass and stop matching shown.
    for (int i = 1; i <= 3; ++i) {
        QExposeEvent expose(QRegion(0, 0, 300, 200));
        QCoreApplication::sendEvent(q, &expose);
        settle();
        const QImage now = frame();
        EXPECT_EQ(qAlpha(now.pixel(3, 100)), edgeAlpha) << "expose " << i;
        EXPECT_TRUE(now == shown) << "expose " << i;
    }
    // A resize to the same size paints all of it again.
    LRESULT result = 0;
    adapter->handleMessage(WM_SIZE, SIZE_RESTORED, makeLParam(300, 200), &result);
    EXPECT_TRUE(frame() == shown);
}

TEST_F(FrameWindowTest, CloseWithoutANativeWindowDeletesOnlyWhenAsked) {
    // Without a native window, close only hides the item. Deletion needs DeleteOnDestroy and is
    // complete by the following settle.
    window->close();
    settle();
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());
    window->setAttribute(QvFrameWindow::DeleteOnDestroy, true);
    window->close();
    settle();
    EXPECT_TRUE(window.isNull());
}

TEST_F(FrameWindowTest, SystemCloseDestroysTheNativeWindowAndTheObjectWhenAsked) {
    window->setAttribute(QvFrameWindow::DeleteOnDestroy, true);
    window->show();
    settle();
    ASSERT_NE(window->winId(), nullptr);
    window->nativeWindow()->qwindow()->close();  // what Alt+F4 asks
    settle();
    EXPECT_TRUE(window.isNull());
}

TEST_F(FrameWindowTest, GalleryPageFitsTheWindow) {
    const qvgallery::Page page = qvgallery::build(window.get());
    ASSERT_NE(page.messageBox, nullptr);
    EXPECT_FALSE(page.messageBox->isVisible());
    EXPECT_GT(page.widgets.size(), 20u);
    const QvRectF area = window->mapToScene(window->boundingRect());
    for (QvGraphicsItem* w : page.widgets) {
        // Widgets under a scroll area may be scrolled out of view, so they are skipped, as is the
        // hidden message box.
        bool scrolled = false;
        for (QvGraphicsItem* p = w->parentItem(); p; p = p->parentItem())
            scrolled = scrolled || qv_cast<QvScrollArea>(p);
        if (w == page.messageBox || scrolled) continue;
        const QvRectF r = w->mapToScene(w->boundingRect());
        EXPECT_TRUE(w->isVisible()) << qvtest::nameOf(w);
        EXPECT_GT(r.width, 0) << qvtest::nameOf(w);
        // Every other widget must be visible, have some width and lie inside the window item's
        // scene rectangle.
        EXPECT_TRUE(r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
                    r.y + r.height <= area.y + area.height)
            << qvtest::nameOf(w) << " " << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
}

// ---- title bar ----

TEST_F(FrameWindowTest, TitleBarButtonsFollowTheWindowAttributes) {
    auto* bar = new QvTitleBar(window.get());
    EXPECT_EQ(bar->frameWindow(), window.get());
    // The bar takes the window's width and its title as caption text, and builds its button row
    // from the window's attributes.
    EXPECT_EQ(bar->height(), 50);
    EXPECT_EQ(bar->width(), window->width());
    EXPECT_TRUE(bar->caption()->textItem()->text() == QvString(u"Vornik Engine"));
    EXPECT_EQ(bar->caption()->widgetAttribute(), 1);
    const auto names = [bar] {
        std::vector<std::string> out;
        for (QvGraphicsItem* child : bar->buttons()->childItems())
            if (child->isVisible()) out.push_back(qvtest::nameOf(child));
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"minimum", "maximum", "closed"}));
    // The row ends at the bar's right edge, close last.
    EXPECT_EQ(bar->closeButton()->mapToScene(QvPointF(bar->closeButton()->width(), 0)).x,
              bar->mapToScene(QvPointF(bar->width(), 0)).x);
    QvRowPositioner* row = bar->buttons();
    bar->setFrameWindow(window.get());  // the same: nothing
    // The same row object shows that nothing was rebuilt.
    EXPECT_EQ(bar->buttons(), row);

    QvPointer<QvFrameWindow> fixed{new QvFrameWindow};
    fixed->setAttribute(QvFrameWindow::Resizable, false);
    // A guarded pointer to the old row, used to see whether binding to another window deletes it.
    QvPointer<QvRowPositioner> old{row};
    bar->setFrameWindow(fixed.get());
    // A new row: the old one is gone (its memory may hold the new one).
    EXPECT_TRUE(old.isNull() || bar->buttons() != old.get());
    // The fixed window is not resizable, so only close is shown and no maximise button exists.
    EXPECT_EQ(names(), (std::vector<std::string>{"closed"}));
    EXPECT_EQ(bar->maximizeButton(), nullptr);
    // The other window is the test's to delete, not the fixture's.
    delete fixed.get();
}

TEST_F(FrameWindowTest, TitleBarButtonsDriveTheWindow) {
    auto* bar = new QvTitleBar(window.get());
    window->show();
    settle();
    QWindow* qwin = window->nativeWindow()->qwindow();
    ASSERT_NE(qwin, nullptr);
    QvGraphicsView* view = window->view();
    const auto clickOn = [&](QvGraphicsItem* item) {
        // Clicks the item's centre in scene coordinates with a left-button down and up through the
        // view, then settles the window's state.
        const QvPointF c = item->mapToScene(QvPointF(item->width() / 2, item->height() / 2));
        const QvPoint p(static_cast<int>(c.x), static_cast<int>(c.y));
        QvMouseDownEvent down;
        down.buttons = QvLeftButton;
        view->sendEvent(&down, p);
        QvMouseUpEvent up;
        up.buttons = QvLeftButton;
        view->sendEvent(&up, p);
        settle();
    };
    clickOn(bar->maximizeButton());
    EXPECT_TRUE(qwin->windowStates() & Qt::WindowMaximized);
    clickOn(bar->minimizeButton());
    EXPECT_TRUE(qwin->windowStates() & Qt::WindowMinimized);
    // SW_RESTORE returns the native window to no state after minimising.
    window->show(SW_RESTORE);
    settle();
    EXPECT_EQ(qwin->windowStates(), Qt::WindowNoState);

    // A double click on the caption toggles maximising.
    const auto doubleClickCaption = [&] {
        const QvRect r = window->nativeWindow()->windowRect();
        const QvPointF c = bar->caption()->mapToScene(QvPointF(2, 2));
        LRESULT result = 0;
        // The double click is sent as a non-client message with HTCAPTION in screen coordinates,
        // so it reaches the caption as the system's own message would.
        window->nativeWindow()->adapter()->handleMessage(
            WM_NCLBUTTONDBLCLK, HTCAPTION,
            makeLParam(r.left + static_cast<int>(c.x), r.top + static_cast<int>(c.y)), &result);
        settle();
    };
    doubleClickCaption();
    EXPECT_TRUE(qwin->windowStates() & Qt::WindowMaximized);
    doubleClickCaption();
    EXPECT_EQ(qwin->windowStates(), Qt::WindowNoState);

    clickOn(bar->closeButton());
    EXPECT_EQ(window->winId(), nullptr);
    EXPECT_FALSE(window.isNull());  // attribute 55 is clear
}

TEST_F(FrameWindowTest, TitleBarWithoutAWindowDoesNothing) {
    qvtest::HeadlessScene h;
    auto* bar = new QvTitleBar;
    bar->setWidth(300);
    h.scene->addItem(bar);
    h.scene->setFlag(QvGraphicsScene::OwnsTopLevelItems, true);
    EXPECT_EQ(bar->frameWindow(), nullptr);
    // With no frame window above it, the bar builds no buttons.
    EXPECT_EQ(bar->buttons(), nullptr);
    // Moved under a window, it binds to it.
    bar->setParentItem(window.get());
    // Reparenting under the window binds the bar to it and builds the buttons, maximise included
    // since the window is resizable.
    EXPECT_EQ(bar->frameWindow(), window.get());
    ASSERT_NE(bar->maximizeButton(), nullptr);
}

}  // namespace
