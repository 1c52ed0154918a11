// Status bars: the left column's layout and notice, the clock, the top bar's
// teacher, volume and network pictures.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "testing/log_capture.h"
#include "wbcommon/counter_timer.h"

namespace {

using dovadavov_test::ClassroomTest;

// Each bar is created as a child of view_. TearDown deletes view_, and with it every bar, before
// the base fixture's TearDown runs.
class StatusBars : public ClassroomTest {
protected:
    void SetUp() override {
        view_ = std::make_unique<QWidget>();
        view_->resize(1188, 832);
        view_->show();
    }
    void TearDown() override {
        view_.reset();
        ClassroomTest::TearDown();
    }
    // Tries a button, then an image. The "(none)" sentinel makes a missing or differently typed
    // item fail the comparison with a readable value instead of crashing.
    static QString picture(WHWidgetBase* bar, const char* item) {
        if (auto* b = qobject_cast<ZQToolButton*>(bar->toolButton(item))) return b->pixmap(0);
        if (auto* i = qobject_cast<ZQToolImage*>(bar->toolButton(item))) return i->picture();
        return QStringLiteral("(none)");
    }
    static QString text(WHWidgetBase* bar, const char* item) {
        auto* t = qobject_cast<ZQToolText*>(bar->toolButton(item));
        return t ? t->text() : QStringLiteral("(none)");
    }
    // Checks that the item exists before asking for its visibility, so an unknown name reads as
    // hidden.
    static bool visible(WHWidgetBase* bar, const char* item) {
        return bar->toolButton(item) && bar->toolButton(item)->isVisible();
    }

    std::unique_ptr<QWidget> view_;
};

// Volume pictures step every 30 levels: below 30 (negatives included) vol_1, 30 to 59 vol_2, 60 to
// 119 vol_3, 120 vol_4. For network quality, 1 to 4 map to net_4 down to net_1, while 0, 5 and -1
// give net_disable.
TEST(BarPictures, VolumeAndNetworkTables) {
    const struct {
        int level;
        const char* picture;
    } volumes[] = {{-1, "vol_1"}, {0, "vol_1"},   {29, "vol_1"},  {30, "vol_2"}, {59, "vol_2"},
                   {60, "vol_3"}, {100, "vol_3"}, {119, "vol_3"}, {120, "vol_4"}};
    for (const auto& v : volumes)
        EXPECT_EQ(volumePicture(v.level),
                  QStringLiteral(":/theme/whiteboard/%1.png").arg(QLatin1String(v.picture)))
            << v.level;
    const char* const nets[] = {"net_disable", "net_4", "net_3", "net_2", "net_1", "net_disable"};
    for (int q = 0; q < 6; ++q)
        EXPECT_EQ(netQualityPicture(q),
                  QStringLiteral(":/theme/whiteboard/%1.png").arg(QLatin1String(nets[q])))
            << q;
    EXPECT_EQ(netQualityPicture(-1), QStringLiteral(":/theme/whiteboard/net_disable.png"));
}

// The expected rects follow fixed rules. The column x c is (width-70)/2, so 120 gives 25 and 98
// gives 14. The user x is c+10. The announcement is 100 wide and centred, or the full width when
// the bar is narrower. The middle m is height/2, u is m-265, k is m+245, and myself's y is m+180.
TEST_F(StatusBars, LeftColumnLayoutByWidthAndHeight) {
    auto* bar = new WHStatusBar(view_.get());
    bar->show();
    const struct {
        QSize size;
        QRect announcement, user1, user3name, label, lessonTime, current, myself;
    } cases[] = {
        // c = 25, u = 135, m = 400, k = 645.
        {{120, 800},
         {10, 74, 100, 20},
         {35, 135, 50, 50},
         {25, 350, 70, 20},
         {25, 372, 70, 20},
         {25, 400, 70, 20},
         {25, 645, 70, 20},
         {35, 580, 50, 50}},
        // Too narrow for the button: the whole width. Lower than the users
        // area: the first slot starts above the top edge (u = -65).
        {{98, 400},
         {0, 74, 98, 20},
         {24, -65, 50, 50},
         {14, 150, 70, 20},
         {14, 172, 70, 20},
         {14, 200, 70, 20},
         {14, 445, 70, 20},
         {24, 380, 50, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.height());
        bar->resize(c.size);
        EXPECT_EQ(bar->toolButton("announcement")->geometry(), c.announcement);
        EXPECT_EQ(bar->toolButton("user1")->geometry(), c.user1);
        EXPECT_EQ(bar->toolButton("user3name")->geometry(), c.user3name);
        EXPECT_EQ(bar->toolButton("lablelessontime")->geometry(), c.label);
        EXPECT_EQ(bar->toolButton("lessontime")->geometry(), c.lessonTime);
        EXPECT_EQ(bar->toolButton("currenttime")->geometry(), c.current);
        EXPECT_EQ(bar->toolButton("myself")->geometry(), c.myself);
        // myselfname never gets a geometry from the layout at either size.
        EXPECT_EQ(bar->toolButton("myselfname")->geometry(), QRect());
    }
    // Shown: the announcement and the lesson time; the slots and the clock
    // stay hidden.
    for (const char* item : {"announcement", "lablelessontime", "lessontime"})
        EXPECT_TRUE(visible(bar, item)) << item;
    for (const char* item :
         {"user1", "user2", "user3", "user1name", "myself", "myselfname", "currenttime"})
        EXPECT_FALSE(visible(bar, item)) << item;
    EXPECT_EQ(text(bar, "lessontime"), QStringLiteral("00:00"));
    EXPECT_EQ(text(bar, "lablelessontime"), QStringLiteral("上课时长"));
    // StrongFocus lets the bar take focus by both click and tab.
    EXPECT_EQ(bar->focusPolicy(), Qt::StrongFocus);

    // The background is sampled at the narrow width. Corner (2,2) must be the column's grey
    // (233,233,233).
    bar->resize(98, 800);
    const QImage shot = dovadavov_test::grabPaint(bar);
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(233, 233, 233));
}

// The notice menu is a child of view_, not of the bar, so its position is in view coordinates and
// depends on the bar's own geometry inside view_.
TEST_F(StatusBars, NoticePopsUpBesideTheAnnouncementWithTheLastInfo) {
    auto* bar = new WHStatusBar(view_.get());
    bar->show();
    bar->setGeometry(0, 32, 98, 800);
    WHYeahNoticeMenu* menu = bar->noticeMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->parentWidget(), view_.get());
    EXPECT_EQ(menu->objectName(), QStringLiteral("whYeahNoticeMenu"));
    EXPECT_FALSE(menu->isVisible());

