// The login end to end: discovery, the access-point login and the transport
// ready, then service messages each way, over loopback with the real links
// and network module (TLS over TCP, and UDP) against the fake load balancer
// and access point.
#include <gtest/gtest.h>

#include "service/core/svc_core.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/svc_ap_login.h"
#include "service/transport/svc_transport.h"
#include "service/user/svc_my_info.h"
#include "testing/fake_nerrit.h"
#include "testing/service_stack.h"

namespace {

using orvtest::FakeAccessPoint;
using Data = std::vector<std::pair<std::uint16_t, std::string>>;

constexpr std::uint16_t kType = 40;

class LoginE2E : public ::testing::Test {
protected:
    LoginE2E() { fake_nerrit::rec().on = false; }

    FakeAccessPoint& ap() { return s.service.ap; }
    // Real time for what the network does; virtual time for the design's waits.
    bool until(const std::function<bool()>& done) { return s.runUntil(done); }

    orvtest::LoggedInStack s;
};

TEST_F(LoginE2E, LogsInAndExchangesServiceMessages) {
    ASSERT_TRUE(s.login());
    EXPECT_EQ(s.watcher.readies, 1);
    EXPECT_EQ(s.watcher.statuses, (std::vector<std::pair<std::uint16_t, int>>{{0, 0}}));
    const auto logins = ap().loginRequests();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].account, "student");
    EXPECT_EQ(logins[0].password, "secret");
    EXPECT_EQ(logins[0].cookie, "cookie");
    EXPECT_EQ(logins[0].from, "zq");
    EXPECT_EQ(logins[0].appId, 260u);
    EXPECT_EQ(logins[0].uid, 123u);
    EXPECT_FALSE(logins[0].relogin);
    EXPECT_EQ(SvcMyInfo::getInstance()->suid, (std::uint64_t{256} << 32) | 123u);
    EXPECT_EQ(SvcMyInfo::getInstance()->apByte, 1);
    EXPECT_EQ(s.core->linkMgr()->getLink(3), nullptr) << "discovery is done";

    SvcTransport* tr = s.transport();
    ASSERT_EQ(tr->openService(kType), 0);
    ASSERT_EQ(tr->joinGroup(kType, {{3, 42}}), 0);
    ASSERT_EQ(tr->send(kType, "hello"), 0);
    ASSERT_TRUE(ap().waitReceived(FakeAccessPoint::kUpMsgUri));
    EXPECT_EQ(ap().subscriptions(), std::vector<std::uint32_t>{kType});
    ASSERT_EQ(ap().joins().size(), 1u);
    EXPECT_EQ(ap().joins()[0], (FakeAccessPoint::Groups{{3, 42}}));
    const auto up = ap().upMsgs();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].serviceType, kType);
    EXPECT_EQ(up[0].msg, "hello");
    EXPECT_EQ(up[0].uid, 123u);
    EXPECT_EQ(up[0].appId, 260u);
    EXPECT_EQ(up[0].seqId, 1u);

    // Down: in a router envelope on the access-point link, and over the
    // simple UDP channel.
    ap().push(FakeAccessPoint::routerFrame(
        FakeAccessPoint::kUdpMsgUri, FakeAccessPoint::simpleUdpFrame(kType, "routed").substr(10)));
    ASSERT_TRUE(until([&] { return s.watcher.data.size() == 1; }));
    ASSERT_TRUE(s.waitUdpReady());
    ap().pushUdp(FakeAccessPoint::simpleUdpFrame(kType, "by udp"));
    ASSERT_TRUE(until([&] { return s.watcher.data.size() == 2; }));
    EXPECT_EQ(s.watcher.data, (Data{{kType, "routed"}, {kType, "by udp"}}));
    ap().pushUdp(FakeAccessPoint::simpleUdpFrame(kType + 1, "not open"));
    ap().pushUdp(FakeAccessPoint::simpleUdpFrame(kType, "last"));
    ASSERT_TRUE(until([&] { return s.watcher.data.size() == 3; }));
    EXPECT_EQ(s.watcher.data.back().second, "last");

    ASSERT_EQ(tr->sendUdp(kType, "up by udp"), 0);
    ASSERT_TRUE(ap().waitReceived(FakeAccessPoint::kUdpMsgUri));
}

TEST_F(LoginE2E, ABrokenLinkLogsInAgainAndRejoins) {
    ASSERT_TRUE(s.login());
    SvcTransport* tr = s.transport();
    ASSERT_EQ(tr->joinGroup(kType, {{3, 42}, {1, 2}}), 0);
    ASSERT_TRUE(ap().waitReceived(FakeAccessPoint::kJoinUri));

    ap().dropConnections();
    ASSERT_TRUE(until([&] { return !tr->ready(); }));
    EXPECT_EQ(s.watcher.statuses.back(), (std::pair<std::uint16_t, int>{0, 1}));
    // The link reopens by itself; the login repeats on the new connection.
    ASSERT_TRUE(until([&] { return tr->ready(); }));
    EXPECT_EQ(s.watcher.readies, 2);
    ASSERT_TRUE(ap().waitReceived(FakeAccessPoint::kJoinUri, 2));
    EXPECT_EQ(ap().joins().back(), (FakeAccessPoint::Groups{{1, 2}, {3, 42}}));
    EXPECT_EQ(ap().loginRequests().size(), 2u);
}

TEST_F(LoginE2E, TheSoxAnswerAndARefusalFirst) {
    // The first answer refuses with 500: the link moves on and logs in again.
    FakeAccessPoint::LoginAnswer refuse;
    refuse.resCode = 500;
    ap().setLoginAnswer(refuse);
    s.startLogin({});
    ASSERT_TRUE(until([&] { return SvcApLogin::getInstance()->failCount() == 1; }));
    FakeAccessPoint::LoginAnswer ok;
    ok.sox = true;
    ok.compressMode = 0;
    ap().setLoginAnswer(ok);
    ASSERT_TRUE(until([&] { return s.transport()->ready(); }));
    const auto logins = ap().loginRequests();
    ASSERT_GE(logins.size(), 2u);
    EXPECT_TRUE(logins.back().relogin);
    EXPECT_EQ(SvcMyInfo::getInstance()->apByte, 0);
}

}  // namespace
