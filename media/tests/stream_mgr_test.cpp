/*
 * Drives the singleton StreamMgr against the fake login library and a manual timer, so replies,
 * broadcasts and time-outs happen only when a test pushes a text or advances the clock. The
 * fixture installs the shared timer, seeds the session with uid 9001, sid 555 and project type
 * 10000, and inits the client with app id 7. Teardown logs out, uninits and runs sixty seconds of
 * timers. Calls into the client go through onMain, and settle waits for the fake's deliveries and
 * runs what they posted.
 */
#include "media/stream/stream_mgr.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/session/mediora_mgr.h"
#include "media/stream/stream_cmd.h"
#include "media/tests/manual_timer.h"
#include "media/tests/media_test_util.h"
#include "testing/fake_zelproto.h"

namespace {

using fake_zelproto::FakeLogin;
using fake_zelproto::Request;
using mediatest::onMain;

// Filled by okFn and failFn through the user pointer: one count per success and one code/text pair
// per failure.
struct Results {
    int successes = 0;
    std::vector<std::pair<int, std::string>> failures;
};

void okFn(void* u) {
    ++static_cast<Results*>(u)->successes;
}
void failFn(int code, const char* desc, void* u) {
    // A null description is stored as an empty string, so the pair can be compared with expected
    // values.
    static_cast<Results*>(u)->failures.emplace_back(code, desc ? desc : "");
}

MedioraParam& session() {
    return SingleTon<MedioraMgr>::instance()->param();
}

// A script that answers with no reply at all, so the test sees the client's own time-out path.
FakeLogin::Script silence() {
    return [](const Request&) { return std::vector<std::string>{}; };
}

class StreamClient : public ::testing::Test {
protected:
    void SetUp() override {
        fake.reset();
        fake.setOn(true);
        // Installed before init, so every timer the client starts lands on the manual timer and
        // fires only when a test advances it.
        MediaTimer::install(&timer);
        sm = SingleTon<StreamMgr>::instance();
        // Its command engine onto the manual timer, whoever made the client first.
        onMain([this] { sm->executor().ReStart(); });
        onMain([] {
            session().m_uid = 9001;
            session().m_sid = 555;
            session().m_projectType = 10000;
        });
        // init's outcome is kept in initResult; the first test checks that it reported exactly one
        // success.
        onMain([this] { sm->init(7, "agora-secret", okFn, failFn, &initResult); });
        settle();
    }
    void TearDown() override {
        onMain([this] {
            sm->logout(nullptr, nullptr, nullptr);
            sm->unInit(nullptr, nullptr, nullptr);
        });
        settle();
        // Sixty seconds outlasts every window these tests wait on, such as the 20 s login time-out
        // and twenty one-second open retries.
        timer.advance(60'000, clock, [this] { settle(); });  // nothing of this test may still run
        MediaTimer::install(nullptr);
        fake.setOn(false);
        onMain([] {
            session().m_uid = 0;
            session().m_sid = 0;
            session().m_projectType = 0;
        });
    }
    // Until the replies and what they posted have run.
    void settle() {
        // Each round waits for the fake's pending deliveries and then runs what they posted;
        // repeating covers chains such as a heartbeat error that leads to a relogin and that
        // relogin's reply.
        for (int i = 0; i < 3; ++i) {
            fake.waitDelivered();
            mediatest::drain();
        }
    }
    void advance(std::uint64_t ms) {
        // settle is handed to the timer, so replies to requests sent by fired timers are delivered
        // as time advances.
        timer.advance(ms, clock, [this] { settle(); });
    }
    void login(Results& r) {
        onMain([this, &r] { sm->login(okFn, failFn, &r); });
        settle();
    }
    void logout(Results& r) {
        onMain([this, &r] { sm->logout(okFn, failFn, &r); });
        settle();
    }
    bool loggedIn() {
        bool v = false;
        onMain([&] { v = sm->getParam().m_loggedIn; });
        return v;
    }
    void push(const std::string& text) {
        // The text arrives as if on service type 10607, the type init opens.
        fake.push(10607, text);
        settle();
    }

    win::ManualClock clock;
    mediatest::ManualTimer& timer = mediatest::sharedTimer();
    FakeLogin& fake = FakeLogin::get();
    std::shared_ptr<StreamMgr> sm;
    Results initResult;
};

TEST_F(StreamClient, InitOpensTheServiceAndRetriesUpToTwentyTimes) {
    EXPECT_EQ(initResult.successes, 1);
    EXPECT_EQ(fake.opens(), (std::vector<std::uint16_t>{10607}));

    // first holds the open results for the first attempts in order, rest the result of every later
    // attempt; opens is the expected number of open calls.
    struct Case {
        std::deque<int> first;
        int rest;
        std::uint64_t after;  // ms until the outcome
        bool ok;
        std::size_t opens;
    };
    // Second case: two failures, then 1, then 0 from rest: success on the fourth open after three
    // one-second retries, at 3000 ms. Third: every open fails, so the first open plus twenty
    // retries gives 21 opens and the failure at 20000 ms.
    const Case cases[] = {
        {{-1}, 1, 0, true, 1},  // open already
        {{-5, -6, 1}, 0, 3000, true, 4},
        {{}, 1, 20000, false, 21},
    };
    for (const Case& c : cases) {
        fake.reset();
        fake.setOpenResults(c.first, c.rest);
        Results r;
        onMain([&] { sm->init(7, "agora-secret", okFn, failFn, &r); });
        settle();
        if (c.after) {
            // Nothing may be reported one millisecond early; the outcome must come exactly at the
            // stated time.
            advance(c.after - 1);
            EXPECT_EQ(r.successes + r.failures.size(), 0u);
            advance(1);
        }
        EXPECT_EQ(r.successes, c.ok ? 1 : 0);
        if (!c.ok) {
            ASSERT_EQ(r.failures.size(), 1u);
            EXPECT_EQ(r.failures[0],
                      (std::pair<int, std::string>{-98, "ZelProto_OpenService failed"}));
        }
        EXPECT_EQ(fake.opens().size(), c.opens);
        // Five more seconds without new opens shows the retry timer ended with the outcome.
        advance(5000);
        EXPECT_EQ(fake.opens().size(), c.opens);  // the retry stopped
    }
    // Given up, still ready: a login reaches the group join.
    fake.setResults(-2, 0, 0, 0);
    Results r;
    // The fake's first result of -2 makes the group join fail, so login reaches the join even
    // after init gave up.
    login(r);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0], (std::pair<int, std::string>{-98, "ZelProto_JoinGroup failed"}));
}

