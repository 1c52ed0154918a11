// The widgets in a headless scene: buttons and check boxes through the
// scene's routing, fades and the flash on the fake clock, layouts of the
// positioners, the progress bar, scrolling, labels, rectangles, the message
// box and the image widget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvlabel.h"
#include "installer/qvui/widgets/qvmessagebox.h"
#include "installer/qvui/widgets/qvpositioner.h"
#include "installer/qvui/widgets/qvprogressbar.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvscrollbar.h"
#include "installer/qvui/widgets/qvtitlebar.h"

namespace {

using qvtest::EventLog;
using qvtest::LoggedItem;

// What the item callbacks below saw (callbacks are plain functions).
struct Seen {
    // Clicks counted by countClick.
    int clicks = 0;
    // The checked state carried by each check box event, in the order the events came.
    std::vector<bool> checks;
    // The clicked button from each message box result event.
    std::vector<QvGraphicsItem*> boxResults;
};
// The callbacks take no user data, so they reach the running test's Seen through this pointer. The
// fixture's constructor sets it and its destructor clears it.
Seen* g_seen = nullptr;

void countClick(QvGraphicsItem*, QvSceneEvent*) {
    ++g_seen->clicks;
}
void recordCheck(QvGraphicsItem*, QvSceneEvent* e) {
    g_seen->checks.push_back(static_cast<QvCheckBoxEvent*>(e)->isChecked());
}
void recordBoxResult(QvGraphicsItem*, QvSceneEvent* e) {
    g_seen->boxResults.push_back(static_cast<QvMessageBoxEvent*>(e)->clickedButton());
}

// The in-out quadratic curve of the fades.
double inOutQuad(double t) {
    // A fraction t of the duration, in [0, 1], gives the eased progress. For example, t = 0.25
    // gives 0.125 and t = 0.75 gives 1 - 2 * 0.0625 = 0.875.
    return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
}

bool samePicture(const QvImage& a, const char* url) {
    const QvImage b{QvUrl(url)};
    // Two null images could have equal bitmaps, so both must load for a match.
    return !a.isNull() && !b.isNull() && a.bitmap() == b.bitmap();
}

struct Widgets : ::testing::Test {
    // The application and the class registration are set up once for all tests in the suite.
    static void SetUpTestSuite() {
        qvtest::guiApp();
        qvRegisterFrameworkClasses();
    }
    Widgets() {
        g_seen = &seen;
        qvtest::setTestModifiers(0);
        // The 400 by 300 page is the parent of every widget a test creates. The scene is flagged
        // to own its top-level items, so the tests delete no widget themselves.
        page = new QvGraphicsItem;
        page->setObjectName(QvString(u"page"));
        page->setGeometry(0, 0, 400, 300);
        h.scene->addItem(page);
        h.scene->setFlag(QvGraphicsScene::OwnsTopLevelItems, true);
    }
    ~Widgets() override {
        // Settling runs the remaining clock work while g_seen still points at this fixture's Seen
        // and before the keyboard state reader is reset.
        clock.settle();
        g_seen = nullptr;
        QvKeyEvent::setKeyboardStateReader(nullptr);
    }
    void click(int x, int y) {
        h.press(x, y);
        h.release(x, y);
    }
    // A click on an item, at its centre in scene coordinates.
    void clickOn(QvGraphicsItem* item) {
        // The centre is truncated to whole units because the harness presses and releases at
        // integer points.
        const QvPointF c = item->mapToScene(QvPointF(item->width() / 2, item->height() / 2));
        click(static_cast<int>(c.x), static_cast<int>(c.y));
    }

    // Members are destroyed in reverse order, so the harness and its scene go before the clock.
    QvFakeClock clock;
    qvtest::HeadlessScene h{400, 300};
    QvGraphicsItem* page;
    Seen seen;
};

// ---- push button ----

TEST_F(Widgets, ButtonClicksOnlyForAPressAndReleaseInsideWhileEnabled) {
    auto* button = new QvPushButton(page);
    button->setPos(100, 100);
    // The button takes its size from its normal picture.
    ASSERT_EQ(button->width(), 84);  // the normal picture's size
    ASSERT_EQ(button->height(), 30);
    button->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(), &countClick);

