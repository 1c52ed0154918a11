// The whiteboard session on a manual clock: login, create or restore,
// give-ups, the reply checks, heartbeats, the server clock and the ids.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/dovadavov/tests/support/wh_network_support.h"
#include "plugins/dovadavov/whiteboard/wh_network_log.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "testing/log_capture.h"
#include "wbcommon/counter_timer.h"

namespace dovadavov_test {
namespace {

// Adds a scripted fake server reached in process. Tests that never call useServer send into the
// recording channel, whose frames channel.sent and channel.numbers() show.
class WHSessionTest : public WHNetworkTest {
protected:
    // The client talks to the fake server without the socket.
    void useServer(const orvtest::FakeWbServer::Lesson& lesson) {
        // The lesson is scripted before the link is made and set as the channel. From the next
        // send on, the client's frames reach this server instead of the recording channel.
        server.scriptLesson(lesson);
        link = std::make_unique<InProcessLink>(server);
        net->setChannel(link.get());
    }
    // Lists the message numbers of the frames the server received, in the order it got them.
    std::vector<std::uint32_t> serverNumbers() const {
        std::vector<std::uint32_t> out;
        for (const auto& f : server.frames()) out.push_back(f.number());
        return out;
    }

    orvtest::FakeWbServer server;
    std::unique_ptr<InProcessLink> link;
};

// One pump runs the whole exchange: login, the request sent once logged in, create session, then
// the two later requests. The keep-alive interval of 4000 is taken from the login reply, as
// setLoginSettings shows.
TEST_F(WHSessionTest, LoginThenCreateSession) {
    useServer({});
    net->c2s_login();
    // Right after the send, before any reply is pumped, the client waits in LoggingIn.
    EXPECT_EQ(net->getState(), LoggingIn);
    link->pump(*net);
    EXPECT_EQ(net->getState(), Online);
    EXPECT_EQ(owner.sessionText, "a-b-70");
    // The login and create retries stop once answered, while keep-alive and clock sync start.
    EXPECT_FALSE(timerOf(*net, "loginTimer")->isActive());
    EXPECT_FALSE(timerOf(*net, "createSessionTimer")->isActive());
    EXPECT_TRUE(timerOf(*net, "keepAliveTimer")->isActive());
    EXPECT_EQ(timerOf(*net, "keepAliveTimer")->interval(), 4000);
    EXPECT_TRUE(timerOf(*net, "syncTimeTimer")->isActive());
    EXPECT_EQ(serverNumbers(), (std::vector<std::uint32_t>{1856, 1924, 1850, 1991, 2029}));
    EXPECT_EQ(signalLog.events,
              (std::vector<std::string>{"sigNetCmd 3 0 0  0", "sigNetCmd 4106 0 0  ",
                                        "sigLoadDefaultPage", "sigStart"}));
    EXPECT_EQ(owner.flags, (std::vector<std::uint32_t>{2, 2}));
    ASSERT_EQ(owner.elkOf("loginwb").size(), 1u);
    // The manual clock starts at tick 1,000,000, the tick at which the login was sent.
    EXPECT_EQ(owner.elkOf("loginwb")[0].startTick, 1'000'000u);
    EXPECT_EQ(owner.calls.front(), "setLoginSettings 4000 1");
    EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(),
                         "userListChange 9/3/3000/{\"MicOn\":true,\"ViewOnly\":false}"),
              1);
    EXPECT_EQ(owner.calls.back(), "setClassBreakInfo 1");
    // The scripted server runs 15 s ahead.
    EXPECT_EQ(getServerTimeMs(), 1'700'000'020'000 + 0);
}

// With a lesson session from the owner, the client restores it with 1930 instead of creating one
// with 1850. It signals 4107 instead of 4106 and loads no default page.
TEST_F(WHSessionTest, LoginThenRestoreTheHostsSession) {
    owner.lessonSession = "lesson-9";
    useServer({});
    net->c2s_login();
    link->pump(*net);
    EXPECT_EQ(owner.sessionText, "lesson-9");
    EXPECT_EQ(server.count(1930), 1u);
    EXPECT_EQ(server.count(1850), 0u);
    // Twelve bytes into the body, the request holds the session as a two-byte little-endian
    // length, 8, followed by the eight characters.
    EXPECT_EQ(decoded(server.frames(1930)[0].bytes).body.substr(12, 10),
              std::string("\x08\x00lesson-9", 10));
    EXPECT_EQ(signalLog.events,
              (std::vector<std::string>{"sigNetCmd 3 0 0  0", "sigNetCmd 4107 0 0  ", "sigStart"}));
}

