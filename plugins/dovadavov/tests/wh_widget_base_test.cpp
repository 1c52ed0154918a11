// The window's widget base: relayout on every move and resize, items by name,
// show and hide with their repaints, presses outside every item, the
// background placement, and the labelled button.
#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QSignalSpy>

#include <functional>
#include <memory>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/wh_widget_base.h"

namespace {

using dovadavov_test::ClassroomTest;

// Counts its relayouts and paints, and the area of its last paint.
class CountingWidget : public WHWidgetBase {
public:
    using WHWidgetBase::WHWidgetBase;
    // Counts calls instead of laying anything out, so each test reads the count as a difference
    // from a start value: the setGeometry in SetUp has already caused relayouts.
    void relayout() override { ++relayouts; }
    int relayouts = 0;
    int paints = 0;
    // The rectangle of the latest paint event, in the widget's own coordinates, so a test can tell
    // a full repaint from a partial one.
    QRect lastPaint;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        lastPaint = event->rect();
        // The base paint still runs, so the count wraps the real drawing rather than replacing it.
        WHWidgetBase::paintEvent(event);
    }
};

// Each test gets a 400 x 300 window that owns one CountingWidget placed at (50, 40) with size 200
// x 100, shown and active before the test body runs.
class WidgetBase : public ClassroomTest {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        // The window owns the widget through its parent, so widget_ is never deleted by hand and
        // goes away when window_ is reset.
        widget_ = new CountingWidget(window_.get());
        widget_->setGeometry(50, 40, 200, 100);
        dovadavov_test::activate(window_.get());
        // Drains the show and paint events from activation, so counts start from a settled widget.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        window_.reset();
        ClassroomTest::TearDown();
    }
    // Paints that the event loop delivers now.
    int paintsAfter(const std::function<void()>& action) {
        // Flushes paints queued by earlier steps so they are not charged to the action.
        QCoreApplication::processEvents();
        const int before = widget_->paints;
        action();
        QCoreApplication::processEvents();
        // Qt merges several update requests made before the loop runs into one paint, so this
        // counts repaints, not calls to update.
        return widget_->paints - before;
    }

    std::unique_ptr<QWidget> window_;
    CountingWidget* widget_ = nullptr;
};

TEST_F(WidgetBase, RelayoutRunsOnEveryMoveAndResize) {
    const int start = widget_->relayouts;
    widget_->move(60, 40);
    EXPECT_EQ(widget_->relayouts, start + 1);
    widget_->resize(210, 100);
    EXPECT_EQ(widget_->relayouts, start + 2);
    // From (60, 40, 210, 100) both the position and the size change, so the move and the resize
    // each relayout, and the call adds one: start + 2 + 3 = start + 5.
    widget_->setGeometryAndRelayout(QRect(0, 0, 100, 50));  // a move, a resize, and the call
    EXPECT_EQ(widget_->relayouts, start + 5);
    widget_->setGeometryAndRelayout(QRect(0, 0, 100, 50));  // no change: the call only
    EXPECT_EQ(widget_->relayouts, start + 6);
}