    // A press and a release both inside the button count as one click.
    click(120, 110);
    EXPECT_EQ(seen.clicks, 1);
    h.press(120, 110);
    h.release(300, 250);  // released outside
    EXPECT_EQ(seen.clicks, 1);
    // A release outside gives no click, but it still clears the pressed state.
    EXPECT_FALSE(button->backgroundItem()->stateBits() & QvGraphicsFrameItem::Pressed);

    button->setEnabled(false);
    // While disabled, the button shows visual state 4, ignores clicks and is not marked pressed by
    // a press.
    EXPECT_EQ(button->visualState(), 4);
    click(120, 110);
    EXPECT_EQ(seen.clicks, 1);
    h.press(120, 110);
    EXPECT_FALSE(button->backgroundItem()->stateBits() & QvGraphicsFrameItem::Pressed);
    h.release(120, 110);
    button->setEnabled(true);
    click(120, 110);
    EXPECT_EQ(seen.clicks, 2);
}

TEST_F(Widgets, ButtonStatesAndTheHoverFade) {
    auto* button = new QvPushButton(page);
    button->setPos(100, 100);
    button->setText(QvString(u"Next"));
    QvGraphicsFrameItem* frame = button->backgroundItem();
    QvGraphicsMarginsPixmapItem* hover = frame->stateItem(1);
    QvGraphicsMarginsPixmapItem* pushed = frame->stateItem(2);
    ASSERT_NE(hover, nullptr);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(button->visualState(), 0);
    EXPECT_FALSE(hover->isVisible());

    h.move(120, 110, 0, 0);
    // Hovering sets state 1 and shows the hover picture at once, fully transparent, for the fade
    // to bring in.
    EXPECT_EQ(button->visualState(), 1);
    EXPECT_TRUE(hover->isVisible());
    EXPECT_EQ(hover->opacity(), 0.0);
    clock.advance(16);  // the fade joins the driver
    for (int k = 1; k <= 9; ++k) {
        // The fade lasts 150 ms. After k ticks of 16 ms its progress is 16k / 150, eased. At k = 9
        // that is 144 / 150 = 0.96, which gives 1 - 2 * 0.04^2 = 0.9968.
        clock.advance(16);
        EXPECT_DOUBLE_EQ(hover->opacity(), inOutQuad(std::min(16.0 * k, 150.0) / 150)) << k;
    }
    // The tenth tick reaches 160 ms, past the end, so the opacity settles at exactly 1.
    clock.advance(16);
    EXPECT_EQ(hover->opacity(), 1.0);

    // Pressed: its picture at once, the content one unit right and down.
    const QvPointF textAt = button->textItem()->mapToScene(QvPointF());
    h.press(120, 110);
    EXPECT_EQ(button->visualState(), 2);
    EXPECT_TRUE(pushed->isVisible());
    EXPECT_EQ(button->textItem()->mapToScene(QvPointF()), QvPointF(textAt.x + 1, textAt.y + 1));
    h.release(120, 110);
    EXPECT_FALSE(pushed->isVisible());
    EXPECT_EQ(button->textItem()->mapToScene(QvPointF()), textAt);

    // Leaving fades the hover picture out over 380 ms; it stays visible.
    h.move(300, 250, 120, 110);
    // Leaving clears the Hover bit at once, and the picture then fades out rather than being
    // hidden.
    EXPECT_FALSE(frame->stateBits() & QvGraphicsFrameItem::Hover);
    // As on entry, one tick lets the new fade join, so 192 ms pass over the next twelve ticks.
    clock.advance(16);
    clock.advance(16 * 12);  // 192 of 380 ms
    EXPECT_DOUBLE_EQ(hover->opacity(), 1.0 - inOutQuad(192.0 / 380));
    // Twelve more ticks reach 384 ms, past 380, and the finished fade is removed from the item.
    clock.advance(16 * 12);
    EXPECT_EQ(hover->opacity(), 0.0);
    EXPECT_TRUE(hover->isVisible());
    EXPECT_EQ(hover->animationCount(), 0);
    // The click gave it the focus, which has no picture of its own.
    EXPECT_EQ(button->visualState(), 3);
}