    WHBarInfo info;
    info.lessonName = QStringLiteral("数学");
    info.lessonTime = QStringLiteral("时间：10:00-10:45");
    info.lessonStatus = QStringLiteral("老师已进入教室");
    info.consultantMobile = QStringLiteral("13800000000");
    info.consultantWechat = QStringLiteral("wx-1");
    info.lessonState = 1;
    // Info with lessonState 1 pops the menu up at once and copies the lesson name and status into
    // its texts. The call row stays hidden.
    bar->setBarInfo(info);
    // x: 0 + (0 + 98 - 1); y: 32 + 74 + 10 - 80.
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), QPoint(97, 36));
    EXPECT_FALSE(menu->isCallVisible());
    EXPECT_EQ(bar->barInfo().lessonState, 1);
    auto menuText = [&](const char* item) {
        return qobject_cast<ZQToolText*>(menu->toolButton(item))->text();
    };
    EXPECT_EQ(menuText("lessonName"), info.lessonName);
    EXPECT_EQ(menuText("lessonStatus"), info.lessonStatus);

    // The button shows the same texts again.
    menu->hideAndRepaint();
    qobject_cast<ZQToolText*>(menu->toolButton("lessonName"))->setText(QString(), true);
    ASSERT_TRUE(QMetaObject::invokeMethod(bar, "on_announcement_clicked"));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menuText("lessonName"), info.lessonName);
}

// The clock starts with the bar as a repeating 5000 ms timer. The current time reads as HH:MM from
// the start.
TEST_F(StatusBars, ClockRewritesTheTimeEveryFiveSeconds) {
    auto* bar = new WHStatusBar(view_.get());
    bar->show();
    CounterTimer* clock = bar->clockTimer();
    EXPECT_TRUE(clock->isActive());
    EXPECT_FALSE(clock->isSingleShot());
    EXPECT_EQ(clock->interval(), 5000);
    const QRegularExpression hhmm(QStringLiteral("^\\d\\d:\\d\\d$"));
    EXPECT_TRUE(hhmm.match(bar->currentTime()).hasMatch()) << bar->currentTime().toStdString();

    bar->setCurrentTime(QStringLiteral("x"));
    EXPECT_EQ(text(bar, "currenttime"), QStringLiteral("x"));
    // Firing the timer's signal directly makes the bar rewrite "x" with a fresh HH:MM time,
    // without waiting five seconds.
    ASSERT_TRUE(QMetaObject::invokeMethod(clock, "timeout"));
    EXPECT_TRUE(hhmm.match(text(bar, "currenttime")).hasMatch());

    bar->setLessonTime(QStringLiteral("12:34"));
    EXPECT_EQ(text(bar, "lessontime"), QStringLiteral("12:34"));
    // The mic flag is passed on to the user button behind "myself".
    bar->setMyselfMicEnabled(false);
    EXPECT_FALSE(qobject_cast<ZQUserButton*>(bar->toolButton("myself"))->isMicEnabled());
}

