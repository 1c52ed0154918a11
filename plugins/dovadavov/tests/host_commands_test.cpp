// The host's JSON commands and what each leaves in the class data.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/new_ppt_mgr.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "testing/log_capture.h"

namespace {

using dovadavov_test::CoreHost;
using nlohmann::json;

// The root hands out its network as an interface, and the cast reaches the local-mode getter that
// only the concrete class has.
WHNetWork* network(CoreHost& h) {
    return static_cast<WHNetWork*>(h.root()->getIWHNetwork());
}

// A uid of 2^32+1 reads as 1, so only its low 32 bits are kept. A role of 2^16+3 reads as 3. The
// log lines show the kept values.
TEST(HostCommands, UserInfoKeepsTheLowBitsOfUidAndRole) {
    orvtest::LogCapture log;
    CoreHost host;
    host.sendCommand("user.UserInfo", {{"uid", (1ULL << 32) + 1},
                                       {"role", (1 << 16) + 3},
                                       {"studentDisplayName", "小明"},
                                       {"studentAvatar", "http://a/s.png"},
                                       {"teacherDisplayName", "王老师"},
                                       {"teacherAvatar", "http://a/t.png"}});
    WHData* d = host.root()->getWHData();
    EXPECT_EQ(d->getUid(), 1u);
    EXPECT_EQ(d->getRole(), 3u);
    EXPECT_EQ(d->getStudentDisplayName(), u"小明");
    EXPECT_EQ(d->getStudentAvatar(), "http://a/s.png");
    EXPECT_EQ(d->getTeacherDisplayName(), u"王老师");
    EXPECT_EQ(d->getTeacherAvatar(), "http://a/t.png");
    EXPECT_EQ(log.count(u"jvloginfo: user info:(uid:1 role:3)"), 1u);
    EXPECT_EQ(
        log.count(u"WHCommHandler onComm user.UserInfo uid:1, role:3, studentDisplayName:小明, "
                  u"studentAvatar:http://a/s.png, teacherDisplayName:王老师, "
                  u"teacherAvatar:http://a/t.png"),
        1u);
}

// Times are texts read from their start: a leading space is accepted, "123abc" gives 123, "x9"
// gives 0, an empty text gives 0 and "-5" stays negative. Values sent as JSON numbers read as 0.
// Only local 1 turns local mode on.
TEST(HostCommands, SetCurrentClassInfoReadsTimesFromTheirTexts) {
    struct Row {
        json data;
        std::uint64_t begin, end;
        std::int64_t from;
        bool local;
    };
    const std::vector<Row> rows = {
        {{{"beginTime", "1700000000"},
          {"endTime", " 1700003600"},
          {"lessonFrom", "-5"},
          {"local", 1}},
         1700000000,
         1700003600,
         -5,
         true},
        {{{"beginTime", "123abc"}, {"endTime", "x9"}, {"lessonFrom", ""}, {"local", 2}},
         123,
         0,
         0,
         false},
        {{{"beginTime", 1700000000}, {"endTime", 5}, {"lessonFrom", 7}}, 0, 0, 0, false},
    };
    CoreHost host;
    // One host takes all rows, so each command overwrites what the row before set. The fixed
    // fields are checked again every time.
    for (const Row& row : rows) {
        json data = row.data;
        data.update({{"teacheruid", 9},
                     {"studentuid", 7},
                     {"tagStarCount", 2},
                     {"lessonSubject", 4},
                     {"topic", "t"},
                     {"mediaId", "1000000001"},
                     {"sessionId", "s-1"},
                     {"lessonId", "L1"},
                     {"lessonTitle", "Title"}});
        host.sendCommand("user.SetCurrentClassInfo", data);
        WHData* d = host.root()->getWHData();
        EXPECT_EQ(d->getBeginTime(), row.begin) << data.dump();
        EXPECT_EQ(d->getEndTime(), row.end) << data.dump();
        EXPECT_EQ(d->getLessonFrom(), row.from) << data.dump();
        EXPECT_EQ(network(host)->getLocalMode(), row.local ? 1 : 0) << data.dump();
        EXPECT_EQ(d->getTeacherUid(), 9u);
        EXPECT_EQ(d->getStudentUid(), 7u);
        EXPECT_EQ(d->getTagStarCount(), 2u);
        EXPECT_EQ(d->getLessonSubject(), 4);
        EXPECT_EQ(d->getTopic(), "t");
        EXPECT_EQ(d->getMediaId(), "1000000001");
        EXPECT_EQ(d->getSessionId(), "s-1");
        EXPECT_EQ(d->getLessonId(), "L1");
        EXPECT_EQ(d->getLessonTitle(), "Title");
    }
}

// A pptsize of 3 makes three pages. The keys count from 1, so ppt1 and ppt3 fill pages 0 and 2,
// the missing ppt2 leaves page 1 empty, and ppt4 beyond the size is ignored. The later page lookup
// ignores case.
TEST(HostCommands, SetPPTInfoFillsTheCoursewareListUpToItsCap) {
    orvtest::LogCapture log;
    CoreHost host;
    NewPPTMgr* ppt = host.root()->getWHData()->getPPTManager();
    host.sendCommand("user.SetPPTInfo", {{"pptkey", "key1"},
                                         {"pptsize", 3},
                                         {"ppt1", "http://a/1.png"},
                                         {"ppt3", "http://a/3.png"},
                                         {"ppt4", "http://a/4.png"}});
    EXPECT_EQ(ppt->name, "key1");
    ASSERT_EQ(ppt->pages.size(), 3);
    EXPECT_EQ(ppt->pages[0].first, "http://a/1.png");
    EXPECT_TRUE(ppt->pages[1].first.isEmpty());
    EXPECT_EQ(ppt->pages[2].first, "http://a/3.png");
    EXPECT_TRUE(ppt->pages[2].second.isEmpty() && ppt->pages[2].third.isEmpty());
    EXPECT_TRUE(host.root()->getWHData()->isCoursewarePage("HTTP://A/3.PNG"));

    // A size over 1000 is refused as a whole, keeping the old name and pages.
    host.sendCommand("user.SetPPTInfo", {{"pptkey", "big"}, {"pptsize", 1001}});
    EXPECT_EQ(ppt->name, "key1");
    EXPECT_EQ(ppt->pages.size(), 3);
    EXPECT_EQ(log.count(u"WHCommHandler onComm user.SetPPTInfo pptsize over 1000, refused"), 1u);

    // Exactly 1000 is accepted. Size 0 takes the new name and leaves no pages.
    host.sendCommand("user.SetPPTInfo", {{"pptkey", "k2"}, {"pptsize", 1000}});
    EXPECT_EQ(ppt->pages.size(), 1000);
    host.sendCommand("user.SetPPTInfo", {{"pptkey", "k3"}, {"pptsize", 0}});
    EXPECT_EQ(ppt->name, "k3");
    EXPECT_TRUE(ppt->pages.isEmpty());
}

// The channel ids land in the top and sub fields. The version is stored, and the ConfigInfo text
// nested inside api2wh's msg is read into the config.
TEST(HostCommands, ChannelComponentAndConfigAnswers) {
    CoreHost host;
    host.sendCommand("channel.channelInfo", {{"topid", 7}, {"channelid", 9}});
    host.sendCommand("component.info", {{"version", 42}});
    host.sendCommand("api2wh", {{"msg",
                                 {{"cmd", "getConfigInfo"},
                                  {"data", {{"ConfigInfo", R"({"UserHelpUrl":"http://h"})"}}}}}});
    WHData* d = host.root()->getWHData();
    EXPECT_EQ(d->getChannelInfo()->subChannelId, 9u);
    EXPECT_EQ(d->getChannelInfo()->topChannelId, 7u);
    EXPECT_EQ(d->getComponentVersion(), 42u);
    EXPECT_FALSE(d->getConfigInfo().isNull());
}

// Ignored are a missing data member, data that is an array or a string, another member in its
// place, a top-level array, a cmd differing in case and a cmd that is a number. The null data sent
// afterwards is accepted.
TEST(HostCommands, CommandsOfOneMemberOrWithoutAnObjectAreIgnored) {
    orvtest::LogCapture log;
    CoreHost host;
    for (const char* text :
         {R"({"cmd":"app.visibilityChanged"})", R"({"cmd":"app.visibilityChanged","data":[1,2]})",
          R"({"cmd":"app.visibilityChanged","data":"x"})",
          R"({"cmd":"app.visibilityChanged","other":{}})", R"(["app.visibilityChanged",{}])",
          R"({"cmd":"App.VisibilityChanged","data":{}})", R"({"cmd":7,"data":{}})"})
        host.sendCommandText(text);
    EXPECT_EQ(log.count(u"WHCommHandler onComm app.visibilityChanged"), 0u);
    host.sendCommandText(R"({"cmd":"app.visibilityChanged","data":null})");
    EXPECT_EQ(log.count(u"WHCommHandler onComm app.visibilityChanged"), 1u);
    // data null: every value reads as zero or empty.
    host.sendCommand("user.UserInfo", {{"uid", 3}});
    host.sendCommandText(R"({"cmd":"user.UserInfo","data":null})");
    EXPECT_EQ(host.root()->getWHData()->getUid(), 0u);
}

// For local 1 and 0, start and stop reach the class controller tagged "local" or "server". The
// stop is handled without the event loop, and the log lines show each step once.
TEST(HostCommands, CanWorkingAndStopClassDriveTheClassController) {
    struct Row {
        int local;
        const char* start;
        const char* stop;
    };
    for (const Row row : {Row{1, "on_startClass local", "on_stopClass local"},
                          Row{0, "on_startClass server", "on_stopClass server"}}) {
        orvtest::LogCapture log;
        CoreHost host;
        host.sendCommand("user.SetCurrentClassInfo", {{"local", row.local}});
        ZQClass* zq = host.root()->getZQClass();
        host.sendCommand("app.canWorking", json::object());
        // The start is queued: nothing before the event loop runs.
        EXPECT_TRUE(zq->received().empty());
        QCoreApplication::processEvents();
        host.sendCommand("app.stopclass", json::object());
        EXPECT_EQ(zq->received(), (std::vector<std::string>{row.start, row.stop}));
        EXPECT_EQ(log.count(u"WHCommHandler onComm app.canWorking -> api start"), 1u);
        EXPECT_EQ(log.count(u"WHObject start -> zqclass start"), 1u);
        EXPECT_EQ(log.count(u"WHCommHandler onComm app.stopclass -> api stop"), 1u);
        EXPECT_EQ(log.count(u"WHObject stop -> updownloadPolicy removeAllTask"), 1u);
        EXPECT_EQ(log.count(u"WHObject stop -> zqclass stop"), 1u);
    }
}

}  // namespace
