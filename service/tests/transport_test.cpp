// The transport over a connected access-point link on the recording network
// module: its result codes, the watchers, the uplink messages and their
// sequence ids, groups and subscriptions in both encodings, re-join after an
// access-point login and leave at logout.
#include <gtest/gtest.h>

#include "protocol/common/proto_helper.h"
#include "protocol/sox/sox.h"
#include "service/core/ul_service_msg.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/tests/link_fixture.h"
#include "service/transport/group_records.h"
#include "service/transport/svc_transport.h"
#include "service/user/svc_my_info.h"
#include "testing/service_stack.h"

namespace {

using protocol::service::UserGroupIdType;
using svctest::addr;

// These URIs pick frames out of the access-point link in sent(). The tests parse kJoinUri,
// kLeaveUri and kSubUri frames as PBJoinUserGroup, PBLeaveUserGroup and PBSubServiceTypes. They
// only count kUnsubUri frames.
constexpr std::uint32_t kJoinUri = (5007u << 8) | 6;
constexpr std::uint32_t kLeaveUri = (5010u << 8) | 6;
constexpr std::uint32_t kSubUri = (5012u << 8) | 6;
constexpr std::uint32_t kUnsubUri = (5014u << 8) | 6;

class Transport : public svctest::LinkFixture {
protected:
    // The base SetUp runs first so that core exists. The user record gets uid 123 and its suid
    // before any send, because outgoing messages copy both. The transport stays not ready until a
    // test calls ready().
    void SetUp() override {
        LinkFixture::SetUp();
        tr = core->transport();
        SvcMyInfo* me = SvcMyInfo::getInstance();
        me->uid = 123;
        me->suid = 0xABCD00000000007Bull;
        // ap is the id of the connected link whose sent frames the tests inspect.
        ap = connectedLink(2);
        // This selects the access-point path. SubscriptionsInBothEncodings turns it off to reach
        // the proxy path with the 64-bit uid.
        core->viaAccessPoint = true;
    }
    // Sets the core's flag, then delivers an access-point login. That login makes the transport
    // ready, tells the watchers and sends the joinGroup groups again.
    void ready() {
        core->ready = true;
        tr->onLoginedAP();
    }
    // The frames of one URI sent on the access-point link.
    std::vector<std::string> sent(std::uint32_t uri) const {
        std::vector<std::string> out;
        // Keeps send order, so joins[2] below is the third join frame sent on the link.
        for (const std::string& f : fake_nerrit::sentOn(ap))
            if (ProtoHelper::getUri(f.data(), static_cast<int>(f.size())) == uri) out.push_back(f);
        return out;
    }
    template <class Msg>
    std::vector<Msg> sentPb(std::uint32_t uri) const {
        std::vector<Msg> out;
        for (const std::string& f : sent(uri)) {
            Msg m;
            // A failed parse is reported but still pushes a default message, so counts stay in
            // step with sent().
            EXPECT_TRUE(ProtobufFromPacket(f.data(), f.size(), m));
            out.push_back(m);
        }
        return out;
    }
    static std::vector<std::pair<std::uint64_t, std::uint64_t>> groupsOf(
        const google::protobuf::RepeatedPtrField<zel::protocol::UserGroupIdType>& set) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        // Keeps wire order, so the tests can tell argument order from set order.
        for (const auto& g : set) out.emplace_back(g.usergrouptype(), g.usergroupid());
        return out;
    }

    SvcTransport* tr = nullptr;
    std::uint32_t ap = 0;
    orvtest::RecordingWatcher w;
};