// At width 1188 the right-hand items sit at fixed offsets from the right edge, for example vol at
// 1188-50=1138 and net at 1188-84=1104. Before setTeacher, all four items are hidden behind the
// default name and the vol_disable2 picture.
TEST_F(StatusBars, TopBarShowsTheTeacherWhenOnline) {
    auto* bar = new WHTopStatusBar(view_.get());
    bar->show();
    bar->resize(1188, 32);
    EXPECT_EQ(bar->toolButton("myself")->geometry(), QRect(862, 4, 26, 26));
    EXPECT_EQ(bar->toolButton("name")->geometry(), QRect(897, 6, 200, 20));
    EXPECT_EQ(bar->toolButton("net")->geometry(), QRect(1104, 8, 18, 16));
    EXPECT_EQ(bar->toolButton("vol")->geometry(), QRect(1138, 7, 18, 20));
    EXPECT_EQ(text(bar, "name"), QStringLiteral("老师"));
    EXPECT_EQ(picture(bar, "vol"), QStringLiteral(":/theme/whiteboard/vol_disable2.png"));
    const char* const items[] = {"name", "vol", "net", "myself"};
    for (const char* item : items) EXPECT_FALSE(visible(bar, item)) << item;

    // Going online shows all four items and the mic_normal picture, which is used until the
    // microphone is on.
    bar->setTeacher(true, QStringLiteral("王老师"), QStringLiteral("/tmp/t.png"));
    for (const char* item : items) EXPECT_TRUE(visible(bar, item)) << item;
    EXPECT_EQ(text(bar, "name"), QStringLiteral("王老师"));
    EXPECT_EQ(picture(bar, "myself"), QStringLiteral("/tmp/t.png"));
    EXPECT_EQ(picture(bar, "vol"), QStringLiteral(":/theme/whiteboard/mic_normal.png"));
    EXPECT_TRUE(bar->toolButton("vol")->isEnabled());

    // Microphone on before any volume: the lowest volume picture.
    bar->setTeacherMicOn(true);
    EXPECT_EQ(picture(bar, "vol"), QStringLiteral(":/theme/whiteboard/vol_1.png"));
    // 70 falls in the 60 to 119 bucket, so the picture is vol_3.
    bar->setVolume(70);
    EXPECT_EQ(picture(bar, "vol"), QStringLiteral(":/theme/whiteboard/vol_3.png"));
    // With the microphone off the picture is mic_disable whatever level is stored. Repeating the
    // level does not bring the volume picture back.
    bar->setTeacherMicOn(false);
    EXPECT_EQ(picture(bar, "vol"), QStringLiteral(":/theme/whiteboard/mic_disable.png"));
    // The stored level: nothing changes.
    bar->setVolume(70);
    EXPECT_EQ(picture(bar, "vol"), QStringLiteral(":/theme/whiteboard/mic_disable.png"));
    // Quality 2 gives net_3, the same as netQualityPicture(2).
    bar->setNetQuality(2);
    EXPECT_EQ(picture(bar, "net"), QStringLiteral(":/theme/whiteboard/net_3.png"));

    // Offline: everything hidden and the microphone disabled; later changes
    // are kept unseen.
    bar->setTeacher(false, QStringLiteral("王老师"), QString());
    for (const char* item : items) EXPECT_FALSE(visible(bar, item)) << item;
    EXPECT_FALSE(bar->toolButton("vol")->isEnabled());
    // Offline, the new quality is stored and its picture (net_disable for 5) is set, but the item
    // stays hidden.
    bar->setNetQuality(5);
    EXPECT_EQ(bar->netQuality(), 5);
    EXPECT_EQ(picture(bar, "net"), QStringLiteral(":/theme/whiteboard/net_disable.png"));
    EXPECT_FALSE(visible(bar, "net"));

    // The top bar paints a darker grey than the left column.
    const QImage shot = dovadavov_test::grabPaint(bar);
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(112, 112, 112));
}

// A bar with no owner logs this exact message once and still lays out and shows its items. The
// test owns it on the stack.
TEST_F(StatusBars, TopBarWithoutOwnerLogsAndWorks) {
    orvtest::LogCapture log;
    WHTopStatusBar bar(nullptr);
    EXPECT_EQ(log.count(u"bug !!! WHTopStatusBar::WHVideoBar owner is null"), 1u);
    bar.setTeacher(true, QStringLiteral("a"), QString());
    EXPECT_TRUE(visible(&bar, "name"));
}

}  // namespace
