// The canvas factory, the page host widget and its pointer policy: canvases
// per page, editors per canvas, host answers in the page host's coordinates,
// mouse strokes reaching the live canvas, and the holder's order of making
// and deleting.
#include <gtest/gtest.h>

#include <QCursor>
#include <QMouseEvent>
#include <QSignalSpy>

#include <memory>

#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/wh_canvas_factory.h"
#include "plugins/dovadavov/canvas/wh_class_container.h"
#include "plugins/dovadavov/canvas/wh_item.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zq_canvas_editer.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/page_host_rig.h"

namespace dovadavov_test {
namespace {

// A press holds the button that was pressed. Release and move hold none, and a move also reports
// NoButton as the changed button. The global position comes from mapping the local point through
// the widget.
void sendButton(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button)
                                                                   : Qt::MouseButtons(Qt::NoButton);
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Presses at the first point, moves through the rest 20 ms apart, and releases at the last. The
// list must not be empty, because front() and back() are read unconditionally.
void stroke(QWidget* w, const std::vector<QPoint>& points, win::ManualClock& clock) {
    sendButton(w, QEvent::MouseButtonPress, points.front(), Qt::LeftButton);
    for (std::size_t i = 1; i < points.size(); ++i) {
        clock.advanceMs(20);
        sendButton(w, QEvent::MouseMove, points[i], Qt::NoButton);
    }
    sendButton(w, QEvent::MouseButtonRelease, points.back(), Qt::LeftButton);
}

// Each test gets a rig whose class has one blank page that is current and already has its canvas.
class PageHost : public ClassroomTest {
protected:
    void SetUp() override {
        clock = &manualClock();
        r = std::make_unique<PageHostRig>();
        page = r->zq()->addBlankPage();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(r->zq()->currentPageItem(), page);
        ASSERT_NE(page->canvas(), nullptr);
    }
    void TearDown() override {
        // The rig is destroyed before the base fixture tears down.
        r.reset();
        ClassroomTest::TearDown();
    }

    win::ManualClock* clock = nullptr;
    std::unique_ptr<PageHostRig> r;
    ZQPageItem* page = nullptr;
};

TEST_F(PageHost, CanvasesPerPageIdAndSharedAnimationCanvases) {
    WHCanvasFactory factory;
    const uint uid = 7;
    ZQCanvas* a = factory.createCanvas(QStringLiteral("1400000000000_1_0_7"), &uid);
    ZQCanvas* b = factory.createCanvas(QStringLiteral("1400000000001_1_0_7"), &uid);
    // Ids containing "_animation_" share one canvas, so c and d are the same. The match is
    // case-sensitive, so "_Animation_" in e gets its own canvas. Five calls therefore leave four
    // canvases.
    ZQCanvas* c = factory.createCanvas(QStringLiteral("1_2_animation_7"), &uid);
    ZQCanvas* d = factory.createCanvas(QStringLiteral("9_9_animation_7"), &uid);
    ZQCanvas* e = factory.createCanvas(QStringLiteral("1_2_Animation_7"), &uid);
    EXPECT_NE(a, b);
    EXPECT_EQ(c, d);
    EXPECT_NE(c, e);
    EXPECT_EQ(factory.canvasCount(), 4);
    // The factory parents every canvas it makes and gives it the user id read through the uid
    // pointer.
    EXPECT_EQ(a->parent(), &factory);
    EXPECT_EQ(a->userId(), 7u);
    // The same id again is a new canvas.
    EXPECT_NE(factory.createCanvas(QStringLiteral("1400000000000_1_0_7"), &uid), a);

    // One editor per canvas, made with the canvas; removing deletes it.
    ZQCanvasEditer* editor = factory.editor(a);
    // The editor exists as soon as the canvas does and is parented to that canvas.
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parent(), a);
    // A second createTextEditor for a canvas that already has one returns false and keeps the
    // first editor.
    EXPECT_FALSE(factory.createTextEditor(a));
    EXPECT_EQ(factory.editor(a), editor);
    EXPECT_NE(factory.editor(b), editor);
    QSignalSpy gone(editor, &QObject::destroyed);
    // Removing the editor deletes it, which the destroyed spy counts, and leaves the canvas
    // without one.
    factory.removeTextEditor(a);
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(factory.editor(a), nullptr);
    EXPECT_FALSE(factory.isTextEditing(a));

