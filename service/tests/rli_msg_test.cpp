// The protobuf reliable messages: the stored sequence states per group and
// per service type, the checks of received messages and state answers, the
// retrieve and state requests, the sync timer, resets, the "Init" rules,
// bodies that do not parse and the bound on stored states.
#include "service/reliable/svc_rli_msg.h"

#include <gtest/gtest.h>

#include "service/tests/delivery_fixture.h"

namespace {

using protocol::service::UserGroupIdType;
using svctest::DeliveryFixture;
using zel::protocol::PReliBroadcastMsg;
using zel::protocol::PReliGetSeqStateReq;
using zel::protocol::PReliGetSeqStateRes;
using zel::protocol::PReliRetriveBcMsgReq;
using zel::protocol::PReliRetriveBcMsgRes;
using zel::protocol::PReliRetriveUcMsgReq;
using zel::protocol::PReliRetriveUcMsgRes;
using zel::protocol::PReliUnicastMsg;

// The group that bc() uses by default; its type 3 and id 42 show up in the expected log lines and
// in the retrieve request fields below.
const UserGroupIdType kGroup{3, 42};

// Builds on DeliveryFixture, which supplies core, apConn, watcher, log, advance and sentProtobuf.
// Each test feeds whole frames through the protocol handler as if they came from the access-point
// connection. It then reads the stored states, the delivered payloads and the requests sent so
// far.
class Rli : public DeliveryFixture {
protected:
    // The reliable-message component owned by the fixture's core; its state maps reflect every
    // frame handled before the call.
    SvcRliMsg* rli() { return core->rliMsg(); }