// When the login reply already names a session, neither create nor restore is sent. The lesson's
// frame id moves the view with sigGo2Frame.
TEST_F(WHSessionTest, LoginReplyNamingASessionAdoptsIt) {
    orvtest::FakeWbServer::Lesson lesson;
    lesson.sessionInLogin = true;
    lesson.currentFrameId = "p4";
    useServer(lesson);
    net->c2s_login();
    link->pump(*net);
    EXPECT_EQ(owner.sessionText, "a-b-70");
    EXPECT_EQ(server.count(1850) + server.count(1930), 0u);
    EXPECT_EQ(signalLog.events,
              (std::vector<std::string>{"sigNetCmd 3 0 0  0", "sigStart", "sigGo2Frame p4 1"}));
    ASSERT_EQ(owner.loginResults.size(), 1u);
    EXPECT_EQ(owner.loginResults[0], std::make_pair(std::string("WHNetWork::s2c_LoginResp("
                                                                "ZQUnPack &unpack) "),
                                                    std::string("Success")));
}

// Each of five 10 s expiries logs a loginwb record numbered by its count, and five login frames go
// out in all. The fifth expiry gives up: Idle, the timer stopped with its count back at 0, one
// -1000 signal and one Failure result.
TEST_F(WHSessionTest, LoginGivesUpAtTheFifthExpiry) {
    net->c2s_login();
    auto* timer = timerOf(*net, "loginTimer");
    for (int i = 1; i <= 5; ++i) {
        manualClock().advanceMs(10000);
        expire(timer);
    }
    std::vector<std::string> texts;
    for (const auto& e : owner.elkOf("loginwb")) texts.push_back(e.ext);
    EXPECT_EQ(texts, (std::vector<std::string>{"timeout 60000 cur:1", "timeout 60000 cur:2",
                                               "timeout 60000 cur:3", "timeout 60000 cur:4",
                                               "timeout 60000 cur:5"}));
    EXPECT_EQ(channel.numbers(), std::vector<std::uint32_t>(5, 1856));
    EXPECT_EQ(net->getState(), Idle);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->getCount(), 0);
    EXPECT_EQ(signalLog.events, (std::vector<std::string>{"sigNetCmd 3 -1000 0  "}));
    ASSERT_EQ(owner.loginResults.size(), 1u);
    EXPECT_EQ(owner.loginResults[0].first, "WHNetWork::on_timeout_login");
    EXPECT_EQ(owner.loginResults[0].second, "Failure");

    // A late reply changes nothing but reports a failure.
    const auto p = pythonPackets({{"late", "LoginResp(wb_seq_id=5)"}});
    deliver(*net, p.at("late"));
    EXPECT_EQ(net->getState(), Idle);
    ASSERT_EQ(owner.loginResults.size(), 2u);
    EXPECT_EQ(owner.loginResults[1].first, "WHNetWork::s2c_LoginResp(ZQUnPack &unpack) exception");
}