    // Without a host widget the answers are empty and nothing opens.
    EXPECT_EQ(factory.viewRect(), QRect());
    EXPECT_EQ(factory.canvasWidget(), nullptr);
    // Without a host widget, openTextEditor fails and no editing begins.
    EXPECT_FALSE(factory.openTextEditor(b, QPointF(10, 10), QPointF(10, 10), QString(), QString()));
    EXPECT_FALSE(factory.isTextEditing(b));
}

TEST_F(PageHost, HostAnswersInThePageHostsCoordinates) {
    WHItem* item = r->item.get();
    EXPECT_EQ(r->factory.canvasWidget(), item);
    // The rig lays the host out at 960×720, and viewRect reports that size.
    EXPECT_EQ(r->factory.viewRect(), QRect(0, 0, 960, 720));
    item->move(50, 60);
    item->show();
    // cursorPos maps the global cursor back into the item's own coordinates. The item sits at (50,
    // 60), yet the answer is (30, 40).
    QCursor::setPos(item->mapToGlobal(QPoint(30, 40)));
    EXPECT_EQ(r->factory.cursorPos(), QPoint(30, 40));

    // The page rectangle follows the widget.
    item->setGeometry(QRect(5, 5, 800, 600));
    // The page rectangle takes the widget's size but always starts at (0, 0), whatever the
    // widget's position; the canvas follows the same size.
    EXPECT_EQ(r->zq()->pageRect(), QRect(0, 0, 800, 600));
    EXPECT_EQ(page->canvas()->rect().size(), QSize(800, 600));
    item->resize(960, 720);
    EXPECT_EQ(r->zq()->pageRect(), QRect(0, 0, 960, 720));

    // The host exposes the current page's id as a property; with no presenter set, the nickname is
    // empty.
    EXPECT_EQ(item->property("currentPageUid").toString(), page->pageId());
    EXPECT_EQ(item->property("presenterNickName").toString(), QString());
    EXPECT_EQ(r->zq()->parent(), item);
    EXPECT_EQ(r->zq()->objectName(), QStringLiteral("ZQClass"));
    // The class and the host hand out the same three policy objects.
    EXPECT_EQ(r->zq()->eventPolicy(), item->eventPolicy());
    EXPECT_EQ(r->zq()->effectPolicy(), item->effectPolicy());
    EXPECT_EQ(r->zq()->statePolicy(), item->statePolicy());
}

TEST_F(PageHost, AStrokeOnThePageHostReachesTheLiveCanvasInStoredUnits) {
    WHItem* item = r->item.get();
    ZQCanvas* canvas = page->canvas();
    // Draw type 3 is the pen, so the stroke below draws.
    r->zq()->setDrawType(3);
    QSignalSpy clicked(item, SIGNAL(sigClicked()));
    stroke(item, {{100, 100}, {200, 150}, {300, 200}}, *clock);
    // One press-move-release makes exactly one paint and one sigClicked.
    ASSERT_EQ(canvas->paintCount(), 1);
    EXPECT_EQ(clicked.count(), 1);
    const std::vector<QPoint> points = canvas->paintList().back()->points();
    ASSERT_GE(points.size(), 2u);
    const WHScaleHelper* scale = WHScaleHelper::instance();
    EXPECT_EQ(points.front(), scale->unscalePoint(QPoint(100, 100)));
    // Stored points are unscaled from widget units: (100, 100) becomes (2083, 2083) under the
    // scale helper's current factor.
    EXPECT_EQ(points.front(), QPoint(2083, 2083));
    EXPECT_EQ(points.back(), scale->unscalePoint(QPoint(300, 200)));

    // A right-button press reaches the widget, not the policy.
    sendButton(item, QEvent::MouseButtonPress, {400, 400}, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(item->eventPolicy()->isPenDown());

    // Input blocked: a press is a click without drawing, a move shows the arrow.
    r->zq()->setInputBlocked(true);
    // While input is blocked, the stroke adds no paint but still counts as a click.
    stroke(item, {{100, 300}, {200, 300}, {300, 300}}, *clock);
    EXPECT_EQ(canvas->paintCount(), 1);
    EXPECT_EQ(clicked.count(), 2);
    sendButton(item, QEvent::MouseMove, {350, 300}, Qt::NoButton);
    EXPECT_EQ(item->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PageHost, CursorsFollowTheTool) {
    WHItem* item = r->item.get();
    const struct {
        int drawType;
        QSize size;
        QPoint hot;
    } cases[] = {
        {3, {24, 24}, {12, 12}},  // pen, large while up
        {8, {24, 24}, {12, 12}},
        {4, {20, 20}, {5, 5}},  // text picture
        {5, {16, 16}, {8, 8}},  // eraser ring of level 1
    };
    // Each case first sets the plain arrow, so a bitmap cursor afterwards proves that the move
    // itself chose the tool's cursor.
    for (const auto& c : cases) {
        r->zq()->setDrawType(c.drawType);
        item->setCursor(Qt::ArrowCursor);
        sendButton(item, QEvent::MouseMove, {500, 500}, Qt::NoButton);
        EXPECT_EQ(item->cursor().shape(), Qt::BitmapCursor) << c.drawType;
        EXPECT_EQ(item->cursor().pixmap().size(), c.size) << c.drawType;
        EXPECT_EQ(item->cursor().hotSpot(), c.hot) << c.drawType;
    }
    // A pen press shows the small dot until release.
    r->zq()->setDrawType(3);
    // Pressing with the pen switches to the 4×4 dot and marks the pen as down; release brings back
    // the 24×24 cursor.
    sendButton(item, QEvent::MouseButtonPress, {500, 500}, Qt::LeftButton);
    EXPECT_EQ(item->cursor().pixmap().size(), QSize(4, 4));
    EXPECT_TRUE(item->eventPolicy()->isPenDown());
    sendButton(item, QEvent::MouseButtonRelease, {500, 500}, Qt::LeftButton);
    EXPECT_EQ(item->cursor().pixmap().size(), QSize(24, 24));
    // Outside the page: the plain arrow.
    r->zq()->setPageRect(QRect(0, 0, 100, 100));
    sendButton(item, QEvent::MouseMove, {500, 500}, Qt::NoButton);
    // A point outside the shrunk page rectangle gets the plain arrow.
    EXPECT_EQ(item->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PageHost, OpeningTheEditorWhileItEditsEndsTheEdit) {
    ZQCanvas* canvas = page->canvas();
    ZQCanvasEditer* editor = r->factory.editor(canvas);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(r->factory.openTextEditor(canvas, QPointF(100, 100), QPointF(100, 100), QString(),
                                          QStringLiteral("abc")));
    EXPECT_TRUE(r->factory.isTextEditing(canvas));
    ASSERT_NE(editor->edit(), nullptr);
    EXPECT_EQ(editor->edit()->parentWidget(), r->item.get());
    // The editor takes the canvas's color for draw type 4.
    EXPECT_EQ(editor->color(), canvas->colorFor(4));
    const int before = canvas->paintCount();
    // Opening while already editing commits the current edit and returns false instead of opening
    // a second one.
    EXPECT_FALSE(r->factory.openTextEditor(canvas, QPointF(300, 300), QPointF(300, 300), QString(),
                                           QString()));
    EXPECT_FALSE(r->factory.isTextEditing(canvas));
    // The committed text went to the canvas's text paint.
    EXPECT_EQ(canvas->paintCount(), before);
    // The committed text lands in the canvas's text paint rather than as a new paint, which is why
    // the count stays unchanged.
    auto* text = dynamic_cast<VectogramText*>(canvas->textPaint().data());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("abc"));
}

TEST_F(PageHost, ThePageHostGoingFirstDetachesItsPolicies) {
    // The class is unparented first so that deleting the item does not delete it too; then the
    // item's destruction detaches its policies.
    r->zq()->setParent(nullptr);
    r->item.reset();
    EXPECT_EQ(r->factory.canvasWidget(), nullptr);
    EXPECT_EQ(r->zq()->effectPolicy(), nullptr);
    EXPECT_EQ(r->zq()->statePolicy(), nullptr);
    EXPECT_EQ(r->zq()->cursorPolicy(), nullptr);
    // The do-nothing policy is handed out instead.
    ASSERT_NE(r->zq()->eventPolicy(), nullptr);
    // The fallback event policy hit-tests every point as 0.
    EXPECT_EQ(r->zq()->eventPolicy()->hitTest(QPointF(10, 10)), 0);
}

TEST(ClassHolder, MakesTheFactoryFirstAndOutlivesAControllerThePageHostDeleted) {
    // The holder creates the canvas factory, parents it to itself, and gives the class that same
    // factory.
    auto holder = std::make_unique<WHClassContainer>(nullptr, nullptr);
    ASSERT_NE(holder->canvasFactory(), nullptr);
    ASSERT_NE(holder->getZQClass(), nullptr);
    EXPECT_EQ(holder->canvasFactory()->parent(), holder.get());
    EXPECT_EQ(holder->getZQClass()->canvasFactory(), holder->canvasFactory());

    auto item = std::make_unique<WHItem>(nullptr, nullptr);
    // Once given the class, the item deletes it along with itself. The holder then reports no
    // class, and its own deletion afterwards must not touch the deleted class.
    item->setClass(holder->getZQClass());
    item.reset();
    EXPECT_EQ(holder->getZQClass(), nullptr);
    holder.reset();
}

}  // namespace
}  // namespace dovadavov_test
