// The view's class roads over the fake host, media library and reporting
// component: the prompts and the lock, the login and session results, the
// teacher's stop with the complaint, the goodbye, the exit and the break.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

#include <string>
#include <vector>

#include "platform/win/clock.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/tests/support/view_window.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/wh_end_class_prompt.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_message_bar.h"
#include "plugins/dovadavov/window/wh_notices.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "plugins/dovadavov/window/wh_test_equipment_prompt.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"
#include "plugins/dovadavov/window/zq_tool_widget.h"
#include "testing/fake_mediora.h"
#include "testing/fake_stavlo.h"
#include "testing/fake_zelmedia.h"
#include "testing/log_capture.h"

namespace {

using dovadavov_test::ClassroomTest;
using dovadavov_test::CoreHost;
using orvtest::FakeMediora;
using orvtest::FakeZelMedia;

class Roads : public ClassroomTest {
protected:
    // Builds each test around user 7 in lesson L1 with teacher 9 and opens the classroom view. The
    // fakes are reset before the class info is sent, so call counts start at zero. Worked example:
    // endTime minus beginTime is 5400 s, a 90-minute lesson.
    void SetUp() override {
        FakeZelMedia::get().reset();
        FakeMediora::get().reset();
        // The uid 7 set here is the same 7 that closes every expected report description below,
        // such as "stopClass Goodbye7".
        host_.sendCommand("user.UserInfo", {{"uid", 7}, {"role", 1}});
        host_.sendCommand("user.SetCurrentClassInfo", {{"lessonId", "L1"},
                                                       {"studentuid", 7},
                                                       {"teacheruid", 9},
                                                       {"local", 0},
                                                       {"beginTime", "1700000000"},
                                                       {"endTime", "1700005400"}});
        view_ = dovadavov_test::openClassroomView(host_);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // view_.
        ASSERT_NE(view_, nullptr);
        // Drops the messages produced while the view opened, so closedCount and the dropped-file
        // lists see only what the test itself causes.
        host_.clear();
    }
    void TearDown() override {
        // Resets the fakes again before the base teardown, so a test's recorded calls or device
        // counts do not reach the next test.
        FakeZelMedia::get().reset();
        FakeMediora::get().reset();
        ClassroomTest::TearDown();
    }
    // Queued follow-ups of the answers.
    static void settle() {
        // Five passes let a follow-up that is queued by another queued follow-up still run, up to
        // five levels deep; anything queued deeper stays pending.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Counts only since the last host_.clear(), which is why the table-driven tests clear the host
    // before each case.
    std::size_t closedCount() const { return host_.messagesOf("app.closed").size(); }
    // Without a call to mark, reportMark_ stays 0 and reportDescs returns every report made since
    // the fixture was built.
    void mark() { reportMark_ = stavlo_.calls("ZelRpt_UpLog").size(); }
    // The log reports since the mark.
    std::vector<std::string> reportDescs() const {
        std::vector<std::string> r;
        const auto calls = stavlo_.calls("ZelRpt_UpLog");
        // Each report is also checked to carry lesson L1 in args[0] and "22" in args[2]. A
        // mismatch is recorded as a failure, but the description in args[3] is still collected.
        for (std::size_t i = reportMark_; i < calls.size(); ++i) {
            const auto& c = calls[i];
            EXPECT_EQ(c.args[0], "L1");
            EXPECT_EQ(c.args[2], "22");
            r.push_back(c.args[3]);
        }
        return r;
    }
    // Counted on FakeMediora, so tests compare counts taken before and after a step rather than
    // absolute totals.
    std::size_t leaves() const { return FakeMediora::get().callsOf("ZelMedia_LeaveGroup").size(); }
    WHData* data() const { return host_.root()->getWHData(); }

    // Declared before host_, so the stub is built before the host and destroyed after it.
    orvtest::FakeStavlo stavlo_;
    std::size_t reportMark_ = 0;
    CoreHost host_;
    WHView* view_ = nullptr;
};

TEST(ReportContext, DefaultsOfTheUploadRequest) {
    // A default-built request is asynchronous, has type and error code 0, uses the placeholder
    // context string and has no callback.
    const WHReportContext c;
    EXPECT_TRUE(c.async);
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(c.errCode, 0);
    EXPECT_EQ(c.context, "qob_invalid_context");
    EXPECT_FALSE(c.callback);
}

TEST(ViewTexts, SubjectsAndClock) {
    // Subjects 3 and 11 have names, while 12 and 0 give an empty string. Only the shape of the
    // clock is checked: five characters with a colon at index 2.
    EXPECT_EQ(WHView::subjectName(3), QStringLiteral("英语"));
    EXPECT_EQ(WHView::subjectName(11), QStringLiteral("科学"));
    EXPECT_EQ(WHView::subjectName(12), QString());
    EXPECT_EQ(WHView::subjectName(0), QString());
    const QString clock = WHView::formatClock(1700000000);
    ASSERT_EQ(clock.size(), 5);
    EXPECT_EQ(clock[2], QLatin1Char(':'));
}

TEST_F(Roads, ALockedViewDropsTheNextPromptUntilTheAnswer) {
    // A type-30 prompt locks the view and disables the tool bar. While locked, both the plain
    // prompt and a second yeah prompt are dropped, not queued.
    view_->showYeahPrompt(30, QString(), QStringLiteral("a"), QStringLiteral("x"),
                          QStringLiteral("y"), QVariant(), QVariant(), 230, 150);
    ASSERT_TRUE(view_->isLocked());
    EXPECT_FALSE(view_->toolBar()->isEnabled());
    view_->showPrompt(25, QStringLiteral("b"));
    view_->showYeahPrompt(35, QString(), QStringLiteral("c"), QStringLiteral("x"),
                          QStringLiteral("y"), QVariant(), QVariant(), 230, 150);
    EXPECT_EQ(view_->prompt(), nullptr);
    EXPECT_EQ(view_->yeahPrompt()->type(), 30);
    // Answer 4 to the type-30 prompt unlocks the view, re-enables the tool bar and hides the
    // prompt.
    view_->on_yeahprompt_cmd(30, 4, QVariant(), QVariant());
    EXPECT_FALSE(view_->isLocked());
    EXPECT_TRUE(view_->toolBar()->isEnabled());
    EXPECT_FALSE(view_->yeahPrompt()->isVisible());
}

TEST_F(Roads, ASecondMessageOnlyHidesTheFirst) {
    view_->showYeahMessage(QStringLiteral("one"), false);
    ASSERT_NE(view_->yeahMessage(), nullptr);
    EXPECT_TRUE(view_->yeahMessage()->isVisible());
    // A call while a message is visible hides it and keeps its old text. The next call, made with
    // it hidden, shows the new text. Messages never lock the view.
    view_->showYeahMessage(QStringLiteral("two"), false);
    EXPECT_FALSE(view_->yeahMessage()->isVisible());
    EXPECT_EQ(view_->yeahMessage()->text(), QStringLiteral("one"));
    view_->showYeahMessage(QStringLiteral("three"), false);
    EXPECT_TRUE(view_->yeahMessage()->isVisible());
    EXPECT_EQ(view_->yeahMessage()->text(), QStringLiteral("three"));
    EXPECT_FALSE(view_->isLocked());
}

TEST_F(Roads, ServerFailuresRaiseTheirPromptAndTheAnswerRetriesOrCloses) {
    struct Case {
        int cmd;
        int code;
        int type;  // 0: no prompt
        const char* closeReason;
    };
    // Worked example: command 3 with code -1000 or 12 raises prompt 13. Code 0 on 4106 or 4107
    // raises nothing.
    const Case cases[] = {
        {3, -1000, 13, "StopClass_LoginFail"},
        {3, 12, 13, "StopClass_LoginFail"},
        {4106, 5, 26, "StopClass_CreateSessionFail"},
        {4106, 0, 0, nullptr},
        {4107, -1000, 27, "StopClass_RestoreSessionFail"},
        {4107, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cmd) + " " + std::to_string(c.code));
        // Marking and clearing per case makes the one close and one report below belong to this
        // case only.
        mark();
        host_.clear();
        view_->onS2CMessage(c.cmd, c.code, 0, QVariant(), QVariant());
        // With no prompt expected, the view must stay unlocked and the answers are skipped.
        if (!c.type) {
            EXPECT_FALSE(view_->isLocked());
            continue;
        }
        ASSERT_NE(view_->prompt(), nullptr);
        EXPECT_TRUE(view_->prompt()->isVisible());
        EXPECT_EQ(view_->prompt()->type(), c.type);
        // The retry keeps the class.
        view_->on_prompt_cmd(c.type, 5, QVariant(), QVariant());
        EXPECT_FALSE(view_->isLocked());
        EXPECT_EQ(closedCount(), 0u);
        // Any other answer closes it, with one report.
        view_->onS2CMessage(c.cmd, c.code, 0, QVariant(), QVariant());
        view_->on_prompt_cmd(c.type, 6, QVariant(), QVariant());
        EXPECT_EQ(closedCount(), 1u);
        EXPECT_EQ(reportDescs(),
                  std::vector<std::string>{std::string("stopClass ") + c.closeReason + "7"});
    }
}

TEST_F(Roads, ALoginStartsTheMediaSession) {
    // Two successful logins give two init calls; a repeated login is not filtered out.
    view_->onS2CMessage(3, 0, 0, QVariant(), QVariant());
    view_->onS2CMessage(3, 0, 0, QVariant(), QVariant());
    EXPECT_EQ(FakeMediora::get().callsOf("ZelMedia_InitWithProjectType").size(), 2u);
    EXPECT_EQ(view_->prompt(), nullptr);
    // The fake answers through the event loop, with the wrapper's number.
    settle();
}

TEST_F(Roads, AFailureWhileLockedComesAfterTheAnswer) {
    // The view is locked by the type-30 prompt that on_clearPage raises, since that is the prompt
    // answered below.
    view_->on_clearPage();
    ASSERT_TRUE(view_->isLocked());
    // Unlike the prompt dropped in the lock test, this failure prompt is held back while locked.
    // It appears, with type 27, only after the answer and a settle.
    view_->onS2CMessage(4107, 8, 0, QVariant(), QVariant());
    EXPECT_EQ(view_->prompt(), nullptr);
    view_->on_yeahprompt_cmd(30, 4, QVariant(), QVariant());
    settle();
    ASSERT_NE(view_->prompt(), nullptr);
    EXPECT_TRUE(view_->prompt()->isVisible());
    EXPECT_EQ(view_->prompt()->type(), 27);
}

TEST_F(Roads, StopNoticeComplaintCancelledThenConfirmedEndsWithGoodbye) {
    // A stop notice from teacher 9 shows the second yeah prompt, type 36, with its text width
    // capped at 320.
    view_->on_stopClass(9, "req-1", 99);
    ASSERT_NE(view_->yeahPrompt2(), nullptr);
    EXPECT_EQ(view_->yeahPrompt2()->type(), 36);
    EXPECT_EQ(view_->yeahPrompt2()->maxTextWidth(), 320);
    // Complain, then cancel: the notice again.
    view_->on_yeahprompt2_cmd(36, 4, QVariant(), QVariant());
    settle();
    EXPECT_EQ(view_->yeahPrompt()->type(), 37);
    EXPECT_TRUE(view_->yeahPrompt()->isVisible());
    view_->on_yeahprompt_cmd(37, 4, QVariant(), QVariant());
    settle();
    EXPECT_TRUE(view_->yeahPrompt2()->isVisible());
    // Complain and confirm: the goodbye.
    view_->on_yeahprompt2_cmd(36, 4, QVariant(), QVariant());
    settle();
    view_->on_yeahprompt_cmd(37, 5, QVariant(), QVariant());
    settle();
    ASSERT_NE(view_->goodByePrompt(), nullptr);
    EXPECT_TRUE(view_->goodByePrompt()->isVisible());
    // The goodbye keeps the view locked. Nothing is closed until the goodbye is answered; then
    // there is exactly one close, one report and one group leave.
    EXPECT_TRUE(view_->isLocked());
    EXPECT_EQ(closedCount(), 0u);
    view_->on_goodbyeprompt_cmd(4, 0);
    EXPECT_EQ(closedCount(), 1u);
    EXPECT_EQ(reportDescs(), std::vector<std::string>{"stopClass Goodbye7"});
    EXPECT_EQ(leaves(), 1u);
}

TEST_F(Roads, AStopNoticeWhileLockedIsShownAfterTheAnswer) {
    // on_exitClassPage locks with prompt type 35, which is the prompt answered further down.
    view_->on_exitClassPage();
    ASSERT_TRUE(view_->isLocked());
    // The stop notice is not shown while locked. It appears after prompt 35 is answered with 4
    // (which keeps the class) and the queue settles.
    view_->on_stopClass(9, "req-2", 1);
    EXPECT_EQ(view_->yeahPrompt2(), nullptr);
    view_->on_yeahprompt_cmd(35, 4, QVariant(), QVariant());
    settle();
    ASSERT_NE(view_->yeahPrompt2(), nullptr);
    EXPECT_TRUE(view_->yeahPrompt2()->isVisible());
    EXPECT_EQ(closedCount(), 0u);
    // Acknowledged: the goodbye follows.
    view_->on_yeahprompt2_cmd(36, 3, QVariant(), QVariant());
    settle();
    EXPECT_TRUE(view_->goodByePrompt()->isVisible());
}

TEST_F(Roads, ExitAndYesNoAnswers) {
    struct Case {
        int type;
        int command;
        const char* reason;  // null: the class goes on
    };
    // Which answer ends the class depends on the type. For type 35, answer 5 closes and 4 goes on.
    // For type 34, answer 4 closes and 5 goes on. For type 31, answer 3 goes on.
    const Case cases[] = {
        {35, 5, "StudentExitClass"},
        {35, 4, nullptr},
        {31, 4, "LeaveClass_Normal"},
        {32, 4, "LeaveClass_Abnormal"},
        {34, 4, "LeaveClass_WaitStudent"},
        {34, 5, nullptr},
        {31, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.command));
        mark();
        host_.clear();
        // The leave count is taken before each case, so only this answer's group leave is counted.
        const std::size_t before = leaves();
        view_->on_yeahprompt_cmd(c.type, c.command, QVariant(), QVariant());
        settle();
        EXPECT_EQ(closedCount(), c.reason ? 1u : 0u);
        EXPECT_EQ(leaves() - before, c.reason ? 1u : 0u);
        // A closing answer gives exactly one report; a continuing one gives none.
        if (c.reason)
            EXPECT_EQ(reportDescs(),
                      std::vector<std::string>{std::string("stopClass ") + c.reason + "7"});
        else
            EXPECT_TRUE(reportDescs().empty());
    }
}

