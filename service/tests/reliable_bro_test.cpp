// Reliable group broadcast: channels named by the server, in-order delivery
// per group, holding and retrieve requests on gaps, the dispatch and recover
// passes, the acknowledgement table, the delivery counters and their metrics
// request, the bounds, and deliveries that come back in.
#include "service/reliable/svc_reliable_bro.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/tests/web_test_server.h"
#include "service/report/svc_report.h"
#include "service/tests/delivery_fixture.h"
#include "service/tests/report_test_util.h"

namespace {

using protocol::service::PClientRetrieveReliableMsgAck;
using protocol::service::PDlUserGroupReliableMsg;
using protocol::service::UserGroupIdType;
using svctest::DeliveryFixture;
using Status = SvcReliableBro::Status;

// Two groups that differ only in their second component, so per-group state can be checked one
// against the other.
const UserGroupIdType kGroup{3, 42};
const UserGroupIdType kOther{3, 43};

class Bro : public DeliveryFixture {
protected:
    // Every helper below calls the singleton's handlers directly; only the last test goes through
    // the dispatcher.
    SvcReliableBro* bro = SvcReliableBro::getInstance();

    // Builds a record whose data is text(seq), so the delivered payloads can be compared with
    // texts({...}).
    static PDlUserGroupReliableMsg record(std::uint64_t seq, UserGroupIdType g = kGroup,
                                          std::uint32_t type = kType) {
        PDlUserGroupReliableMsg m;
        m.seq = seq;
        m.group = g;
        m.serviceType = type;
        m.data = text(seq);
        return m;
    }
    // Passes the record to the handler as if the server had sent it with result res.
    void msg(std::uint64_t seq, UserGroupIdType g = kGroup, int res = 200) {
        bro->onPDlUserGroupReliableMsg(record(seq, g), res);
    }
    // Type 1 names the group as a channel and starts recovery, 2 marks it recovered, 3 retries,
    // and 4 to 7 fail, as the tests below show.
    void ack(std::uint8_t type, UserGroupIdType g = kGroup, int res = 200) {
        PClientRetrieveReliableMsgAck a;
        a.group = g;
        a.ackType = type;
        bro->onPClientRetrieveReliableMsgAck(a, res);
    }
    // The group is a channel at lastSeq n, nothing is held, status 0, no
    // attempt counted.
    void startAt(std::uint64_t n, UserGroupIdType g = kGroup) {
        // The order matters. A record for an unnamed group is dropped, so ack 1 comes first. While
        // recovering, n is held. Ack 2 plus one dispatch pass then delivers it, which leaves the
        // channel at n.
        ack(1, g);
        msg(n, g);
        ack(2, g);
        advance(SvcReliableBro::kDispatchMs);
        ASSERT_EQ(bro->status(), Status::kNormal);
        ASSERT_EQ(bro->channels().at(g), n);
        ASSERT_TRUE(bro->recovering().empty());
        // Forgets the delivery of n, so each test sees only its own deliveries.
        watcher.got.clear();
    }
};

TEST_F(Bro, OnlyGroupsTheServerNamedTakePart) {
    // The group is not yet a channel, so the record is neither delivered nor held.
    msg(1);
    EXPECT_TRUE(watcher.got.empty());
    EXPECT_TRUE(bro->channels().empty());
    EXPECT_TRUE(bro->buffers().empty());
    ack(1);
    EXPECT_EQ(bro->status(), Status::kRecovering);
    EXPECT_EQ(bro->channels().at(kGroup), 0u);
    EXPECT_EQ(bro->recovering().count(kGroup), 1u);
    EXPECT_FALSE(bro->dispatchTimerStarted()) << "held until done, a recover pass or a login";
}

TEST_F(Bro, TheNextNumberIsDeliveredAndCounted) {
    startAt(41);
    // Reads the counter first, so the test can check that one delivery adds exactly one.
    const std::uint32_t before = core->report()->stat(kType, 7);
    msg(42);
    EXPECT_EQ(watcher.got, (decltype(watcher.got){{kType, text(42)}}));
    EXPECT_EQ(bro->channels().at(kGroup), 42u);
    EXPECT_EQ(core->report()->stat(kType, 7), before + 1);
    EXPECT_EQ(bro->deliveredSeq().at(kGroup), 42u);
}

TEST_F(Bro, AGapIsHeldAndEveryChannelAsksForWhatFollowsItsLastNumber) {
    startAt(41);
    startAt(7, kOther);
    // 44 after 41 leaves 42 and 43 missing. The record is held, but the channel's lastSeq still
    // jumps to 44.
    msg(44);
    EXPECT_TRUE(watcher.got.empty());
    EXPECT_EQ(bro->buffers().at(kGroup).count(44), 1u);
    EXPECT_EQ(bro->channels().at(kGroup), 44u);
    EXPECT_TRUE(bro->recoverTimerStarted());
    // Each channel gets a request, not only the one with the gap. fromSeq is its last in-order
    // number (41 for kGroup, even though its lastSeq is now 44), and toSeq 0 leaves the end open.
    const auto reqs = retrieves();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].group, kGroup);
    EXPECT_EQ(reqs[0].fromSeq, 41u);
    EXPECT_EQ(reqs[1].group, kOther);
    EXPECT_EQ(reqs[1].fromSeq, 7u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.uid, kUid);
        EXPECT_EQ(r.toSeq, 0u);
        EXPECT_EQ(r.kind, 0u);
        EXPECT_EQ(r.outageSeconds, 0u);
    }
}

