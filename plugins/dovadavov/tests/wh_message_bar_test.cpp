// The class-break strip: countdown texts and ticks, the two click slots and
// the wave engine stopped when the bar goes.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "platform/ostrel/wave_engine.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/recording_owner.h"
#include "plugins/dovadavov/tests/support/widget_events.h"
#include "plugins/dovadavov/window/wh_message_bar.h"
#include "testing/log_capture.h"
#include "wbcommon/counter_timer.h"

namespace {

using dovadavov_test::ClassroomTest;
using dovadavov_test::RecordingBarOwner;

// Each test gets a RecordingBarOwner of 1188x832 holding an 800x81 bar placed at (98, 32) and
// hidden. The helpers below drive the countdown by hand, so no test waits on real seconds.
class MessageBar : public ClassroomTest {
protected:
    void SetUp() override {
        owner_ = std::make_unique<RecordingBarOwner>();
        owner_->resize(1188, 832);
        bar_ = new WHMessageBar(owner_.get());
        bar_->setGeometry(98, 32, 800, 81);
        // hideBar runs before the owner is shown, so the bar starts hidden while its owner is
        // visible; the built-hidden test depends on this order.
        bar_->hideBar();
        owner_->show();
    }
    void TearDown() override {
        // Only owner_ is released here, and the fixture never deletes bar_ itself. owner_ goes
        // before the base TearDown, so the widgets are gone before the base fixture cleans up.
        owner_.reset();
        ClassroomTest::TearDown();
    }
    QString countdown() const {
        // The minutes-and-seconds text lives on the tool button named "text2". If that button were
        // not a ZQToolText, the cast would give null and the call would crash instead of failing
        // an expectation.
        return qobject_cast<ZQToolText*>(bar_->toolButton("text2"))->text();
    }
    // Invoking the timer's timeout by name stands for one elapsed second without the 1000 ms wait;
    // the assertion fails if no invokable member of that name exists.
    void tick() { ASSERT_TRUE(QMetaObject::invokeMethod(bar_->countdownTimer(), "timeout")); }
    bool textsShown() const {
        // All three labels must be visible, and the first hidden one returns false, so a false
        // result does not say which label is hidden.
        for (const char* t : {"text1", "text2", "text3"})
            if (!bar_->toolButton(t)->isVisible()) return false;
        return true;
    }

    std::unique_ptr<RecordingBarOwner> owner_;
    WHMessageBar* bar_ = nullptr;
};

// The expected texts follow truncating division with the sign kept on each part. -65 gives -1
// minute and -5 seconds, -5 gives 0 minutes and -5 seconds, 3600 stays 60 minutes with no hour
// part, and nothing is zero-padded.
TEST(CountdownText, SignedMinutesAndSecondsWithoutZeros) {
    const struct {
        qint64 n;
        const char* text;
    } cases[] = {{569, "9分29秒"}, {5, "0分5秒"},     {60, "1分0秒"},   {0, "0分0秒"},
                 {-5, "0分-5秒"},  {-65, "-1分-5秒"}, {3600, "60分0秒"}};
    for (const auto& c : cases) EXPECT_EQ(countdownText(c.n), QString::fromUtf8(c.text)) << c.n;
}

TEST_F(MessageBar, BuiltHiddenWithItsFixedLayout) {
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_FALSE(textsShown());
    EXPECT_FALSE(bar_->countdownTimer()->isActive());
    // Before any break is shown, the countdown label already reads the text for 569 seconds.
    EXPECT_EQ(countdown(), QStringLiteral("9分29秒"));
    auto* text1 = qobject_cast<ZQToolText*>(bar_->toolButton("text1"));
    EXPECT_EQ(text1->text(), QStringLiteral("课间休息时间到，请听老师安排进行课间休息。"));
    EXPECT_EQ(text1->alignment(), 0x81);
    EXPECT_EQ(qobject_cast<ZQToolText*>(bar_->toolButton("text2"))->textColor(),
              QColor(255, 81, 80));

    // Laid out once shown, whatever its size.
    bar_->showBreak(100);
    EXPECT_EQ(bar_->toolButton("vol")->geometry(), QRect(16, 34, 26, 21));
    EXPECT_EQ(bar_->toolButton("text1")->geometry(), QRect(51, 32, 420, 27));
    EXPECT_EQ(bar_->toolButton("text2")->geometry(), QRect(471, 32, 80, 27));
    EXPECT_EQ(bar_->toolButton("text3")->geometry(), QRect(551, 32, 160, 27));
    const QImage shot = dovadavov_test::grabPaint(bar_);
    // (300, 5) is a point on the painted background near the top edge, well clear of the labels at
    // y 32 to 59.
    EXPECT_EQ(shot.pixelColor(300, 5), QColor(255, 208, 146));
    // The logo at the top-right corner, at its own size.
    const QImage logo = bar_->logo();
    ASSERT_FALSE(logo.isNull());
    // Matching the centre pixels places the logo unscaled, with its right edge at the bar's
    // 800-pixel width and its top at y 0. For a 40-pixel-wide logo, the centre checked is x 780.
    EXPECT_EQ(shot.pixelColor(800 - logo.width() / 2, logo.height() / 2),
              logo.pixelColor(logo.width() / 2, logo.height() / 2));
}

TEST_F(MessageBar, CountsDownOneTickASecond) {
    // 570 seconds shows as 9分30秒; each tick takes one second off, giving 569 and 9分29秒.
    bar_->showBreak(570);
    EXPECT_TRUE(bar_->isVisible());
    EXPECT_TRUE(textsShown());
    EXPECT_EQ(countdown(), QStringLiteral("9分30秒"));
    CounterTimer* timer = bar_->countdownTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 1000);
    tick();
    EXPECT_EQ(countdown(), QStringLiteral("9分29秒"));
    EXPECT_EQ(bar_->remainingSeconds(), 569);