TEST_F(Roads, EarlyEndAsksForTheReason) {
    // Answer 5 to type 32, unlike answer 4 in the table above, does not close. It opens the
    // end-class prompt and keeps the view locked.
    view_->on_yeahprompt_cmd(32, 5, QVariant(), QVariant());
    settle();
    ASSERT_NE(view_->endClassPrompt(), nullptr);
    EXPECT_TRUE(view_->isLocked());
    // This answer unlocks the view and reports with a reason text, yet sends no app.closed
    // message.
    view_->on_endclassprompt_cmd(5, 3);
    EXPECT_FALSE(view_->isLocked());
    EXPECT_EQ(reportDescs(),
              std::vector<std::string>{"stopClass QuitClass_ABNormal_DoWithReason exit because the "
                                       "network is bad7"});
    EXPECT_EQ(closedCount(), 0u);
}

TEST_F(Roads, ALocalLessonExitsAtOnceWithoutReport) {
    // The class info is resent with local set to 1 and no begin or end time. The exit then closes
    // at once, without a lock or an upload report.
    host_.sendCommand("user.SetCurrentClassInfo",
                      {{"lessonId", "L1"}, {"studentuid", 7}, {"teacheruid", 9}, {"local", 1}});
    host_.clear();
    view_->on_exitClassPage();
    EXPECT_FALSE(view_->isLocked());
    EXPECT_EQ(closedCount(), 1u);
    EXPECT_TRUE(stavlo_.calls("ZelRpt_UpLog").empty());
}