TEST_F(Widgets, HoverSetTwiceStartsOneFade) {
    auto* button = new QvPushButton(page);
    QvGraphicsFrameItem* frame = button->backgroundItem();
    // A second request for the state already set must not start another fade.
    frame->setHoverState(true);
    frame->setHoverState(true);
    EXPECT_EQ(frame->stateItem(1)->animationCount(), 1);
}

// ---- check box ----

TEST_F(Widgets, CheckBoxTogglesPerClickAndReportsEveryChange) {
    auto* box = new QvCheckBox(page);
    box->setPos(50, 50);
    box->setText(QvString(u"Agree"));
    box->eventHandler()->addEventCallback(QvCheckBoxEvent::staticMetaClass(), &recordCheck);
    box->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(), &countClick);
    EXPECT_FALSE(box->isChecked());
    // The check box shows no frame background; its look comes from the icon.
    EXPECT_FALSE(box->backgroundItem()->isVisible());
    EXPECT_TRUE(samePicture(box->iconItem()->image(), "qvgui:checkbox_default_normal.png"));

    // Each click on the icon toggles the state and sends both a change event and a click event.
    clickOn(box->iconItem());
    EXPECT_TRUE(box->isChecked());
    clickOn(box->iconItem());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(seen.checks, (std::vector<bool>{true, false}));
    EXPECT_EQ(seen.clicks, 2);

    // Set by the program: the change event, no click.
    box->setChecked(true);
    // Setting the state the box already has sends nothing, so these two calls add only one event.
    box->setChecked(true);
    EXPECT_EQ(seen.checks, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(seen.clicks, 2);

    box->setEnabled(false);
    // While disabled, the icon switches to the disable pictures for both checked and unchecked.
    EXPECT_TRUE(samePicture(box->iconItem()->image(), "qvgui:checkbox_selected_disable.png"));
    box->setChecked(false);
    EXPECT_TRUE(samePicture(box->iconItem()->image(), "qvgui:checkbox_default_disable.png"));
    // A click on the disabled box does not toggle it.
    clickOn(box->iconItem());
    EXPECT_FALSE(box->isChecked());
}

TEST_F(Widgets, CheckBoxPicturePerState) {
    auto* box = new QvCheckBox(page);
    QvGraphicsFrameItem* frame = box->backgroundItem();
    struct Case {
        bool checked, hover, pressed, focus;
        const char* picture;
    } cases[] = {
        {false, true, false, false, "qvgui:checkbox_default_hover.png"},
        {true, true, false, false, "qvgui:checkbox_selected_hover.png"},
        {false, true, true, false, "qvgui:checkbox_default_pressdown.png"},
        {true, false, false, true, "qvgui:checkbox_selected_pressdown.png"},  // focus alone
        {true, false, false, false, "qvgui:checkbox_selected_normal.png"},
    };
    // Each case sets every state bit, so no case's state carries over into the next. updateIcon is
    // then called so the picture is chosen from these bits.
    for (const Case& c : cases) {
        box->setChecked(c.checked);
        frame->setHoverState(c.hover);
        frame->setPressedState(c.pressed);
        frame->setFocusState(c.focus);
        box->updateIcon();
        EXPECT_TRUE(samePicture(box->iconItem()->image(), c.picture)) << c.picture;
    }
}

// ---- positioners ----