TEST_F(StreamClient, LoginBeforeInitFailsAtOnceAndJoinsNothing) {
    // After unInit, login fails at once with "not ready"; no group is joined and nothing is sent.
    onMain([this] { sm->unInit(nullptr, nullptr, nullptr); });
    Results r;
    login(r);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0], (std::pair<int, std::string>{-98, "ZelProto is not ready"}));
    EXPECT_TRUE(fake.joins().empty());
    EXPECT_TRUE(fake.sent().empty());
}

TEST_F(StreamClient, LoginLearnsTheSessionAndLogoutLeavesTheGroup) {
    Results r;
    login(r);
    EXPECT_EQ(r.successes, 1);
    EXPECT_TRUE(r.failures.empty());
    ASSERT_EQ(fake.joins().size(), 1u);
    // The join uses group type 17 with the session id 555 as group id.
    const fake_zelproto::GroupCall j = fake.joins()[0];
    EXPECT_EQ(j.svcType, 10607);
    EXPECT_EQ(j.groupType, 17u);
    EXPECT_EQ(j.groupId, 555u);
    EXPECT_EQ(j.count, 1);

    // The login request carries the session id as sid and subsid, both app ids in its payload, and
    // the uid and project type in its data.
    const std::vector<Request> sent = fake.sentOf(kCmdLoginRequest);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sid, 555u);
    EXPECT_EQ(sent[0].subsid, 555u);
    EXPECT_EQ(sent[0].payload,
              nlohmann::json::parse(R"({"zqliveAppId":7,"agoraliveAppId":"agora-secret"})"));
    EXPECT_EQ(sent[0].data["uid"], 9001);
    EXPECT_EQ(sent[0].data["appId"], 10000);

    onMain([&] {
        const StreamParam& p = sm->getParam();
        EXPECT_TRUE(p.m_loggedIn);
        EXPECT_EQ(p.m_liveType, 0);
        EXPECT_EQ(p.m_roomName, 4242u);
        EXPECT_EQ(p.m_streamName, 77u);
        EXPECT_EQ(p.m_token, "tok");
        // The heartbeat runs every 10 s and the ping every 5 s; the login time-out timer is
        // cleared once the reply arrives.
        EXPECT_EQ(timer.period(p.m_heartbeatTimerId), 10000);
        EXPECT_EQ(timer.period(p.m_pingTimerId), 5000);
        EXPECT_EQ(p.m_loginTimerId, 0);
        ASSERT_EQ(p.m_streams.count(9001), 1u);
    });

    Results again;
    login(again);  // logged in: no request
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(fake.sentOf(kCmdLoginRequest).size(), 1u);

    Results out;
    logout(out);
    EXPECT_EQ(out.successes, 1);
    EXPECT_EQ(fake.sentOf(kCmdLogoutRequest).size(), 1u);
    EXPECT_EQ(fake.leaves().size(), 1u);
    EXPECT_FALSE(loggedIn());
    // After logout no command is left in the executor.
    onMain([&] { EXPECT_EQ(sm->executor().tasks().size(), 0u); });

    Results twice;
    logout(twice);  // not logged in: at once, nothing sent
    EXPECT_EQ(twice.successes, 1);
    EXPECT_EQ(fake.sentOf(kCmdLogoutRequest).size(), 1u);
}