TEST_F(Roads, BreakEligibility) {
    struct Case {
        int lessonMinutes;
        int runMinutes;
        int breaksTaken;
        std::uint8_t state;
        bool marker;
        bool requested;
    };
    // Traced cases: 90-minute lesson at 45 minutes with no break taken is requested, but refused
    // after one break. 89 minutes at 80 is refused. 150 minutes is refused at 79 and requested at
    // 80 with one break. 140 at 39 is refused, and state 0 is refused. With the marker, a
    // 30-minute lesson is refused at 4 and requested at 6.
    const Case cases[] = {
        {90, 45, 0, 1, false, true},   {90, 45, 1, 1, false, false}, {89, 80, 0, 1, false, false},
        {150, 79, 1, 1, false, false}, {150, 80, 1, 1, false, true}, {140, 39, 0, 1, false, false},
        {90, 45, 0, 0, false, false},  {30, 4, 1, 1, true, false},   {30, 6, 1, 1, true, true},
    };
    const QString marker = QCoreApplication::applicationDirPath() + "/test.classbreak";
    // A leftover marker file would make the cases without a marker behave like marker cases, so
    // its absence is asserted first.
    ASSERT_FALSE(QFile::exists(marker));
    data()->setLessonFrom(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lessonMinutes) + " " + std::to_string(c.runMinutes));
        // Opening for writing creates an empty marker file. close() on a file that was never
        // opened does nothing.
        QFile file(marker);
        if (c.marker) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        file.close();
        data()->setBeginTime(1700000000);
        // The lesson length is derived from the two times. Worked example: 90 minutes gives an end
        // 5400 s after the begin.
        data()->setEndTime(1700000000 + c.lessonMinutes * 60);
        WHClassStatus status;
        status.duration = static_cast<std::uint32_t>(c.runMinutes * 60);
        data()->setClassStatusInfo(status);
        WHClassBreakInfo info;
        info.status = c.state;
        info.breaks.resize(static_cast<std::size_t>(c.breaksTaken));
        data()->setClassBreakInfo(&info);
        // A message left visible by the previous case would read as a refusal, so it is hidden
        // first.
        if (view_->yeahMessage()) view_->yeahMessage()->hide();
        view_->on_gotoBreakPage();
        // The marker is removed right after the check, so the next case without one finds no file.
        if (c.marker) QFile::remove(marker);
        // A request sends nothing visible here; a refusal shows the message.
        const bool refused = view_->yeahMessage() && view_->yeahMessage()->isVisible();
        EXPECT_EQ(refused, !c.requested);
    }
}

