// The quality broker's bookkeeping, driven on the test thread: the report
// thread is not started, so the task bodies and the cycle run here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/report/active_svr_broker.h"
#include "media/tests/media_test_util.h"

namespace {

using namespace ZelMediaQos;
using mediatest::LogCapture;
using ZMActSvr::ActiveSvrBroker;

// One HTTP request as captured by the fixture's post hook.
struct Posted {
    std::string scheme, host, body;
    ZelWebApi::HTTP_Header headers;
};

// Each test starts with a broker that has no report thread and a WAN address of 0.
class Broker : public ::testing::Test {
protected:
    void SetUp() override { b = make(0); }
    void TearDown() override { b.reset(); }

    std::shared_ptr<ActiveSvrBroker> make(std::uint32_t wanIp) {
        ActiveSvrBroker::Hooks h;
        h.startReportThread = false;
        h.wanIp = [wanIp] { return wanIp; };
        // The hook records the request and calls done at once with a success, so a post completes
        // inside the call that made it.
        h.post = [this](const std::string& scheme, const std::string& host, const std::string& body,
                        const ZelWebApi::HTTP_Header& headers,
                        std::function<void(ZelWebApi::RES)> done) {
            posts.push_back({scheme, host, body, headers});
            done(ZelWebApi::RES{true, "200 OK", "ok", ""});
        };
        return ActiveSvrBroker::create(h);
    }
    // Defaults to the ZQ engine and uid 77, which the frozen summary later reports.
    void push(std::uint64_t frameId, int kind = kEngineZQ, std::uint32_t uid = 77) {
        auto e = std::make_shared<EvtCallRemoteVideoCallback>();
        e->uid = uid;
        e->engineKind = kind;
        e->frameId = frameId;
        b->handleRemoteVideoPush(e);
    }
    void draw(std::uint64_t frameId, std::uint64_t drawTime) {
        auto e = std::make_shared<EvtCallRemoteVideoDraw>();
        e->frameId = frameId;
        e->drawTime = drawTime;
        b->handleRemoteVideoDraw(e);
    }
    void ping(std::uint64_t t, int kind = kEngineAgora) {
        EvtCallStreamMgrPing e;
        e.pingTime = t;
        e.engineKind = kind;
        b->handlePing(e);
    }
    void pong(std::uint64_t p, std::uint64_t r, std::uint64_t s) {
        EvtCallStreamMgrPong e;
        e.pingTime = p;
        e.receiveTime = r;
        e.serverTime = s;
        b->handlePong(e);
    }
    // Spends the first-frame and first-draw rules in a period of its own.
    void spendFirstRules() {
        push(10);
        push(20);
        draw(10, 15);
        draw(20, 25);
        // A return of 0 means the period was condensed and its frame records cleared.
        ASSERT_EQ(b->OnRemoteVidStatis(5000), 0);
    }

    std::shared_ptr<ActiveSvrBroker> b;
    std::vector<Posted> posts;
};

TEST_F(Broker, WorkedExampleGivesIntervalsOneFrozenFrameAndRate13) {
    spendFirstRules();
    push(1000);
    push(1040);
    push(1700);
    draw(1000, 1010);
    draw(1040, 1050);
    draw(1700, 1712);
    const auto& f = b->frames();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f.at(1000).pushInterval, 0u);  // first record of the period
    EXPECT_EQ(f.at(1040).pushInterval, 40u);
    // 1700 - 1040 = 660. The draw gaps that follow are 1050 - 1010 = 40 and 1712 - 1050 = 662.
    EXPECT_EQ(f.at(1700).pushInterval, 660u);
    EXPECT_EQ(f.at(1040).drawInterval, 40u);
    EXPECT_EQ(f.at(1700).drawInterval, 662u);
    // 1712 - 1700.
    EXPECT_EQ(f.at(1700).drawDelay, 12u);

    LogCapture log;
    ASSERT_EQ(b->OnRemoteVidStatis(5000), 0);
    const auto& s = b->frozen();
    // Of the push gaps 0, 40 and 660, only 660 is counted as frozen.
    EXPECT_EQ(s.frozenFrames, 1);
    EXPECT_EQ(s.frozenDrawFrames, 1);
    EXPECT_EQ(s.frozenRate, 13);  // 660 * 100 / 5000
    EXPECT_EQ(s.maxPushInterval, 660u);
    EXPECT_EQ(s.avgPushInterval, 233u);  // (0 + 40 + 660) / 3
    EXPECT_EQ(s.maxDrawDelay, 12);
    EXPECT_EQ(s.avgDrawDelay, 10);  // (10 + 10 + 12) / 3
    EXPECT_EQ(s.fps, 0);            // 3 frames in 5 s
    EXPECT_EQ(s.engineKind, kEngineZQ);
    EXPECT_EQ(s.remoteUid, 77u);
    EXPECT_EQ(log.count("[ActiveSvr]", " pushDelataList callbackKadunCnt 1 660"), 1);
    EXPECT_TRUE(b->frames().empty());  // the next period starts empty
    // Condensing an emptied period gives -1, and a zero-length period gives -2 even though it is
    // empty as well.
    EXPECT_EQ(b->OnRemoteVidStatis(5000), -1);
    EXPECT_EQ(b->OnRemoteVidStatis(0), -2);
}