    // Serialises m together with its uri through ProtobufToString. linkType defaults to the
    // access-point link; only the link-mismatch test passes the service-proxy link instead.
    void receive(std::uint32_t uri, const google::protobuf::Message& m,
                 std::uint16_t linkType = kLinkAccessPoint) {
        receiveBytes(ProtobufToString(uri, m), linkType);
    }
    void receiveBytes(const std::string& frame, std::uint16_t linkType = kLinkAccessPoint) {
        // Every frame must count as handled, including the unparseable bodies fed by
        // BodiesThatDoNotParseAreDropped. Inside this void helper, a failing ASSERT returns from
        // the helper only, not from the calling test.
        ASSERT_TRUE(core->protoHandler()->handle(frame.data(), static_cast<int>(frame.size()),
                                                 apConn, linkType));
    }
    // The payload is text(seq), so watcher.payloads() can be compared with texts() of sequence
    // numbers. appid is kType, the subscribed service type.
    static PReliBroadcastMsg bc(std::uint64_t seq, std::uint64_t ts, UserGroupIdType g = kGroup) {
        PReliBroadcastMsg m;
        m.set_usergrouptype(g.type);
        m.set_usergroupid(g.id);
        m.set_appid(kType);
        m.set_msg(text(seq));
        m.set_reliseqid(seq);
        m.set_timestamp(ts);
        return m;
    }
    // Built like bc(). appid can be overridden so that a test can send a message for a type the
    // session has not subscribed to.
    static PReliUnicastMsg uc(std::uint64_t seq, std::uint64_t ts, std::uint32_t appid = kType) {
        PReliUnicastMsg m;
        m.set_appid(appid);
        m.set_msg(text(seq));
        m.set_reliseqid(seq);
        m.set_timestamp(ts);
        return m;
    }
    // Appends one group status entry to a state answer. The timestamp defaults to 1 when a test
    // does not care about it.
    static void addGroup(PReliGetSeqStateRes& res, UserGroupIdType g, std::uint64_t seq,
                         std::uint64_t ts = 1) {
        auto* s = res.add_groupmsgstatus();
        s->set_usergrouptype(g.type);
        s->set_usergroupid(g.id);
        s->set_currentreliseqid(seq);
        s->set_currenttimestamp(ts);
    }
    // Appends one per-service-type status entry, keyed by appid, to a state answer.
    static void addUser(PReliGetSeqStateRes& res, std::uint32_t appid, std::uint64_t seq,
                        std::uint64_t ts = 1) {
        auto* s = res.add_usermsgstatus();
        s->set_appid(appid);
        s->set_currentreliseqid(seq);
        s->set_currenttimestamp(ts);
    }
    // The group's state stored through an "Init" answer.
    void initGroup(UserGroupIdType g, std::uint64_t seq, std::uint64_t ts = 1) {
        PReliGetSeqStateRes res;
        // The "Init" context makes the answer store its states outright.
        // InitStoresEveryGroupButOnlyTheFirstServiceType shows that such an answer sends no
        // retrieve request.
        res.set_context("Init");
        addGroup(res, g, seq, ts);
        receive(SvcRliMsg::kGetSeqStateResUri, res);
    }
    std::vector<PReliRetriveBcMsgReq> bcRetrieves() const {
        // Parses every broadcast retrieve request sent since the fixture started. Sizes checked in
        // the tests are therefore running totals, not counts per step.
        return sentProtobuf<PReliRetriveBcMsgReq>(SvcRliMsg::kRetriveBcReqUri);
    }
    std::vector<PReliRetriveUcMsgReq> ucRetrieves() const {
        return sentProtobuf<PReliRetriveUcMsgReq>(SvcRliMsg::kRetriveUcReqUri);
    }
};

// The stored number starts at 10, so 11 is the next one and is delivered. A second 11 is dropped
// without a log line. 9 is older and is logged with diff -2, which is 9 minus the local 11, and
// asks for nothing. 14 skips 12 and 13: it is still delivered, and the state moves to it.
TEST_F(Rli, GroupMessagesNextDuplicateOldAndAGap) {
    initGroup(kGroup, 10, 100);
    receive(SvcRliMsg::kBroadcastMsgUri, bc(11, 101));
    EXPECT_EQ(watcher.payloads(), texts({11}));
    EXPECT_EQ(rli()->groupStates().at(kGroup).currentReliSeqId, 11u);
    // Clearing the log makes the next check see only lines written while the repeated 11 is
    // handled.
    log.clear();
    receive(SvcRliMsg::kBroadcastMsgUri, bc(11, 101));
    EXPECT_FALSE(log.has("RecvRliBcMsg")) << "a repeat is dropped without a line";
    EXPECT_EQ(watcher.got.size(), 1u);
    receive(SvcRliMsg::kBroadcastMsgUri, bc(9, 99));
    EXPECT_EQ(log.count("RecvRliBcMsg=>==ERR==SDK drop BC msg, seq diff(-2) should <0 group "
                        " SVR BC:type3 id 42 seq 9 localSeq :11"),
              1u);
    EXPECT_TRUE(bcRetrieves().empty());
    receive(SvcRliMsg::kBroadcastMsgUri, bc(14, 104));
    EXPECT_EQ(watcher.payloads(), texts({11, 14}));
    EXPECT_EQ(rli()->groupStates().at(kGroup).currentReliSeqId, 14u);
    EXPECT_EQ(rli()->groupStates().at(kGroup).currentTimestamp, 104u);
    const auto reqs = bcRetrieves();
    ASSERT_EQ(reqs.size(), 1u);
    const PReliRetriveBcMsgReq& r = reqs[0];
    // The range covers only the missing numbers: it starts one above the last received (11+1=12)
    // and ends one below the number that arrived (14-1=13).
    EXPECT_EQ(r.queryreliseqidstart(), 12u);
    EXPECT_EQ(r.queryreliseqidend(), 13u);
    EXPECT_EQ(r.myrecvlastreliseqid(), 11u);
    EXPECT_EQ(r.myrecvlastts(), 101u);
    EXPECT_EQ(r.usergrouptype(), 3u);
    EXPECT_EQ(r.usergroupid(), 42u);
    EXPECT_EQ(r.uid(), kUid);
    // The broadcast retrieve carries appid 0 even though the message itself carried kType.
    EXPECT_EQ(r.appid(), 0u);
    EXPECT_TRUE(r.context().empty());
    // A 36-character trace id, reused unchanged as the span id.
    EXPECT_EQ(r.trace_id().size(), 36u);
    EXPECT_EQ(r.span_id(), r.trace_id());
}

// An answer that matches the stored 10 asks for nothing. An answer at 12 asks for 11 through 12:
// the end includes the answer's own number, because no message with that number has arrived. The
// stored number still moves to 12 at once.
TEST_F(Rli, ANewerStateAsksUpToItsNumber) {
    initGroup(kGroup, 10);
    PReliGetSeqStateRes same;
    addGroup(same, kGroup, 10);
    receive(SvcRliMsg::kGetSeqStateResUri, same);
    EXPECT_TRUE(bcRetrieves().empty());
    PReliGetSeqStateRes newer;
    addGroup(newer, kGroup, 12, 5);
    receive(SvcRliMsg::kGetSeqStateResUri, newer);
    const auto reqs = bcRetrieves();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].queryreliseqidstart(), 11u);
    EXPECT_EQ(reqs[0].queryreliseqidend(), 12u);
    EXPECT_EQ(rli()->groupStates().at(kGroup).currentReliSeqId, 12u);
    EXPECT_TRUE(watcher.got.empty()) << "an answer delivers nothing itself";
}