TEST_F(Roads, BreakCountdownFromTheLastBreak) {
    data()->setLessonFrom(1);
    // Server time is pinned to 1'700'000'000'000 ms, so the break begin offsets below are exact
    // seconds from now.
    manualClock(1'700'000'000'000);
    const std::int64_t now = getServerTimeMs() / 1000;
    struct Case {
        std::int64_t beginOffset;  // seconds from now
        bool shown;
    };
    // A break that began 90 s ago shows the bar, and one 600 s ago does not. One starting in 60 s
    // shows it, and one in 130 s does not.
    const Case cases[] = {{-90, true}, {-600, false}, {60, true}, {130, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beginOffset);
        WHClassBreakInfo info;
        info.status = 0;
        info.breaks.push_back({static_cast<std::uint64_t>(now + c.beginOffset), 0});
        data()->setClassBreakInfo(&info);
        view_->onUpdateClassBreakInfo(true);
        EXPECT_EQ(view_->messageBar()->isVisible(), c.shown);
    }
    // Setting lesson-from to 0 hides the bar even though a break is still recorded.
    data()->setLessonFrom(0);
    view_->onUpdateClassBreakInfo(true);
    EXPECT_FALSE(view_->messageBar()->isVisible());
}

TEST_F(Roads, MissingDevicesPromptThenTheGroupIsJoinedOnce) {
    QSignalSpy spy(view_, SIGNAL(sigShowDevicesStatus(bool, bool, bool, bool)));
    // With the third device count at 0, init success and the equipment check each emit the status
    // signal once. They differ only in the last flag.
    FakeMediora::get().setDeviceCounts(1, 1, 0);
    view_->on_mediaInitSuccess();
    view_->on_doTestEquipmentCmd();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0], (QList<QVariant>{true, false, true, false}));
    EXPECT_EQ(spy[1], (QList<QVariant>{true, false, true, true}));
    settle();
    ASSERT_NE(view_->testEquipmentPrompt(), nullptr);
    // After settling, the test-equipment prompt is up and the view is locked.
    EXPECT_TRUE(view_->isLocked());
    // The devices are back: the prompt goes and the group is joined once.
    FakeMediora::get().setDeviceCounts(1, 1, 1);
    view_->on_doTestEquipmentCmd();
    settle();
    EXPECT_FALSE(view_->isLocked());
    EXPECT_EQ(FakeMediora::get().callsOf("ZelMedia_JoinGroup").size(), 1u);
    // A second init success after the join does not join the group again.
    view_->on_mediaInitSuccess();
    settle();
    EXPECT_EQ(FakeMediora::get().callsOf("ZelMedia_JoinGroup").size(), 1u);
}