// Each table runs its calls in order against shared state. Before ready, a send to an unopened
// type or a close of one yields -2 rather than -5. Leaves and subscriptions yield 0 either way.
TEST_F(Transport, ResultCodes) {
    const std::string d = "x";
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
    };
    const std::vector<Case> notReady = {
        {"openService", [&] { return tr->openService(7); }, -5},
        {"closeService of a type never opened", [&] { return tr->closeService(7); }, -2},
        {"send of a type not open", [&] { return tr->send(7, d); }, -2},
        {"joinGroup",
         [&] {
             return tr->joinGroup(7, {{1, 2}});
         },
         -5},
        {"joinGroup2",
         [&] {
             return tr->joinGroup2(7, {{1, 2}});
         },
         -5},
        {"leaveGroup",
         [&] {
             return tr->leaveGroup(7, {{1, 2}});
         },
         0},
        {"leaveGroup2",
         [&] {
             return tr->leaveGroup2(7, {{1, 2}});
         },
         0},
        {"subServiceType", [&] { return tr->subServiceType(9); }, 0},
        {"unsubServiceType", [&] { return tr->unsubServiceType(9); }, 0},
        {"subServiceType by group",
         [&] {
             return tr->subServiceType({1, 2}, {3});
         },
         0},
    };
    for (const Case& c : notReady) EXPECT_EQ(c.call(), c.result) << c.what;
    // None of the refused calls opened a type or recorded a group.
    EXPECT_TRUE(tr->services().empty());
    EXPECT_TRUE(tr->joinedGroups().empty());

    ready();
    // openService(7) comes first, so the second open gives -1, and the late close makes the next
    // close give -2. The _with_ forms give -3 because the user's top channel id was never set.
    // sendUdp with the channel down falls back to send and returns 0.
    const std::vector<Case> whileReady = {
        {"openService", [&] { return tr->openService(7); }, 0},
        {"openService twice", [&] { return tr->openService(7); }, -1},
        {"send (sid, subsid)", [&] { return tr->send(7, 1, 2, d); }, 0},
        {"send", [&] { return tr->send(7, d); }, 0},
        {"send_with_sid, top channel 0", [&] { return tr->send_with_sid(7, d); }, -3},
        {"send_with_subsid, top channel 0", [&] { return tr->send_with_subsid(7, d); }, -3},
        {"sendUdp, channel down", [&] { return tr->sendUdp(7, d); }, 0},
        {"sendSox", [&] { return tr->sendSox(7, 1, 2, d); }, 0},
        {"sendSox (own ids)", [&] { return tr->sendSox(7, d); }, 0},
        {"sendSox_with_sid", [&] { return tr->sendSox_with_sid(7, d); }, -3},
        {"sendSox_with_subsid", [&] { return tr->sendSox_with_subsid(7, d); }, -3},
        {"send of another type", [&] { return tr->send(8, d); }, -2},
        {"sendUdp of another type", [&] { return tr->sendUdp(8, 1, 2, d); }, -2},
        {"closeService", [&] { return tr->closeService(7); }, 0},
        {"closeService again", [&] { return tr->closeService(7); }, -2},
    };
    for (const Case& c : whileReady) EXPECT_EQ(c.call(), c.result) << c.what;
    // One frame comes from subServiceType(9) in the first table and one from the first
    // openService(7). The failed second open sends nothing, and the group form uses another URI.
    EXPECT_EQ(sent(kSubUri).size(), 2u) << "opening twice subscribes once (and 9 before)";

    ASSERT_EQ(tr->openService(7), 0);
    // The broken link makes the transport not ready, yet the reopened type stays open.
    tr->onError();
    EXPECT_EQ(tr->send(7, d), -5);
    EXPECT_EQ(tr->services().at(7).sent, 0u) << "a refused send counts nothing";
    EXPECT_EQ(tr->closeService(7), 0) << "closing works while not ready";
}