TEST_F(Bro, NumbersNotAboveTheLastAreDropped) {
    startAt(41);
    for (std::uint64_t s : {41, 40}) msg(s);
    EXPECT_TRUE(watcher.got.empty());
    // A repeat (41) and an older number (40) are each logged against waitreq 41, and neither
    // changes the status.
    EXPECT_EQ(log.count("seq error, currreq/waitreq= 41, 41"), 1u);
    EXPECT_EQ(log.count("seq error, currreq/waitreq= 40, 41"), 1u);
    EXPECT_EQ(bro->status(), Status::kNormal);
}

TEST_F(Bro, DoneThenADispatchPassDeliversUpToTheNextGapAndAsksForIt) {
    startAt(41);
    ack(1);
    for (std::uint64_t s : {42, 43, 45}) msg(s);
    ack(2);
    advance(SvcReliableBro::kDispatchMs);
    // Worked case: with 42, 43 and 45 held, only 42 goes. 43 stays because a gap follows it, the
    // request runs from 43 to 45, and two records remain held.
    EXPECT_EQ(watcher.payloads(), texts({42}));
    const auto reqs = retrieves();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].fromSeq, 43u);
    EXPECT_EQ(reqs[0].toSeq, 45u);
    EXPECT_TRUE(bro->recoverTimerStarted());
    EXPECT_EQ(bro->buffers().at(kGroup).size(), 2u);
    EXPECT_EQ(bro->recovering().count(kGroup), 1u);
    EXPECT_TRUE(log.has("Going To Recover Channel/From Seq/To Seq: 42, 43, 44"));
}

TEST_F(Bro, HeldMessagesDrainAHundredPerGroupAndPass) {
    startAt(1000);
    ack(1);
    // 250 held records, all in order and released by one done.
    for (std::uint64_t s = 1001; s <= 1250; ++s) msg(s);
    ack(2);
    for (std::size_t expected : {100u, 200u, 250u}) {
        // At most 100 per group go in each dispatch pass, so the totals after three passes are
        // 100, 200 and 250.
        advance(SvcReliableBro::kDispatchMs);
        EXPECT_EQ(watcher.got.size(), expected);
    }
    EXPECT_EQ(bro->status(), Status::kNormal);
    EXPECT_TRUE(bro->recovering().empty());
    EXPECT_EQ(bro->heldCount(), 0u);
}

