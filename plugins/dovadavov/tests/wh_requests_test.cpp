// The whiteboard client's requests: their bytes against Python's struct
// module, the states that refuse them and what they leave behind.
#include <gtest/gtest.h>

#include <functional>

#include "plugins/dovadavov/tests/support/wh_network_support.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "testing/log_capture.h"
#include "wbcommon/counter_timer.h"

namespace dovadavov_test {
namespace {

using Call = std::function<int(WHNetWork&)>;

// One row per request. Each row holds a name that becomes the Python key, the state forced before
// the call, and the call itself, which returns 0 when sent and -1 when refused. It also holds the
// Python constructor whose bytes the frame must equal.
struct RequestCase {
    const char* name;
    int state;  // the state it is sent in (with the tests' session)
    Call call;
    const char* python;  // the expected frame (T: the server time)
};

// The table is built once and shared by both table-driven tests. The byte test pairs each row with
// its layout by index, so the two must keep the same order.
const std::vector<RequestCase>& requestCases() {
    static const std::vector<RequestCase> cases = {
        {"login", Idle, [](WHNetWork& n) { return n.c2s_login(); },
         "LoginReq(66, 3000, b'orvanto_ask', b'topic-1', 2, 1)"},
        {"logout", Online, [](WHNetWork& n) { return n.c2s_logout(); }, "LogoutReq(66)"},
        {"createSession", Online, [](WHNetWork& n) { return n.c2s_createSession(); },
         "SessionReq(1850, 66, T, b'topic-1', 1000000, 2000000, b'1234567890', 1)"},
        {"restoreSession", Online, [](WHNetWork& n) { return n.c2s_restoreSession("lesson-9"); },
         "SessionReq(1930, 66, T, b'lesson-9', 1000000, 2000000, b'1234567890', 1)"},
        {"keepAlive", Online, [](WHNetWork& n) { return n.c2s_keepAlive(); },
         "KeepAliveReq(66, b'a-b-70', b'p1', 3000, b'orvanto_ask', b'topic-1', 12, 2, 1)"},
        {"syncTime", Online, [](WHNetWork& n) { return n.c2s_syncTime(); },
         "SyncTimeReq(66, T, 1)"},
        {"endSession", Online, [](WHNetWork& n) { return n.c2s_endSession(7); },
         "EndSessionReq(b'a-b-70', 66, 7)"},
        {"getUserList", Online, [](WHNetWork& n) { return n.c2s_getUserList(); },
         "GetUserListReq(66, 1)"},
        {"getClassBreakInfoReq", Online, [](WHNetWork& n) { return n.c2s_getClassBreakInfoReq(); },
         "ClassBreakInfoReq(b'a-b-70', 66, T, 1)"},
        {"getFrameInfo", Online, [](WHNetWork& n) { return n.c2s_getFrameInfo("p2"); },
         "GetFrameInfoReq(b'a-b-70', 66, b'p2')"},
        {"goFrame", Online, [](WHNetWork& n) { return n.c2s_goFrame("p2"); },
         "GoFrameReq(b'a-b-70', 66, b'p2', T, 0, 3000, 0)"},
        {"addFrame", Online, [](WHNetWork& n) { return n.c2s_addFrame("p3", "{\"w\":1}", 1); },
         "AddFrameReq(b'a-b-70', 66, b'p3', b'{\"w\":1}', 1, 3000, 7001)"},
        {"paintReq", Online,
         [](WHNetWork& n) { return n.c2s_paintReq("p1", "wb_7001_5_0", "zz", 1); },
         "PaintReq(b'a-b-70', 66, b'p1', b'wb_7001_5_0', b'zz', 0, T, 1)"},
        {"undo", Online,
         [](WHNetWork& n) {
             // The ids go as a list, shown in the row as [b'a', b'b']; redo below sends an empty
             // list.
             return n.c2s_undo("p1", {"a", "b"});
         },
         "UndoRedoReq(1869, b'a-b-70', 66, b'p1', T, 7001, [b'a', b'b'], 1)"},
        {"redo", Online, [](WHNetWork& n) { return n.c2s_redo("p1", {}); },
         "UndoRedoReq(1871, b'a-b-70', 66, b'p1', T, 7001, [], 1)"},
        {"clear", Online, [](WHNetWork& n) { return n.c2s_clear("p1"); },
         "ClearReq(b'a-b-70', 66, b'p1', T, 7001, 1)"},
        {"beginClassAckReq", Online, [](WHNetWork& n) { return n.c2s_beginClassAckReq(9, "r1"); },
         "ClassAckReq(2004, b'a-b-70', 66, 9, 3, b'agree begin class', b'r1', 1)"},
        {"stopClass", Online, [](WHNetWork& n) { return n.c2s_stopClass(4, "bye"); },
         "StopClassReq(b'a-b-70', 66, 4, b'bye', b'1000000', 1)"},
        {"stopClassAckReq", Online,
         [](WHNetWork& n) { return n.c2s_stopClassAckReq(9, "r2", false); },
         "ClassAckReq(2010, b'a-b-70', 66, 9, 1, b'agree stop class', b'r2', 1)"},
        {"stopClassAckReq complaint", Online,
         [](WHNetWork& n) { return n.c2s_stopClassAckReq(9, "r2", true); },
         "ClassAckReq(2010, b'a-b-70', 66, 9, 2, b'agree stop class', b'r2', 1)"},
        {"startClassBreakReq", Online, [](WHNetWork& n) { return n.c2s_startClassBreakReq(); },
         "StartClassBreakReq(b'a-b-70', 66, 7001, T, 1)"},
        {"userInfoChange", Online,
         [](WHNetWork& n) { return n.c2s_userInfoChange("{\"MicOn\":true}"); },
         "UserInfoChangeReq(66, b'{\"MicOn\":true}', 1)"},
        {"userMessageReq", Online,
         [](WHNetWork& n) {
             // As the row shows, the uid list comes before the message type in the frame.
             return n.c2s_userMessageReq("msg.addTag", "{}", {5, 6});
         },
         "UserMessageReq(b'a-b-70', 66, [5, 6], b'msg.addTag', b'{}', 1)"},
    };
    return cases;
}

// The fixture supplies net, owner, channel, goOnline, kSession and the time constants used below.
class WHRequestsTest : public WHNetworkTest {};

// Every row ends in sequence id 1 because each case gets its own WHNetWork and recording channel.
// The owner's page p1 and 12 paints fill the keep-alive row.
TEST_F(WHRequestsTest, BytesMatchPythonStructAndCarryTheirUriAndSeqId) {
    std::vector<std::pair<std::string, std::string>> layouts;
    for (const auto& c : requestCases()) {
        std::string expr = c.python;
        // Each ", T," becomes ", <kWallMs>,". The replacement holds no T, so the loop finds every
        // occurrence and then ends. A T without a comma on both sides would be left alone.
        for (std::size_t at; (at = expr.find(", T,")) != std::string::npos;)
            expr.replace(at, 4, ", " + std::to_string(kWallMs) + ",");
        layouts.emplace_back(c.name, expr);
    }
    for (auto& [name, expr] : layouts)
        for (char& ch : name)
            if (ch == ' ') ch = '_';
    const auto expected = pythonPackets(layouts);
    owner.pageId = "p1";
    owner.paints = 12;
    for (std::size_t i = 0; i < requestCases().size(); ++i) {
        const auto& c = requestCases()[i];
        SCOPED_TRACE(c.name);
        RecordingChannel sent;
        WHNetWork fresh(&owner);
        fresh.setChannel(&sent);
        // The state is set directly, so login never runs and its sequence id is not spent.
        fresh.setState(c.state);
        owner.sessionText = kSession;
        EXPECT_EQ(c.call(fresh), 0);
        ASSERT_EQ(sent.sent.size(), 1u);
        EXPECT_EQ(sent.sent[0], expected.at(layouts[i].first));
    }
}

TEST_F(WHRequestsTest, LoginStartsWithLengthUriAndResultCode) {
    net->c2s_login();
    ASSERT_EQ(channel.sent.size(), 1u);
    const std::string& f = channel.sent[0];
    // The first byte equals the whole frame's size. This holds for a frame under 256 bytes whose
    // length field has its low byte first. The six bytes after that four-byte field are compared
    // raw.
    EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(f[0])), f.size());
    EXPECT_EQ(f.substr(4, 6), std::string("\x58\x40\x07\x00\xC8\x00", 6));
    EXPECT_EQ(net->seqIds().at(475224), 1u);
}