TEST_F(Transport, TheUplinkMessageAndItsSequenceIds) {
    ready();
    ASSERT_EQ(tr->openService(30), 0);
    // Dropping the per-type counter makes the next two sends carry sequence ids 1 and 2.
    SvcMyInfo::getInstance()->sendSeq.erase(30);
    ASSERT_EQ(tr->send(30, 11, 22, "one"), 0);
    ASSERT_EQ(tr->send(30, "two"), 0);
    const auto msgs = sentPb<zel::protocol::PBServiceUpMsg>(SvcTransport::kUpMsgUri);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].uid(), 123u);
    EXPECT_EQ(msgs[0].suid(), 0xABCD00000000007Bull);
    EXPECT_EQ(msgs[0].servicetype(), 30u);
    EXPECT_EQ(msgs[0].appid(), 260u);
    EXPECT_EQ(msgs[0].topsid(), 11u);
    EXPECT_EQ(msgs[0].subsid(), 22u);
    EXPECT_EQ(msgs[0].msg(), "one");
    EXPECT_EQ(msgs[0].original_uri(), "1285894");
    EXPECT_TRUE(msgs[0].istrace());
    // Both ids are checked only for equality, and the log line below quotes the trace id.
    EXPECT_EQ(msgs[0].trace_id(), msgs[0].span_id());
    EXPECT_EQ(msgs[0].seqid(), 1u);
    EXPECT_EQ(msgs[1].seqid(), 2u);
    // The two-argument send takes the top channel id from the user record, which is 0 here.
    EXPECT_EQ(msgs[1].topsid(), 0u) << "the user record's top channel";
    EXPECT_EQ(log.count("SvcTransport::send, send data via broadcast link, svcType= 30"), 1u);
    EXPECT_EQ(log.count("send svcType:30, sid:11, subsid:22, trace_id:" + msgs[0].trace_id()), 1u);
    EXPECT_EQ(tr->services().at(30).sent, 2u);

    // The sox form travels through the link manager's route; the transport
    // itself takes no sequence id for it.
    core->viaAccessPoint = false;
    // The counter stays at 2 after the sox send, while the per-type sent count still rises to 3.
    ASSERT_EQ(tr->sendSox(30, 5, 6, "three"), 0);
    EXPECT_EQ(SvcMyInfo::getInstance()->sendSeq[30], 2u);
    EXPECT_EQ(log.count("SvcTransport::send, type/sid/subsid= 30, 5, 6"), 1u);
    EXPECT_EQ(tr->services().at(30).sent, 3u);

    // Counters are logged and cleared every 10 s.
    vt.advance(SvcTransport::kCounterLogMs);
    EXPECT_EQ(log.count("SvcTransport------svctype/send/recv= 30, 3, 0"), 1u);
    EXPECT_EQ(tr->services().at(30).sent, 0u);
}

TEST_F(Transport, WatchersAndTheirNotices) {
    orvtest::RecordingWatcher other;
    // Watching the same pointer twice keeps one entry.
    tr->watch(&w);
    tr->watch(&w);
    EXPECT_EQ(tr->watchers().size(), 1u);
    EXPECT_EQ(w.readies, 0) << "not ready yet";
    ready();
    EXPECT_EQ(w.readies, 1);
    // A ready transport reports onReady plus status (0, 0) to the watchers it already has.
    EXPECT_EQ(w.statuses, (std::vector<std::pair<std::uint16_t, int>>{{0, 0}}));

    // A watcher added while ready gets onReady inside watch() but no status. The earlier watcher
    // is not told again.
    tr->watch(&other);
    EXPECT_EQ(other.readies, 1) << "told at once";
    EXPECT_TRUE(other.statuses.empty());
    EXPECT_EQ(w.readies, 1) << "only the new watcher";

    ASSERT_EQ(tr->openService(30), 0);
    tr->onData(30, "payload", 0);
    // Data for an unopened type reaches no watcher and only logs a warning.
    tr->onData(31, "closed type", 0);
    EXPECT_EQ(w.data, (std::vector<std::pair<std::uint16_t, std::string>>{{30, "payload"}}));
    EXPECT_EQ(other.data.size(), 1u);
    EXPECT_EQ(log.count("SvcTransport::onData, warning: unRegister service, svcType= 31"), 1u);
    EXPECT_EQ(tr->services().at(30).received, 1u);

    tr->onError();
    EXPECT_EQ(w.statuses.back(), (std::pair<std::uint16_t, int>{0, 1}));
    EXPECT_EQ(other.statuses.back(), (std::pair<std::uint16_t, int>{0, 1}));
    // A proxy login makes the transport ready again, with onReady and status (0, 0).
    tr->onLoginedBC();
    EXPECT_EQ(w.readies, 2);
    EXPECT_EQ(w.statuses.back(), (std::pair<std::uint16_t, int>{0, 0}));
    tr->revoke(&other);
    // Revoking an absent watcher does nothing.
    tr->revoke(&other);
    EXPECT_EQ(tr->watchers().size(), 1u);
}

