// Downlinks end to end: a logged-in client on the real links and network
// module, and a fake access point on loopback pushing plain and compressed
// downlinks and reliable unicast and group messages, with a lost message
// asked for and sent again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/core/svc_core.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/reliable/svc_reliable_bro.h"
#include "service/reliable/svc_reliable_unicast.h"
#include "service/report/svc_report.h"
#include "service/transport/svc_transport.h"
#include "testing/fake_service_downlink.h"
#include "testing/service_stack.h"

namespace {

using Stack = orvtest::LoggedInStack;

using orvtest::FakeDownlink;
namespace dl = orvtest::downlink;

constexpr std::uint16_t kType = 9;

class DownlinkE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Both reliable engines are singletons, so their state is reset before login and again in
        // TearDown; otherwise one test's sequences would carry into the next.
        SvcReliableUnicast::getInstance()->resetState();
        SvcReliableBro::getInstance()->resetState();
        ASSERT_TRUE(s.login());
        ASSERT_EQ(s.transport()->openService(kType), 0);
        // Built after login, on the stack's fake access point, and released in TearDown before the
        // stack.
        down = std::make_unique<FakeDownlink>(s.service.ap);
    }
    void TearDown() override {
        down.reset();
        SvcReliableUnicast::getInstance()->resetState();
        SvcReliableBro::getInstance()->resetState();
    }

    // Keeps only kType payloads, in the order the watcher got them.
    std::vector<std::string> payloads() const {
        std::vector<std::string> out;
        for (const auto& [type, data] : s.watcher.data)
            if (type == kType) out.push_back(data);
        return out;
    }
    bool waitPayloads(std::size_t n) {
        // Uses >= so a later extra arrival cannot keep the wait from ending.
        return s.runUntil([&] { return payloads().size() >= n; });
    }
    // The server's "done" for a recovery, and the dispatch pass after it.
    template <class Engine>
    void finishRecovery(Engine* engine, std::uint64_t groupType, std::uint64_t groupId,
                        std::uint64_t kind) {
        // retrieveAckFrame tells the engine the recovery is over; the engine then holds its
        // messages until kDispatchMs of virtual time has passed.
        down->push(dl::retrieveAckFrame(groupType, groupId, 2, kind));
        ASSERT_TRUE(s.runUntil([&] { return engine->status() == Engine::kRecovered; }));
        s.vt.advance(Engine::kDispatchMs);
    }

    // Members are destroyed in reverse order, so down goes before the stack.
    Stack s;  // first: it owns the virtual time
    std::unique_ptr<FakeDownlink> down;
};

TEST_F(DownlinkE2E, PlainAndCompressedDownlinksReachTheWatcher) {
    down->push(dl::bySidFrame(kType, "plain"));
    down->pushCompressed(dl::bySidFrame(kType, std::string(3000, 'a')));
    down->pushCompressed(dl::bySidFrame(kType, std::string(3000, 'a') + "b"));
    down->pushCompressed(dl::bySidFrame(kType, "small"));
    // kType + 1 was never opened, so only the four kType payloads arrive, in push order.
    down->push(dl::bySidFrame(kType + 1, "not open"));
    ASSERT_TRUE(waitPayloads(4));
    EXPECT_EQ(payloads(), (std::vector<std::string>{"plain", std::string(3000, 'a'),
                                                    std::string(3000, 'a') + "b", "small"}));
    // Two 3000-byte bodies passed through the shared ring decoder, so its write position is beyond
    // 6000.
    EXPECT_GT(svcLz4Context()->writePosition(), 6000u);
    EXPECT_EQ(s.core->report()->stat(0, 26), 0u) << "no broadcast failed to decode";
}

TEST_F(DownlinkE2E, ALostUnicastMessageIsAskedForAndDeliveredInOrder) {
    SvcReliableUnicast* uc = SvcReliableUnicast::getInstance();
    // The login started a recovery with nothing to ask for: the server ends it.
    finishRecovery(uc, 0, 0, 1);
    ASSERT_EQ(uc->status(), SvcReliableUnicast::kNormal);
    down->pushUnicast(dl::bySidFrame(kType, "u1"));
    down->pushUnicast(dl::bySidFrame(kType, "u2"));
    // u3 is lost, so u4 shows a gap: exactly one retrieve request goes out, and until the resend
    // only u1 and u2 are delivered while u4 is held.
    down->loseUnicast(dl::bySidFrame(kType, "u3"));
    down->pushUnicast(dl::bySidFrame(kType, "u4"));
    ASSERT_TRUE(s.runUntil([&] { return down->retrieves().size() == 1; }));
    const orvtest::RetrieveRequest req = down->retrieves()[0];
    EXPECT_EQ(req.uid, 123u);
    EXPECT_EQ(req.fromSeq, 2u);
    EXPECT_EQ(req.toSeq, 0u);
    EXPECT_EQ(req.kind, 1u);
    EXPECT_EQ(payloads(), (std::vector<std::string>{"u1", "u2"}));
    down->resendUnicast(req);  // 3 and 4 again, then done
    ASSERT_TRUE(s.runUntil([&] { return uc->status() == SvcReliableUnicast::kRecovered; }));
    // After recovery the held and resent messages are dispatched together in sequence order once
    // kDispatchMs passes, and the engine returns to kNormal.
    s.vt.advance(SvcReliableUnicast::kDispatchMs);
    ASSERT_TRUE(waitPayloads(4));
    EXPECT_EQ(payloads(), (std::vector<std::string>{"u1", "u2", "u3", "u4"}));
    EXPECT_EQ(uc->status(), SvcReliableUnicast::kNormal);
}

TEST_F(DownlinkE2E, GroupBroadcastsOfANamedGroupAreDeliveredInOrder) {
    SvcReliableBro* bro = SvcReliableBro::getInstance();
    down->push(dl::retrieveAckFrame(3, 42, 1, 0));  // the group takes part
    for (std::uint64_t seq : {1, 2, 3})
        down->push(dl::reliableGroupFrame(seq, 3, 42, kType, "g" + std::to_string(seq)));
    // Group 43 never took part, so only the three group-42 messages are held.
    down->push(dl::reliableGroupFrame(1, 3, 43, kType, "other group"));
    ASSERT_TRUE(s.runUntil([&] { return bro->heldCount() == 3; }));
    // Ends group 42's recovery, releasing g1 to g3 in order; g4, pushed afterwards, is delivered
    // without a second recovery.
    finishRecovery(bro, 3, 42, 0);
    ASSERT_TRUE(waitPayloads(3));
    EXPECT_EQ(payloads(), (std::vector<std::string>{"g1", "g2", "g3"}));
    down->push(dl::reliableGroupFrame(4, 3, 42, kType, "g4"));
    ASSERT_TRUE(waitPayloads(4));
    EXPECT_EQ(payloads().back(), "g4");
}

}  // namespace
