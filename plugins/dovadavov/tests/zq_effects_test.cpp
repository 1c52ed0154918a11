// Page effects: the slide's direction by page order and its geometry on the
// stepped animations, the fade, changes while an effect runs, and the
// teacher's shining cursor.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>

#include <memory>

#include "plugins/dovadavov/canvas/wh_item.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zq_effects.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/page_host_rig.h"

namespace dovadavov_test {
namespace {

// Fixture on a page host rig whose first blank page becomes current without any effect, so each
// later page starts a slide from a known state.
class PageEffect : public ClassroomTest {
protected:
    void SetUp() override {
        r = std::make_unique<PageHostRig>();
        policy = r->item->effectPolicy();
        a = r->zq()->addBlankPage()->pageId();
        // The first page becomes current at once; a later one slides in.
        ASSERT_EQ(r->zq()->currentPageId(), a);
        ASSERT_FALSE(policy->isRunning());
    }
    void TearDown() override {
        r.reset();
        ClassroomTest::TearDown();
    }
    // Setting both animations to kSlideMs ends the slide at once and runs its finish path without
    // waiting in real time.
    void finishSlide() {
        policy->oldPageAnimation()->setCurrentTime(ZQWhiteboardEffectPolicy::kSlideMs);
        policy->newPageAnimation()->setCurrentTime(ZQWhiteboardEffectPolicy::kSlideMs);
    }

