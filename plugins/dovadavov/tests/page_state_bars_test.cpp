// The page loading picture and the bars' timer operations.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "plugins/dovadavov/core/wh_bar_ops.h"
#include "plugins/dovadavov/core/wh_new_page_state.h"
#include "wbcommon/counter_timer.h"

namespace {

// setPageId with the id already held changes nothing, and a new id hides the picture. showForPage
// acts only when its id matches the held one, showing or hiding by its flag. parent.show() comes
// first because a child of a hidden parent is never visible. setArea sets the geometry.
TEST(NewPageState, ShowsAndHidesOnlyForThePageItHolds) {
    QWidget parent;
    WHNewPageState state(&parent, nullptr);
    ASSERT_FALSE(state.picture().isNull());
    parent.show();
    state.setArea(QRect(0, 0, 300, 200));
    EXPECT_TRUE(state.isVisible());  // not hidden when made
    state.setPageId("");             // the same id: nothing changes
    EXPECT_TRUE(state.isVisible());
    state.setPageId("p1");
    EXPECT_FALSE(state.isVisible());
    state.showForPage("p2", true);
    EXPECT_FALSE(state.isVisible());
    state.showForPage("p1", true);
    EXPECT_TRUE(state.isVisible());
    state.showForPage("p1", false);
    EXPECT_FALSE(state.isVisible());
    EXPECT_EQ(state.geometry(), QRect(0, 0, 300, 200));
}

// The widget is 301 by 201, so the centring offsets (301 - width) / 2 truncate. Both corners and
// the pixel just left of the picture must be white, and the centre pixel must match the picture's
// own centre.
TEST(NewPageState, PaintsWhiteWithThePictureInTheMiddle) {
    WHNewPageState state(nullptr, nullptr);
    state.resize(301, 201);
    const QImage shot = state.grab().toImage();
    const QImage pic = state.picture().toImage();
    const int x = (301 - pic.width()) / 2, y = (201 - pic.height()) / 2;
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(300, 200), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(x + pic.width() / 2, y + pic.height() / 2),
              pic.pixelColor(pic.width() / 2, pic.height() / 2));
    EXPECT_EQ(shot.pixelColor(x - 1, y + 1), QColor(Qt::white));
}

// startStatusBarClock starts a repeating 5000 ms timer. startMessageBarCountdown stores the
// seconds left, turns a single-shot timer into a repeating 1000 ms one and resets its count to 0.
TEST(BarOperations, ClockAndCountdownRestartTheirTimers) {
    CounterTimer clock;
    startStatusBarClock(clock);
    EXPECT_TRUE(clock.isActive());
    EXPECT_FALSE(clock.isSingleShot());
    EXPECT_EQ(clock.interval(), 5000);

    CounterTimer countdown;
    countdown.setSingleShot(true);
    int remaining = 0;
    startMessageBarCountdown(countdown, remaining, 570);
    EXPECT_EQ(remaining, 570);
    EXPECT_TRUE(countdown.isActive());
    EXPECT_FALSE(countdown.isSingleShot());
    EXPECT_EQ(countdown.interval(), 1000);
    EXPECT_EQ(countdown.getCount(), 0);
    stopBarSound();
}

}  // namespace