TEST_F(Broker, PushTypesAndFirstFrameRules) {
    LogCapture log;
    const struct {
        std::uint64_t id;
        int kind;
        int type;
    } pushes[] = {
        {100, kEngineAgora, 1},  // the very first frame, whatever its engine
        {110, kEngineAgora, 4}, {120, kEngineZQ, 5},    {130, kEngineZQ, 2},
        {140, kEngineAgora, 3}, {150, kEngineOther, 0}, {160, kEngineZQ, 2},
    };
    // The pushes go in table order, which is also frame-id order.
    for (const auto& p : pushes) push(p.id, p.kind);
    for (const auto& p : pushes) EXPECT_EQ(b->frames().at(p.id).pushType, p.type) << p.id;
    EXPECT_EQ(log.count("[ActiveSvr]", "push frame switch to zq"), 1);
    EXPECT_EQ(log.count("[ActiveSvr]", "push frame switch to ago"), 1);

    // The first draw with a predecessor only logs; the next one measures.
    draw(100, 105);  // lowest record: no predecessor
    // Frame 100 is 110's predecessor, so the delay 130 - 110 = 20 is only logged and the intervals
    // stay 0.
    draw(110, 130);
    EXPECT_EQ(log.count("[ActiveSvr]", " first draw frame drawDelay 20"), 1);
    EXPECT_EQ(b->frames().at(110).pushInterval, 0u);
    // Push gap 120 - 110 and draw gap 150 - 130.
    draw(120, 150);
    EXPECT_EQ(b->frames().at(120).pushInterval, 10u);
    EXPECT_EQ(b->frames().at(120).drawInterval, 20u);
    // A predecessor never drawn has draw time 0.
    draw(140, 170);
    EXPECT_EQ(b->frames().at(140).drawInterval, 0u);
    // The log shows the draw time 170 alongside the predecessor's 0.
    EXPECT_EQ(log.countContaining("remoteVidMap_ draw  or predraw timestamp error (170)(0)"), 1);

    // The first frame is left out: the period starts at the switch to ZQ.
    ASSERT_EQ(b->OnRemoteVidStatis(5000), 0);
    EXPECT_EQ(b->frozen().engineKind, kEngineOther);  // position 1 was skipped
    EXPECT_EQ(log.count("[ActiveSvr]", "OnRemoteVidStatis not use first frame to statis"), 1);
    // The push count takes in all seven frames, including the skipped first one.
    EXPECT_EQ(b->pushCountPeriod(), 7u);
    // Integer frames per second over 5 s, against 0 for the three frames of the worked example.
    EXPECT_EQ(b->frozen().fps, 1);
}

TEST_F(Broker, LateDrawCountsAndChangesNothing) {
    spendFirstRules();
    LogCapture log;
    // Frame 20's record was cleared when its period was condensed.
    draw(20, 40);  // its period is condensed already
    EXPECT_EQ(b->drawLateCount(), 1u);
    EXPECT_EQ(log.count("[ActiveSvr]",
                        "OnNotifyRemoteVideoDraw err not  find frameid 20 "
                        "remoteVidDrawLateCnt 1"),
              1);
    EXPECT_TRUE(b->frames().empty());
}