    std::unique_ptr<PageHostRig> r;
    ZQWhiteboardEffectPolicy* policy = nullptr;
    QString a;
};

TEST_F(PageEffect, PageOrderDecidesTheSlideAndItsGeometry) {
    QSignalSpy finished(r->item.get(), SIGNAL(sigEffectFinished()));
    QSignalSpy changed(r->zq(), SIGNAL(sigPageItemChanged(int)));
    // Adding a second page starts a forward slide from a to b.
    const QString b = r->zq()->addBlankPage()->pageId();
    ASSERT_TRUE(policy->isRunning());
    // The old page is still what the page host paints.
    EXPECT_EQ(r->zq()->currentPageId(), b);
    // The same two effect widgets are used for the next slide too; the backward checks below reuse
    // these pointers.
    WHEffectWidget* oldPage = policy->oldPageWidget();
    WHEffectWidget* newPage = policy->newPageWidget();
    EXPECT_EQ(oldPage->pageId(), a);
    EXPECT_EQ(newPage->pageId(), b);
    EXPECT_TRUE(oldPage->isVisibleTo(r->item.get()));

    // Forwards: the old page leaves to the left, the new one comes from the right.
    const struct {
        int ms;
        int oldX, newX;
    } steps[] = {{0, 0, 960}, {250, -480, 480}};
    // At 0 ms the pages sit side by side. At 250 ms each has moved 480 pixels, half the 960 width.
    for (const auto& s : steps) {
        policy->oldPageAnimation()->setCurrentTime(s.ms);
        policy->newPageAnimation()->setCurrentTime(s.ms);
        EXPECT_EQ(oldPage->geometry(), QRect(s.oldX, 0, 960, 720)) << s.ms;
        EXPECT_EQ(newPage->geometry(), QRect(s.newX, 0, 960, 720)) << s.ms;
    }
    // Page choices wait for the effect.
    EXPECT_TRUE(r->zq()->prevPage());
    EXPECT_TRUE(r->zq()->selectPage(a));
    // prevPage and selectPage both return true, yet the running slide still goes from a to b.
    EXPECT_TRUE(policy->isRunning());
    EXPECT_EQ(newPage->pageId(), b);

    // Ending the slide puts the old page fully off to the left at -960 and the new page at 0.
    finishSlide();
    EXPECT_EQ(oldPage->geometry(), QRect(-960, 0, 960, 720));
    EXPECT_EQ(newPage->geometry(), QRect(0, 0, 960, 720));
    EXPECT_FALSE(policy->isRunning());
    // After the finish the current page is still b; the choices made during the slide did not
    // switch it.
    EXPECT_EQ(r->zq()->currentPageId(), b);
    // Both effect widgets are hidden once the slide ends.
    EXPECT_FALSE(oldPage->isVisibleTo(r->item.get()));
    EXPECT_FALSE(newPage->isVisibleTo(r->item.get()));
    // Nothing of the system raises the relayed finish.
    EXPECT_EQ(finished.count(), 0);

    // Backwards: the reverse.
    ASSERT_TRUE(r->zq()->prevPage());
    // Going back from b to a reverses the direction: the old page leaves to the right and the new
    // one enters from the left.
    ASSERT_TRUE(policy->isRunning());
    policy->oldPageAnimation()->setCurrentTime(250);
    policy->newPageAnimation()->setCurrentTime(250);
    EXPECT_EQ(oldPage->geometry(), QRect(480, 0, 960, 720));
    EXPECT_EQ(newPage->geometry(), QRect(-480, 0, 960, 720));
    finishSlide();
    EXPECT_EQ(r->zq()->currentPageId(), a);
    // The old page ends at x 960, just past the right edge.
    EXPECT_EQ(oldPage->geometry(), QRect(960, 0, 960, 720));
}

TEST_F(PageEffect, ANewChangeWhileOneRunsStopsItAndStartsOver) {
    const QString b = r->zq()->addBlankPage()->pageId();
    ASSERT_TRUE(policy->isRunning());
    // The forward slide is stopped halfway through.
    policy->oldPageAnimation()->setCurrentTime(250);
    policy->newPageAnimation()->setCurrentTime(250);
    // The server's go-to-frame back to the first page is forced through:
    // the slide starts over in the other direction.
    r->zq()->gotoPage(a, true);
    // The forced gotoPage stops the running slide and starts a backward one from time 0. The pages
    // swap roles and the new page starts at -960.
    ASSERT_TRUE(policy->isRunning());
    EXPECT_EQ(policy->oldPageWidget()->pageId(), b);
    EXPECT_EQ(policy->newPageWidget()->pageId(), a);
    EXPECT_EQ(policy->newPageAnimation()->currentTime(), 0);
    EXPECT_EQ(policy->newPageWidget()->geometry(), QRect(-960, 0, 960, 720));
    finishSlide();
    EXPECT_EQ(r->zq()->currentPageId(), a);
    // The current page item matches the item for a, so the page id and the page item agree after
    // the forced switch.
    EXPECT_EQ(r->zq()->currentPageItem(), r->zq()->pageItem(a));
    EXPECT_FALSE(policy->isRunning());
}

TEST_F(PageEffect, TheFadeShowsTheNewPageAndFinishesTheSwitch) {
    const QString b =
        r->zq()->insertPageItem(QStringLiteral("1500000000000_1_0_7001"), QString())->pageId();
    // With 2 as the second argument the policy runs its fade, returning 0.
    EXPECT_EQ(policy->startPageEffect(1, 2, a, b), 0);
    ASSERT_TRUE(policy->isRunning());
    WHEffectWidget* newPage = policy->newPageWidget();
    ZQEffectOfFade* fade = policy->fadeEffect();
    EXPECT_EQ(fade->effectNumber(), 2);
    EXPECT_EQ(fade->timeLine()->duration(), 500);
    ASSERT_NE(fade->opacityEffect(), nullptr);
    // The fade's opacity effect is placed on the new page widget.
    EXPECT_EQ(newPage->graphicsEffect(), fade->opacityEffect());
    fade->timeLine()->setCurrentTime(250);
    const qreal half = fade->opacityEffect()->opacity();
    EXPECT_GT(half, 0.0);
    // Opacity equals the time line's current frame divided by 100.
    EXPECT_DOUBLE_EQ(half, fade->timeLine()->currentFrame() / 100.0);
    fade->timeLine()->setCurrentTime(500);
    // At the end of the 500 ms the opacity effect is removed from the widget, the switch to b
    // completes and the policy stops running.
    EXPECT_EQ(newPage->graphicsEffect(), nullptr);
    EXPECT_EQ(r->zq()->currentPageId(), b);
    EXPECT_FALSE(policy->isRunning());

    // Unknown pages are refused; other directions do nothing.
    EXPECT_EQ(policy->startPageEffect(1, 1, a, QStringLiteral("none")), -2);
    // An unknown target page returns -2 and starts nothing. A second argument of 7 returns 0 but
    // starts no effect either.
    EXPECT_EQ(policy->startPageEffect(1, 7, a, b), 0);
    EXPECT_FALSE(policy->isRunning());
}

TEST(ShiningCursor, GrowsFadesAndHidesTheCursorLater) {
    // The trail maps frame points to the view through the scale helper: 20000 frame units across
    // 960 pixels.
    WHScaleHelper::instance()->setViewSize(960, 720);
    WHScaleHelper::instance()->setFrameSize(20000, 15000);
    QWidget view;
    view.resize(960, 720);
    // All of these widgets are children of view, which deletes them when the test ends.
    auto* cursor = new WHWidgetBase(&view);
    cursor->resize(24, 24);
    auto* shining = new WHWidgetBase(&view);
    auto* label = new QLabel(&view);
    ZQEffectOfTrail trail;
    trail.setCursorWidget(cursor);
    trail.setShiningWidget(shining);
    trail.setShiningLabel(label);
    const struct {
        int colour;
        const char* name;
    } colours[] = {{2, "red"}, {1, "black"}, {3, "blue"}, {4, "green"}, {9, "green"}};
    // Codes 1 to 4 each select a named picture, and 9, which is not listed, gets the green one.
    for (const auto& c : colours) {
        trail.setColor(c.colour);
        EXPECT_EQ(trail.shiningPicture(),
                  QStringLiteral(":/theme/whiteboard/%1_shining_cursor.png").arg(c.name));
    }
    trail.setColor(2);
    EXPECT_FALSE(cursor->background().isNull());
    // The hot spot sits at the middle of the 24 x 24 cursor.
    EXPECT_EQ(cursor->cursor().hotSpot(), QPoint(12, 12));

    trail.setMode(1);
    trail.startShining(QPoint(10000, 7500));  // (480, 360) on the view
    // The cursor is centred on (480, 360): 480 - 12 = 468 and 360 - 12 = 348.
    EXPECT_EQ(cursor->geometry(), QRect(468, 348, 24, 24));
    EXPECT_TRUE(cursor->isVisibleTo(&view));
    // A one-second time line over frames 1 to 24 drives the shine.
    EXPECT_EQ(trail.timeLine()->duration(), 1000);
    EXPECT_EQ(trail.timeLine()->startFrame(), 1);
    EXPECT_EQ(trail.timeLine()->endFrame(), 24);

    // At frame 6 the shining widget is 36 x 36, centred on the point at 480 - 18 = 462.
    trail.on_frameChanged(6);
    EXPECT_EQ(shining->geometry(), QRect(462, 342, 36, 36));
    EXPECT_TRUE(shining->isVisibleTo(&view));
    // By frame 18 the shining widget is hidden. The 72 x 72 label, centred at 480 - 36 = 444,
    // shows the fading picture.
    trail.on_frameChanged(18);
    EXPECT_FALSE(shining->isVisibleTo(&view));
    EXPECT_EQ(label->geometry(), QRect(444, 324, 72, 72));
    // Half faded: alpha (24 - 18) * 255 / 12.
    EXPECT_NEAR(label->pixmap().toImage().pixelColor(36, 36).alpha(), 127, 2);

    // The end of the time line hides the label, keeps the cursor shown and starts the hide timer.
    trail.timeLine()->setCurrentTime(1000);
    EXPECT_FALSE(label->isVisibleTo(&view));
    EXPECT_TRUE(cursor->isVisibleTo(&view));
    EXPECT_TRUE(trail.hideTimer()->isActive());
    EXPECT_EQ(trail.hideTimer()->interval(), ZQEffectOfTrail::kHideMs);
    // The timeout slot is called directly and hides the cursor.
    trail.on_hide_timeout();
    EXPECT_FALSE(cursor->isVisibleTo(&view));

    // Once the class runs the cursor goes with the shine.
    trail.setHideCursorAtOnce(true);
    // The timer from the first run is stopped by hand, so the isActive check below concerns only
    // the second run.
    trail.hideTimer()->stop();
    cursor->show();
    trail.startShining(QPoint(0, 0));
    trail.timeLine()->setCurrentTime(1000);
    // With hide-at-once set, the cursor disappears at the end of the shine and no timer is
    // started.
    EXPECT_FALSE(cursor->isVisibleTo(&view));
    EXPECT_FALSE(trail.hideTimer()->isActive());
}

}  // namespace
}  // namespace dovadavov_test