// A request listed in refusedIn is refused in just those states. Any other falls back to notReady,
// which covers no session, another session text and the two states before Online. Each refusal
// must return -1, send nothing and keep the state.
TEST_F(WHRequestsTest, EachRequestIsRefusedOutsideItsState) {
    // Every state (and session) in which a request must not leave.
    const std::map<std::string, std::vector<std::pair<int, const char*>>> refusedIn = {
        {"login", {{Online, kSession}}},
        {"createSession", {{Idle, ""}, {LoggingIn, ""}}},
        {"restoreSession", {{Idle, ""}, {LoggingIn, ""}}},
        {"keepAlive", {{Idle, kSession}, {LoggingIn, kSession}}},
        {"syncTime", {{Idle, kSession}, {LoggingIn, kSession}}},
    };
    const std::vector<std::pair<int, const char*>> notReady = {
        {Online, ""}, {Online, "x"}, {Idle, kSession}, {LoggingIn, kSession}};
    for (const auto& c : requestCases()) {
        const std::string name = c.name;
        if (name == "logout") continue;  // always leaves
        // Login is refused only when already Online. Create and restore are refused before Online
        // even with no session, and keepAlive and syncTime are refused before Online even with
        // one.
        const auto it = refusedIn.find(name);
        for (const auto& [state, session] : it != refusedIn.end() ? it->second : notReady) {
            SCOPED_TRACE(name + " in state " + std::to_string(state) + " session '" + session +
                         "'");
            RecordingChannel sent;
            WHNetWork fresh(&owner);
            fresh.setChannel(&sent);
            fresh.setState(state);
            owner.sessionText = session;
            EXPECT_EQ(c.call(fresh), -1);
            EXPECT_TRUE(sent.sent.empty());
            EXPECT_EQ(fresh.getState(), state);
        }
    }
}