// Group messages need a stored state first. Without one, the message is neither delivered nor used
// to create a state, and an error line names the group.
TEST_F(Rli, AGroupWithoutStateIsNotDeliveredAndGetsNone) {
    receive(SvcRliMsg::kBroadcastMsgUri, bc(1, 1));
    EXPECT_TRUE(watcher.got.empty());
    EXPECT_TRUE(rli()->groupStates().empty());
    EXPECT_TRUE(
        log.has("RecvRliBcMsg=>ERROR: BC CHECK CANNOT FIND groupIdType "
                "userGroupType=3; userGroupId=42"));
}

// Unlike groups, the first unicast for a subscribed type creates its state without any "Init"
// answer. Type 10 is not subscribed, so its message is dropped and stores nothing. A repeated 5
// and an older 3 are both dropped. 9 after 5 is delivered and asks for 6 through 8.
TEST_F(Rli, UnicastForSubscribedTypesOnly) {
    receive(SvcRliMsg::kUnicastMsgUri, uc(5, 50));
    EXPECT_EQ(watcher.payloads(), texts({5}));
    EXPECT_EQ(rli()->userStates().at(kType).currentReliSeqId, 5u);
    receive(SvcRliMsg::kUnicastMsgUri, uc(6, 51, 10));
    EXPECT_EQ(watcher.got.size(), 1u);
    EXPECT_EQ(rli()->userStates().count(10), 0u);
    EXPECT_TRUE(log.has("RecvUC=> ERROR: appid 10not in subscribe type list "));
    receive(SvcRliMsg::kUnicastMsgUri, uc(5, 50));
    receive(SvcRliMsg::kUnicastMsgUri, uc(3, 40));
    EXPECT_TRUE(log.has("RecvUC=>===ERR DROP, RECV UC OLD MSG DIFF -2(svrSeq 3 localSeq 5 )"));
    receive(SvcRliMsg::kUnicastMsgUri, uc(9, 90));
    EXPECT_EQ(watcher.payloads(), texts({5, 9}));
    const auto reqs = ucRetrieves();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].appid(), kType);
    EXPECT_EQ(reqs[0].queryreliseqidstart(), 6u);
    EXPECT_EQ(reqs[0].queryreliseqidend(), 8u);
    EXPECT_EQ(reqs[0].myrecvlastreliseqid(), 5u);
    EXPECT_EQ(reqs[0].myrecvlastts(), 50u);
}

// Number 0 with timestamp 0 resets the stored state to 0 and is not delivered. Number 1 then
// counts as the next message, so no retrieve is sent.
TEST_F(Rli, NumberAndTimestampZeroResetAndAreNotDelivered) {
    receive(SvcRliMsg::kUnicastMsgUri, uc(5, 50));
    receive(SvcRliMsg::kUnicastMsgUri, uc(0, 0));
    EXPECT_EQ(rli()->userStates().at(kType).currentReliSeqId, 0u);
    receive(SvcRliMsg::kUnicastMsgUri, uc(1, 60));
    EXPECT_EQ(watcher.payloads(), texts({5, 1}));
    EXPECT_TRUE(ucRetrieves().empty());

    // A group's reset takes its number too, so its new count is taken.
    initGroup(kGroup, 10);
    // The group's timestamp is cleared along with its number, so bc(1, 70) right after is treated
    // as the next message.
    receive(SvcRliMsg::kBroadcastMsgUri, bc(0, 0));
    EXPECT_EQ(rli()->groupStates().at(kGroup).currentReliSeqId, 0u);
    EXPECT_EQ(rli()->groupStates().at(kGroup).currentTimestamp, 0u);
    receive(SvcRliMsg::kBroadcastMsgUri, bc(1, 70));
    EXPECT_EQ(watcher.payloads(), texts({5, 1, 1}));
}

