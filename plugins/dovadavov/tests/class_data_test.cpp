// The class data: initial values, users and terminals, status, breaks,
// tags and homework, whiteboard.ini.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include <fstream>
#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_data.h"
#include "testing/log_capture.h"
#include "wbcommon/wb_utils.h"

namespace {

// Each test gets a new class-data object, so flags, users and counts set in one test never reach
// another.
class ClassData : public ::testing::Test {
protected:
    // No root: the class data works on its own.
    WHData data{nullptr};

    // Sets student 7 and teacher 9 for the tests that decide whose terminal or presence a user
    // list entry is by comparing uids with these two.
    void lesson(std::uint32_t student, std::uint32_t teacher) {
        data.setStudentUid(student);
        data.setTeacherUid(teacher);
        data.setLessonId("L1");
    }
};

// Pins what a new object reports before any host command: the display names, own terminal 3000, a
// 5000 heartbeat, break status 1, out of class, a ten-character media id and an existing PPT
// manager.
TEST_F(ClassData, StartsWithTheDesignedValues) {
    EXPECT_EQ(data.getStudentDisplayName(), u"学生");
    EXPECT_EQ(data.getTeacherDisplayName(), u"老师");
    EXPECT_EQ(data.getOwnTerminalId(), 3000);
    EXPECT_EQ(data.getHeartbeatInterval(), 5000u);
    EXPECT_EQ(data.getClassBreakStatus(), 1);
    EXPECT_FALSE(data.isInClass());
    EXPECT_EQ(data.getAppName(), "orvanto_ask");
    EXPECT_EQ(data.getMediaId().size(), 10u);
    EXPECT_NE(data.getPPTManager(), nullptr);
    EXPECT_TRUE(data.getConfigValue("bakImageDomainRules").isEmpty());
}

// The class runs only when bit 2 is clear and bit 1 is set. 2 (010) runs, while 6 (110) and 4
// (100) do not. 0x42 runs and also has bit 6, and 0x40 has bit 6 without running.
TEST_F(ClassData, ClassRunsWhenBitsOneAndTwoRead01) {
    for (const auto& [flags, inClass, bit6] :
         std::vector<std::tuple<std::uint32_t, bool, bool>>{{2, true, false},
                                                            {0x42, true, true},
                                                            {6, false, false},
                                                            {4, false, false},
                                                            {0x40, false, true},
                                                            {0, false, false}}) {
        // One object takes every row, and the 0 row clearing both results only holds if each call
        // replaces the earlier flags rather than adding to them.
        data.setClassStatusFlags(flags);
        EXPECT_EQ(data.isInClass(), inClass) << flags;
        EXPECT_EQ(data.isFlagBit6Set(), bit6) << flags;
    }
}

// One character is not yet a session. The session comparison is case-sensitive, and resetClass
// clears both the session and the flag bits set before it.
TEST_F(ClassData, SessionNeedsTwoCharacters) {
    data.setSession("x");
    EXPECT_FALSE(data.hasSession());
    data.setSession("xy");
    EXPECT_TRUE(data.hasSession());
    EXPECT_TRUE(data.isCurrentSession("xy"));
    EXPECT_FALSE(data.isCurrentSession("xY"));
    data.setClassStatusFlags(2);
    data.resetClass();
    EXPECT_EQ(data.getSession(), "");
    EXPECT_EQ(data.getClassStatusInfo().flag_bit, 0u);
}

// Uid 7 has two entries, and the one on a terminal other than 3000 (5) becomes the student
// terminal. Teacher 9 appears only on 3000 and so gets teacher terminal 0.
TEST_F(ClassData, TerminalsFollowTheLessonsStudentAndTeacher) {
    orvtest::LogCapture log;
    lesson(7, 9);
    QSignalSpy listed(&data, &WHData::sigUserListChanged);
    // The entries are taken here as uid, role, terminal id and device-status JSON. The second
    // entry's JSON is what sets micOn and viewOnly.
    data.userListChange(
        {{7, 1, 3000, ""}, {7, 1, 5, R"({"MicOn":true,"ViewOnly":true})"}, {9, 3, 3000, ""}});
    EXPECT_EQ(listed.count(), 1);
    EXPECT_EQ(data.getStudentTerminalId(), 5);
    EXPECT_EQ(data.getTeacherTerminalId(), 0);  // 3000 never counts
    WHUserInfo u;
    ASSERT_TRUE(data.getUserInfo(7, u));
    EXPECT_EQ(u.terminalId, 5);
    EXPECT_TRUE(u.micOn && u.viewOnly);
    // The log lines are matched word for word, doubled spaces and number formats included, so any
    // change in their text breaks these counts.
    EXPECT_EQ(log.count(u"getUserInfo yes 2 uid:7, terminal_id:5"), 1u);
    EXPECT_EQ(log.count(u"userListChange usersize:3"), 1u);
    EXPECT_EQ(log.count(u"userListChange  user i:1, uid:7, role:1, terminal_id:5, audioBusy:false, "
                        u"audioPermission:false, mediaConnected:false, micOn:true, "
                        u"photograph:false, viewOnly:true"),
              1u);
    // Another user: the first with the uid.
    ASSERT_TRUE(data.getUserInfo(9, u));
    EXPECT_EQ(log.count(u"getUserInfo yes uid:9, terminal_id:3000"), 1u);
    WHUserInfo untouched;
    untouched.uid = 123;
    // A miss returns false and leaves the passed struct as it was, which the uid 123 surviving
    // shows.
    EXPECT_FALSE(data.getUserInfo(8, untouched));
    EXPECT_EQ(untouched.uid, 123u);
    EXPECT_EQ(log.count(u"getUserInfo no uid:8"), 1u);

    // The teacher enters on 7, then leaves on 7.
    QSignalSpy inout(&data, &WHData::sigUserInOutChanged);
    // Action 0 adds the teacher on terminal 7, which becomes the teacher terminal. Action 1 on the
    // same terminal sets it back to 0. Afterwards the user list holds just the list passed with
    // that event.
    data.userInOutChange(9, 7, 0, {{9, 3, 7, ""}});
    EXPECT_EQ(data.getTeacherTerminalId(), 7);
    data.userInOutChange(9, 7, 1, {{7, 1, 5, ""}});
    EXPECT_EQ(data.getTeacherTerminalId(), 0);
    ASSERT_EQ(data.getUsers().size(), 1u);
    EXPECT_EQ(data.getUsers()[0].uid, 7u);
    ASSERT_EQ(inout.count(), 2);
    // The third argument of the second emission is the action type, 1 for the leave.
    EXPECT_EQ(inout.at(1).at(2).value<uint8_t>(), 1);
    EXPECT_EQ(log.count(u"userInOutChange  uid:9, terminal_id:7, action_type:1, usersize:1"), 1u);
}

// A known uid has its JSON merged into its entry. The unknown uid 11 is appended with role 0. Each
// of the two calls emits one signal.
TEST_F(ClassData, UserInfoChangeUpdatesOrAppends) {
    lesson(7, 9);
    QSignalSpy changed(&data, &WHData::sigUserInfoChanged);
    data.userListChange({{7, 1, 5, ""}});
    data.uerInfoChange(7, 5, R"({"Photograph":true,"DeviceInfo":"cam"})");
    data.uerInfoChange(11, 4, R"({"AudioBusy":true})");
    ASSERT_EQ(data.getUsers().size(), 2u);
    EXPECT_TRUE(data.getUsers()[0].photograph);
    EXPECT_EQ(data.getUsers()[0].deviceInfo, "cam");
    EXPECT_EQ(data.getUsers()[1].uid, 11u);
    EXPECT_EQ(data.getUsers()[1].role, 0);
    EXPECT_TRUE(data.getUsers()[1].audioBusy);
    EXPECT_EQ(changed.count(), 2);
}

// Each row starts from viewOnly true and version "v0". Only members named in a JSON object change,
// and text that is not JSON, an array or empty text changes nothing.
TEST_F(ClassData, DeviceStatusSetsTheMembersItHolds) {
    struct Row {
        const char* status;
        bool micOn, viewOnly;
        std::string version;
    };
    for (const Row& row : {Row{R"({"MicOn":true})", true, true, "v0"},
                           Row{R"({"MicOn":true,"ViewOnly":false})", true, false, "v0"},
                           Row{R"({"Version":"v2","MicOn":false})", false, true, "v2"},
                           Row{"not json", false, true, "v0"}, Row{"[1,2]", false, true, "v0"},
                           Row{"", false, true, "v0"}}) {
        WHUserInfo u;
        u.viewOnly = true;
        u.version = "v0";
        // Called on the class, not on the fixture's object, so it works on the passed struct
        // alone.
        WHData::applyDeviceStatus(row.status, u);
        EXPECT_EQ(u.micOn, row.micOn) << row.status;
        EXPECT_EQ(u.viewOnly, row.viewOnly) << row.status;
        EXPECT_EQ(u.version, row.version) << row.status;
    }
}

TEST_F(ClassData, TagsHomeworkAndBreaks) {
    QSignalSpy tags(&data, &WHData::sigAddTagStar);
    data.setTagStarCount(2);
    // A stored 2 with an argument of 5 gives 5, and a stored 7 with 5 gives 8. Both results agree
    // with the larger of stored count plus one and the argument.
    EXPECT_EQ(data.addTagStar(5), 5u);
    data.setTagStarCount(7);
    EXPECT_EQ(data.addTagStar(5), 8u);
    EXPECT_EQ(tags.at(1).at(0).value<uint32_t>(), 8u);

    QSignalSpy homework(&data, &WHData::sigAddHomeWork);
    const WHHomeworkEntry q{1, 0, "http://a/Q.png"};
    // Adding the same question twice returns 1 both times and emits twice, but it is counted once.
    // The later lookup by URL ignores case.
    EXPECT_EQ(data.addHomeworkQuestion(1, q), 1u);
    EXPECT_EQ(data.addHomeworkQuestion(1, q), 1u);
    EXPECT_EQ(homework.count(), 2);
    EXPECT_EQ(data.getHomeworkCount(), 1u);
    EXPECT_TRUE(data.isHomeworkAdded("HTTP://A/q.PNG"));
    EXPECT_FALSE(data.isHomeworkAdded("http://a/r.png"));

    orvtest::LogCapture log;
    QSignalSpy breaks(&data, &WHData::sigUpdateClassBreakInfo);
    WHClassBreakInfo info;
    info.status = 2;
    info.breaks = {{10, 20}};
    // Three calls give two signals, the first true and the second false. The null call logs a line
    // and the stored info keeps its one break.
    data.setClassBreakInfo(&info);
    data.setClassBreakInfo(&info);
    data.setClassBreakInfo(nullptr);
    ASSERT_EQ(breaks.count(), 2);
    EXPECT_TRUE(breaks.at(0).at(0).toBool());
    EXPECT_FALSE(breaks.at(1).at(0).toBool());
    EXPECT_EQ(data.getClassBreakInfo()->breaks.size(), 1u);
    EXPECT_EQ(log.count(u"WHData::setClassBreakInfo no info"), 1u);
}

// Role 3 counts as teacher. Being in the lesson turns true once a lesson sets the uids. Being in
// class turns true only when uid 9 is in the user list.
TEST_F(ClassData, TeacherTests) {
    data.setRole(3);
    EXPECT_TRUE(data.isTeacherRole());
    EXPECT_FALSE(data.isTeacherInLesson());
    lesson(7, 9);
    EXPECT_TRUE(data.isTeacherInLesson());
    EXPECT_FALSE(data.isTeacherInClass());
    data.userListChange({{9, 3, 2, ""}});
    EXPECT_TRUE(data.isTeacherInClass());
}

TEST_F(ClassData, UserPathAndWhiteboardIni) {
    data.setUid(42);
    const QString path = data.getUserPath();
    // The folder ends in the uid and must exist once getUserPath returns.
    EXPECT_TRUE(path.endsWith("studara/business/education/download/42/")) << path.toStdString();
    EXPECT_TRUE(QDir(path).exists());

    EXPECT_EQ(data.readIni(u"wb", u"key", u"dflt"), "dflt");  // no file
    EXPECT_NE(data.writeIni(u"wb", u"key", u"值"), 0);
    // Section and key are matched without regard to case, and the non-ASCII value reads back
    // unchanged.
    EXPECT_EQ(data.readIni(u"WB", u"KEY", u"dflt"), QString::fromUtf8("值"));
    EXPECT_EQ(data.readIni(u"wb", u"other", u"dflt"), "dflt");
    const std::u16string longValue(1500, u'x');
    EXPECT_NE(data.writeIni(u"wb", u"long", longValue), 0);
    // A 1500-character value is written, but only 1023 characters come back.
    EXPECT_EQ(data.readIni(u"wb", u"long", u"").size(), 1023);
    // A value holding a line break is refused with 0, and the file text is then searched to show
    // that no "b=c" line was written.
    EXPECT_EQ(data.writeIni(u"wb", u"bad", u"a\nb=c"), 0);
    std::ifstream in(getBusinessFolder() + "whiteboard.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("b=c"), std::string::npos);
}

}  // namespace
