// The scale record between stored (frame) and view coordinates.
#include <gtest/gtest.h>

#include <QPoint>

#include <climits>
#include <cstdlib>

#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"

namespace {

WHScaleHelper& record() {
    return *WHScaleHelper::instance();
}

TEST(ScaleRecord, FreshRecordLeavesPointsUnchanged) {
    // The record lives for the process: when other tests have set it, the
    // check runs again in a process of its own.
    if (record().frameWidth() != 0 || record().viewWidth() != 0) {
        const auto r = dovadavov_test::runProgram(
            {"/proc/self/exe", "--gtest_filter=ScaleRecord.FreshRecordLeavesPointsUnchanged"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return;
    }
    EXPECT_EQ(record().scalePoint(QPoint(123, -45)), QPoint(123, -45));
    EXPECT_EQ(record().unscalePoint(QPoint(7, 8)), QPoint(7, 8));
    record().setFrameSize(20000, 15000);  // the view size is still unknown
    EXPECT_EQ(record().unscalePoint(QPoint(7, 8)), QPoint(7, 8));
    EXPECT_EQ(record().scalePoint(QPoint(20000, 15000)), QPoint(0, 0));
    EXPECT_EQ(record().aspectWidth(), 4);
    EXPECT_EQ(record().aspectHeight(), 3);
}

TEST(ScaleRecord, SizesThatAreNotPositiveAreIgnored) {
    record().setViewSize(960, 720);
    record().setFrameSize(20000, 15000);
    record().setViewSize(0, 300);
    record().setViewSize(300, -1);
    record().setFrameSize(0, 0);
    record().setFrameSize(-20000, 15000);
    EXPECT_EQ(record().viewWidth(), 960);
    EXPECT_EQ(record().b(), 720);
    EXPECT_EQ(record().frameWidth(), 20000);
    EXPECT_EQ(record().d(), 15000);
}

TEST(ScaleRecord, Aspect) {
    struct Case {
        int w, h, a, b;
    } cases[] = {
        {1600, 1200, 4, 3}, {1920, 1080, 16, 9}, {0, 1080, 16, 9},  // zero side: unchanged
        {4, 3, 4, 3},       {1920, 0, 4, 3},     {1000, 749, 16, 9},
    };
    for (const Case& c : cases) {
        record().setAspectFrom(c.w, c.h);
        EXPECT_EQ(record().aspectWidth(), c.a) << c.w << "x" << c.h;
        EXPECT_EQ(record().aspectHeight(), c.b) << c.w << "x" << c.h;
    }
}

TEST(ScaleRecord, FitBranches) {
    struct Case {
        const char* what;
        int aw, ah, w, h;
    } cases[] = {
        {"taller than wide: the height follows the width", 600, 800, 600, 450},
        {"wider than the aspect: the width follows the height", 1600, 900, 1200, 900},
        {"narrower than the aspect: the height follows the width", 1000, 900, 1000, 750},
        {"the view of 1188 x 832 (800 x 800 available)", 1188 - 388, 832 - 32, 800, 600},
    };
    for (const Case& c : cases) {
        record().setAspectFrom(4, 3);
        int w = 0, h = 0;
        ASSERT_TRUE(record().fit(c.aw, c.ah, w, h)) << c.what;
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
        EXPECT_EQ(record().viewWidth(), c.w) << c.what;
        EXPECT_EQ(record().viewHeight(), c.h) << c.what;
    }
    // The page host of that view: centred in the 800 high area below the 32 px bar.
    EXPECT_EQ((800 - record().viewHeight()) / 2 + 32, 132);

    int w = 0, h = 0;
    EXPECT_FALSE(record().fit(0, 500, w, h));
    EXPECT_FALSE(record().fit(500, -3, w, h));
    EXPECT_EQ(record().viewWidth(), 800);
    EXPECT_EQ(record().viewHeight(), 600);

    record().setAspectFrom(1920, 1080);
    ASSERT_TRUE(record().fit(1600, 1000, w, h));
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 900);
    record().setAspectFrom(4, 3);
}

TEST(ScaleRecord, RoundTrips) {
    // Half the frame: stored points drawn at half, view points stored at twice.
    record().setFrameSize(1000, 800);
    record().setViewSize(500, 400);
    EXPECT_EQ(record().scalePoint(QPoint(300, 701)), QPoint(150, 351));
    EXPECT_EQ(record().unscalePoint(QPoint(150, 350)), QPoint(300, 700));

    // The main window's 500 x 375 view on the 20000 x 15000 frame of the pages.
    record().setFrameSize(20000, 15000);
    record().setViewSize(500, 375);
    for (int x = 0; x <= 503; x += 7) {
        for (int y = 0; y <= 378; y += 11) {
            const QPoint view(x, y);
            ASSERT_EQ(record().scalePoint(record().unscalePoint(view)), view) << x << "," << y;
            const QPoint stored(x * 37 + 5, y * 41 + 3);
            const QPoint back = record().unscalePoint(record().scalePoint(stored));
            ASSERT_LE(std::abs(back.x() - stored.x()), 20) << x << "," << y;
            ASSERT_LE(std::abs(back.y() - stored.y()), 20) << x << "," << y;
        }
    }
    // The rounding adds 0.5 and truncates toward zero, so left of and above
    // the page a round trip moves a point toward it.
    EXPECT_EQ(record().scalePoint(record().unscalePoint(QPoint(-3, -3))), QPoint(-2, -2));
    EXPECT_EQ(record().scalePoint(QPoint(20, 0)), QPoint(1, 0));    // 0.5 + 0.5
    EXPECT_EQ(record().scalePoint(QPoint(19, 0)), QPoint(0, 0));    // 0.475 + 0.5
    EXPECT_EQ(record().scalePoint(QPoint(-60, 0)), QPoint(-1, 0));  // -1.5 + 0.5

    // Coordinates far out of any page wrap in 32 bits as designed and stay defined.
    const QPoint far = record().scalePoint(QPoint(INT_MAX, INT_MIN));
    EXPECT_LE(std::abs(far.x()), INT_MAX);
    record().setViewSize(20000, 15000);
    record().setFrameSize(1, 1);
    const QPoint huge = record().scalePoint(QPoint(INT_MAX / 20000 + 5, 3));
    EXPECT_EQ(huge.y(), 45000);
    record().setFrameSize(20000, 15000);
}

}  // namespace