// Revokes another watcher, and itself, from inside its callback.
struct Revoker : orvtest::RecordingWatcher {
    SvcTransport* tr = nullptr;
    ITransptWatcher* victim = nullptr;
    // Revokes the victim and then itself during the transport's notice loop.
    void onStatus(std::uint16_t type, int status) override {
        RecordingWatcher::onStatus(type, status);
        tr->revoke(victim);
        tr->revoke(this);
    }
};

TEST_F(Transport, AWatcherMayRevokeFromItsCallback) {
    // Both orders of the two in the set: the victim before or after.
    orvtest::RecordingWatcher a, b;
    Revoker r;
    r.tr = tr;
    // Both victims are tried. Which one sits before the Revoker depends on their addresses, since
    // the check below compares pointers. The same Revoker is reused after it revoked itself.
    for (orvtest::RecordingWatcher* victim : {&a, &b}) {
        r.victim = victim;
        tr->watch(&a);
        tr->watch(&r);
        tr->watch(&b);
        const std::size_t before = victim->statuses.size();
        tr->onError();
        EXPECT_TRUE(tr->watchers().count(victim) == 0);
        // The victim is notified at most once, whichever way the revoke falls.
        EXPECT_LE(victim->statuses.size(), before + 1);
        // A victim ordered before the Revoker was notified before being removed. One ordered after
        // it is removed first and skipped.
        if (victim < static_cast<void*>(&r)) {
            EXPECT_EQ(victim->statuses.size(), before + 1) << "called before the revoke";
        } else {
            EXPECT_EQ(victim->statuses.size(), before) << "revoked first, not called";
        }
        // The Revoker already removed itself, so only a and b need revoking.
        tr->revoke(&a);
        tr->revoke(&b);
    }
    EXPECT_TRUE(tr->watchers().empty());
}

TEST_F(Transport, GroupsAreJoinedAgainAfterEveryAccessPointLogin) {
    // Before ready, the join is refused and not remembered, so ready() has nothing to send again.
    EXPECT_EQ(tr->joinGroup(1, {{5, 5}}), -5);
    EXPECT_TRUE(sent(kJoinUri).empty());
    ready();
    EXPECT_TRUE(sent(kJoinUri).empty()) << "nothing to join again";
    ASSERT_EQ(tr->joinGroup(1, {{3, 42}, {1, 2}}), 0);
    // The repeated group is sent again but stored once. The joinGroup2 group is counted by
    // namedGroupCount (3) but not kept in joinedGroups (2).
    ASSERT_EQ(tr->joinGroup(1, {{3, 42}}), 0);  // again: sent again, kept once
    ASSERT_EQ(tr->joinGroup2(1, {{9, 9}}), 0);
    EXPECT_EQ(tr->joinedGroups().size(), 2u);
    EXPECT_EQ(tr->namedGroupCount(), 3u);
    auto joins = sentPb<zel::protocol::PBJoinUserGroup>(kJoinUri);
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(groupsOf(joins[0].pbusergroupset()),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 42}, {1, 2}}))
        << "argument order";
    EXPECT_EQ(joins[0].uid(), 123u) << "the 32-bit uid through the access point";
    // Both joinGroup calls logged the (3, 42) group.
    EXPECT_EQ(log.count(" JOIN Req:1 gouptype 3 groupid 42"), 2u);

    // The access-point login sends one join holding the stored set, sorted by type then id. The
    // joinGroup2 group is left out.
    tr->onLoginedAP();
    joins = sentPb<zel::protocol::PBJoinUserGroup>(kJoinUri);
    ASSERT_EQ(joins.size(), 3u);
    EXPECT_EQ(groupsOf(joins[2].pbusergroupset()),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {3, 42}}))
        << "set order, without the joinGroup2 group";
    tr->onLoginedBC();
    EXPECT_EQ(sent(kJoinUri).size(), 3u) << "a proxy login joins nothing";

    // The leave is sent without checking membership, and the stored set keeps its two groups.
    ASSERT_EQ(tr->leaveGroup(1, {{7, 7}}), 0);
    EXPECT_EQ(sentPb<zel::protocol::PBLeaveUserGroup>(kLeaveUri).size(), 1u)
        << "never joined, still sent";

    ASSERT_EQ(tr->openService(30), 0);
    // Logout logs the named group count (3) and sends one leave of the stored set in set order. It
    // then clears readiness, services and both group records.
    tr->logout();
    EXPECT_EQ(log.count("[linkora] GROUP SIZE :3"), 1u);
    const auto leaves = sentPb<zel::protocol::PBLeaveUserGroup>(kLeaveUri);
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(groupsOf(leaves[1].pbusergroupset()),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {3, 42}}));
    EXPECT_FALSE(tr->ready());
    EXPECT_TRUE(tr->services().empty());
    EXPECT_FALSE(tr->isServiceOpened(30));
    EXPECT_TRUE(tr->joinedGroups().empty());
    EXPECT_EQ(tr->namedGroupCount(), 0u);
}