TEST_F(Broker, ClockSyncFollowsTheRoundTripHistory) {
    EXPECT_EQ(b->toServerTime(1234), 1234u);  // never synchronised
    // rtt 100: the server's clock at receipt is s + 50.
    pong(1000, 1100, 50000);
    EXPECT_EQ(b->timeSync().serverTime, 50050u);
    EXPECT_EQ(b->timeSync().localTime, 1100u);
    // 50050 + (2000 - 1100).
    EXPECT_EQ(b->toServerTime(2000), 50950u);

    // A round trip over 10 minutes (or a pong before its ping) is ignored.
    LogCapture log;
    // 1999 - 2000 wraps in unsigned 32-bit arithmetic to 4294967295, which is the rtt the log
    // shows.
    pong(2000, 1999, 1);
    EXPECT_EQ(b->timeSync().localTime, 1100u);
    EXPECT_EQ(log.count("[ActiveSvr]", " svrSyncProcess invalid rtt 4294967295"), 1);

    // The first 10 round trips always resynchronise.
    std::uint64_t t = 2000;
    // Nine pongs with rtt 100, which together with the first make ten.
    for (int i = 1; i < 10; ++i, t += 1000) pong(t, t + 100, 60000 + t);
    // t ends at 11000, so the last receipt was 10000 + 100.
    EXPECT_EQ(b->timeSync().localTime, t - 1000 + 100);

    const struct {
        std::uint32_t rtt;
        std::uint64_t after;  // ms after the last synchronisation
        bool syncs;
    } cases[] = {
        {100, 1000, true},                       // within 75..125 % of the best four (100)
        {124, 1000, true},  {125, 1000, false},  // strictly below 125 %
        {75, 1000, false},  {76, 1000, true},
        {400, 1000, false},  // far off, and the last sync is recent
        {400, 60001, true},  // far off, but the last sync is over 60 s old
    };
    for (const auto& c : cases) {
        const std::uint64_t last = b->timeSync().localTime;
        const std::uint64_t r = last + c.after;
        // The pong leaves rtt before r with server time 900000 + r. The cases run in sequence, so
        // each sync moves the base for the next case.
        pong(r - c.rtt, r, 900000 + r);
        EXPECT_EQ(b->timeSync().localTime == r, c.syncs) << c.rtt << " " << c.after;
        if (c.syncs) {
            EXPECT_EQ(b->timeSync().serverTime, 900000 + r + c.rtt / 2);
        }
    }
}

TEST_F(Broker, PingsPongsAndTheNetworkRecord) {
    LogCapture log;
    ping(1000);
    ping(1000);  // not newer: dropped
    ping(900);
    EXPECT_EQ(log.count("[ActiveSvr]", "pingStamp err drop 1000 lastPing 1000"), 1);
    EXPECT_EQ(log.count("[ActiveSvr]", "pingStamp err drop 900 lastPing 1000"), 1);
    ping(2000);
    ping(3000, kEngineZQ);
    ping(4000, kEngineZQ);
    // Delay 1030 - 1000 = 30, then 0 for the 2000 pair.
    pong(1000, 1030, 0);
    pong(2000, 2000, 0);
    pong(3000, 2990, 0);
    EXPECT_EQ(log.count("[ActiveSvr]", " pingpong delay error  pong 2990 ping 3000"), 1);
    pong(5555, 5600, 0);  // never recorded: only feeds the clock
    // Pings at 1000, 2000, 3000 and 4000 were kept.
    ASSERT_EQ(b->pings().size(), 4u);
    EXPECT_EQ(b->pings().at(1000)->delay, 30);
    EXPECT_EQ(b->pings().at(1000)->pongTime, 1030u);

    // Quality samples wait for a period with pings.
    EvtCallNetQuality q;
    q.txQuality = 1;
    q.rxQuality = 2;
    b->handleNetQuality(q);
    q.txQuality = 3;
    q.rxQuality = 4;
    b->handleNetQuality(q);
    // Link status 1 maps to channel state 4.
    b->onStatus(1);
    ASSERT_EQ(b->OnNetStatis(5000), 0);
    ASSERT_EQ(b->queue().size(), 1u);
    const nlohmann::json r = b->queue().takeAll().front();
    const nlohmann::json& bi = r["business_info"];
    EXPECT_EQ(r["user_defined_key1"], "202");
    EXPECT_EQ(bi["txquality"], nlohmann::json::array({1, 3}));
    EXPECT_EQ(bi["rxquality"], nlohmann::json::array({2, 4}));
    // The 3000 ping, whose pong came early, and the 4000 ping, never answered, both report -1.
    EXPECT_EQ(bi["pingresps"], nlohmann::json::array({30, 0, -1, -1}));
    EXPECT_EQ(bi["src"], "ZQ");  // the last ping's engine
    EXPECT_EQ(bi["channelstate"], 4);
    ASSERT_EQ(bi["pingreqs"].size(), 4u);
    // Ping times are converted to server time.
    EXPECT_EQ(bi["pingreqs"][0].get<std::uint64_t>(), b->toServerTime(1000));
    EXPECT_EQ(bi["endtime"].get<std::uint64_t>() - bi["starttime"].get<std::uint64_t>(), 5000u);

    // A period without pings gives no record; its samples go to the next one.
    b->handleNetQuality(q);
    EXPECT_EQ(b->OnNetStatis(5000), -1);
    // The sample held over from the empty period.
    EXPECT_EQ(b->net().txQuality.size(), 1u);
    // With no pings, a zero-length period also gives -1.
    EXPECT_EQ(b->OnNetStatis(0), -1);
}

