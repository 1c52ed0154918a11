// Reliable unicast: in-order delivery through the dispatcher, holding and
// retrieve requests on gaps, the acknowledgement table, the dispatch and
// recover passes, the outage rule, repeats and the bound on held messages.
#include "service/reliable/svc_reliable_unicast.h"

#include <gtest/gtest.h>

#include "service/report/svc_report.h"
#include "service/tests/delivery_fixture.h"

namespace {

using protocol::service::PClientRetrieveReliableMsgAck;
using protocol::service::PDlReliableUnicastMsg2Client;
using svctest::DeliveryFixture;
using Status = SvcReliableUnicast::Status;

class Unicast : public DeliveryFixture {
protected:
    // Unicast singleton under test; its deliveries are posted tasks, so most checks run runPending
    // first.
    SvcReliableUnicast* uc = SvcReliableUnicast::getInstance();

    // The record's msg must be a whole packet that the service parses before delivery; the test at
    // 872 shows what happens when it is not.
    void msg(std::uint64_t seq, int res = 200) {
        PDlReliableUnicastMsg2Client m;
        m.seq = seq;
        m.msg = packetOf(seq);
        uc->onPDlReliableUnicastMsg2Client(m, res);
    }
    // kind is 1 unless a case says otherwise; the table shows type 1 with kind 0 leaves the status
    // normal.
    void ack(std::uint8_t type, std::uint64_t kind = 1, int res = 200) {
        PClientRetrieveReliableMsgAck a;
        a.ackType = type;
        a.kind = kind;
        uc->onPClientRetrieveReliableMsgAck(a, res);
    }
    // lastSeq n, nothing held, status 0 and no attempt counted.
    void startAt(std::uint64_t n) {
        msg(n);  // held: lastSeq was 0
        ack(2);
        advance(SvcReliableUnicast::kDispatchMs);
        ASSERT_EQ(uc->status(), Status::kNormal);
        ASSERT_EQ(uc->lastSeq(), n);
        ASSERT_EQ(uc->retryCount(), 0u);
        // Hands over the posted delivery of n, which is then cleared.
        vt.runPending();
        watcher.got.clear();
    }
};

TEST_F(Unicast, TheNextNumberGoesThroughTheDispatcherAtOnce) {
    startAt(41);
    msg(42);
    EXPECT_EQ(uc->lastSeq(), 42u);
    EXPECT_TRUE(uc->pending().empty());
    EXPECT_TRUE(watcher.got.empty()) << "a task on the core's runner";
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({42}));
    EXPECT_TRUE(retrieves().empty());
}

TEST_F(Unicast, AGapIsHeldAndAsksForWhatFollowsTheLastNumber) {
    startAt(41);
    // Worked case: 44 after 41 means recovering, and one request with fromSeq 41, toSeq 0, kind 1
    // and a zero group.
    msg(44);
    EXPECT_EQ(uc->pending().count(44), 1u);
    EXPECT_EQ(uc->lastSeq(), 44u);
    EXPECT_EQ(uc->status(), Status::kRecovering);
    EXPECT_TRUE(uc->recoverTimerStarted());
    const auto reqs = retrieves();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].uid, kUid);
    EXPECT_EQ(reqs[0].fromSeq, 41u);
    EXPECT_EQ(reqs[0].toSeq, 0u);
    EXPECT_EQ(reqs[0].kind, 1u);
    EXPECT_EQ(reqs[0].group, (protocol::service::UserGroupIdType{0, 0}));
    EXPECT_EQ(reqs[0].outageSeconds, 0u);
    vt.runPending();
    EXPECT_TRUE(watcher.got.empty());
}

TEST_F(Unicast, ALongOutageSendsNoRequestButTheHeldMessageStillGoesOut) {
    startAt(41);
    core->report()->tagLinkBroken(0);
    // After 700000 ms of outage no request is sent, but the recover pass still delivers the held
    // record.
    advance(700000);
    msg(44);
    EXPECT_EQ(uc->status(), Status::kRecovering);
    EXPECT_EQ(uc->pending().count(44), 1u);
    EXPECT_TRUE(retrieves().empty());
    ASSERT_TRUE(uc->recoverTimerStarted());
    advance(SvcReliableUnicast::kRecoverMs);
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({44}));
    EXPECT_EQ(uc->status(), Status::kNormal);
}

TEST_F(Unicast, AShortOutageGoesWithTheRequest) {
    startAt(41);
    core->report()->tagLinkBroken(0);
    // A 12000 ms outage is reported as 12 seconds in the request.
    advance(12000);
    msg(44);
    const auto reqs = retrieves();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].outageSeconds, 12u);
}