TEST_F(Transport, LogoutLeavesEvenWithNoGroup) {
    // Even without ready or any join, logout sends one leave with an empty set.
    tr->logout();
    const auto leaves = sentPb<zel::protocol::PBLeaveUserGroup>(kLeaveUri);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].pbusergroupset_size(), 0);
}

TEST_F(Transport, SubscriptionsInBothEncodings) {
    EXPECT_FALSE(tr->isServiceOpened(40));
    // Subscribing needs neither readiness nor openService, and it marks the type as opened.
    ASSERT_EQ(tr->subServiceType(40), 0);
    EXPECT_TRUE(tr->isServiceOpened(40)) << "subscribed without being opened";
    const auto subs = sentPb<zel::protocol::PBSubServiceTypes>(kSubUri);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].servicetypeset_size(), 1);
    EXPECT_EQ(subs[0].servicetypeset(0), 40u);
    ASSERT_EQ(tr->unsubServiceType(40), 0);
    EXPECT_FALSE(tr->isServiceOpened(40));
    EXPECT_EQ(sent(kUnsubUri).size(), 1u);

    // The std::set argument orders {7, 3} as 3, 7, which is the order in the record and the log
    // line.
    ASSERT_EQ(tr->subServiceType(UserGroupIdType{3, 42}, {7, 3}), 0);
    EXPECT_FALSE(tr->isServiceOpened(7)) << "the group form changes no state";
    const auto v1 = sent(protocol::service::PSubServiceTypesV1::kUri);
    ASSERT_EQ(v1.size(), 1u);
    // uid, one entry: the group, then its set in ascending order.
    const std::string expected =
        orvtest::wire::Writer().u64(123).u32(1).u64(3).u64(42).u32(2).u32(3).u32(7).str();
    // The first ten bytes are dropped so that only the fields written by marshal are compared.
    EXPECT_EQ(v1[0].substr(10), expected);
    EXPECT_EQ(log.count("SvcTransport::subServiceType, groupId=3---42, types:3,7,"), 1u);

    // Off the access point the 64-bit uid and the proxy link are used.
    core->viaAccessPoint = false;
    const std::size_t before = fake_nerrit::sentOn(ap).size();
    // Off the access point the group form goes to the proxy link. There is none, so nothing is
    // sent, yet the call still returns 0.
    ASSERT_EQ(tr->unsubServiceType(UserGroupIdType{3, 42}, {3}), 0);
    EXPECT_EQ(fake_nerrit::sentOn(ap).size(), before) << "no proxy link: dropped";
}

TEST_F(Transport, TheSoxJoinCarriesTheGroupsInOrder) {
    ready();
    ASSERT_EQ(tr->joinGroup2(1, {{3, 42}, {1, 2}}), 0);
    const auto recs = sent(protocol::service::PJoinUserGroup::kUri);
    ASSERT_EQ(recs.size(), 1u);
    protocol::service::PJoinUserGroup rec;
    // The record is unpacked to check its fields. The raw bytes are compared below to check the
    // layout.
    ProtoHelper::unpack(recs[0].data(), static_cast<int>(recs[0].size()), rec);
    EXPECT_EQ(rec.uid, 123u);
    // The groups come back sorted, not in argument order.
    EXPECT_EQ(rec.groups, (std::set<UserGroupIdType>{{1, 2}, {3, 42}}));
    EXPECT_EQ(recs[0].substr(10),
              orvtest::wire::Writer().u64(123).u32(2).u64(1).u64(2).u64(3).u64(42).u16(0).str());
}

}  // namespace