// For create and restore alike, five expiries give five frames of the request's number and five
// status reports with the case's code and 12. A single -1000 signal follows, and unlike login the
// state stays Online.
TEST_F(WHSessionTest, SessionRequestsGiveUpAtTheFifthExpiry) {
    struct Case {
        const char* timer;
        std::function<int(WHNetWork&)> call;
        std::uint32_t number;
        int status;
        const char* giveUp;
    };
    const Case cases[] = {
        {"createSessionTimer", [](WHNetWork& n) { return n.c2s_createSession(); }, 1850, 31012,
         "sigNetCmd 4106 -1000 0  "},
        {"restoreSessionTimer", [](WHNetWork& n) { return n.c2s_restoreSession("lesson-9"); }, 1930,
         31018, "sigNetCmd 4107 -1000 0  "},
    };
    owner.lessonSession = "lesson-9";
    // The loop clears sent frames, statuses and signals but not the sequence ids. These are kept
    // per uri, so restore's count runs apart from create's and each still ends at 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timer);
        channel.sent.clear();
        owner.statuses.clear();
        signalLog.events.clear();
        // Setting Online directly skips the login, so only the session request and its timer run.
        net->setState(Online);
        c.call(*net);
        auto* timer = timerOf(*net, c.timer);
        for (int i = 0; i < 5; ++i) expire(timer);
        EXPECT_EQ(channel.numbers(), std::vector<std::uint32_t>(5, c.number));
        EXPECT_EQ(owner.statuses, (std::vector<std::pair<int, int>>(5, {c.status, 12})));
        EXPECT_EQ(signalLog.events, std::vector<std::string>{c.giveUp});
        EXPECT_FALSE(timer->isActive());
        EXPECT_EQ(net->getState(), Online);
        // Each retry took a new sequence id.
        EXPECT_EQ(net->seqIds().at(whUri(c.number)), 5u);
    }
}

// Intervals from 1000 to 600000 ms, both ends included, are used as given. Anything else,
// including values with the top bit set, falls back to 5000 ms and logs one line naming the given
// value.
TEST_F(WHSessionTest, KeepAliveIntervalOutsideOneSecondToTenMinutesTakesTheDefault) {
    struct Case {
        std::uint32_t given;
        int used;
    };
    const Case cases[] = {{0, 5000},      {999, 5000},         {1000, 1000},       {600000, 600000},
                          {600001, 5000}, {0x80000000u, 5000}, {0xFFFFFFFFu, 5000}};
    std::vector<std::pair<std::string, std::string>> packetTexts;
    for (const auto& c : cases)
        packetTexts.emplace_back(
            std::to_string(c.given),
            "LoginResp(session_id=b'a-b-70', heartbeat_interval=" + std::to_string(c.given) + ")");
    const auto p = pythonPackets(packetTexts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        orvtest::LogCapture log;
        // Each case logs in afresh and logs out at the end, so each reply is taken as the answer
        // to a pending login.
        net->c2s_login();
        deliver(*net, p.at(std::to_string(c.given)));
        ASSERT_EQ(net->getState(), Online);
        auto* timer = timerOf(*net, "keepAliveTimer");
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), c.used);
        const std::u16string note = u" heartbeat interval " +
                                    QString::number(c.given).toStdU16String() +
                                    u" out of range, keep-alive every 5000 ms";
        // The note is expected only when the interval was replaced: 0, 999, 600001 and the two
        // large values, not 1000 or 600000.
        EXPECT_EQ(log.count(note), c.given != static_cast<std::uint32_t>(c.used) ? 1u : 0u);
        net->c2s_logout();
    }
}

// After one retry the pending request carries sequence id 2. Replies with id 1, on subchannel 67,
// or, for restore, naming session zz instead of lesson-9 are all dropped. The session stays unset
// and the retry timer keeps running.
TEST_F(WHSessionTest, SessionRepliesThatFailTheChecksKeepTheRetries) {
    struct Case {
        const char* timer;
        std::function<int(WHNetWork&)> call;
        std::vector<const char*> dropped;  // replies to drop, after one retry (seq 2)
        const char* giveUp;
    };
    const auto p = pythonPackets(
        {{"createEarlier", "SessionResp(wb_seq_id=1)"},
         {"createOtherChannel", "SessionResp(subchannel_id=67, wb_seq_id=2)"},
         {"restoreEarlier", "SessionResp(1931, session_id=b'lesson-9', wb_seq_id=1)"},
         {"restoreOtherChannel",
          "SessionResp(1931, session_id=b'lesson-9', subchannel_id=67, wb_seq_id=2)"},
         {"restoreOtherSession", "SessionResp(1931, session_id=b'zz', wb_seq_id=2)"}});
    const Case cases[] = {
        {"createSessionTimer",
         [](WHNetWork& n) { return n.c2s_createSession(); },
         {"createEarlier", "createOtherChannel"},
         "sigNetCmd 4106 -1000 0  "},
        {"restoreSessionTimer",
         [](WHNetWork& n) { return n.c2s_restoreSession("lesson-9"); },
         {"restoreEarlier", "restoreOtherChannel", "restoreOtherSession"},
         "sigNetCmd 4107 -1000 0  "},
    };
    owner.lessonSession = "lesson-9";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timer);
        signalLog.events.clear();
        net->setState(Online);
        c.call(*net);
        auto* timer = timerOf(*net, c.timer);
        expire(timer);  // the retry carries 2
        for (const char* name : c.dropped) {
            deliver(*net, p.at(name));
            EXPECT_TRUE(timer->isActive()) << name;
        }
        EXPECT_TRUE(owner.sessionText.empty());
        // The current reply is lost: the window still hears that the client gave up.
        for (int i = 0; i < 4; ++i) expire(timer);
        // The four further expiries make five, the same give-up point as when no reply comes at
        // all.
        EXPECT_EQ(signalLog.events, std::vector<std::string>{c.giveUp});
        EXPECT_FALSE(timer->isActive());
    }
}