TEST_F(Bro, AFailedRecoveryDeliversEverythingInOrderGapsAndAll) {
    startAt(10);
    ack(1);
    for (std::uint64_t s : {12, 13, 15}) msg(s);
    // Type 5 fails the recovery, and the next dispatch pass delivers every held record in order,
    // across the gap at 14.
    ack(5);
    EXPECT_EQ(bro->status(), Status::kFailed);
    advance(SvcReliableBro::kDispatchMs);
    EXPECT_EQ(watcher.payloads(), texts({12, 13, 15}));
    EXPECT_EQ(bro->status(), Status::kNormal);
}

TEST_F(Bro, ALongOutageSendsNoRequestButTheRecoverPassStillComes) {
    startAt(41);
    // Marks the link broken at time 0. After 700000 ms the outage is long enough that a gap sends
    // no request, yet the recover timer still starts.
    core->report()->tagLinkBroken(0);
    advance(700000);
    msg(44);
    EXPECT_EQ(bro->status(), Status::kRecovering);
    EXPECT_TRUE(retrieves().empty());
    ASSERT_TRUE(bro->recoverTimerStarted());
    advance(SvcReliableBro::kRecoverMs);
    EXPECT_EQ(watcher.payloads(), texts({44}));
    EXPECT_EQ(bro->status(), Status::kNormal);
}

TEST_F(Bro, TheRecoverPassAsksForEachGroupsGapAndDeliversWhatIsInOrder) {
    startAt(10);
    startAt(20, kOther);
    ack(3);  // a retry: recovering, the recover timer runs
    for (std::uint64_t s : {11, 12, 14}) msg(s);
    for (std::uint64_t s : {21, 22}) msg(s, kOther);
    // Counts the requests sent before the pass, so the pass's own request can be told apart.
    const std::size_t asked = retrieves().size();
    advance(SvcReliableBro::kRecoverMs);
    // kGroup holds 11, 12 and 14: 11 goes, and 12 stays because a gap follows it. kOther's 21 and
    // 22 both go because nothing held follows them, so only kGroup asks, for 12 to 14.
    EXPECT_EQ(watcher.payloads(), texts({11, 21, 22}));
    const auto reqs = retrieves();
    ASSERT_EQ(reqs.size(), asked + 1);
    EXPECT_EQ(reqs.back().group, kGroup);
    EXPECT_EQ(reqs.back().fromSeq, 12u);
    EXPECT_EQ(reqs.back().toSeq, 14u);
    EXPECT_EQ(bro->status(), Status::kRecovering);
    EXPECT_TRUE(bro->recoverTimerStarted());
    EXPECT_EQ(bro->buffers().at(kOther).size(), 0u) << "an emptied buffer stays";
}