// Group ids 1, 2 and 3 get numbers 10, 20 and 30. All three groups are stored, but of types 9, 10
// and 11 only 9, the first listed, is kept. Storing from "Init" sends no retrieve.
TEST_F(Rli, InitStoresEveryGroupButOnlyTheFirstServiceType) {
    PReliGetSeqStateRes res;
    res.set_context("Init");
    for (std::uint64_t id : {1, 2, 3}) addGroup(res, {5, id}, 10 * id);
    for (std::uint32_t t : {9, 10, 11}) addUser(res, t, 7);
    receive(SvcRliMsg::kGetSeqStateResUri, res);
    EXPECT_EQ(rli()->groupStates().size(), 3u);
    EXPECT_EQ(rli()->groupStates().at({5, 3}).currentReliSeqId, 30u);
    ASSERT_EQ(rli()->userStates().size(), 1u);
    EXPECT_EQ(rli()->userStates().count(9), 1u);
    EXPECT_TRUE(bcRetrieves().empty());
    EXPECT_TRUE(log.has("INITRES==>BC groupIdType 5 groupid 2  curTS 1 curReliSeq 20"));
}

TEST_F(Rli, TheSyncRequestGoesEveryFiveSecondsWithTheTransportsSets) {
    rli()->startRliTimer();
    rli()->startRliTimer();  // a second login keeps one schedule
    // The runner runs a delayed task at its first sweep (50 ms) past the time.
    advance(SvcRliMsg::kSyncMs - 100);
    EXPECT_TRUE(sentProtobuf<PReliGetSeqStateReq>(SvcRliMsg::kGetSeqStateReqUri).empty());
    advance(200);
    auto reqs = sentProtobuf<PReliGetSeqStateReq>(SvcRliMsg::kGetSeqStateReqUri);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].context(), "getSeqState");
    ASSERT_EQ(reqs[0].appid_size(), 1);
    EXPECT_EQ(reqs[0].appid(0), kType);
    // No groups are named in this fixture's request, only the subscribed type.
    EXPECT_EQ(reqs[0].usergroups_size(), 0);
    EXPECT_EQ(reqs[0].uid(), kUid);
    EXPECT_EQ(reqs[0].span_id(), reqs[0].trace_id());
    // One more interval adds one request, not two, so the repeated startRliTimer kept a single
    // schedule.
    advance(SvcRliMsg::kSyncMs);
    EXPECT_EQ(sentProtobuf<PReliGetSeqStateReq>(SvcRliMsg::kGetSeqStateReqUri).size(), 2u);
    rli()->stopRliTimer();
    // After stopRliTimer, two whole intervals pass with no further request.
    advance(SvcRliMsg::kSyncMs * 2);
    EXPECT_EQ(sentProtobuf<PReliGetSeqStateReq>(SvcRliMsg::kGetSeqStateReqUri).size(), 2u);
}

TEST_F(Rli, InitRequestsNameTheirTypesAndGroups) {
    // Each call sends its own "Init" request. Groups and types go out ordered by value, not as
    // passed: group ids 2 and 1 go out as 1 and 2, and types 11 and 4 as 4 and 11.
    rli()->initReliSeqState({}, {{5, 2}, {5, 1}}, kLinkAccessPoint);
    rli()->initReliSeqState({11, 4}, {}, kLinkAccessPoint);
    const auto reqs = sentProtobuf<PReliGetSeqStateReq>(SvcRliMsg::kGetSeqStateReqUri);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].context(), "Init");
    ASSERT_EQ(reqs[0].usergroups_size(), 2);
    EXPECT_EQ(reqs[0].usergroups(0).usergroupid(), 1u);
    EXPECT_EQ(reqs[1].appid(0), 4u);
    EXPECT_EQ(reqs[1].appid(1), 11u);
    // The per-entry log lines name the group and type as given.
    EXPECT_TRUE(log.has("INIT REQ : GROUP  type 5 id 2 traceid "));
    EXPECT_TRUE(log.has("INIT REQ :sub type11 traceid "));
}