TEST_F(Unicast, DoneThenADispatchPassDeliversUpToTheNextGapAndAsksForIt) {
    startAt(41);
    msg(42);
    vt.runPending();
    watcher.got.clear();
    ack(3);  // recovering: what comes now is held
    for (std::uint64_t s : {43, 44, 46}) msg(s);
    // Counts the requests sent before the done, so the dispatch pass's own request can be singled
    // out.
    const std::size_t asked = retrieves().size();
    ack(2);
    // Done sets recovered and stops the recover timer until the dispatch pass finds a gap.
    EXPECT_EQ(uc->status(), Status::kRecovered);
    EXPECT_FALSE(uc->recoverTimerStarted());
    advance(SvcReliableUnicast::kDispatchMs);
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({43})) << "44 is followed by a gap";
    const auto reqs = retrieves();
    ASSERT_EQ(reqs.size(), asked + 1);
    // 44 stays because a gap follows it, so the request runs from 44 to 46.
    EXPECT_EQ(reqs.back().fromSeq, 44u);
    EXPECT_EQ(reqs.back().toSeq, 46u);
    EXPECT_EQ(reqs.back().outageSeconds, 0u);
    EXPECT_TRUE(uc->recoverTimerStarted());
    EXPECT_EQ(uc->pending().size(), 2u);

    // The missing one arrives before the recover pass, which then delivers
    // everything and ends the recovery.
    msg(45);
    EXPECT_EQ(uc->status(), Status::kRecovered);
    advance(SvcReliableUnicast::kRecoverMs);
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({43, 44, 45, 46}));
    EXPECT_EQ(uc->status(), Status::kNormal);
    EXPECT_TRUE(uc->pending().empty());
}

TEST_F(Unicast, HeldMessagesDrainAHundredPerDispatchPass) {
    startAt(1000);
    ack(3);
    for (std::uint64_t s = 1001; s <= 1250; ++s) msg(s);
    ack(2);
    for (std::size_t expected : {100u, 200u, 250u}) {
        advance(SvcReliableUnicast::kDispatchMs);
        vt.runPending();
        EXPECT_EQ(watcher.got.size(), expected);
    }
    EXPECT_EQ(uc->status(), Status::kNormal);
    // Once nothing is held, the dispatch timer is not started again.
    EXPECT_FALSE(uc->dispatchTimerStarted());
    EXPECT_EQ(watcher.payloads().back(), text(1250));
}

TEST_F(Unicast, TheFirstMessageAfterStartIsHeldUntilTheRecoverPass) {
    // lastSeq is 0, so both records are held with no request, and they go at exactly kRecoverMs.
    msg(1000);
    msg(1001);
    EXPECT_TRUE(retrieves().empty()) << "nothing to ask after: lastSeq was 0";
    EXPECT_EQ(uc->pending().size(), 2u);
    advance(SvcReliableUnicast::kRecoverMs - 1);
    vt.runPending();
    EXPECT_TRUE(watcher.got.empty());
    advance(1);
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({1000, 1001}));
}

TEST_F(Unicast, SequenceZeroFromTheStartCountsAsAGap) {
    // Seq 0 equals the starting lastSeq 0, yet it is held rather than dropped as a repeat.
    msg(0);
    EXPECT_EQ(uc->pending().count(0), 1u);
    EXPECT_TRUE(retrieves().empty());
    EXPECT_TRUE(uc->recoverTimerStarted());
}

TEST_F(Unicast, NumbersAtOrBelowTheLastDeliveredAreDropped) {
    startAt(41);
    msg(42);
    vt.runPending();
    // 42 is logged as a repeat, and 41 and 7 are dropped as well.
    for (std::uint64_t s : {42, 41, 7}) msg(s);
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({42}));
    EXPECT_TRUE(uc->pending().empty());
    EXPECT_EQ(uc->lastSeq(), 42u);
    EXPECT_EQ(log.count("seq error, seq/delivered= 42, 42"), 1u);
    // While recovering too: a repeat is never held to be delivered again.
    ack(3);
    msg(40);
    EXPECT_TRUE(uc->pending().empty());
}