template <typename Positioner>
void positionerTable(bool row) {
    // This free function runs outside the fixture, so it creates its own fake clock.
    QvFakeClock clock;
    QvGraphicsItem root;
    auto* p = new Positioner(&root);
    p->setSpacing(5);
    // Along the axis: 10, 0 (empty, skipped) and 20; across: 7, 9, 3.
    const double along[] = {10, 0, 20};
    const double across[] = {7, 9, 3};
    QvGraphicsItem* children[3];
    for (int i = 0; i < 3; ++i) {
        children[i] = new QvGraphicsItem(p);
        if (row)
            children[i]->setSize(QvSizeF(along[i], across[i]));
        else
            children[i]->setSize(QvSizeF(across[i], along[i]));
    }
    // The lambdas read position and sizes along or across the layout axis, so one table checks
    // both orientations.
    const auto at = [row](QvGraphicsItem* item) { return row ? item->x() : item->y(); };
    const auto length = [row](QvGraphicsItem* item) {
        return row ? item->width() : item->height();
    };
    const auto breadth = [row](QvGraphicsItem* item) {
        return row ? item->height() : item->width();
    };
    EXPECT_EQ(at(children[0]), 0);
    // With spacing 5, the empty middle child is skipped with no spacing added. Child 2 sits at 10
    // + 5 = 15, and the positioner is 10 + 5 + 20 = 35 long.
    EXPECT_EQ(at(children[2]), 15);
    EXPECT_EQ(length(p), 35);
    EXPECT_EQ(breadth(p), 7);  // the empty child does not count across either

    // A hidden child leaves the layout as the empty one does, and showing it again restores the
    // earlier positions.
    children[0]->setVisible(false);
    EXPECT_EQ(at(children[2]), 0);
    EXPECT_EQ(length(p), 20);
    children[0]->setVisible(true);
    EXPECT_EQ(at(children[2]), 15);
    EXPECT_EQ(length(p), 35);

    // A child growing inside the layout: laid out once more, no loop.
    if (row)
        children[0]->setWidth(30);
    else
        children[0]->setHeight(30);
    // Child 0 grown to 30 pushes child 2 to 30 + 5 = 35 and the length to 30 + 5 + 20 = 55.
    EXPECT_EQ(at(children[2]), 35);
    EXPECT_EQ(length(p), 55);

    // A child removed leaves the layout.
    delete children[2];
    // Only child 0 still counts, so the length is 30.
    EXPECT_EQ(length(p), 30);

    // A sized child moved in is placed at once.
    auto* moved = new QvGraphicsItem(&root);
    moved->setSize(QvSizeF(8, 8));
    moved->setParentItem(p);
    // Reparented after its size is set, the 8 by 8 child goes after child 0: 30 + 5 = 35, and the
    // length becomes 35 + 8 = 43.
    EXPECT_EQ(at(moved), 35);
    EXPECT_EQ(length(p), 43);

    auto* empty = new Positioner(&root);
    new QvGraphicsItem(empty);  // zero-sized: not counted
    EXPECT_EQ(empty->width(), 0);
    EXPECT_EQ(empty->height(), 0);
}

TEST(Positioners, ColumnTable) {
    positionerTable<QvColumnPositioner>(false);
}

TEST(Positioners, RowTable) {
    positionerTable<QvRowPositioner>(true);
}

// ---- progress bar ----

TEST_F(Widgets, ProgressBarWidths) {
    auto* bar = new QvProgressBar(page);
    bar->setBarImage(QvString(u"qvgui:edit_focus.png"));
    ASSERT_EQ(bar->width(), 120);
    // Inner width: 120 less the bar margins 2 and 2.
    struct Case {
        double value;
        double width;
    } cases[] = {{0, 0}, {0.1, 11}, {0.5, 58}, {1.0, 116}, {-0.5, 0}, {3.0, 116}, {0.999, 115}};
    for (const Case& c : cases) {
        bar->setValue(c.value);
        // updateBar is called after each setValue, before the width is read.
        bar->updateBar();
        EXPECT_EQ(bar->bar()->width(), c.width) << c.value;
    }
    // The painted bar covers that width from the inset.
    bar->setValue(0.5);
    bar->updateBar();
    qvtest::RecordingSurface surface;
    QvPainter painter(&surface);
    bar->bar()->paint(&painter);
    double right = 0;
    // The image ops are in the bar's own coordinates, so their right edge equals the bar width,
    // 58, with no inset added.
    for (const qvtest::PaintOp& op : surface.ops)
        if (op.op == "image") right = std::max(right, op.target.x + op.target.width);
    EXPECT_EQ(right, 58);
    EXPECT_EQ(bar->bar()->pos(), QvPointF(2, 2));

    // Resizing recomputes at once; a maximum of 0 keeps the last width.
    bar->setWidth(220);
    // A width of 220 gives an inner width of 216, and half of that is 108.
    EXPECT_EQ(bar->bar()->width(), 108);
    // With a maximum of zero, the bar keeps the width it had before.
    bar->setRange(0, 0);
    bar->updateBar();
    EXPECT_EQ(bar->bar()->width(), 108);
}