// Retrieved messages are delivered as they arrive, with no sequence check, so the repeat and the
// lower number both pass. An answer with a context other than the empty one is dropped whole.
TEST_F(Rli, RetrievedMessagesGoOutInTheirOrderRepeatsAndAll) {
    PReliRetriveUcMsgRes res;
    for (std::uint64_t s : {4, 3, 4}) *res.add_msgs() = uc(s, s);
    receive(SvcRliMsg::kRetriveUcResUri, res);
    EXPECT_EQ(watcher.payloads(), texts({4, 3, 4}));
    PReliRetriveBcMsgRes bres;
    *bres.add_msgs() = bc(8, 8);
    receive(SvcRliMsg::kRetriveBcResUri, bres);
    EXPECT_EQ(watcher.payloads(), texts({4, 3, 4, 8}));
    res.set_context("x");
    bres.set_context("y");
    receive(SvcRliMsg::kRetriveUcResUri, res);
    receive(SvcRliMsg::kRetriveBcResUri, bres);
    EXPECT_EQ(watcher.got.size(), 4u);
    EXPECT_TRUE(log.has("REGEN UC RES CTX ERR"));
}

// The state answer arrives on the service-proxy link. The stored number still moves to 12, but the
// retrieve request must go out on that same link. This fixture has no such link, so nothing is
// sent, and a mismatch line is logged.
TEST_F(Rli, ARequestGoesOnTheLinkTheAnswerCameFrom) {
    initGroup(kGroup, 10);
    PReliGetSeqStateRes newer;
    addGroup(newer, kGroup, 12);
    receive(SvcRliMsg::kGetSeqStateResUri, newer, kLinkServiceProxy);
    EXPECT_TRUE(log.has("ERROR : LINKTYPE MISMATCH server :1 core:2"));
    EXPECT_TRUE(bcRetrieves().empty()) << "no service-proxy link here";
    EXPECT_EQ(rli()->groupStates().at(kGroup).currentReliSeqId, 12u) << "moved all the same";
}

TEST_F(Rli, BodiesThatDoNotParseAreDropped) {
    // The stored states are set first, so the check after the loop can show that none of the bad
    // bodies changed them.
    receive(SvcRliMsg::kUnicastMsgUri, uc(5, 50));
    initGroup(kGroup, 10);
    // A field tag with no value: protobuf refuses the body. Its defaults
    // would read as number 0 and timestamp 0, a reset.
    const std::string junk =
        ProtobufToString(SvcRliMsg::kUnicastMsgUri, PReliUnicastMsg()) + "\x08";
    std::string frame = junk;
    // Appending made the frame longer, so its first byte is rewritten with the new length. Only
    // one byte is written, which holds while the frame stays under 256 bytes.
    frame[0] = static_cast<char>(frame.size());
    for (std::uint32_t uri :
         {SvcRliMsg::kUnicastMsgUri, SvcRliMsg::kBroadcastMsgUri, SvcRliMsg::kGetSeqStateResUri,
          SvcRliMsg::kRetriveUcResUri, SvcRliMsg::kRetriveBcResUri}) {
        // Bytes 4 to 6 receive the low three bytes of each uri, so the same bad body is replayed
        // under every reliable-message uri in turn.
        frame[4] = static_cast<char>(uri & 0xFF);
        frame[5] = static_cast<char>((uri >> 8) & 0xFF);
        frame[6] = static_cast<char>((uri >> 16) & 0xFF);
        receiveBytes(frame);
    }
    // None of the five frames was read as a reset or a new state. Only the unicast sent before
    // them was delivered.
    EXPECT_EQ(rli()->userStates().at(kType).currentReliSeqId, 5u);
    EXPECT_EQ(rli()->groupStates().at(kGroup).currentReliSeqId, 10u);
    EXPECT_EQ(watcher.got.size(), 1u);
}

// The answer holds kMaxStates+1 groups with ids 0 through kMaxStates. One of them must go: id 0,
// inserted first, is dropped, and the warning is logged exactly once.
TEST_F(Rli, AtTheBoundTheOldestGroupStateGoes) {
    PReliGetSeqStateRes res;
    res.set_context("Init");
    for (std::uint64_t id = 0; id <= SvcRliMsg::kMaxStates; ++id) addGroup(res, {1, id}, 5);
    receive(SvcRliMsg::kGetSeqStateResUri, res);
    EXPECT_EQ(rli()->groupStates().size(), SvcRliMsg::kMaxStates);
    EXPECT_EQ(rli()->groupStates().count({1, 0}), 0u);
    EXPECT_EQ(log.count("too many group states, dropping the oldest"), 1u);
}

TEST_F(Rli, TheTraceReportNeedsAPacket) {
    PReliUnicastMsg m;
    // With a null packet pointer, reportRecvTrace returns false.
    EXPECT_FALSE(rli()->reportRecvTrace(m, SvcRliMsg::kUnicastMsgUri, "t", nullptr, 2));
}

}  // namespace