TEST_F(WidgetBase, ItemsByName) {
    // Before ensureToolContainer nothing exists to look up, so every lookup returns null and every
    // setter and connect returns false.
    EXPECT_EQ(widget_->toolContainer(), nullptr);
    EXPECT_EQ(widget_->toolButton("b"), nullptr);
    EXPECT_FALSE(widget_->setToolButtonGeometry("b", QRect(0, 0, 10, 10)));
    EXPECT_FALSE(widget_->connectToolButton("b", "2clicked()", "1deleteLater()"));
    // Repeated calls succeed and keep the first container, as the pointer check below shows.
    ASSERT_TRUE(widget_->ensureToolContainer());
    ZQToolWidgetContainer* items = widget_->toolContainer();
    EXPECT_TRUE(widget_->ensureToolContainer());
    EXPECT_EQ(widget_->toolContainer(), items);

    ZQToolButton* b =
        items->addButton(QStringLiteral("b"), QString(), QString(), QColor(), 0, 0, 0, 0);
    items->addImage(QStringLiteral("i"), QString(), QColor(), 0, 0, 0, 0);
    EXPECT_EQ(widget_->toolButton("b"), b);
    EXPECT_EQ(b->objectName(), QStringLiteral("b"));
    // Items added through the container are parented to the widget itself, not to the container.
    EXPECT_EQ(b->parent(), widget_);
    EXPECT_TRUE(widget_->setToolButtonGeometry("b", QRect(1, 2, 3, 4)));
    EXPECT_EQ(b->geometry(), QRect(1, 2, 3, 4));

    // Only buttons connect, and only with texts Qt knows.
    EXPECT_TRUE(widget_->connectToolButton("b", "2clicked()", "1update()"));
    EXPECT_FALSE(widget_->connectToolButton("i", "2clicked()", "1update()"));
    EXPECT_FALSE(widget_->connectToolButton("b", "2clicked()", "1on_missing()"));
    EXPECT_FALSE(widget_->connectToolButton("b", "2clickd()", "1update()"));

    // Failing lookups repaint nothing; the visible and disabled setters do.
    EXPECT_EQ(paintsAfter([&] { EXPECT_FALSE(widget_->setToolButtonVisible("missing", true)); }),
              0);
    EXPECT_EQ(paintsAfter([&] { EXPECT_TRUE(widget_->setToolButtonVisible("b", false)); }), 1);
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(paintsAfter([&] { EXPECT_TRUE(widget_->setToolButtonDisabled("b", true)); }), 1);
    // Setting the state it already has returns false and schedules no repaint, so the result
    // reports a change, not only a found name.
    EXPECT_EQ(paintsAfter([&] { EXPECT_FALSE(widget_->setToolButtonDisabled("b", true)); }), 0);
}

TEST_F(WidgetBase, ShowAndHideRepaintTheWholeWidget) {
    widget_->ensureToolContainer();
    // The widget is visible as a child of the shown window, yet isShown stays false until
    // showAndRepaint, while the container starts active.
    EXPECT_FALSE(widget_->isShown());
    EXPECT_TRUE(widget_->toolContainer()->isActive());

    widget_->hideAndRepaint();
    EXPECT_FALSE(widget_->isVisible());
    EXPECT_FALSE(widget_->isShown());
    EXPECT_FALSE(widget_->toolContainer()->isActive());
    // A hidden widget gets no paint events, so nothing is queued after the hide.
    EXPECT_EQ(paintsAfter([] {}), 0);

    EXPECT_EQ(paintsAfter([&] { widget_->showAndRepaint(); }), 1);
    EXPECT_TRUE(widget_->isVisible());
    EXPECT_TRUE(widget_->isShown());
    EXPECT_TRUE(widget_->toolContainer()->isActive());
    // Shown again while visible: one repaint of all of it, though it does not
    // sit at its parent's origin.
    EXPECT_EQ(paintsAfter([&] { widget_->showAndRepaint(); }), 1);
    // The painted rectangle is (0, 0, 200, 100), not the geometry (50, 40, 200, 100).
    EXPECT_EQ(widget_->lastPaint, widget_->rect());
}