// ---- scroll bar and area ----

struct Scrolling : Widgets {
    Scrolling() {
        // The area is 200 by 100 at (20, 20) on the page. The 400-high content overflows it by
        // 300, which is the distance a full scroll moves the content.
        area = new QvScrollArea(page);
        area->setGeometry(20, 20, 200, 100);
        content = new QvWidgetItem;
        content->setObjectName(QvString(u"content"));
        content->setSize(QvSizeF(150, 400));
        area->setContentItem(content);
    }
    void wheel(double delta) {
        QvMouseWheelEvent e;
        e.delta = delta;
        // Scene point (60, 60) lies inside the area, which spans 20 to 220 across and 20 to 120
        // down.
        h.view->sendEvent(&e, QvPoint(60, 60));
    }
    QvScrollArea* area;
    QvWidgetItem* content;
};

TEST_F(Scrolling, BarsOnlyWhileTheContentOverflows) {
    QvScrollBar* v = area->verticalScrollBar();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    // No horizontal bar exists while the content width of 150 fits the 200-wide area.
    EXPECT_EQ(area->horizontalScrollBar(), nullptr);
    content->setHeight(80);  // fits now
    EXPECT_FALSE(v->isVisible());
    // With nothing to scroll, the wheel leaves the content where it is.
    wheel(-120);
    EXPECT_EQ(content->y(), 0);

    // Both: each bar ends where the other begins.
    content->setSize(QvSizeF(500, 400));
    QvScrollBar* hb = area->horizontalScrollBar();
    ASSERT_NE(hb, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(hb->isVisible());
    // With their one-unit anchor margins.
    EXPECT_EQ(hb->x() + hb->width() + 1, v->x());
    EXPECT_EQ(v->y() + v->height() + 1, hb->y());
    // Once the content fits both ways, both bars are hidden again.
    content->setSize(QvSizeF(150, 80));
    EXPECT_FALSE(v->isVisible());
    EXPECT_FALSE(hb->isVisible());
}

TEST_F(Scrolling, WheelStepsAndClampsAtBothEnds) {
    QvScrollBar* v = area->verticalScrollBar();
    ASSERT_NE(v, nullptr);
    wheel(120);  // away from the user at the top: nothing
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(content->y(), 0);
    wheel(-120);
    // One notch of -120 steps the value by 0.1 and moves the content by a tenth of the overflow.
    EXPECT_DOUBLE_EQ(v->value(), 0.1);
    EXPECT_DOUBLE_EQ(content->y(), -30);  // a tenth of the 300 overflow
    wheel(120);
    EXPECT_EQ(v->value(), 0);
    // Nine notches reach 0.9, and the half step brings the value to 0.95. The next notch must then
    // clamp at 1 instead of reaching 1.05.
    for (int i = 0; i < 9; ++i) wheel(-120);
    v->stepForward(0.05);
    EXPECT_NEAR(v->value(), 0.95, 1e-9);
    wheel(-120);
    EXPECT_EQ(v->value(), 1.0);
    // At the end, content y is -300, so its bottom, -300 + 400 = 100, meets the area's bottom.
    EXPECT_DOUBLE_EQ(content->y() + content->height(), area->height());
    wheel(-120);
    EXPECT_EQ(v->value(), 1.0);
    // A step far past the start clamps at 0 and returns the content to the top.
    v->stepBack(5);
    EXPECT_EQ(v->value(), 0.0);
    EXPECT_EQ(content->y(), 0);
}

TEST_F(Scrolling, TroughClicksPageAndThumbDragsByTheTrack) {
    QvScrollBar* v = area->verticalScrollBar();
    QvPushButton* thumb = v->thumb();
    ASSERT_GT(v->trackLength(), 0);
    // Below the thumb: one step forward.
    const QvPointF below = v->mapToScene(QvPointF(v->width() / 2, v->height() - 3));
    click(static_cast<int>(below.x), static_cast<int>(below.y));
    EXPECT_DOUBLE_EQ(v->value(), 0.1);
    // Positions snap to whole units.
    EXPECT_NEAR(thumb->y(), v->thumbStart() + v->trackLength() * 0.1, 0.5);
    // Two units from the top is the trough above the thumb, and a click there steps back to 0.
    const QvPointF above = v->mapToScene(QvPointF(v->width() / 2, 2));
    click(static_cast<int>(above.x), static_cast<int>(above.y));
    EXPECT_EQ(v->value(), 0);

    // Dragging the thumb by half the track length, in whole units, sets the value to those units
    // divided by the track length. The content follows at -300 times that value.
    QvDragMoveEvent drag(thumb, QvPoint(), QvPoint(0, static_cast<int>(v->trackLength() / 2)));
    thumb->sendEvent(&drag);
    EXPECT_NEAR(v->value(), static_cast<int>(v->trackLength() / 2) / v->trackLength(), 1e-9);
    EXPECT_NEAR(content->y(), -300 * v->value(), 0.5);
    // A drag far past the end of the track clamps the value at 1.
    QvDragMoveEvent far(thumb, QvPoint(), QvPoint(0, 10000));
    thumb->sendEvent(&far);
    EXPECT_EQ(v->value(), 1.0);
}

TEST_F(Widgets, ScrollBarWithoutAreaMovesOnlyItsThumb) {
    auto* bar = new QvScrollBar(page);
    bar->setHeight(150);
    // A bar with no area still keeps a value and places its thumb from it.
    EXPECT_EQ(bar->scrollArea(), nullptr);
    bar->stepForward(0.5);
    EXPECT_NEAR(bar->thumb()->y(), bar->thumbStart() + bar->trackLength() * 0.5, 0.5);
}

// ---- label and rectangle ----

TEST_F(Widgets, LabelSizesToItsTextAndLetsClicksThrough) {
    auto* button = new QvPushButton(page);
    button->setPos(10, 10);
    button->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(), &countClick);
    auto* label = new QvLabel(page);
    label->setPos(20, 15);
    label->textItem()->setPointSize(14);
    label->setText(QvString(u"OK"));
    const QvRectF text = label->textItem()->boundingRect();
    ASSERT_GT(text.width, 0);
    // The label pads its text by 2 units on each side, so its width and height are the text's plus
    // 4, with the text at (2, 2).
    EXPECT_EQ(label->width(), text.width + 4);
    EXPECT_EQ(label->height(), text.height + 4);
    EXPECT_EQ(label->textItem()->pos(), QvPointF(2, 2));

    // The point (22, 17) lies on both the label and the button below it at (10, 10). The click
    // reaches the button, and the label takes neither the focus nor the hover state.
    click(22, 17);
    EXPECT_EQ(seen.clicks, 1);
    EXPECT_NE(h.scene->focusItem(), label);
    h.move(23, 18, 0, 0);
    EXPECT_FALSE(label->backgroundItem()->stateBits() & QvGraphicsFrameItem::Hover);

    // Drawn on one line inside its rectangle.
    qvtest::RecordingSurface surface;
    QvPainter painter(&surface);
    label->textItem()->paint(&painter);
    // Painting yields exactly one text op, and its target is the text's bounding rectangle.
    ASSERT_EQ(surface.ops.size(), 1u);
    EXPECT_EQ(surface.ops[0].op, "text");
    EXPECT_EQ(surface.ops[0].text, "OK");
    EXPECT_EQ(surface.ops[0].target, text);
}

