// The host's pieces in one process: the classroom's byte channel against the
// fake classroom module, the quit request by message and by signal, and the
// web API bridge and main-frame service against the loopback web API.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/hostrel/classroom_channel.h"
#include "platform/hostrel/host_commands.h"
#include "platform/hostrel/lesson_watch.h"
#include "platform/hostrel/mainframe_service.h"
#include "platform/hostrel/quit_watcher.h"
#include "platform/hostrel/webapi_bridge.h"
#include "platform/kavrin/izqmain.h"
#include "platform/kavrin/kavrin.h"
#include "platform/win/endpoint.h"
#include "testing/fake_classroom_host.h"
#include "testing/fake_webapi.h"
#include "testing/qt_app.h"
#include "testing/test_paths.h"
#include "webapi/apiservice/apiserviceConfig.h"

namespace {

using nlohmann::json;

// Returns "" for text that is not a JSON object with "cmd". parse with exceptions off yields a
// discarded value on bad input instead of throwing.
std::string cmdOf(const std::string& text) {
    const json j = json::parse(text, nullptr, false);
    return j.is_object() && j.contains("cmd") ? j["cmd"].get<std::string>() : "";
}

// In these rows an incoming frame is eight zero bytes, then two length bytes, then the text. With
// len(5) and "hello", all of "hello" is read. len(2) yields "he". len(6) asks for more than the 15
// bytes hold and is refused.
TEST(ClassroomFrames, MessagesFromThePluginAreCheckedBeforeTheyAreRead) {
    const auto frame = [](std::string head, const std::string& text) { return head + text; };
    const std::string zeros(8, '\0');
    const auto len = [](char n) { return std::string{n, '\0'}; };
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        std::string text;
    } rows[] = {
        {"a message", frame(zeros + len(5), "hello"), true, "hello"},
        {"bytes after the text", frame(zeros + len(2), "hello"), true, "he"},
        {"an empty text", zeros + len(0), true, ""},
        {"a length past the end", frame(zeros + len(6), "hello"), false, ""},
        {"a header cut short", zeros + "\x05", false, ""},
        {"a first word not zero", frame("\x01" + std::string(7, '\0') + len(1), "x"), false, ""},
    };
    for (const auto& r : rows) {
        // Starts non-empty so a refused row cannot pass by accident. Text is compared only for
        // rows that must succeed.
        std::string text = "unchanged";
        const bool ok =
            ClassroomChannel::unframeMessage(reinterpret_cast<const std::uint8_t*>(r.bytes.data()),
                                             static_cast<int>(r.bytes.size()), text);
        EXPECT_EQ(ok, r.ok) << r.name;
        if (r.ok) {
            EXPECT_EQ(text, r.text) << r.name;
        }
    }
    const std::string c = ClassroomChannel::frameCommand("{}");
    // Outgoing commands have another head: four zero bytes, then the length 2 as a little-endian
    // 32-bit word, then the text, 10 bytes for "{}".
    EXPECT_EQ(c, std::string("\0\0\0\0\x02\0\0\0{}", 10));
}

TEST(ClassroomChannelTest, TheFakeClassroomGreetsAnswersAndSendsPackets) {
    orvtest::qtApp();
    // A file that is not there and a library that loads but lacks the three entries give different
    // results.
    ClassroomChannel none;
    EXPECT_EQ(none.load(orvtest::binDir() + "/no-such-classroom.so"),
              ClassroomChannel::Load::missing);
    EXPECT_EQ(none.load(orvtest::binDir() + "/libkavrin.so"), ClassroomChannel::Load::notLoadable)
        << "a module without the three entries";

    ClassroomChannel channel;
    ASSERT_EQ(channel.load(ORV_FAKE_CLASSROOM), ClassroomChannel::Load::ok);
    std::vector<std::string> messages;
    std::vector<std::string> packets;
    // The handler runs from the event loop, so calling sendCommand() back into the plug-in from it
    // is allowed.
    channel.setMessageHandler([&](const std::string& t) {
        messages.push_back(cmdOf(t));
        // Handled from the event loop: the plug-in may be called again.
        if (cmdOf(t) == "app.readied") channel.sendCommand(hostcmd::canWorking());
    });
    channel.setPacketHandler([&](const std::string& p) { packets.push_back(p); });
    // init() only starts the plug-in. Its messages arrive later through the event loop, which the
    // next lines pump.
    channel.init();
    EXPECT_TRUE(messages.empty()) << "nothing is handled inside the plug-in's call";
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return messages.size() >= 2; }));
    EXPECT_EQ(messages, (std::vector<std::string>{"app.readied", "wh2api"}));
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return !packets.empty(); }));
    EXPECT_EQ(packets[0], "fake-classroom-packet");
    // After uninit() the channel reports not started, and the following sendCommand() must be
    // harmless.
    channel.uninit();
    EXPECT_FALSE(channel.started());
    channel.sendCommand(hostcmd::canWorking());  // after UnInit: nothing reaches the plug-in
}