TEST_F(WHRequestsTest, RefusalsLogTheirLines) {
    // The fixture's net starts with no session and not Online, so each call is refused. The lines
    // are matched exactly, spacing included, so rewording a log message breaks this test.
    orvtest::LogCapture log;
    EXPECT_EQ(net->c2s_createSession(), -1);
    EXPECT_EQ(net->c2s_restoreSession("s"), -1);
    EXPECT_EQ(net->c2s_addFrame("p", "{}", 0), -1);
    EXPECT_EQ(net->c2s_goFrame("p"), -1);
    EXPECT_EQ(net->c2s_undo("p", {}), -1);
    EXPECT_EQ(log.count(u"c2s_createSession , at first, go to login"), 1u);
    EXPECT_EQ(log.count(u"c2s_restoreSession: at first, go to login"), 1u);
    EXPECT_EQ(log.count(u"c2s_addFrame:  (session == null)"), 1u);
    EXPECT_EQ(log.count(u"c2s_goFrame: session == null"), 1u);
    EXPECT_EQ(log.count(u"jvlogerror: c2s_undo : (session == null)"), 1u);
    EXPECT_TRUE(channel.sent.empty());
}

TEST_F(WHRequestsTest, SequenceIdsGrowPerUriAndLogoutClearsThem) {
    // Only the undo URI gets a counter here, reaching 2 after two undos, and the three other URIs
    // checked have no entry. Logout empties the map and returns to Idle, and the next login starts
    // its URI again at 1.
    goOnline();
    net->c2s_undo("p", {});
    net->c2s_undo("p", {});
    net->c2s_goFrame("p");
    net->c2s_getFrameInfo("p");
    net->c2s_endSession(1);
    const auto ids = net->seqIds();
    EXPECT_EQ(ids.at(whUri(1869)), 2u);
    EXPECT_EQ(ids.count(whUri(1865)), 0u);
    EXPECT_EQ(ids.count(whUri(1910)), 0u);
    EXPECT_EQ(ids.count(whUri(1852)), 0u);
    net->c2s_logout();
    EXPECT_TRUE(net->seqIds().empty());
    EXPECT_EQ(net->getState(), Idle);
    net->c2s_login();
    EXPECT_EQ(net->seqIds().at(whUri(1856)), 1u);
}

TEST_F(WHRequestsTest, PaintNumbersFollowEachOtherAndRestartAfterLogout) {
    goOnline();
    orvtest::LogCapture log;
    net->c2s_paintReq("p1", "wb_7001_1_0", "s", 0);
    net->c2s_paintReq("p1", "wb_7001_1_1", "s", 1);
    // The reader skips the session, subchannel, frame, paint id and stream to reach the paint
    // number.
    auto number = [](const std::string& frame) {
        orvtest::WbReader r(decoded(frame).body);
        r.str();
        r.u32();
        r.str();
        r.str();
        r.str();
        return r.u32();
    };
    ASSERT_EQ(channel.sent.size(), 2u);
    // The number counts paints from 0 whatever the last argument is, and it starts again at 0
    // after logout.
    EXPECT_EQ(number(channel.sent[0]), 0u);
    EXPECT_EQ(number(channel.sent[1]), 1u);
    // Only the mouse release is remembered for the round-trip report.
    EXPECT_EQ(log.countPrefix(u"MOUSE_RELEASE send "), 1u);
    // The remembered line carries the frame id and the send tick.
    EXPECT_EQ(log.count(u"MOUSE_RELEASE send p1 1000000"), 1u);
    net->c2s_logout();
    goOnline();
    net->c2s_paintReq("p1", "wb_7001_1_2", "s", 0);
    EXPECT_EQ(number(channel.sent.back()), 0u);
}