// After one expiry the pending login has sequence id 2, so replies with 1, and even 0, are logged
// as a mismatch. One on subchannel 67 against the current 66 is logged as another channel. None
// moves the state or raises a signal.
TEST_F(WHSessionTest, StaleSequenceIdOrOtherChannelIsDropped) {
    net->c2s_login();
    expire(timerOf(*net, "loginTimer"));  // the second login carries 2
    orvtest::LogCapture log;
    const auto p = pythonPackets({{"stale", "LoginResp(wb_seq_id=1)"},
                                  {"zero", "LoginResp(wb_seq_id=0)"},
                                  {"other", "LoginResp(subchannel_id=67, wb_seq_id=2)"},
                                  {"ok", "LoginResp(wb_seq_id=2)"}});
    for (const char* name : {"stale", "zero", "other"}) {
        deliver(*net, p.at(name));
        EXPECT_EQ(net->getState(), LoggingIn) << name;
    }
    EXPECT_EQ(log.count(u" seqId not match uri 475224 seqid 1 localSeqId 2"), 1u);
    EXPECT_EQ(log.count(u" seqId not match uri 475224 seqid 0 localSeqId 2"), 1u);
    EXPECT_EQ(log.count(u" not current channel packet, currentChannelId 66 subsid 67"), 1u);
    EXPECT_TRUE(signalLog.events.empty());
    // Only the reply with the current id 2 on channel 66 completes the login.
    deliver(*net, p.at("ok"));
    EXPECT_EQ(net->getState(), Online);
}

// A nonzero code 3 with a session still takes the client online.
TEST_F(WHSessionTest, LoginResultCodes) {
    const auto p = pythonPackets({{"code3", "LoginResp(resp_code=3, session_id=b'a-b-70')"},
                                  {"code1", "LoginResp(resp_code=1, wb_seq_id=2)"},
                                  {"oneByte", "LoginResp(session_id=b'x', wb_seq_id=3)"}});
    net->c2s_login();
    deliver(*net, p.at("code3"));
    EXPECT_EQ(net->getState(), Online);
    EXPECT_EQ(owner.sessionText, "a-b-70");

    // Logging out and then in twice leaves the pending login at sequence id 2, which the code 1
    // reply carries. Code 1 keeps the client LoggingIn with its retry running, and reports Failure
    // with status 31002 and code 1.
    net->c2s_logout();
    net->c2s_login();
    net->c2s_login();  // seq 2
    owner.loginResults.clear();
    deliver(*net, p.at("code1"));
    EXPECT_EQ(net->getState(), LoggingIn);
    EXPECT_TRUE(timerOf(*net, "loginTimer")->isActive());
    ASSERT_EQ(owner.loginResults.size(), 1u);
    EXPECT_EQ(owner.loginResults[0].first, "WHNetWork::s2c_LoginResp(ZQUnPack &unpack) err 1");
    EXPECT_EQ(owner.loginResults[0].second, "Failure");
    EXPECT_EQ(owner.statuses.back(), std::make_pair(31002, 1));

    // A one-byte session id is no session: createSession follows.
    net->c2s_login();  // seq 3
    channel.sent.clear();
    deliver(*net, p.at("oneByte"));
    // The login reply also triggers 1924 before the create, the same order as in the full login
    // above.
    EXPECT_EQ(channel.numbers(), (std::vector<std::uint32_t>{1924, 1850}));
}

