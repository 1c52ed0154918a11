// The root's report hooks and the reporting component they reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/clock.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "testing/fake_stavlo.h"
#include "testing/log_capture.h"

namespace {

using dovadavov_test::CoreHost;
using Args = std::vector<std::string>;

// Sends a user with uid 7, then lesson L1 with student 7 and teacher 9, so every record after it
// carries these ids.
void lesson(CoreHost& host) {
    host.sendCommand("user.UserInfo", {{"uid", 7}});
    host.sendCommand("user.SetCurrentClassInfo",
                     {{"lessonId", "L1"}, {"studentuid", 7}, {"teacheruid", 9}});
}

// The text appended to each record's ext field once the lesson above is set; it is compared
// verbatim, spacing and spelling included.
const char kIds[] = " lesson:lessionId L1 uid 7 sid_ studentUid 7 teacherUid 9";

// Each hook makes one OnElkMsg call of eleven string arguments: the hook's type, the lesson id as
// moduleid, zero delay and result, and the user's uid last.
TEST(ReportHooks, RecordsCarryTheLessonIdsInFieldOrder) {
    orvtest::FakeStavlo stavlo;
    orvtest::LogCapture log;
    CoreHost host;
    lesson(host);
    WHObject* root = host.root();
    root->onZelRpt_Event("ext", "msg", "click", "lesson");
    root->onZelRpt_Status("volume", "e2", "m2", "video");
    const auto calls = stavlo.calls("OnElkMsg");
    ASSERT_EQ(calls.size(), 2u);
    // flag, type, loginid, action, ext, msg, module, moduleid, delay, result, uid
    EXPECT_EQ(calls[0].args,
              (Args{"false", "event", "QOB_LOGINID_DOVADAVOV", "click", std::string("ext") + kIds,
                    "msg", "lesson", "L1", "0", "0", "7"}));
    EXPECT_EQ(calls[1].args, (Args{"false", "status", "QOB_LOGINID_DOVADAVOV", "volume",
                                   std::string("e2") + kIds, "m2", "video", "L1", "0", "0", "7"}));
    // The log line of an event carries no prefix, while the status line starts with the hook's
    // name, so each is counted by its own match.
    EXPECT_EQ(stavlo.references(), 0);  // every lookup released
    EXPECT_EQ(log.count(u"[ELK]type event action_ click module_ lesson delay_ 0 result 0 uid_ 7 "
                        u"loginid_ QOB_LOGINID_DOVADAVOV ext_ ext lesson:lessionId L1 uid 7 sid_ "
                        u"studentUid 7 teacherUid 9 msg msg moduleid_ L1"),
              1u);
    EXPECT_EQ(log.countPrefix(u"onZelRpt_Status[ELK]type status action_ volume"), 1u);
}

// The manual clock stands at 10000 ms, so a start of 4000 gives the delay 6000; a start of 20000,
// after now, gives 0 rather than a negative delay.
TEST(ReportHooks, StatisticsMeasureTheDelayAndHeartbeatsAreNotLogged) {
    win::ManualClock clock(0);
    clock.advanceMs(10000);
    orvtest::FakeStavlo stavlo;
    orvtest::LogCapture log;
    CoreHost host;
    lesson(host);
    host.root()->onZelRpt_UpElk(4000, "loginwb", "e", "m", 3);
    host.root()->onZelRpt_UpElk(20000, "whiteboardheartbeat", "hb", "m", 1);
    const auto calls = stavlo.calls("OnElkMsg");
    ASSERT_EQ(calls.size(), 2u);
    // Statistics records carry the module "lesson" although none is passed, and the last argument,
    // 3, becomes the result.
    EXPECT_EQ(calls[0].args[1], "statistics");
    EXPECT_EQ(calls[0].args[6], "lesson");
    EXPECT_EQ(calls[0].args[8], "6000");
    EXPECT_EQ(calls[0].args[9], "3");
    EXPECT_EQ(calls[1].args[3], "whiteboardheartbeat");
    EXPECT_EQ(calls[1].args[8], "0");  // a start after now
    // The heartbeat is still sent to the component; only its log line is left out.
    EXPECT_EQ(log.countPrefix(u"[ELK]type statistics action_ loginwb"), 1u);
    EXPECT_EQ(log.countPrefix(u"[ELK]type statistics action_ whiteboardheartbeat"), 0u);
}

// Before SetCurrentClassInfo the ids are empty and zero; with no UserInfo sent, the record's uid
// falls back to the teacher's uid 9.
TEST(ReportHooks, IdsBeforeTheLessonAndTheTeachersUidForNoOwnUid) {
    orvtest::FakeStavlo stavlo;
    CoreHost host;
    host.root()->onZelRpt_Event("x", "", "", "");
    host.sendCommand("user.SetCurrentClassInfo",
                     {{"lessonId", "L2"}, {"studentuid", 7}, {"teacheruid", 9}});
    host.root()->onZelRpt_Event("y", "", "", "");
    const auto calls = stavlo.calls("OnElkMsg");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[4], "x lesson:lessionId  uid 0 sid_ studentUid 0 teacherUid 0");
    EXPECT_EQ(calls[0].args[7], "");
    EXPECT_EQ(calls[1].args[4], "y lesson:lessionId L2 uid 9 sid_ studentUid 7 teacherUid 9");
    EXPECT_EQ(calls[1].args[10], "9");
}

// With the component unregistered, no lookup finds it and the hooks call nothing.
TEST(ReportHooks, WithoutTheComponentNothingIsCalled) {
    orvtest::FakeStavlo stavlo(orvtest::FakeStavlo::Registration::unregistered);
    CoreHost host;
    lesson(host);
    host.root()->onZelRpt_Event("ext", "msg", "click", "lesson");
    EXPECT_TRUE(stavlo.calls().empty());
    EXPECT_FALSE(getReportComponent());
}

}  // namespace