TEST_F(Widgets, RectangleFillsItsRectangle) {
    auto* rect = new QvGraphicsRectItem(page);
    rect->setSize(QvSizeF(30, 12));
    qvtest::RecordingSurface surface;
    QvPainter painter(&surface);
    // The first paint uses the default opaque white. The second, after setColor, uses the new
    // colour together with its alpha.
    rect->paint(&painter);
    rect->setColor(QvColor(10, 20, 30, 128));
    rect->paint(&painter);
    ASSERT_EQ(surface.ops.size(), 2u);
    EXPECT_EQ(surface.ops[0].op, "fill");
    EXPECT_EQ(surface.ops[0].target, QvRectF(0, 0, 30, 12));
    EXPECT_EQ(surface.ops[0].color, QvColor(255, 255, 255, 255));
    EXPECT_EQ(surface.ops[1].color, QvColor(10, 20, 30, 128));
}

// ---- message box ----

TEST_F(Widgets, MessageBoxCoversThePageAndFlashes) {
    EventLog log;
    auto* below = new LoggedItem("below", QvRectF(10, 10, 40, 40), &log, page);
    below->setAcceptedMouseButtons(QvLeftButton, true);
    auto* box = new QvMessageBox(page);
    // The box sits at z 10 and spans the page's width of 400. Its 320 by 180 dialog is centred:
    // (400 - 320) / 2 = 40 and (300 - 180) / 2 = 60.
    EXPECT_EQ(box->zValue(), 10);
    box->setVisible(true);
    EXPECT_EQ(box->width(), 400);
    EXPECT_EQ(box->dialog()->width(), 320);
    EXPECT_EQ(box->dialog()->height(), 180);
    EXPECT_EQ(box->dialog()->mapToScene(QvPointF()), QvPointF(40, 60));

    // The layer takes the click meant for the item below and flashes.
    click(20, 20);
    // The layer takes the click, so the item below logs nothing.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(box->isFlashing());
    EXPECT_EQ(box->animationCount(), 1);
    clock.advance(16);
    click(25, 25);  // during the flash: no second one
    EXPECT_EQ(box->animationCount(), 1);
    int last = 0;
    // The loop is bounded at 1000 ms. The flash property only grows, and the border shows on even
    // values and hides on odd ones.
    for (int t = 0; t < 1000 && box->isFlashing(); t += 16) {
        clock.advance(16);
        const int v = box->property(QvString(u"flash")).toInt();
        EXPECT_GE(v, last);
        EXPECT_EQ(box->border()->isVisible(), v % 2 == 0) << v;
        last = v;
    }
    // The flash ends at 30, an even value, so the border is left visible. The finished animation
    // is removed once the clock settles.
    EXPECT_EQ(last, 30);
    EXPECT_FALSE(box->isFlashing());
    EXPECT_TRUE(box->border()->isVisible());
    clock.settle();
    EXPECT_EQ(box->animationCount(), 0);

    // A click on the dialog itself is no flash.
    click(200, 150);
    EXPECT_FALSE(box->isFlashing());
    // Writing the property directly drives the border just as the animation does: 5 hides it and 4
    // shows it.
    box->setProperty(QvString(u"flash"), QvVariant(5));
    EXPECT_FALSE(box->border()->isVisible());
    box->setProperty(QvString(u"flash"), QvVariant(4));
    EXPECT_TRUE(box->border()->isVisible());
}