// With the login request unanswered, the 20 s time-out reports -98 with the uid in its text.
TEST_F(StreamClient, ALoginReplyAfterTheTimeOutIsDropped) {
    fake.script(kCmdLoginRequest, silence());
    Results r;
    login(r);
    advance(19'999);
    EXPECT_EQ(r.successes + r.failures.size(), 0u);
    advance(1);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0],
              (std::pair<int, std::string>{
                  -98, " uid 9001 stream manager login timeout 20 seconds ==>fail"}));

    const Request req = fake.sentOf(kCmdLoginRequest).at(0);
    // A reply to the original request that arrives after the time-out must not log in or start the
    // heartbeat.
    push(fake_zelproto::reply(req, kCmdLoginResponse, R"({"heartBeat":10,"roomName":1})"));
    EXPECT_FALSE(loggedIn());
    EXPECT_EQ(r.successes, 0);
    onMain([&] { EXPECT_EQ(sm->getParam().m_heartbeatTimerId, 0); });
}

TEST_F(StreamClient, HeartbeatsAndPingsRunAndHeartbeatErrorTwoLogsInAgain) {
    Results r;
    login(r);
    // Ten seconds yield one heartbeat with empty jsonData and at least two pings of message type
    // 1, each with a numeric client time.
    advance(10'000);
    const std::vector<Request> beats = fake.sentOf(kCmdHeartbeatRequest);
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0].data["jsonData"], "");
    const std::vector<Request> pings = fake.sentOf(kCmdPingRequest);
    ASSERT_GE(pings.size(), 2u);  // 5 s and 10 s
    EXPECT_EQ(pings[0].payload["msgtype"], 1);
    EXPECT_TRUE(pings[0].payload["clientTime"].is_number());

    fake.script(kCmdHeartbeatRequest, [](const Request& q) {
        return std::vector<std::string>{
            fake_zelproto::reply(q, kCmdHeartbeatResponse, "", 2, "gone")};
    });
    // A heartbeat reply with error 2 makes the client rejoin and send a second login. The caller's
    // result still counts one success because the relogin uses its own callbacks.
    advance(10'000);
    EXPECT_EQ(fake.joins().size(), 2u);
    EXPECT_EQ(fake.sentOf(kCmdLoginRequest).size(), 2u);
    EXPECT_TRUE(loggedIn());    // the relogin's reply came
    EXPECT_EQ(r.successes, 1);  // the caller's functions were replaced
}