TEST_F(WHRequestsTest, OverLongTextIsNotSent) {
    // A stream or frame text of 65536 bytes makes the packet fail to build, which is logged under
    // its URI. Nothing is sent, and a refused addFrame leaves no pending record. 65535 is the
    // largest size that goes.
    goOnline();
    orvtest::LogCapture log;
    EXPECT_EQ(net->c2s_paintReq("p1", "wb_7001_1_0", std::string(65536, 'x'), 1), -1);
    EXPECT_EQ(net->c2s_addFrame("p2", std::string(65536, '{'), 0), -1);
    EXPECT_TRUE(channel.sent.empty());
    EXPECT_TRUE(net->pendingAddFrames().empty());
    EXPECT_EQ(log.countPrefix(u"packet 1867 not built"), 1u);
    EXPECT_EQ(log.countPrefix(u"packet 1875 not built"), 1u);
    // 65535 bytes still fit.
    EXPECT_EQ(net->c2s_paintReq("p1", "wb_7001_1_1", std::string(65535, 'x'), 1), 0);
}

TEST_F(WHRequestsTest, WithoutChannelTheFollowUpsStillRun) {
    // With no channel each send returns -1, but the follow-ups still run. Login moves to LoggingIn
    // and starts its timer, keepAlive records a heartbeat, and logout returns to Idle, clears the
    // sequence ids and resets the owner once.
    net->setChannel(nullptr);
    EXPECT_EQ(net->c2s_login(), -1);
    EXPECT_EQ(net->getState(), LoggingIn);
    EXPECT_TRUE(timerOf(*net, "loginTimer")->isActive());
    net->setState(Online);
    owner.sessionText = kSession;
    EXPECT_EQ(net->c2s_keepAlive(), -1);
    EXPECT_EQ(net->heartbeats().size(), 1u);
    EXPECT_EQ(net->c2s_logout(), -1);
    EXPECT_EQ(net->getState(), Idle);
    EXPECT_TRUE(net->seqIds().empty());
    EXPECT_EQ(owner.resets, 1);
}

TEST_F(WHRequestsTest, RequestsStartTheirTimersAndRecords) {
    // Intervals in ms: login 10000, create and restore session 5000, time sync 60000; addFrame
    // starts a 10000 ms single-shot timer.
    net->c2s_login();
    EXPECT_EQ(timerOf(*net, "loginTimer")->interval(), 10000);
    net->setState(Online);
    net->c2s_createSession();
    net->c2s_restoreSession("x");
    net->c2s_syncTime();
    EXPECT_EQ(timerOf(*net, "createSessionTimer")->interval(), 5000);
    EXPECT_EQ(timerOf(*net, "restoreSessionTimer")->interval(), 5000);
    EXPECT_EQ(timerOf(*net, "syncTimeTimer")->interval(), 60000);
    owner.sessionText = kSession;
    net->c2s_addFrame("p3", "{}", 1);
    auto* addFrame = timerOf(*net, "addFrameTimer");
    EXPECT_TRUE(addFrame->isActive());
    EXPECT_TRUE(addFrame->isSingleShot());
    EXPECT_EQ(addFrame->interval(), 10000);
    // Each pending addFrame keeps its flag, the send tick and a text naming the frame, subchannel,
    // session, sequence id and sender.
    const auto pending = net->pendingAddFrames();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().flag, 1);
    EXPECT_EQ(pending.first().sendTick, 1'000'000u);
    EXPECT_EQ(pending.first().ext,
              "[c2s_addFrame] frameid p3 subsid 66 sessionId a-b-70 wb_seq_id 1 from_uid 7001");
    net->c2s_stopClass(1, "m");
    // The stop request's id is the send tick as text, the same "1000000" that the StopClassReq row
    // carries.
    EXPECT_EQ(net->lastStopClassReqId(), "1000000");
}

}  // namespace
}  // namespace dovadavov_test