TEST_F(WidgetBase, PressOutsideEveryItemEmitsClicked) {
    widget_->ensureToolContainer();
    widget_->toolContainer()
        ->addButton(QStringLiteral("b"), QString(), QString(), QColor(), 0, 0, 0, 0)
        ->setGeometry(QRect(0, 0, 20, 20));
    widget_->toolContainer()
        ->addImage(QStringLiteral("i"), QString(), QColor(), 0, 0, 0, 0)
        ->setGeometry(QRect(30, 0, 20, 20));
    QSignalSpy spy(widget_, SIGNAL(sigClicked()));
    // Inside the button at (0, 0, 20, 20), so the button takes the press and no sigClicked is
    // sent.
    dovadavov_test::press(widget_, QPoint(10, 10));
    EXPECT_EQ(spy.count(), 0);
    dovadavov_test::press(widget_, QPoint(40, 10));  // pictures take no presses
    EXPECT_EQ(spy.count(), 1);
    dovadavov_test::press(widget_, QPoint(100, 60));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(WidgetBase, UnstretchedBackgroundIsCentredTruncated) {
    struct Case {
        QSize picture;
        QPoint at;
    };
    // Offsets are half the spare room, truncated: (120 - 60) / 2 = 30 and (40 - 20) / 2 = 10; for
    // 61 x 21, 59 / 2 = 29 and 19 / 2 = 9.
    for (const Case& c : {Case{{60, 20}, {30, 10}}, Case{{61, 21}, {29, 9}}}) {
        QImage pic(c.picture, QImage::Format_ARGB32);
        pic.fill(QColor(10, 200, 30));
        // A name per size: pictures loaded by path are cached by it.
        const std::string path =
            dovadavov_test::scratchPath("bg" + std::to_string(c.picture.width()) + ".png");
        ASSERT_TRUE(pic.save(QString::fromStdString(path)));
        CountingWidget w;
        w.resize(120, 40);
        // False asks for no stretching; background() below keeps the picture's own size.
        w.setBackground(QString::fromStdString(path).toStdU16String(), false);
        ASSERT_EQ(w.background().size(), c.picture);
        QImage out(120, 40, QImage::Format_ARGB32_Premultiplied);
        // A transparent start gives alpha 0 wherever the background drew nothing, which the corner
        // checks rely on.
        out.fill(Qt::transparent);
        QPainter p(&out);
        w.drawBackground(&p, QRectF(0, 0, 120, 40));
        p.end();
        // The pixel diagonally before the top-left corner and the one after the bottom-right
        // corner are left untouched, so the picture sits exactly at its offset, neither grown nor
        // shifted.
        EXPECT_EQ(qAlpha(out.pixel(c.at - QPoint(1, 1))), 0);
        EXPECT_EQ(out.pixel(c.at), qRgb(10, 200, 30));
        const QPoint last = c.at + QPoint(c.picture.width() - 1, c.picture.height() - 1);
        EXPECT_EQ(out.pixel(last), qRgb(10, 200, 30));
        EXPECT_EQ(qAlpha(out.pixel(last + QPoint(1, 1))), 0);
    }
    // Stretched, and a path that does not load.
    CountingWidget w;
    w.setBackground(u":/theme/whiteboard/ppt_btn2.png", true);
    QImage out(120, 40, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    w.drawBackground(&p, QRectF(0, 0, 120, 40));
    // Both near-corner pixels are covered, so a stretched picture fills the whole 120 x 40
    // rectangle.
    EXPECT_NE(qAlpha(out.pixel(1, 1)), 0);
    EXPECT_NE(qAlpha(out.pixel(118, 38)), 0);
    w.setBackground(u":/theme/whiteboard/missing.png", true);
    // A path that fails to load leaves a null background rather than the earlier picture.
    EXPECT_TRUE(w.background().isNull());
}

TEST_F(WidgetBase, YeahButtonFillsItselfAndClicksOnce) {
    YeahButton* button = new YeahButton(QStringLiteral("课件"), window_.get());
    // Created with an already shown parent, the button is visible without an explicit show.
    EXPECT_TRUE(button->isVisible());
    button->resize(120, 40);
    // After the resize, the background button and the text both take the button's full rectangle.
    EXPECT_EQ(button->toolButton("backgroundBtn")->geometry(), QRect(0, 0, 120, 40));
    EXPECT_EQ(button->toolButton("labText")->geometry(), QRect(0, 0, 120, 40));
    auto* label = qobject_cast<ZQToolText*>(button->toolButton("labText"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("课件"));
    EXPECT_EQ(label->alignment(), 0x84);
    auto* background = qobject_cast<ZQToolButton*>(button->toolButton("backgroundBtn"));
    ASSERT_TRUE(background);
    EXPECT_EQ(background->pixmap(2), QStringLiteral(":/theme/whiteboard/ppt_btn3.png"));
    QSignalSpy spy(button, SIGNAL(sigYeahButtonClick()));
    QSignalSpy outside(button, SIGNAL(sigClicked()));
    // The centre lands on the background button, which gives sigYeahButtonClick; because an item
    // takes the press, sigClicked stays silent.
    dovadavov_test::click(button, QPoint(60, 20));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(outside.count(), 0);
}

}  // namespace