TEST_F(Roads, QualityAndVolumeReportOncePerWindow) {
    win::ManualClock& clock = manualClock();
    std::vector<std::uint64_t> times;
    // Collects the payload in args[5] of the OnElkMsg reports whose action, in args[3], matches.
    auto reports = [this](const char* action) {
        std::vector<std::string> r;
        for (const auto& c : stavlo_.calls("OnElkMsg"))
            if (c.args[3] == action) r.push_back(c.args[5]);
        return r;
    };
    // Seven own-user samples, 10 to 16, are taken one second apart. The samples of user 5 are
    // ignored.
    for (int i = 0; i <= 6; ++i) {
        times.push_back(static_cast<std::uint64_t>(getServerTimeMs()));
        view_->on_NetQuality(0, 10 + i, 1);
        view_->on_NetQuality(5, 99, 99);  // another user's: no sample
        if (i == 5) {
            // After six samples and five seconds no quality report exists yet. The one report that
            // follows carries all seven samples.
            EXPECT_TRUE(reports("quality").empty());
        }
        clock.advanceMs(1000);
    }
    // The expected JSON is built from the server times recorded for each sample, with keys in the
    // order quality, src, time.
    std::string expected = "{\"quality\":[10,11,12,13,14,15,16],\"src\":\"ZQ\",\"time\":[";
    for (std::size_t i = 0; i < times.size(); ++i)
        expected += (i ? "," : "") + std::to_string(times[i]);
    expected += "]}";
    EXPECT_EQ(reports("quality"), std::vector<std::string>{expected});

    // Volume: kind 1 only is sampled; a window without one reports null.
    const std::uint64_t t0 = static_cast<std::uint64_t>(getServerTimeMs());
    view_->on_Volume(1, 30);
    // Samples 30 and 40 land in one volume report. The kind-2 call adds no sample, so the next
    // window reports the literal string null.
    clock.advanceMs(5001);
    const std::uint64_t t1 = static_cast<std::uint64_t>(getServerTimeMs());
    view_->on_Volume(1, 40);
    clock.advanceMs(5001);
    view_->on_Volume(2, 50);
    const std::string t0s = std::to_string(t0);
    const std::string t1s = std::to_string(t1);
    EXPECT_EQ(reports("volume"), (std::vector<std::string>{"{\"src\":\"ZQ\",\"time\":[" + t0s +
                                                               "," + t1s + "],\"volume\":[30,40]}",
                                                           "null"}));
}