TEST_F(Bro, AcknowledgementTypes) {
    struct Case {
        std::uint8_t type;
        std::uint32_t status;
        bool dispatch;
    };
    const Case cases[] = {{2, Status::kRecovered, true}, {4, Status::kFailed, true},
                          {6, Status::kFailed, true},    {7, Status::kFailed, true},
                          {0, Status::kNormal, false},   {8, Status::kNormal, false},
                          {200, Status::kNormal, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // resetState before each case, so every acknowledgement starts from the same normal state
        // with no timer.
        bro->resetState();
        ack(c.type);
        EXPECT_EQ(bro->status(), c.status);
        EXPECT_EQ(bro->dispatchTimerStarted(), c.dispatch);
    }
    EXPECT_TRUE(log.has("Illegal Act type: 200"));
    bro->resetState();
    startAt(5);
    ack(3);  // retry: recovering again, with a request
    EXPECT_EQ(bro->status(), Status::kRecovering);
    EXPECT_EQ(retrieves().size(), 1u);
    bro->resetState();
    // A refused acknowledgement (result 500) is logged and names no channel.
    ack(1, kGroup, 500);
    EXPECT_TRUE(bro->channels().empty());
    EXPECT_TRUE(
        log.has("[linkora] Error, Func= SvcReliableBro::onPClientRetrieveReliableMsgAck "
                "resCode= 500"));
}

TEST_F(Bro, SixAttemptsEndTheRecovery) {
    startAt(10);
    // The gap at 12 is attempt 1, and the four recover expiries bring the count to 5. The pass
    // after ack 1 makes the sixth attempt, which logs the failure, resets the count and lets the
    // dispatch deliver 12 and 14.
    msg(12);  // attempt 1
    msg(14);
    for (int expiry = 1; expiry <= 4; ++expiry) advance(SvcReliableBro::kRecoverMs);
    EXPECT_EQ(bro->retryCount(), 5u);
    EXPECT_TRUE(watcher.got.empty());
    ack(1);  // the final pass delivers what the recovering groups hold
    advance(SvcReliableBro::kRecoverMs);
    EXPECT_TRUE(log.has("[SvcReliableBro::recoverTimerHandler]:Retry Fail,Status: 3"));
    EXPECT_EQ(bro->retryCount(), 0u);
    advance(SvcReliableBro::kDispatchMs);
    EXPECT_EQ(watcher.payloads(), texts({12, 14}));
    EXPECT_EQ(bro->status(), Status::kNormal);
}

TEST_F(Bro, DeliveriesCountWhatIsMissingBetweenThem) {
    ack(1);
    // With the channel at 0, the records 10, 11 and 15 are delivered after the failure. Only the
    // gap between deliveries counts: 12 to 14 gives 3, all below 200.
    for (std::uint64_t s : {10, 11, 15}) msg(s);
    ack(5);
    advance(SvcReliableBro::kDispatchMs);
    EXPECT_EQ(bro->lostCount(), 3u);
    EXPECT_EQ(bro->lostBelow200(), 3u);
    ack(1);
    // From 15 to 400 the numbers 16 through 399 are missing, which is 384. That gap is 200 or
    // more, so it adds to lostCount only.
    msg(400);
    ack(5);
    advance(SvcReliableBro::kDispatchMs);
    EXPECT_EQ(bro->lostCount(), 3u + 384u);
    EXPECT_EQ(bro->lostBelow200(), 3u) << "a gap of 200 or more is not small";
    // Type kType was delivered four times: 10, 11, 15 and 400.
    EXPECT_EQ(bro->deliveredCount().at(kType), 4u);
}

TEST(BroMetrics, TheBodyByteForByte) {
    // Worked body: success for type 9 is 12, fail and fail_below200 are each 3, and in the rate s
    // = t = 12 + 3 = 15, n = 12, f = 0.
    EXPECT_EQ(SvcReliableBro::statMetricsBody({{9, 12}}, 3, 3, "${real_product_version_stat}"),
              "{\"_dm\":[],\"ca\":\"ziru\",\"cb\":\"develop\",\"counter\":[{\"_t\":\"success\","
              "\"_u\":\"9\",\"_v\":12},{\"_t\":\"fail\",\"_u\":\"0\",\"_v\":3},{\"_t\":\"fail_"
              "below200\",\"_u\":\"0\",\"_v\":3}],\"rate\":[{\"_t\":\"success_rate\",\"_u\":"
              "\"0\",\"_v\":{\"s\":15,\"n\":12,\"t\":15,\"f\":0}}]}");
    // One success entry per type, in the given order, with s = n = t = 1 + 2 = 3; the quote in the
    // version string comes out escaped in cb.
    EXPECT_EQ(SvcReliableBro::statMetricsBody({{7, 1}, {70000, 2}}, 0, 0, "1.2.\"3"),
              "{\"_dm\":[],\"ca\":\"ziru\",\"cb\":\"1.2.\\\"3\",\"counter\":[{\"_t\":\"success\","
              "\"_u\":\"7\",\"_v\":1},{\"_t\":\"success\",\"_u\":\"70000\",\"_v\":2}],\"rate\":[{"
              "\"_t\":\"success_rate\",\"_u\":\"0\",\"_v\":{\"s\":3,\"n\":3,\"t\":3,\"f\":0}}]}");
    // No deliveries and no loss give an empty body.
    EXPECT_EQ(SvcReliableBro::statMetricsBody({}, 0, 0, "v"), "");
    EXPECT_NE(SvcReliableBro::statMetricsBody({}, 2, 0, "v"), "") << "a loss alone is reported";
}

class BroMetricsSent : public Bro {
protected:
    // Local HTTP server that answers every request with an empty 200, so the report's POST can be
    // captured.
    webtest::ScriptedServer server{
        {webtest::answerAll("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")}};
    std::string reportHost() override { return server.hostPort(); }
    std::vector<std::string> requests(std::size_t n) {
        // Waits up to 20 s, because the request may arrive after report() returns, then returns
        // whatever has arrived.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.requests().size() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return server.requests();
    }
};

TEST_F(BroMetricsSent, ThePeriodicReportSendsTheCountersOnceAndStartsThemAgain) {
    bro->sendStatMetrics();
    EXPECT_TRUE(log.has("SvcReliableBro::sendStatMetrics: no stat data!"));
    startAt(10);  // one delivery of type 9
    msg(11);
    msg(13);  // held
    ack(1);
    ack(5);
    advance(SvcReliableBro::kDispatchMs);
    // The report's query carries this virtual time as both _ts and _seq.
    const std::uint32_t tick = vt.now();
    core->report()->report();
    const auto got = requests(1);
    ASSERT_EQ(got.size(), 1u);
    const std::string query = "_id=3525&_pv=1.1.0&_ts=" + std::to_string(tick) +
                              "&_seq=" + std::to_string(tick) + "&_et=0&_ev=0";
    EXPECT_EQ(got[0].rfind("POST /m?" + query + " HTTP/1.1\r\n", 0), 0u) << got[0];
    const std::string body = reporttest::bodyOf(got[0]);
    // Python's json reads it as the service would.
    const std::string path = std::string(std::getenv("TMPDIR")) + "/bro-metrics.json";
    std::ofstream(path) << body;
    // Expected: three successes for type 9 (10, 11, 13) and one loss (12), so s = t = 3 + 1 = 4
    // and n = 3.
    const std::string check =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "assert d['counter']==[{'_t':'success','_u':'9','_v':3},{'_t':'fail','_u':'0','_v':1},"
        "{'_t':'fail_below200','_u':'0','_v':1}], d; "
        "assert d['rate'][0]['_v']=={'s':4,'n':3,'t':4,'f':0}, d\" " +
        path;
    EXPECT_EQ(std::system(check.c_str()), 0) << body;
    // Sending clears the per-type counts and the loss, while each group's last delivered number is
    // kept.
    EXPECT_TRUE(bro->deliveredCount().empty());
    EXPECT_EQ(bro->lostCount(), 0u);
    EXPECT_EQ(bro->deliveredSeq().at(kGroup), 13u) << "kept across reports";
}

TEST_F(Bro, TheOldestChannelGoesAtTheBound) {
    startAt(5);
    // Naming kMaxChannels more groups goes one over the bound. The first-named channel, kGroup, is
    // dropped together with its delivered number, and one line is logged.
    for (std::uint64_t id = 1; id <= SvcReliableBro::kMaxChannels; ++id) ack(1, {8, id});
    EXPECT_EQ(bro->channels().size(), SvcReliableBro::kMaxChannels);
    EXPECT_EQ(bro->channels().count(kGroup), 0u) << "the first one named";
    EXPECT_EQ(bro->deliveredSeq().count(kGroup), 0u);
    EXPECT_EQ(log.count("too many channels, dropping the oldest"), 1u);
    // kGroup is no longer a channel, so its record is dropped.
    msg(6);
    EXPECT_TRUE(watcher.got.empty());
}

TEST_F(Bro, AtTheHeldBoundTheLowestNumberOfTheGrowingGroupGoes) {
    const UserGroupIdType third{3, 44};
    // All three groups are recovering channels, so every record below is held.
    for (const UserGroupIdType& g : {kGroup, kOther, third}) ack(1, g);
    msg(1, kOther);
    msg(2, kOther);
    // kOther's two records plus kGroup's kMaxHeld - 2 fill the bound exactly.
    for (std::uint64_t s = 1; s <= SvcReliableBro::kMaxHeld - 2; ++s) msg(s);
    EXPECT_EQ(bro->heldCount(), SvcReliableBro::kMaxHeld);
    // Past the bound while kGroup grows: kGroup's lowest number, 1, goes, and the total and
    // kOther's two records stay.
    msg(SvcReliableBro::kMaxHeld - 1);
    EXPECT_EQ(bro->heldCount(), SvcReliableBro::kMaxHeld);
    EXPECT_EQ(bro->buffers().at(kGroup).begin()->first, 2u);
    EXPECT_EQ(bro->buffers().at(kOther).size(), 2u);
    // A group whose only message is the new one: the fullest gives way.
    msg(1, third);
    EXPECT_EQ(bro->buffers().at(third).size(), 1u);
    // kGroup holds the most, so its lowest number, now 2, gives way.
    EXPECT_EQ(bro->buffers().at(kGroup).begin()->first, 3u);
    EXPECT_EQ(log.count("too many held messages, dropping the oldest"), 1u);
}

TEST_F(Bro, ADeliveryThatComesBackInAndDropsTheGroupLeavesThePassSound) {
    // The group is the oldest of a full set of channels. Its held messages
    // are of type 6, which carries whole packets: each is an acknowledgement
    // naming a new group, so the first delivery drops this group, buffer and
    // all, from inside the pass that walks it.
    ack(1);
    // Together with kGroup these make kMaxChannels channels, with kGroup the oldest.
    for (std::uint64_t id = 1; id < SvcReliableBro::kMaxChannels; ++id) ack(1, {8, id});
    for (std::uint64_t s = 1; s <= 3; ++s) {
        PDlUserGroupReliableMsg m = record(s, kGroup, 6);
        PClientRetrieveReliableMsgAck named;
        named.group = {9, s};
        named.ackType = 1;
        // The data is a whole type-1 acknowledgement packet that names the group {9, s}.
        m.data = ProtoHelper::ProtoToString(named.kUri, named);
        bro->onPDlUserGroupReliableMsg(m, 200);
    }
    ack(2);
    advance(SvcReliableBro::kDispatchMs);
    // Only the first record is delivered. Naming {9, 1} goes past the channel bound and drops
    // kGroup, so 2 and 3 go with its buffer.
    EXPECT_EQ(bro->deliveredCount().at(6), 1u);
    EXPECT_EQ(bro->channels().count(kGroup), 0u);
    EXPECT_EQ(bro->buffers().count(kGroup), 0u);
    EXPECT_EQ(bro->heldCount(), 0u);
    EXPECT_EQ(bro->channels().count({9, 1}), 1u);
}

TEST_F(Bro, TheDispatcherRoutesItsPackets) {
    startAt(41);
    const PDlUserGroupReliableMsg m = record(42);
    const std::string frame = ProtoHelper::ProtoToString(m.kUri, m);
    // The frame arrives as from the access point link, and the broadcast is delivered without
    // runPending.
    ASSERT_TRUE(core->protoHandler()->handle(frame.data(), static_cast<int>(frame.size()), apConn,
                                             kLinkAccessPoint));
    EXPECT_EQ(watcher.payloads(), texts({42}));
    PClientRetrieveReliableMsgAck a;
    a.group = kGroup;
    a.ackType = 4;
    const std::string ackFrame = ProtoHelper::ProtoToString(a.kUri, a);
    core->protoHandler()->handle(ackFrame.data(), static_cast<int>(ackFrame.size()), apConn,
                                 kLinkAccessPoint);
    EXPECT_EQ(bro->status(), Status::kFailed);
}

}  // namespace