// Against the held session a-b-70, replies with sequence id 0 are taken. a-b-69 is logged as
// outdated and a-b-70 as already held; neither changes the session or signals. a-b-71 replaces it
// and raises the 4106 success signal.
TEST_F(WHSessionTest, CreateSessionReplyAgainstTheSessionHeld) {
    goOnline("a-b-70");
    orvtest::LogCapture log;
    const auto p = pythonPackets({{"older", "SessionResp(session_id=b'a-b-69', wb_seq_id=0)"},
                                  {"same", "SessionResp(session_id=b'a-b-70', wb_seq_id=0)"},
                                  {"newer", "SessionResp(session_id=b'a-b-71', wb_seq_id=0)"},
                                  {"err", "SessionResp(resp_code=2, wb_seq_id=0)"},
                                  {"restoreOther",
                                   "SessionResp(1931, session_id=b'zz', "
                                   "wb_seq_id=0)"}});
    deliver(*net, p.at("older"));
    EXPECT_EQ(log.count(u"s2c_CreateSessionResp Session is outdated error a-b-69"), 1u);
    deliver(*net, p.at("same"));
    EXPECT_EQ(log.count(u"s2c_CreateSessionResp session exist"), 1u);
    EXPECT_EQ(owner.sessionText, "a-b-70");
    EXPECT_TRUE(signalLog.events.empty());
    deliver(*net, p.at("newer"));
    EXPECT_EQ(owner.sessionText, "a-b-71");
    EXPECT_EQ(signalLog.count("sigNetCmd 4106 0"), 1u);
    // An error code is reported as status 31000 with that code.
    deliver(*net, p.at("err"));
    EXPECT_EQ(owner.statuses.back(), std::make_pair(31000, 2));
    owner.lessonSession = "lesson-9";
    // A restore reply for session zz, while the owner's lesson is lesson-9, changes nothing and
    // raises no 4107.
    deliver(*net, p.at("restoreOther"));
    EXPECT_EQ(owner.sessionText, "a-b-71");
    EXPECT_EQ(signalLog.count("sigNetCmd 4107"), 0u);
}

// Only a logout reply naming the current session a-b-70 resets the client; the one for q-q-1 is
// ignored.
TEST_F(WHSessionTest, LogoutReplyResetsOnlyTheCurrentSession) {
    const auto p = pythonPackets({{"other", "LogoutResp(session_id=b'q-q-1')"},
                                  {"current", "LogoutResp(session_id=b'a-b-70')"}});
    goOnline();
    net->c2s_undo("p", {});
    deliver(*net, p.at("other"));
    EXPECT_EQ(net->getState(), Online);
    deliver(*net, p.at("current"));
    EXPECT_EQ(net->getState(), Idle);
    EXPECT_TRUE(net->seqIds().empty());
    EXPECT_EQ(owner.resets, 1);
    deliver(*net, p.at("current"));  // already idle
    EXPECT_EQ(owner.resets, 1);
}