TEST_F(Roads, LessonTimeOfTheStatusBar) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {59, "0:00"}, {600, "0:10"}, {3600, "1:00"}, {3725, "1:02"}};
    for (const auto& [duration, text] : cases) {
        WHClassStatus status;
        status.duration = duration;
        data()->setClassStatusInfo(status);
        view_->onClassStatusChanged();
        EXPECT_EQ(view_->statusBar()->lessonTime(), QString::fromUtf8(text)) << duration;
    }
}

TEST_F(Roads, TeacherInAndOutMovesTheLessonStateAndTheExitButton) {
    ZQToolWidget* exitButton = view_->toolBar()->toolButton("exitClass");
    ASSERT_NE(exitButton, nullptr);
    // The teacher missing at state 0 keeps state 0.
    data()->userListChange({WHUserItem(7, 2, 3000, "")});
    EXPECT_EQ(view_->barInfo().lessonState, 0);
    EXPECT_FALSE(!exitButton->isVisible());
    // When teacher 9 joins, the lesson state goes to 1, the status text changes and the exit
    // button is hidden.
    data()->userListChange({WHUserItem(7, 2, 3000, ""), WHUserItem(9, 3, 3001, "")});
    EXPECT_EQ(view_->barInfo().lessonState, 1);
    EXPECT_EQ(view_->barInfo().lessonStatus, QStringLiteral("上课中..."));
    EXPECT_TRUE(!exitButton->isVisible());
    // When the teacher leaves, the state goes to 2, the status text is framed by the given start
    // and end, and the exit button shows again.
    data()->userInOutChange(9, 3001, 1, {WHUserItem(7, 2, 3000, "")});
    EXPECT_EQ(view_->barInfo().lessonState, 2);
    EXPECT_TRUE(view_->barInfo().lessonStatus.startsWith(QStringLiteral("课程还在继续，但")));
    EXPECT_TRUE(view_->barInfo().lessonStatus.endsWith(QStringLiteral("已经离开")));
    EXPECT_FALSE(!exitButton->isVisible());
}