TEST_F(Widgets, MessageBoxButtonsCloseItWithTheirResult) {
    for (int which = 0; which < 3; ++which) {
        seen.boxResults.clear();
        auto* box = new QvMessageBox(page);
        box->setVisible(true);
        box->eventHandler()->addEventCallback(QvMessageBoxEvent::staticMetaClass(),
                                              &recordBoxResult);
        QvPushButton* buttons[] = {box->okButton(), box->cancelButton(), box->closeButton()};
        // The guarded pointer turns null once the box is destroyed, which shows that the box
        // deletes itself.
        QvPointer<QvGraphicsItem> alive(box);
        // Each of OK, Cancel and the close button hides the box and reports itself as the clicked
        // button.
        clickOn(buttons[which]);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(seen.boxResults, (std::vector<QvGraphicsItem*>{buttons[which]})) << which;
        // The deletion is posted, so the box lives on until the posted work runs.
        clock.runPosted();
        EXPECT_TRUE(alive.isNull()) << which;
    }
}

// ---- image widget ----

TEST_F(Widgets, ImageWidgetSizesToItsPicture) {
    auto* image = new QvImageWidget(page);
    image->setImage(QvString(u"qvgui:head.png"));  // 40 x 40
    // The 40 by 40 picture plus 2 units on each side gives 44, with the picture placed at (2, 2).
    EXPECT_EQ(image->width(), 44);
    EXPECT_EQ(image->height(), 44);
    EXPECT_EQ(image->imageItem()->pos(), QvPointF(2, 2));
    auto* missing = new QvImageWidget(page);
    missing->setImage(QvString(u"qvgui:none.png"));
    // A picture that does not load leaves only the padding, 4 by 4.
    EXPECT_EQ(missing->width(), 4);
    EXPECT_EQ(missing->height(), 4);
}

}  // namespace

