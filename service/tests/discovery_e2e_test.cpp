// Discovery end to end: the real links and network module against the fake
// load balancer and access point on loopback (TLS over TCP, and UDP), on
// virtual time for the waits of the design.
#include <gtest/gtest.h>

#include "platform/nerrit/nerrit.h"
#include "protocol/link/proto_link_mgr.h"
#include "service/core/svc_core.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/link/svc_link.h"
#include "service/link/svc_link_mgr.h"
#include "service/link/svc_udp_link.h"
#include "service/udp/svc_send_udp_handler.h"
#include "service/user/svc_my_info.h"
#include "testing/fake_nerrit.h"
#include "testing/fake_service.h"
#include "testing/virtual_time.h"

namespace {

using orvtest::FakeAccessPoint;
using orvtest::FakeLoadBalancer;

class DiscoveryE2E : public ::testing::Test {
protected:
    void SetUp() override {
        fake_nerrit::rec().on = false;
        orvtest::trustLoopbackCert();
        lbs = SvcApLbs::getInstance();
        lbs->reset();
        SvcApLbs::Config c;
        c.backupOther = {orvtest::loopbackIp()};
        c.backupIsp2 = {orvtest::loopbackIp()};
        c.aplbsPorts = {balancer.port()};
        c.hardAps = {orvtest::loopbackIp()};
        c.hardApPorts = {ap.port()};
        lbs->setConfig(c);
        lbs->setResolver({});
        balancer.setAps({{"127.0.0.1", 9, {ap.port()}}});
        core = std::make_unique<SvcCore>(nullptr);
        SvcMyInfo::getInstance()->uid = 123;
        SvcMyInfo::getInstance()->ispType = 1;
    }
    void TearDown() override {
        core.reset();
        // The network threads read the clock while they wind a connection
        // down; they end before the virtual clock does.
        NerritStop();
        ProtoLinkMgr::release();
    }

    SvcLinkMgr* mgr() { return core->linkMgr(); }
    bool apConnected() {
        SvcLink* link = mgr()->getLink(2);
        return link && link->connected();
    }
    std::size_t queries(bool udp) {
        std::size_t n = 0;
        for (const auto& q : balancer.queries()) n += q.udp == udp;
        return n;
    }
    // Real network events take real time; the design's waits take virtual time.
    bool waitFor(const std::function<bool()>& done) { return vt.runUntil(done); }

    orvtest::VirtualTime vt;
    FakeLoadBalancer balancer;
    FakeAccessPoint ap;
    SvcApLbs* lbs = nullptr;
    std::unique_ptr<SvcCore> core;
};

TEST_F(DiscoveryE2E, OverTcpToTheAccessPointAndItsUdpChannel) {
    core->login(123);
    ASSERT_TRUE(waitFor([&] { return apConnected(); }));
    const std::vector<FakeLoadBalancer::Query> q = balancer.queries();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].uid, 123u);
    EXPECT_EQ(q[0].apType, 260u);
    EXPECT_EQ(q[0].tryCount, 0u);
    EXPECT_FALSE(q[0].udp);
    EXPECT_GE(balancer.tlsHandshakes(), 1u);
    EXPECT_EQ(mgr()->getLink(3), nullptr);
    SvcLink* link = mgr()->getLink(2);
    EXPECT_EQ(link->getCurrServer()->groupId, 9u);
    EXPECT_EQ(link->getLocalIpText(), "127.0.0.1");
    EXPECT_TRUE(waitFor([&] { return ap.tlsHandshakes() == 1; }))
        << "the server ends its handshake last";

    // The simple UDP channel logs in at the access point's address.
    SvcSendUdpHandler* udp = mgr()->udpHandler();
    ASSERT_TRUE(waitFor([&] { return udp->udpLink()->isConnected(); }));
    vt.advance(SvcSendUdpHandler::kLoginRetryMs);
    ASSERT_TRUE(waitFor([&] { return udp->isReady(); }));
    ASSERT_EQ(ap.received(FakeAccessPoint::kUdpLoginUri).size(), 1u);
    EXPECT_TRUE(ap.received(FakeAccessPoint::kUdpLoginUri)[0].udp);
    udp->sendUdpReq(30, "hello");
    ASSERT_TRUE(ap.waitReceived(FakeAccessPoint::kUdpMsgUri));
    ASSERT_TRUE(waitFor([&] { return udp->pending().empty(); })) << "acknowledged";

    // A break of the access point's side: the core hears of it, the link reopens.
    core->ready = true;
    ap.dropConnections();
    ASSERT_TRUE(waitFor([&] { return !core->ready; }));
    EXPECT_EQ(link->breakCount(), 1u);
}

TEST_F(DiscoveryE2E, ARefusedBalancerIsAskedOverUdpNext) {
    balancer.refuseConnections(true);
    core->login(123);
    vt.advance(SvcLink::kConnectTimeoutMs);  // the TCP attempt runs out
    ASSERT_TRUE(waitFor([&] { return apConnected(); }));
    EXPECT_EQ(queries(false), 0u);
    ASSERT_EQ(queries(true), 1u);
    EXPECT_EQ(balancer.queries()[0].tryCount, 1u);
}

TEST_F(DiscoveryE2E, ASilentBalancerLeadsToTheHardAccessPoints) {
    balancer.silence(FakeLoadBalancer::kQueryUri);
    core->login(123);
    // Three rounds of TCP and UDP attempts, each answered by nothing.
    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(waitFor([&] { return queries(false) == round; })) << round;
        vt.advance(SvcApLbs::kAnswerWaitMs);
        ASSERT_TRUE(waitFor([&] { return queries(true) == round; })) << round;
        vt.advance(SvcApLbs::kAnswerWaitMs);
    }
    ASSERT_TRUE(waitFor([&] { return apConnected(); }));
    EXPECT_EQ(mgr()->getLink(2)->getCurrServer()->groupId, 1024u);
    EXPECT_EQ(queries(false), 3u) << "the fourth TCP attempt skips the balancer";
}

}  // namespace