TEST_F(Roads, OnlyAPushMessageOfKindZeroIsShown) {
    // A kind-1 push message is ignored. Kind 0 raises prompt 18, and answer 5 to it unlocks the
    // view without closing the class.
    view_->onS2CPushMessage(1, QStringLiteral("x"));
    EXPECT_EQ(view_->prompt(), nullptr);
    view_->onS2CPushMessage(0, QStringLiteral("x"));
    ASSERT_NE(view_->prompt(), nullptr);
    EXPECT_EQ(view_->prompt()->type(), 18);
    view_->on_prompt_cmd(18, 5, QVariant(), QVariant());
    EXPECT_FALSE(view_->isLocked());
    EXPECT_EQ(closedCount(), 0u);
}

TEST_F(Roads, PasteHandsPicturesAndFilesToTheHost) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Lists the filesPath of each dropFile message sent to the host, with "?" where the key is
    // missing.
    auto dropped = [this] {
        std::vector<std::string> r;
        for (const auto& m : host_.messagesOf("user.dropFile"))
            r.push_back(m.data.value("filesPath", std::string("?")));
        return r;
    };
    // Text wins: nothing.
    clipboard->setText(QStringLiteral("hello"));
    view_->pasteFromClipboard(0);
    EXPECT_TRUE(dropped().empty());
    EXPECT_EQ(view_->prompt(), nullptr);

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The image is set again before the second paste. The two pastes give two distinct files, both
    // present on disk with "image_" in their paths.
    clipboard->setImage(image);
    view_->pasteFromClipboard(0);
    clipboard->setImage(image);
    view_->pasteFromClipboard(0);
    const std::vector<std::string> pictures = dropped();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_NE(pictures[0], pictures[1]);
    for (const std::string& path : pictures) {
        EXPECT_TRUE(QFile::exists(QString::fromStdString(path))) << path;
        EXPECT_NE(path.find("image_"), std::string::npos);
    }
    host_.clear();

    // Files: their local paths joined; addresses that are no files are left out.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile("/tmp/a.ppt"), QUrl("https://example.org/x"),
                   QUrl::fromLocalFile("/tmp/b.png")});
    clipboard->setMimeData(mime);
    view_->pasteFromClipboard(0);
    // Only the local file paths are kept, joined with "|". Worked example: three URLs give
    // "/tmp/a.ppt|/tmp/b.png".
    EXPECT_EQ(dropped(), std::vector<std::string>{"/tmp/a.ppt|/tmp/b.png"});
    host_.clear();
    mime = new QMimeData;
    mime->setUrls({QUrl("https://example.org/x")});
    clipboard->setMimeData(mime);
    view_->pasteFromClipboard(0);
    EXPECT_TRUE(dropped().empty());

    // Anything else: the prompt.
    clipboard->setMimeData(new QMimeData);
    view_->pasteFromClipboard(0);
    ASSERT_NE(view_->prompt(), nullptr);
    EXPECT_EQ(view_->prompt()->type(), 19);
}

TEST_F(Roads, VideoConfigurationBeforeOrAfterTheJoinEndsTheSame) {
    FakeMediora::get().setDeviceCounts(1, 1, 1);
    auto mutes = [] { return FakeMediora::get().callsOf("ZelMedia_MuteMedia").size(); };
    // Before the join: stored only.
    view_->on_api2wh_GetUserVideoConfigRes(true, "", R"({"liveType":1,"onLiveView":false})");
    EXPECT_EQ(mutes(), 0u);
    view_->on_mediaInitSuccess();
    settle();  // the join answer
    ASSERT_EQ(mutes(), 1u);
    // After the join: at once.
    view_->on_api2wh_GetUserVideoConfigRes(true, "", R"({"onLiveView":true,"liveViewNote":"n"})");
    // After the join, a configuration is applied at once, while a failed result (false) changes
    // nothing.
    EXPECT_EQ(mutes(), 2u);
    view_->on_api2wh_GetUserVideoConfigRes(false, "e", "{}");
    EXPECT_EQ(mutes(), 2u);
    settle();
}