namespace {

// ---- frame ticker ----

TEST(FrameTicker, TwoAnimatedFramesEachAtItsOwnPace) {
    QvFakeClock clock;
    // The ticker is one shared instance, so the test checks membership and count rather than a
    // fresh object.
    QvFrameTicker& ticker = QvFrameTicker::instance();
    QvGraphicsFrameItem fast;
    QvGraphicsFrameItem slow;
    QvGraphicsFrameItem still;
    fast.setStateImage(0, QvImage(QvString(QVUI_TESTDATA_DIR "/frames_120.gif")));
    slow.setStateImage(0, QvImage(QvString(QVUI_TESTDATA_DIR "/frames_150.gif")));
    still.setStateImage(0, QvString(u"qvgui:head.png"));
    ASSERT_EQ(fast.currentImage().frameCount(), 2);
    ASSERT_EQ(fast.currentImage().frameDelay(), 120);
    // Only the items given animated pictures join the ticker; the item with the still picture does
    // not.
    EXPECT_TRUE(ticker.contains(&fast));
    EXPECT_TRUE(ticker.contains(&slow));
    EXPECT_FALSE(ticker.contains(&still));
    // The ticker runs at 120, the shorter of the two frame delays, yet each item keeps its own
    // delay.
    EXPECT_EQ(ticker.interval(), 120);
    // Frames seen by each item at 30 ms steps: 120 ms and 150 ms apart.
    std::vector<int> fastFrames, slowFrames;
    // Each step advances 30 ms. The fast item switches at every multiple of 120 (indexes 3, 7, 11,
    // 15 and 19), and the slow one at every multiple of 150 (indexes 4, 9, 14 and 19).
    for (int t = 30; t <= 600; t += 30) {
        clock.advance(30);
        fastFrames.push_back(fast.currentImage().currentFrame());
        slowFrames.push_back(slow.currentImage().currentFrame());
    }
    //                      30 60 90 120 150 180 210 240 270 300 330 360 ... 600
    EXPECT_EQ(fastFrames,
              (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(slowFrames,
              (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0}));
    // Leaving takes an item out; the last one leaving stops the timer.
    fast.setStateImage(0, QvString(u"qvgui:head.png"));
    EXPECT_FALSE(ticker.contains(&fast));
    slow.setStateImage(0, QvString(u"qvgui:head.png"));
    EXPECT_EQ(ticker.count(), 0);
    EXPECT_EQ(clock.armedTimers(), 0);
}

}  // namespace