TEST(HostCommands, MembersInTheirOrderAndTimesAsTexts) {
    hostcmd::ClassInfo c;
    c.teacherUid = 9;
    c.studentUid = 7;
    c.beginTime = 1700000000000;
    c.lessonId = "L1";
    const std::string text = hostcmd::currentClassInfo(c);
    // rfind at position 0 is a prefix check: cmd comes first, then data, with teacheruid as its
    // first member.
    EXPECT_EQ(text.rfind(R"({"cmd":"user.SetCurrentClassInfo","data":{"teacheruid":9,)", 0), 0u)
        << text;
    // The begin time is sent as a JSON string, not a number.
    EXPECT_NE(text.find(R"("beginTime":"1700000000000")"), std::string::npos) << text;
    EXPECT_EQ(
        hostcmd::pptInfo("K", {"u1", "u2"}),
        R"({"cmd":"user.SetPPTInfo","data":{"pptkey":"K","pptsize":2,"ppt1":"u1","ppt2":"u2"}})");
    EXPECT_EQ(hostcmd::canWorking(), R"({"cmd":"app.canWorking","data":{}})");
}

// The classroom's window: the create packet in the bytes the classroom's
// host link reads (the fixture's builder), no parent, shown; and the host's
// reading of the server's packets.
TEST(HostCommands, TheWindowsCreatePacketAndTheLessonsMoments) {
    orvtest::ClassroomHost::WindowFields f;
    f.x = 40;
    f.y = -20;
    f.width = 1200;
    f.height = 750;
    f.visible = 1;
    // The host's create packet must equal, byte for byte, what the fixture builds from the same
    // fields.
    EXPECT_EQ(hostcmd::createWindow(40, -20, 1200, 750),
              orvtest::ClassroomHost::windowPacket(0x80003, f));

    // frame() writes the length as the whole frame size, the 10-byte head included. frame(1867, 5)
    // is therefore 15 bytes long and says 15. The uri is 1867 << 8 | 88, and both words are
    // little-endian.
    const auto frame = [](std::uint32_t number, std::size_t bodySize) {
        std::string b(10 + bodySize, '\0');
        const std::uint32_t length = static_cast<std::uint32_t>(b.size());
        const std::uint32_t uri = number << 8 | 88;
        for (int i = 0; i < 4; ++i) {
            b[i] = static_cast<char>(length >> (8 * i));
            b[4 + i] = static_cast<char>(uri >> (8 * i));
        }
        return b;
    };
    EXPECT_EQ(lesson::lessonMoment(frame(1867, 5)), lesson::Moment::paint);
    EXPECT_EQ(lesson::lessonMoment(frame(2012, 0)), lesson::Moment::classStop);
    // A well-formed frame whose message number is none of the lesson's moments is none.
    EXPECT_EQ(lesson::lessonMoment(frame(1999, 3)), lesson::Moment::none);
    // Cut to 12 bytes, the stated length 15 runs past the end.
    EXPECT_EQ(lesson::lessonMoment(frame(1867, 5).substr(0, 12)), lesson::Moment::none)
        << "a length past the end";
    EXPECT_EQ(lesson::lessonMoment("short"), lesson::Moment::none);
    EXPECT_STREQ(lesson::momentName(lesson::Moment::pageTurn), "page-turn");
}

TEST(QuitRequest, TheMainFramesMessageAndSigtermEachQuitOnce) {
    orvtest::qtApp();
    // Each pass makes a fresh watcher. The previous one was destroyed at the end of its pass,
    // giving back the endpoint and SIGTERM's handling.
    for (const bool bySignal : {false, true}) {
        std::vector<std::string> why;
        QuitWatcher watcher([&](const std::string& w) { why.push_back(w); });
        ASSERT_TRUE(watcher.hasEndpoint());
        // Another message to the main frame is no quit request.
        ASSERT_TRUE(win::postLocalMessage(QuitWatcher::kMainFrameName, win::WM_APP + 600, 0, 0));
        if (bySignal) {
            ASSERT_EQ(::raise(SIGTERM), 0);
        } else {
            ASSERT_TRUE(win::postLocalMessage(QuitWatcher::kMainFrameName,
                                              QuitWatcher::kQuitRequestMessage, 0, 0));
        }
        // The message of another number was posted first and must not count as a quit, so the
        // first reason must be the expected one.
        ASSERT_TRUE(orvtest::processEventsUntil([&] { return !why.empty(); }));
        EXPECT_EQ(why[0], bySignal ? "signal" : "message");
        // raise() goes to the watcher's handler, so the process lives on, and fire()'s latch keeps
        // the count at one.
        ASSERT_EQ(::raise(SIGTERM), 0);  // a second request changes nothing
        // The condition never holds, so this just runs events until its bound, giving a second
        // call time to arrive.
        orvtest::processEventsUntil([] { return false; }, 50);
        EXPECT_EQ(why.size(), 1u);
    }
}