TEST_F(Roads, ServiceInformationUnblocksTheNotice) {
    // A failed service-info answer leaves the notice blocked. The view's state follows the
    // teacher, but the status bar keeps state 0.
    view_->on_api2wh_GetServiceInfoRes(false, "e", u"{}");
    data()->userListChange({WHUserItem(9, 3, 3001, "")});
    EXPECT_EQ(view_->barInfo().lessonState, 1);
    EXPECT_EQ(view_->statusBar()->barInfo().lessonState, 0);  // blocked: no notice
    // A successful answer unblocks the notice and passes the nick and the current lesson state on
    // to the status bar.
    view_->on_api2wh_GetServiceInfoRes(true, "", uR"({"nick":"Ann","mobile":"1","wechat":"w"})");
    EXPECT_EQ(view_->barInfo().noticeBlocked, 0);
    EXPECT_EQ(view_->statusBar()->barInfo().consultantNick, QStringLiteral("Ann"));
    EXPECT_EQ(view_->statusBar()->barInfo().lessonState, 1);
}

TEST_F(Roads, UploadAddressIsCheckedAndNeverLoggedWithItsSecrets) {
    // Captures every log line written during the test, so the lines can be searched after the
    // upload.
    orvtest::LogCapture log;
    const QString folder = data()->getUserPath();
    // Writes a one-byte temp.<ext> into the user folder, because a picture file must exist before
    // an upload is tried.
    auto temp = [&](const char* ext) {
        QFile f(folder + "temp." + ext);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    auto message = [this] {
        return view_->yeahMessage() && view_->yeahMessage()->isVisible()
                   ? view_->yeahMessage()->text()
                   : QString();
    };
    struct Case {
        bool result;
        const char* url;
        const char* authorization;
        const char* shown;  // the message, "" none
    };
    // Refused addresses: a failed result, a plain http address, and an authorization value holding
    // CR/LF or a control byte. An upper-case .PNG looks for temp.jpg, which is missing, so it
    // shows the other message.
    const Case cases[] = {
        {false, "https://h.example/a.png", "tok", "上传照片失败，获取上传地址失败，请重新上传"},
        {true, "http://h.example/a.png", "tok", "上传照片失败，获取上传地址失败，请重新上传"},
        {true, "https://h.example/a.png", "tok\r\nX-Evil: 1",
         "上传照片失败，获取上传地址失败，请重新上传"},
        {true, "https://h.example/a.png", "tok\x01", "上传照片失败，获取上传地址失败，请重新上传"},
        // .PNG takes jpg: temp.jpg is missing.
        {true, "https://h.example/a.PNG", "tok", "上传照片失败，请重新上传"},
    };
    temp("png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        if (view_->yeahMessage()) view_->yeahMessage()->hide();
        view_->on_api2wh_GetAuthorizationRes(c.result, c.url, c.authorization);
        EXPECT_EQ(message(), QString::fromUtf8(c.shown));
    }
    // None of the refused cases moved the picture.
    EXPECT_TRUE(QFile::exists(folder + "temp.png"));

    // The picture moves to the address's file name, query left out (the
    // upload itself meets a closed loopback port).
    if (view_->yeahMessage()) view_->yeahMessage()->hide();
    // temp.png is renamed to the last path segment, c.png, without the query. No log line may
    // contain the query's signature value, the authorization value or the injected header name.
    view_->on_api2wh_GetAuthorizationRes(true, "https://127.0.0.1:9/a/b/c.png?sig=SECRETSIG",
                                         "AUTHSECRET");
    EXPECT_EQ(message(), QString());
    EXPECT_FALSE(QFile::exists(folder + "temp.png"));
    EXPECT_TRUE(QFile::exists(folder + "c.png"));
    for (const auto& line : log.texts()) {
        const QString text = QString::fromStdU16String(line);
        EXPECT_FALSE(text.contains("SECRETSIG")) << text.toStdString();
        EXPECT_FALSE(text.contains("AUTHSECRET")) << text.toStdString();
        EXPECT_FALSE(text.contains("X-Evil")) << text.toStdString();
    }
    // Runs the queued follow-ups of the upload attempt before teardown.
    settle();
}

}  // namespace