// A heartbeat counts as lost only when more than 5000 ms have passed since its send: 6000 and 5001
// are lost, 5000 is kept. A send time after now, 5 against 0, reports delta 0. Each call records
// one whiteboardheartbeat entry started at the send time, with result 1 when lost.
TEST_F(WHSessionTest, HeartbeatTimeoutTexts) {
    struct Case {
        std::uint64_t now, send;
        bool lost;
        const char* text;
    };
    const Case cases[] = {
        {10000, 4000, true, "OnHBRecv id 7 timeout  delta6000 curtime 10000 send 4000"},
        {10000, 5000, false, "OnHBRecv id 7 delta5000 curtime 10000 send 5000"},
        {10000, 4999, true, "OnHBRecv id 7 timeout  delta5001 curtime 10000 send 4999"},
        {10000, 10000, false, "OnHBRecv id 7 delta0 curtime 10000 send 10000"},
        {0, 5, false, "OnHBRecv id 7 delta0 curtime 0 send 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        owner.elk.clear();
        EXPECT_EQ(net->onHBTimeout(c.now, c.send, 7), c.lost);
        ASSERT_EQ(owner.elk.size(), 1u);
        EXPECT_EQ(owner.elk[0].action, "whiteboardheartbeat");
        EXPECT_EQ(owner.elk[0].ext, c.text);
        EXPECT_EQ(owner.elk[0].msg, "WHNetWork::onHBTimeout");
        EXPECT_EQ(owner.elk[0].startTick, c.send);
        EXPECT_EQ(owner.elk[0].result, c.lost ? 1 : 0);
    }
}

// Heartbeat 1 goes at 1,000,000, heartbeat 2 at 1,005,000 and heartbeat 3 at 1,005,001. Each tick
// reports every heartbeat still waiting, the new one included.
TEST_F(WHSessionTest, KeepAliveTicksKeepOrForgetHeartbeats) {
    goOnline();
    auto* timer = timerOf(*net, "keepAliveTimer");
    net->startKeepAliveTimer();
    expire(timer);  // heartbeat 1, reported with delta 0
    ASSERT_EQ(owner.elk.size(), 1u);
    EXPECT_EQ(owner.elk[0].result, 0);
    manualClock().advanceMs(5000);
    expire(timer);  // heartbeat 2; 1 has waited 5000 ms: kept
    EXPECT_EQ(net->heartbeats().size(), 2u);
    manualClock().advanceMs(1);
    owner.elk.clear();
    expire(timer);  // heartbeat 3; 1 has waited 5001 ms: lost and forgotten
    ASSERT_EQ(owner.elk.size(), 3u);
    EXPECT_EQ(owner.elk[0].ext, "OnHBRecv id 1 timeout  delta5001 curtime 1005001 send 1000000");
    EXPECT_EQ(owner.elk[0].result, 1);
    // Heartbeat 2 has waited only 1 ms and is reported kept.
    EXPECT_EQ(owner.elk[1].result, 0);
    EXPECT_EQ(owner.elk[2].ext, "OnHBRecv id 3 delta0 curtime 1005001 send 1005001");
    const auto left = net->heartbeats();
    EXPECT_EQ(left.count(1), 0u);
    EXPECT_EQ(left.size(), 2u);

    // Replies: one for the forgotten heartbeat, one for a waiting one.
    orvtest::LogCapture log;
    const auto p = pythonPackets({{"hb1", "HeartbeatResp(heartbeat_id=1, class_status=1)"},
                                  {"hb2", "HeartbeatResp(heartbeat_id=2, class_status=1)"}});
    owner.elk.clear();
    // The reply to heartbeat 1, already forgotten, only logs that its id is unknown and records
    // nothing.
    deliver(*net, p.at("hb1"));
    EXPECT_EQ(log.count(u"not find hb id 1"), 1u);
    EXPECT_TRUE(owner.elk.empty());
    manualClock().advanceMs(10);
    deliver(*net, p.at("hb2"));
    ASSERT_EQ(owner.elk.size(), 1u);
    // Delta 11 is 1,005,011 now minus 1,005,000 at send; the answered heartbeat leaves the map.
    EXPECT_EQ(owner.elk[0].ext, "OnHBRecv id 2 delta11 curtime 1005011 send 1005000");
    EXPECT_EQ(net->heartbeats().count(2), 0u);
    // Only the three heartbeats were sent: both replies carry class status 1, so neither asks for
    // break info.
    EXPECT_EQ(channel.numbers(), std::vector<std::uint32_t>(3, 1862));
}

// Class status 1 matches what the client holds after goOnline, so nothing is sent. A different
// status, here 0 for the missing field, sends the break info request 2029.
TEST_F(WHSessionTest, HeartbeatReplyAsksForBreakInfoWhenTheStatusDiffers) {
    goOnline();
    const auto p = pythonPackets({{"noStatus", "HeartbeatResp(heartbeat_id=9)"},
                                  {"same", "HeartbeatResp(heartbeat_id=9, class_status=1)"}});
    deliver(*net, p.at("same"));
    EXPECT_TRUE(channel.sent.empty());
    // Without its optional class status the reply counts as status 0.
    deliver(*net, p.at("noStatus"));
    EXPECT_EQ(channel.numbers(), (std::vector<std::uint32_t>{2029}));
}

// Each case has its own manual clock, owner and client. The table fits offset = second − wall −
// (wall − first) / 2, with wall − first below zero taken as 0. That gives 90000 − 60000 − 10000 =
// 20000, 90250 − 60500 − 10000 = 19750, and 90000 − 60000 − 0 = 30000.
TEST(WHClock, SyncTimeReplySetsTheServerOffset) {
    struct Case {
        const char* expr;
        std::int64_t wall;  // now, ms since the epoch
        std::int64_t offset;
    };
    const Case cases[] = {
        {"SyncTimeResp(first=(40, 0), second=(90, 0))", 60000, 20000},
        // Sub-seconds are microseconds: 40.5 s and 90.25 s.
        {"SyncTimeResp(first=(40, 500000), second=(90, 250000), wb_seq_id=1)", 60500, 19750},
        // The clock stepped back behind the request: no round trip.
        {"SyncTimeResp(first=(70, 0), second=(90, 0))", 60000, 30000},
    };
    std::vector<std::pair<std::string, std::string>> layouts;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        layouts.emplace_back("c" + std::to_string(i), cases[i].expr);
    const auto p = pythonPackets(layouts);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].expr);
        win::ManualClock clock(1'000'000'000, cases[i].wall - 1000);
        RecordingOwner owner;
        WHNetWork net(&owner);
        deliver(net, p.at("c" + std::to_string(i)));
        EXPECT_EQ(getServerTimeMs(), cases[i].wall + cases[i].offset);
        // The offset is process-wide, so each case puts it back to 0 for the next one and the
        // tests after.
        whnet::setServerTimeOffset(0);
    }
}