TEST_F(Unicast, AcknowledgementTypes) {
    struct Case {
        std::uint8_t type;
        std::uint64_t kind;
        std::uint32_t status;
        bool dispatch;
        const char* logged;
    };
    // Each case lists type, kind, status, dispatch timer and the expected log text; "done reover"
    // matches the log text exactly as written.
    const Case cases[] = {
        {1, 1, Status::kRecovering, false, "ackType 1"},
        {1, 0, Status::kNormal, false, "ackType 1"},
        {2, 1, Status::kRecovered, true, "done reover"},
        {3, 1, Status::kRecovering, false, "ackType 3"},
        {4, 1, Status::kFailed, true, "ackType 4"},
        {5, 1, Status::kFailed, true, "ackType 5"},
        {7, 1, Status::kFailed, true, "ackType 7"},
        {0, 1, Status::kNormal, false, "Illegal Act type: 0"},
        {8, 1, Status::kNormal, false, "Illegal Act type: 8"},
        {255, 1, Status::kNormal, false, "Illegal Act type: 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        uc->resetState();
        log.clear();
        ack(c.type, c.kind);
        EXPECT_EQ(uc->status(), c.status);
        EXPECT_EQ(uc->dispatchTimerStarted(), c.dispatch);
        EXPECT_TRUE(log.has(c.logged));
    }
    uc->resetState();
    // A refused acknowledgement (404) is logged and leaves the status normal.
    ack(5, 1, 404);
    EXPECT_EQ(uc->status(), Status::kNormal);
    EXPECT_TRUE(
        log.has("[linkora] Error, Func= SvcReliableUnicast::onPClientRetrieveReliableMsgAck "
                "resCode= 404"));
}

TEST_F(Unicast, AFailedRecoveryDeliversEverythingInOrderGapsAndAll) {
    startAt(10);
    ack(3);
    // They arrive out of order, but the failed recovery delivers them sorted: 12, 13, 15.
    for (std::uint64_t s : {12, 15, 13}) msg(s);
    ack(5);
    advance(SvcReliableUnicast::kDispatchMs);
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({12, 13, 15}));
    EXPECT_EQ(uc->status(), Status::kNormal);
}

TEST_F(Unicast, SixRecoverExpiriesEndTheRecovery) {
    startAt(10);
    msg(12);  // attempt 1
    msg(14);
    for (int expiry = 1; expiry <= 4; ++expiry) {
        advance(SvcReliableUnicast::kRecoverMs);
        EXPECT_NE(uc->status(), Status::kFailed) << expiry;
    }
    EXPECT_EQ(uc->retryCount(), 5u);
    // The sixth attempt resets the count and fails the recovery, so the next dispatch pass
    // delivers what is held.
    advance(SvcReliableUnicast::kRecoverMs);  // attempt 6
    EXPECT_EQ(uc->retryCount(), 0u);
    advance(SvcReliableUnicast::kDispatchMs);
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({12, 14}));
    EXPECT_EQ(uc->status(), Status::kNormal);
    EXPECT_TRUE(log.has("[SvcReliableUnicast::recoverTimerHandler]:Retry Fail,Status: 3"));
}

TEST_F(Unicast, AMessageTheServerRefusesChangesNothing) {
    startAt(41);
    // A refused record leaves lastSeq at 41, so 42 can still come.
    msg(42, 404);
    EXPECT_EQ(uc->lastSeq(), 41u);
    EXPECT_TRUE(
        log.has("[linkora] Error, Func= SvcReliableUnicast::onPDlReliableUnicastMsg2Client "
                "resCode= 404"));
}

TEST_F(Unicast, APayloadThatIsNoPacketIsDroppedAndTheNumberKept) {
    startAt(41);
    PDlReliableUnicastMsg2Client m;
    m.seq = 42;
    // The payload cannot be parsed, so it is dropped and lastSeq stays at 41.
    m.msg = "not a packet";
    uc->onPDlReliableUnicastMsg2Client(m, 200);
    EXPECT_EQ(uc->lastSeq(), 41u);
    EXPECT_TRUE(log.has("SvcReliableUnicast::onPDlReliableUnicastMsg2Client, newPacket failed."));
}

TEST_F(Unicast, AtTheBoundTheLowestHeldNumberGoesWithOneLogLine) {
    ack(3);
    const std::uint64_t n = SvcReliableUnicast::kMaxPending;
    // Recovering from lastSeq 0, two records more than the bound arrive. The two lowest go, so 3
    // is the first held, and only one line is logged.
    for (std::uint64_t s = 1; s <= n + 2; ++s) msg(s);
    EXPECT_EQ(uc->pending().size(), n);
    EXPECT_EQ(uc->pending().begin()->first, 3u);
    EXPECT_EQ(log.count("too many held messages, dropping the oldest"), 1u);
}

TEST_F(Unicast, TheDispatcherRoutesItsPackets) {
    startAt(41);
    PDlReliableUnicastMsg2Client m;
    m.seq = 42;
    m.msg = packetOf(42);
    const std::string frame = ProtoHelper::ProtoToString(m.kUri, m);
    ASSERT_TRUE(core->protoHandler()->handle(frame.data(), static_cast<int>(frame.size()), apConn,
                                             kLinkAccessPoint));
    // Through the dispatcher too, delivery is a posted task.
    vt.runPending();
    EXPECT_EQ(watcher.payloads(), texts({42}));

    PClientRetrieveReliableMsgAck a;
    a.ackType = 4;
    a.kind = 1;
    const std::string ackFrame = ProtoHelper::ProtoToString(a.kUri, a);
    core->protoHandler()->handle(ackFrame.data(), static_cast<int>(ackFrame.size()), apConn,
                                 kLinkAccessPoint);
    EXPECT_EQ(uc->status(), Status::kFailed);
}

}  // namespace