TEST_F(Broker, ChannelStateMap) {
    const struct {
        int link;
        int state;
    } cases[] = {{0, 2}, {1, 4}, {2, 2}, {3, 6}, {-1, 6}};
    for (const auto& c : cases) {
        LogCapture log;
        b->onStatus(c.link);
        EXPECT_EQ(b->channelState(), c.state) << c.link;
        // Only the unmapped states, 3 and -1, log as unknown.
        EXPECT_EQ(log.count("[ActiveSvr]", " unkown stream mgr status " + std::to_string(c.link)),
                  c.state == 6 ? 1 : 0);
        EXPECT_EQ(log.count("[ActiveSvr]", " <===onStatus proto " + std::to_string(c.link) +
                                               " state " + std::to_string(c.state)),
                  1);
    }
    // Start's fourth argument 1 maps to state 4.
    b->Start(1, 2, 0, 1);  // Start passes its link status on
    EXPECT_EQ(b->channelState(), 4);
}

TEST_F(Broker, StartTakesTheWanAddressAndOpensIntake) {
    EXPECT_FALSE(b->isStarted());
    b->Start(11, 22, 1, 0);
    EXPECT_TRUE(b->isStarted());
    // With a WAN address of 0, the text falls back to loopback.
    EXPECT_EQ(b->wanIp(), "127.0.0.1");  // none known
    b->UpdateBaseInfo();
    EXPECT_EQ(b->baseInfo().uid, 11u);
    EXPECT_EQ(b->baseInfo().sid, 22u);
    EXPECT_EQ(b->baseInfo().serviceName, "teacherClient");
    EXPECT_EQ(b->baseInfo().appVersion, "Ornatek_2.0.2.1");

    auto other = make(0xC0A80105u);
    other->Start(1, 2, 0, 0);
    // The most significant byte is printed first.
    EXPECT_EQ(other->wanIp(), "192.168.1.5");
    b->Stop();
    EXPECT_FALSE(b->isStarted());
}

TEST_F(Broker, CycleQueuesAndPostsToTheHostOfTheTestFlag) {
    b->OnTimer();  // nothing gathered: no post
    EXPECT_TRUE(posts.empty());

    b->SetTest(true);
    spendFirstRules();
    // Drops the record queued by spendFirstRules so that only this cycle's records are posted.
    b->queue().takeAll();
    push(1000);
    push(1100);
    ping(500);
    // One post carries the video record (201) and then the network record (202).
    b->OnTimer();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].scheme, "http");
    EXPECT_EQ(posts[0].host, "qos-report-test.orvanto.com");
    EXPECT_EQ(posts[0].headers,
              (ZelWebApi::HTTP_Header{{"Content-type", "application/json;utf-8"}}));
    const auto body = nlohmann::json::parse(posts[0].body);
    ASSERT_EQ(body["content"].size(), 2u);
    EXPECT_EQ(body["content"][0]["user_defined_key1"], "201");
    EXPECT_EQ(body["content"][1]["user_defined_key1"], "202");
    EXPECT_EQ(b->queue().size(), 0u);

    b->OnDestroy();  // clears the test flag and pauses the cycle
    EXPECT_FALSE(b->isTest());
    push(3000);
    b->OnTimer();
    // After OnDestroy the timer posts nothing.
    EXPECT_EQ(posts.size(), 1u);
    std::string scheme, host;
    // Without the test flag, a different host is chosen.
    ActiveSvrBroker::reportTarget(false, scheme, host);
    EXPECT_EQ(host, "qos-report.orvanto.com");
}

TEST_F(Broker, QueueKeepsItsCapUntilThePostEmptiesIt) {
    ZMActSvr::NetStats s;
    for (std::size_t i = 0; i < ActiveSvrBroker::kQueueLimit + 5; ++i) b->PushLessonQuality(s);
    // The queue stops at kQueueLimit (10000), and the five extra records are dropped.
    EXPECT_EQ(b->queue().size(), 10000u);
    b->OnPost();
    ASSERT_EQ(posts.size(), 1u);
    // One post sends the whole queue and empties it, so the next record starts a new count.
    EXPECT_EQ(nlohmann::json::parse(posts[0].body)["content"].size(), 10000u);
    b->PushLessonQuality(s);
    EXPECT_EQ(b->queue().size(), 1u);
}

}  // namespace