// A reply with result code 1 sets no offset, even with a second time far from now, so server time
// stays at kWallMs.
TEST_F(WHSessionTest, ClockSyncErrorLeavesTheOffset) {
    const auto p = pythonPackets({{"err", "SyncTimeResp(resp_code=1, second=(99999, 0))"}});
    deliver(*net, p.at("err"));
    EXPECT_EQ(getServerTimeMs(), kWallMs);
}

// getSessionSerial reads the digits that open the part after the second dash, stopping at the
// first other character. A missing or empty part gives 0, and a number too large for 64 bits gives
// the largest value.
TEST(WHIds, SessionSerialAndPaintAuthor) {
    const std::pair<const char*, std::uint64_t> serials[] = {
        {"a-b-70", 70}, {"a-b-123-x", 123}, {"a-b", 0},    {"", 0},
        {"a-b-", 0},    {"a-b-7x", 7},      {"a--69", 69}, {"a-b-99999999999999999999", ~0ull}};
    for (const auto& [id, serial] : serials) EXPECT_EQ(getSessionSerial(id), serial) << id;
    EXPECT_LT(getSessionSerial("a-b-69"), getSessionSerial("a-b-70"));
    EXPECT_GT(getSessionSerial("a-b-71"), getSessionSerial("a-b-70"));
    // getUidFromPaintId reads the digits that open the part after the first underscore in the same
    // way. It gives 0 when that part is empty or starts with another character, and 2^32 gives the
    // largest 32-bit value.
    const std::pair<const char*, std::uint32_t> authors[] = {{"wb_42_1600000000000_3", 42},
                                                             {"wb", 0},
                                                             {"", 0},
                                                             {"wb__1_2", 0},
                                                             {"wb_x7_1_2", 0},
                                                             {"wb_7x_1_2", 7},
                                                             {"wb_4294967296_1", 0xFFFFFFFFu}};
    for (const auto& [id, uid] : authors) EXPECT_EQ(getUidFromPaintId(id), uid) << id;
}

}  // namespace
}  // namespace dovadavov_test