class WebApiTest : public ::testing::Test {
protected:
    // Both the base and the production URL point at the loopback server, so every request of the
    // library lands there.
    void SetUp() override {
        orvtest::qtApp();
        api = std::make_unique<orvtest::FakeWebApi>();
        ApiServiceConfig::getInstance()->setBaseUrl(api->baseUrl());
        ApiServiceConfig::getInstance()->setProductionUrl(api->baseUrl());
    }
    void TearDown() override {
        // Answers still under way come in before the server goes.
        orvtest::processEventsUntil([] { return false; }, 50);
        api.reset();
    }
    std::unique_ptr<orvtest::FakeWebApi> api;
};

TEST_F(WebApiTest, EachRequestOfTheClassroomGetsItsAnswer) {
    // Each row pairs a request and its data with the payload member its answer must fill with
    // non-empty text.
    const struct {
        const char* request;
        json data;
        const char* member;
        int kind;  // of the canned answer the payload comes from
    } rows[] = {
        {"getUserVideoConfig", {{"suid", 7}, {"tuid", 9}}, "userconfig", 12},
        {"getServiceInfo", {{"sid", "S1"}}, "serviceinfo", 26},
        {"addTag", {{"lessonId", "L1"}, {"relativeTime", 60}}, "lesson", 35},
        {"addHomework",
         {{"lessonId", "L1"},
          {"studentId", 7},
          {"teacherId", 9},
          {"homeworkQequestion.type", 1},
          {"homeworkQequestion.intdex", 0},
          {"homeworkQequestion.contentUrl", "https://img.example/q.png"},
          {"subject", 2},
          {"type", 1}},
         "homework",
         33},
        {"getHomework", {{"studentUid", 7}, {"lessonId", "L1"}}, "homework", 31},
    };
    std::vector<json> answers;
    WebApiBridge bridge([&](const std::string& c) { answers.push_back(json::parse(c)); });
    for (const auto& r : rows) {
        answers.clear();
        bridge.wh2api({{"cmd", r.request}, {"data", r.data}});
        // The bound is wide because each answer needs a full HTTP round trip to the loopback
        // server.
        ASSERT_TRUE(orvtest::processEventsUntil([&] { return !answers.empty(); }, 20000))
            << r.request;
        const json& a = answers[0];
        EXPECT_EQ(a["cmd"], "api2wh") << r.request;
        const json& msg = a["data"]["msg"];
        EXPECT_EQ(msg["cmd"], r.request);
        EXPECT_EQ(msg["data"]["result"], true) << r.request << " " << a.dump();
        EXPECT_EQ(msg["data"]["errorCode"], "") << r.request;
        // The payload is the record's JSON text, so only a non-empty string is checked.
        EXPECT_FALSE(msg["data"][r.member].get<std::string>().empty()) << r.request;
    }
    // A request of another name gets no answer.
    answers.clear();
    // An unknown request name and a message that is not an object are both dropped, so no answer
    // comes.
    bridge.wh2api({{"cmd", "getEverything"}, {"data", json::object()}});
    bridge.wh2api(json::array());
    orvtest::processEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(answers.empty());
}

TEST_F(WebApiTest, AFailedRequestAnswersWithItsError) {
    // The connection closes without an answer.
    orvtest::LoopbackHttp::Answer dropped;
    dropped.drop = true;
    // The route of getUserVideoConfig closes with no answer. The bridge must then report result
    // false, a non-empty error code and an empty payload.
    api->http().set("GET", "/api/v2/session/config", dropped);
    std::vector<json> answers;
    WebApiBridge bridge([&](const std::string& c) { answers.push_back(json::parse(c)); });
    bridge.wh2api({{"cmd", "getUserVideoConfig"}, {"data", {{"suid", 7}, {"tuid", 9}}}});
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return !answers.empty(); }, 20000));
    const json& d = answers[0]["data"]["msg"]["data"];
    EXPECT_EQ(d["result"], false);
    EXPECT_FALSE(d["errorCode"].get<std::string>().empty());
    EXPECT_EQ(d["userconfig"], "");
}

TEST_F(WebApiTest, TheMainFramePostsTheVolumeStatistics) {
    ASSERT_TRUE(mainframe::registerService());
    // The second registration finds the name taken.
    EXPECT_FALSE(mainframe::registerService()) << "one service of the name";
    // find() returns the registered service by name, queried for the IZQMain interface.
    comptr<IUnk> found = kavrin::comMgr()->find(mainframe::kComponentId, "IZQMain_UUID");
    ASSERT_TRUE(found);
    auto* main = static_cast<IZQMain*>(found.get());
    const std::string text = R"({"time":1700000000,"volume":[3,5]})";
    EXPECT_FALSE(main->command("qob_cmd_other", QVariant(0), QVariant(QString("x")), 0));
    // Earlier requests are cleared so that the first recorded request is the post.
    api->http().clearRequests();
    EXPECT_TRUE(main->command(mainframe::kVolumeStaticsCommand, QVariant(0),
                              QVariant(QString::fromStdString(text)), 0));
    ASSERT_TRUE(api->http().waitRequests(1));
    const auto sent = api->http().requests();
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path(), "/api/v2/misc/report/audio/volume-statics");
    EXPECT_EQ(sent[0].body, text);
    // The test's own reference goes before the manager's entry is removed.
    found.reset();
    mainframe::unregisterService();
}

}  // namespace