TEST_F(StreamClient, AHeartBeatOfZeroStartsNoHeartbeat) {
    // A login reply that names liveType 1 and no heartBeat leaves the heartbeat timer at 0, so
    // nothing is sent in sixty seconds.
    fake.script(kCmdLoginRequest, [](const Request& q) {
        return std::vector<std::string>{
            fake_zelproto::reply(q, kCmdLoginResponse, R"({"liveType":1})")};
    });
    Results r;
    login(r);
    EXPECT_EQ(r.successes, 1);
    onMain([&] { EXPECT_EQ(sm->getParam().m_heartbeatTimerId, 0); });
    advance(60'000);
    EXPECT_TRUE(fake.sentOf(kCmdHeartbeatRequest).empty());
}

// The logout request is left unanswered: after 3 s the caller gets -98, and the client still
// leaves the group and drops its logged-in state.
TEST_F(StreamClient, NoLogoutReplyWithinThreeSecondsLogsOutLocally) {
    Results r;
    login(r);
    fake.script(kCmdLogoutRequest, silence());
    Results out;
    logout(out);
    advance(2'999);
    EXPECT_EQ(out.successes + out.failures.size(), 0u);
    advance(1);
    ASSERT_EQ(out.failures.size(), 1u);
    EXPECT_EQ(out.failures[0],
              (std::pair<int, std::string>{
                  -98, "stream manager logout timeout :3 seconds ==>force logout"}));
    EXPECT_EQ(fake.leaves().size(), 1u);
    EXPECT_FALSE(loggedIn());
}

TEST_F(StreamClient, SwitchBroadcastsPostOneSwitchPerChangeAndForeignSessionsAreDropped) {
    Results r;
    login(r);
    std::vector<std::pair<int, int>> switches;
    onMain([&] { sm->setSwitchCallback([&](int a, int b) { switches.emplace_back(a, b); }); });

    const std::string toVendor =
        fake_zelproto::broadcast(kCmdSwitchBroadcast, R"({"newLiveType":1})");
    // The same switch order twice: the first changes the live type from 0 to 1 and posts one
    // callback; the second is no change.
    push(toVendor);
    push(toVendor);
    EXPECT_EQ(switches, (std::vector<std::pair<int, int>>{{0, 1}}));

    // A broadcast for session 999 and one arriving on service type 60388 are both dropped.
    push(fake_zelproto::broadcast(kCmdSwitchBroadcast, R"({"newLiveType":0})", 999));
    fake.push(60388, fake_zelproto::broadcast(kCmdSwitchBroadcast, R"({"newLiveType":0})"));
    settle();
    EXPECT_EQ(switches.size(), 1u);

    // A later heartbeat naming another engine switches back.
    fake.script(kCmdHeartbeatRequest, [](const Request& q) {
        return std::vector<std::string>{
            fake_zelproto::reply(q, kCmdHeartbeatResponse, R"({"liveType":0,"streamList":[]})")};
    });
    advance(10'000);
    // The heartbeat reply naming liveType 0 adds the switch back, (1, 0).
    EXPECT_EQ(switches, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
    onMain([&] { sm->setSwitchCallback(nullptr); });
}

TEST_F(StreamClient, StreamTableAndLocalStreamStatusRequests) {
    // Before any login there is no local entry: nothing is sent.
    onMain([&] { sm->updateAudioStreamStatus(true); });
    advance(5000);
    EXPECT_TRUE(fake.sentOf(kCmdNotifyRequest).empty());

    Results r;
    login(r);
    std::vector<std::tuple<std::uint32_t, bool, bool, bool, bool>> changes;
    onMain([&] {
        sm->setStreamStatusCallback([&](std::uint32_t uid, bool ac, bool a, bool vc, bool v) {
            changes.emplace_back(uid, ac, a, vc, v);
        });
    });
    push(fake_zelproto::broadcast(kCmdNotifyBroadcast,
                                  R"({"uid":42,"streamName":8,"streamStatus":3})"));
    push(fake_zelproto::broadcast(kCmdNotifyBroadcast,
                                  R"({"uid":42,"streamName":8,"streamStatus":0})"));
    push(fake_zelproto::broadcast(kCmdNotifyBroadcast, R"({"uid":9001,"streamStatus":1})"));
    using C = std::tuple<std::uint32_t, bool, bool, bool, bool>;
    // Status 3 turns on both audio and video of uid 42 (two callbacks), and 0 turns both off (two
    // more). The client's own uid 9001 with status 1 is reported as uid 0, with audio on and video
    // unchanged.
    EXPECT_EQ(changes,
              (std::vector<C>{C{42, true, true, false, false}, C{42, false, false, true, true},
                              C{42, true, false, false, false}, C{42, false, false, true, false},
                              C{0, true, true, false, false}}));

    // Audio is already on: nothing; video differs: one request, sent by the next tick.
    onMain([&] {
        sm->updateAudioStreamStatus(true);
        sm->updateVideoStreamStatus(true);
    });
    EXPECT_TRUE(fake.sentOf(kCmdNotifyRequest).empty());
    advance(5000);
    const std::vector<Request> sent = fake.sentOf(kCmdNotifyRequest);
    ASSERT_EQ(sent.size(), 1u);
    // The video request uses stream type 1002 with the stream name 77 from the login reply;
    // nothing is sent before the next tick.
    EXPECT_EQ(
        sent[0].payload,
        nlohmann::json::parse(R"({"liveType":0,"streamName":77,"streamType":1002,"status":1})"));

    Results n;
    // An explicit request for stream type 1001 reports success to its caller after the tick.
    onMain([&] { sm->notifyStreamStatus(1001, false, okFn, failFn, &n); });
    advance(5000);
    EXPECT_EQ(n.successes, 1);
    onMain([&] { sm->setStreamStatusCallback(nullptr); });
}

struct Reach {
    std::vector<std::pair<bool, std::uint64_t>> got;
};
// Records each connectivity report as a reachable flag and round trip, in order.
void onReach(bool reachable, std::uint64_t rtt, void* user) {
    static_cast<Reach*>(user)->got.emplace_back(reachable, rtt);
}

TEST_F(StreamClient, ConnectivityReportsTheRoundTripOrUnreachable) {
    Reach reach;
    auto mgr = SingleTon<MedioraMgr>::instance();
    onMain([&] {
        static_cast<MedioraParamCallbackImpl&>(*mgr).setCallback<MedioraConectivityStateFn>(
            LSParamClk_eConectivityStateCallback, onReach, &reach, false);
    });
    // The connectivity ping has message type 2. It is sent without a login, and its answer reports
    // reachable with a round trip of 0, as the manual clock has not moved.
    onMain([&] { sm->detectConnectivity(); });  // not logged in: still sent
    settle();
    ASSERT_EQ(fake.sentOf(kCmdPingRequest).size(), 1u);
    EXPECT_EQ(fake.sentOf(kCmdPingRequest)[0].payload["msgtype"], 2);
    EXPECT_EQ(reach.got, (std::vector<std::pair<bool, std::uint64_t>>{{true, 0}}));

    fake.script(kCmdPingRequest, silence());
    onMain([&] {
        sm->detectConnectivity();
        sm->detectConnectivity();  // only the second one's timer is pending
    });
    // With pings unanswered, the unreachable report comes at 5000 ms. Only one comes, and none
    // follows ten seconds later, since the second detect replaced the first's timer.
    advance(4'999);
    EXPECT_EQ(reach.got.size(), 1u);
    advance(1);
    EXPECT_EQ(reach.got, (std::vector<std::pair<bool, std::uint64_t>>{{true, 0}, {false, 0}}));
    advance(10'000);
    EXPECT_EQ(reach.got.size(), 2u);
    onMain([&] {
        static_cast<MedioraParamCallbackImpl&>(*mgr).setCallback<MedioraConectivityStateFn>(
            LSParamClk_eConectivityStateCallback, nullptr, nullptr, false);
    });
}

TEST_F(StreamClient, AReadyStatusReopensTheService) {
    // The fake reports status 0 and then 1; the second report makes the client open the service
    // again, for two opens in all.
    fake.reportStatus(0);
    settle();
    fake.reportStatus(1);
    settle();
    EXPECT_EQ(fake.opens().size(), 2u);  // init's and the reopen
}

TEST_F(StreamClient, LogLinesMaskTheTokenAndTheAppIds) {
    fake.script(kCmdLoginRequest, [](const Request& q) {
        return std::vector<std::string>{fake_zelproto::reply(
            q, kCmdLoginResponse, R"({"heartBeat":10,"token":"TOKEN-SECRET","roomName":3})")};
    });
    mediatest::LogCapture log;
    Results r;
    login(r);
    EXPECT_EQ(r.successes, 1);
    // The app id does go out in the request text, but no log line may contain it or the token,
    // while the stored token stays whole.
    EXPECT_NE(fake.sentOf(kCmdLoginRequest).at(0).text.find("agora-secret"), std::string::npos);
    EXPECT_GT(log.countContaining("recv:"), 0);
    EXPECT_EQ(log.countContaining("TOKEN-SECRET"), 0);
    EXPECT_EQ(log.countContaining("agora-secret"), 0);
    onMain([&] { EXPECT_EQ(sm->getParam().m_token, "TOKEN-SECRET"); });
}

}  // namespace

namespace {

TEST_F(StreamClient, TwoChangesBeforeTheFirstSwitchTaskRunsBothSeeTheLatestPair) {
    std::vector<std::pair<int, int>> switches;
    onMain([&] {
        StreamParam& p = sm->getParam();
        p.m_switchCallback = [&](int a, int b) { switches.emplace_back(a, b); };
        // Two changes, 1 to 0 and back to 1, post two switch tasks. Both run after the last change
        // and read the current pair, so each reports (0, 1).
        p.setLiveType(1);  // the first value is only stored
        p.setLiveType(1);
        p.setLiveType(0);
        p.setLiveType(1);
    });
    mediatest::drain();
    EXPECT_EQ(switches, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}}));
}

TEST_F(StreamClient, BadTextsAndCommandsWithoutHandlerReachNoHandler) {
    Results r;
    login(r);
    mediatest::LogCapture log;
    // A command whose data is an array cannot be unpacked and is logged once. The login broadcast
    // has no handler. Both are logged on receipt, and neither reaches a response handler.
    push("{\"cmd\":5223,\"data\":[1]}");
    push(fake_zelproto::broadcast(kCmdLoginBroadcast, R"({"uid":1})"));
    EXPECT_EQ(log.count("[StreamMgr]", "unpack error"), 1);
    EXPECT_EQ(log.countContaining("servicerecv:"), 2);
    EXPECT_EQ(log.countContaining("_onResp"), 0);

    // An error reply to a stream-status request reaches its caller with the reply's code and text.
    fake.script(kCmdNotifyRequest, [](const Request& q) {
        return std::vector<std::string>{
            fake_zelproto::reply(q, kCmdNotifyResponse, "", 12, "not in room")};
    });
    Results n;
    onMain([&] { sm->notifyStreamStatus(1002, true, okFn, failFn, &n); });
    advance(5000);
    // The reply's error code 12 and its text reach failFn unchanged.
    EXPECT_EQ(n.failures, (std::vector<std::pair<int, std::string>>{{12, "not in room"}}));
}

}  // namespace