    // A new break restarts from its value.
    bar_->showBreak(2);
    // A second showBreak replaces the remaining count instead of adding to it, so the count now
    // starts from 2.
    EXPECT_EQ(countdown(), QStringLiteral("0分2秒"));
    tick();
    EXPECT_EQ(countdown(), QStringLiteral("0分1秒"));
    tick();
    // Zero stops the count and nothing else.
    EXPECT_EQ(countdown(), QStringLiteral("0分0秒"));
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(bar_->isVisible());
}

TEST_F(MessageBar, ZeroAndNegativeBreaks) {
    // A zero break shows the bar and texts but never starts the timer. -5 does start it, and the
    // next tick goes to 0 and stops rather than to -6.
    bar_->showBreak(0);
    EXPECT_EQ(countdown(), QStringLiteral("0分0秒"));
    EXPECT_FALSE(bar_->countdownTimer()->isActive());
    EXPECT_TRUE(bar_->isVisible());
    EXPECT_TRUE(textsShown());

    bar_->showBreak(-5);
    EXPECT_EQ(countdown(), QStringLiteral("0分-5秒"));
    EXPECT_TRUE(bar_->countdownTimer()->isActive());
    tick();
    EXPECT_EQ(countdown(), QStringLiteral("0分0秒"));
    EXPECT_FALSE(bar_->countdownTimer()->isActive());

    // The count is the value's low 32 bits.
    bar_->showBreak((qint64{1} << 32) + 3);
    // 2^32 + 3 keeps only its low word, so the count is 3.
    EXPECT_EQ(bar_->remainingSeconds(), 3);
}

TEST_F(MessageBar, HideStopsTheCount) {
    // hideBar stops the timer as well as hiding the bar, so the next showBreak(10) starts from 10
    // and not from what was left of 300.
    bar_->showBreak(300);
    bar_->hideBar();
    EXPECT_FALSE(bar_->isVisible());
    EXPECT_FALSE(bar_->countdownTimer()->isActive());
    bar_->showBreak(10);
    EXPECT_EQ(countdown(), QStringLiteral("0分10秒"));
    EXPECT_EQ(bar_->remainingSeconds(), 10);
}

// Both slots take one path: one report to the owner with action "click" and module "lesson",
// exactly one of the two signals, the bar hidden, the timer stopped and one ZelBreakClass log
// line. The cases differ only in text, object name and which signal fires.
TEST_F(MessageBar, ClickSlotsReportEmitAndHide) {
    const struct {
        const char* slot;
        const char* text;
        const char* object;
        bool resume;
    } cases[] = {
        {"on_break_clicked", "WHMessageBar::on_break_clicked", "ClassBreak_WHMessageBar", false},
        {"on_resume_clicked", "WHMessageBar::on_resume_clicked", "ClassResume_WHMessageBar", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // owner_ and bar_ are shared by both iterations. The reports are cleared, and the spies
        // and log capture are made inside the loop, so each case is counted on its own.
        owner_->reports.clear();
        QSignalSpy breaks(bar_, &WHMessageBar::sigBreakClicked);
        QSignalSpy resumes(bar_, &WHMessageBar::sigResumeClicked);
        orvtest::LogCapture log;
        // Showing a running break first proves that the slot itself hides the bar and stops the
        // timer.
        bar_->showBreak(60);
        ASSERT_TRUE(QMetaObject::invokeMethod(bar_, c.slot));
        ASSERT_EQ(owner_->reports.size(), 1u);
        EXPECT_EQ(owner_->reports[0].text, c.text);
        EXPECT_EQ(owner_->reports[0].object, c.object);
        EXPECT_EQ(owner_->reports[0].action, "click");
        EXPECT_EQ(owner_->reports[0].module, "lesson");
        EXPECT_EQ(resumes.count(), c.resume ? 1 : 0);
        EXPECT_EQ(breaks.count(), c.resume ? 0 : 1);
        EXPECT_FALSE(bar_->isVisible());
        EXPECT_FALSE(bar_->countdownTimer()->isActive());
        EXPECT_EQ(log.texts("ZelBreakClass").size(), 1u);
    }
}

TEST_F(MessageBar, DestructionStopsTheWaveEngineOnce) {
    // Both counters are read before the deletion, so the check covers only the change this bar
    // causes: one more stop call and the reference count back where it was.
    const std::uint64_t before = zqWaveEngineStopCalls();
    const int refs = zqWaveEngineReferences();
    bar_->showBreak(30);
    delete bar_;
    bar_ = nullptr;
    EXPECT_EQ(zqWaveEngineStopCalls(), before + 1);
    EXPECT_EQ(zqWaveEngineReferences(), refs);
}

TEST(MessageBarWithoutOwner, LogsAndSkipsTheReport) {
    orvtest::LogCapture log;
    // Built with no owner, the bar logs this line once, and a break click still emits its signal
    // with no report to make.
    WHMessageBar bar(nullptr);
    EXPECT_EQ(log.count(u"bug !!! WHTopStatusBar::WHVideoBar owner is null"), 1u);
    QSignalSpy breaks(&bar, &WHMessageBar::sigBreakClicked);
    bar.on_break_clicked();
    EXPECT_EQ(breaks.count(), 1);
}

}  // namespace
