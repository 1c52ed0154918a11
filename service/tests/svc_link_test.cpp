// The service link on virtual time over the recording network module: the
// staggered tries and their port walk, the weighted proxy choice, the
// heartbeat, the breaks, the UDP side link and the framed send.
#include <gtest/gtest.h>

#include "protocol/common/proto_helper.h"
#include "service/link/link_records.h"
#include "service/link/svc_tcp_link.h"
#include "service/link/svc_udp_link.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/tests/link_fixture.h"
#include "service/udp/svc_send_udp_handler.h"

namespace {

using Nerrit::CNetEvent;
using svctest::addr;
using svctest::ip;
using svctest::LinkFixture;

constexpr const char* kRefetchAp =
    "SvcLinkMgr::reFetchProxyAddr SvcLogin refetch AP list through APLBS";

class Link : public LinkFixture {
protected:
    SvcLink* apLink(std::vector<ServerAddr> servers) {
        mgr->openLink(2, SvcApLbs::kLinkParam);
        SvcLink* link = mgr->getLink(2);
        link->fetchProxyAddr(servers, true);
        return link;
    }
    // The service-proxy link with weights; draws come from `draws`, in turn.
    SvcLink* proxyLink(std::vector<ServerAddr> servers, std::vector<std::uint32_t> weights) {
        mgr->openLink(1, 0);
        SvcLink* link = mgr->getLink(1);
        std::set<std::uint32_t> all;
        for (std::uint32_t i = 0; i < servers.size(); ++i) all.insert(i);
        link->fetchProxyAddr(servers, weights, all, true);
        return link;
    }
    void drawFrom(std::vector<std::uint32_t> values) {
        draws_ = std::move(values);
        next_ = 0;
        setSvcRandomSource([this] { return next_ < draws_.size() ? draws_[next_++] : 0; });
    }

private:
    std::vector<std::uint32_t> draws_;
    std::size_t next_ = 0;
};

TEST_F(Link, TriesStartHalfASecondApartAndTheFirstToConnectWins) {
    SvcLink* link =
        apLink({addr("10.0.0.1", {443}), addr("10.0.0.2", {444}, 7), addr("10.0.0.3", {445})});
    EXPECT_EQ(created().size(), 1u) << "the first try at once";
    vt.advance(499);
    EXPECT_EQ(created().size(), 1u);
    vt.advance(1);
    EXPECT_EQ(created().size(), 2u) << "at 500 ms";
    vt.advance(500);
    ASSERT_EQ(created().size(), 3u) << "at 1000 ms";
    vt.advance(1500);
    EXPECT_EQ(created().size(), 3u) << "one try per address";
    const std::vector<std::uint32_t> tries = created();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(remotePort(tries[i]), 443 + i);

    connected(tries[1]);  // the second one wins
    ASSERT_NE(link->tcpLink(), nullptr);
    EXPECT_EQ(link->tcpLink()->getConnId(), tries[1]);
    EXPECT_EQ(link->getCurrServer()->groupId, 7u);
    EXPECT_EQ(link->tryCount(), 0u);
    EXPECT_EQ(link->deadLinkCount(), 2u) << "the losers wait for the next heartbeat";
    EXPECT_TRUE(fake_nerrit::closed(tries[0]));
    EXPECT_TRUE(fake_nerrit::closed(tries[2]));
    EXPECT_FALSE(fake_nerrit::closed(tries[1]));
    EXPECT_EQ(log.count("SvcLink::onConnected ==>ProtoLink close"), 2u);
    // The simple UDP channel goes to the winner's address and port.
    const std::vector<std::uint32_t> udp = created(Nerrit::CONN_UDP);
    ASSERT_EQ(udp.size(), 1u);
    EXPECT_EQ(remoteAddr(udp[0]), ip("10.0.0.2"));
    EXPECT_EQ(remotePort(udp[0]), 444);

    // Later events: the winner again, a loser (its id is closed).
    connected(tries[1]);
    connected(tries[0]);
    EXPECT_EQ(log.count("SvcLink::onConnected, connId/SvcType"), 1u);
    EXPECT_EQ(link->tcpLink()->getConnId(), tries[1]);

    vt.advance(SvcLink::kHeartbeatMs);
    EXPECT_EQ(link->deadLinkCount(), 0u);
}

TEST_F(Link, ATryPastTheTimeOutWalksItsPortsThenTheListRunsOut) {
    SvcLink* link = apLink({addr("10.0.0.1", {80, 443}), addr("10.0.0.2", {8080})});
    vt.advance(500);
    ASSERT_EQ(created().size(), 2u);
    EXPECT_EQ(remotePort(created()[0]), 443) << "the last port first";

    vt.advance(4500);  // 5000 ms: the first try is old, the second is not
    ASSERT_EQ(created().size(), 3u);
    EXPECT_EQ(remotePort(created()[2]), 80) << "restarted on its next port";
    EXPECT_TRUE(fake_nerrit::closed(created()[0]));
    EXPECT_FALSE(fake_nerrit::closed(created()[1])) << "4500 ms old: left alone";
    EXPECT_EQ(link->tryCount(), 2u);
    EXPECT_FALSE(log.has(kRefetchAp));

    vt.advance(5000);  // both are old and out of ports
    EXPECT_EQ(link->tryCount(), 0u);
    EXPECT_EQ(link->deadLinkCount(), 2u);
    EXPECT_EQ(log.count("SvcLink::connectTimeoutHandler, current ips are exhaust!"), 1u);
    EXPECT_EQ(log.count(kRefetchAp), 1u);
    vt.advance(5000);
    EXPECT_EQ(log.count("SvcLink::connectTimeoutHandler, current ips are exhaust!"), 1u)
        << "the connect phase is over";
}

TEST_F(Link, AnEmptyListAsksForANewOneAndConnectsNothing) {
    apLink({});
    EXPECT_TRUE(log.has("SvcLink::open, current ips are exhaust! try to refetch..."));
    EXPECT_TRUE(log.has(kRefetchAp));
    EXPECT_TRUE(created().empty());
}

TEST_F(Link, WeightedChoiceDrawsFifteenBits) {
    const std::vector<ServerAddr> servers = {addr("10.1.0.0", {1}), addr("10.1.0.1", {1}),
                                             addr("10.1.0.2", {1})};
    // Weights 1, 0, 3: r = draw / 32768 * 4, and the first cumulative sum
    // above r wins; index 1 can never be chosen.
    const struct {
        std::uint32_t draw;
        const char* want;
    } cases[] = {
        {0, "10.1.0.0"},      {8191, "10.1.0.0"},  {8192, "10.1.0.2"},
        {16384, "10.1.0.2"},  {32767, "10.1.0.2"}, {0x7FFFFFFF, "10.1.0.2"},  // high bits ignored
        {0x8000, "10.1.0.0"},  // only the low 15 bits count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        drawFrom({c.draw});
        proxyLink(servers, {1, 0, 3});
        EXPECT_EQ(remoteAddr(created().back()), ip(c.want));
        mgr->closeLink(1);
    }
}

TEST_F(Link, AFailedProxyLeavesTheChoiceWithItsWeightZeroed) {
    drawFrom({32767, 32767, 32767});
    SvcLink* link =
        proxyLink({addr("10.1.0.0", {1}), addr("10.1.0.1", {1}), addr("10.1.0.2", {1})}, {1, 0, 3});
    EXPECT_EQ(remoteAddr(created().back()), ip("10.1.0.2"));
    broken(created().back());
    EXPECT_EQ(link->weights(), (std::vector<std::uint32_t>{1, 0, 0})) << "indexes stay aligned";
    EXPECT_EQ(link->candidates(), (std::set<std::uint32_t>{0, 1}));
    EXPECT_EQ(remoteAddr(created().back()), ip("10.1.0.0"))
        << "the same draw, the only weight left";
    broken(created().back());
    EXPECT_EQ(link->currIdx(), SvcLink::kNone) << "a total weight of 0 is the end of the list";
    EXPECT_TRUE(
        log.has("SvcLinkMgr::reFetchProxyAddr SvcLogin refetch proxy list through smanager"));
}

TEST_F(Link, AProxyAddressWithoutPortsLeavesTheChoiceAtOnce) {
    drawFrom({0, 0, 0, 0});
    SvcLink* link = proxyLink({addr("10.1.0.0", {}), addr("10.1.0.1", {})}, {5, 5});
    // Neither can even be tried: both leave the choice and the chain ends.
    EXPECT_EQ(link->candidates(), (std::set<std::uint32_t>{}));
    EXPECT_EQ(link->currIdx(), SvcLink::kNone);
    EXPECT_EQ(log.count("SvcLink::open, current ips are exhaust!"), 1u);
}

TEST_F(Link, HeartbeatPingsAndALinkWithoutAnswerDiesAfterThirtySeconds) {
    core->ready = true;
    SvcLink* link = apLink({addr("10.0.0.1", {443}), addr("10.0.0.2", {444})});
    const std::uint32_t id = created()[0];
    connected(id);
    // The runner's sweep runs a task once its interval is over: the
    // heartbeats come at 10.05, 20.1, 30.15 s and so on.
    vt.advance(10100);
    const std::vector<std::string> sent = fake_nerrit::sentOn(id);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ProtoHelper::getUri(sent[0].data(), static_cast<int>(sent[0].size())),
              (5018u << 8) | 6);
    zel::protocol::PBCS_APPing ping;
    EXPECT_TRUE(ProtobufFromPacket(sent[0].data(), sent[0].size(), ping));

    // An answer at 15 s moves the deadline: alive at 40.2 s, dead at 50.25 s.
    vt.advance(4900);
    mgr->onPBPong(zel::protocol::PBCS_APPong(), 2);
    vt.advance(30000);
    EXPECT_EQ(link->tcpLink()->getConnId(), id);
    EXPECT_FALSE(log.has("PL link ping 3 times timeout"));
    vt.advance(10000);
    EXPECT_EQ(log.count("SvcLink::checkAlive, PL link ping 3 times timeout, link broken! "
                        "heartbeat= 10000"),
              1u);
    EXPECT_FALSE(core->ready) << "the break reached the core";
    EXPECT_TRUE(fake_nerrit::closed(id));
    EXPECT_EQ(link->tcpLink(), nullptr);
    EXPECT_EQ(link->tryCount(), 2u) << "the list is tried again";
    EXPECT_EQ(fake_nerrit::sentOn(id).size(), 5u) << "one ping per heartbeat";
}

TEST_F(Link, ThreeHeartbeatsWithoutAnAnswerAreTheEnd) {
    core->ready = true;
    apLink({addr("10.0.0.1", {443})});
    connected(created()[0]);
    vt.advance(30100);  // 30.1 s: two heartbeats, and 30 s not yet over at the second
    EXPECT_FALSE(log.has("PL link ping 3 times timeout"));
    vt.advance(100);  // the third, at 30.15 s
    EXPECT_TRUE(log.has("PL link ping 3 times timeout"));
}

// 12 s before the 32-bit tick count wraps.
class WrapFixture : public LinkFixture {
protected:
    WrapFixture() : LinkFixture((std::uint64_t{1} << 32) - 12000) {}
};

TEST_F(WrapFixture, TimeOutsHoldAcrossTheTickWrap) {
    core->ready = true;
    mgr->openLink(2, 0);
    SvcLink* link = mgr->getLink(2);
    link->fetchProxyAddr({addr("10.0.0.1", {80, 443})}, true);
    // The connect time-out passes the wrap: the try walks to its next port.
    vt.advance(5000);
    ASSERT_EQ(created().size(), 2u);
    connected(created()[1]);
    ASSERT_LT(vt.now(), 0xFFFFFFFFu - 5000) << "connected before the wrap";
    // Heartbeats at 10.05, 20.1, 30.15 and 40.2 s: the last one, past the
    // wrap, finds 35.2 s without an answer; none before it may, as a signed
    // or wrapped comparison would.
    vt.advance(30000);
    ASSERT_LT(vt.now(), 30000u) << "past the wrap";
    EXPECT_FALSE(log.has("PL link ping 3 times timeout"));
    vt.advance(5300);
    EXPECT_TRUE(log.has("PL link ping 3 times timeout"));
    EXPECT_FALSE(core->ready);
}

TEST_F(Link, NoPingUntilTheCoreIsReady) {
    apLink({addr("10.0.0.1", {443})});
    const std::uint32_t id = created()[0];
    connected(id);
    vt.advance(20000);
    EXPECT_TRUE(fake_nerrit::sentOn(id).empty());
}

TEST_F(Link, OnlyAnErrorOfTheCurrentConnectionBreaksTheLink) {
    core->ready = true;
    SvcLink* link = apLink({addr("10.0.0.1", {443}), addr("10.0.0.2", {444})});
    vt.advance(500);
    const std::vector<std::uint32_t> tries = created();
    ASSERT_EQ(tries.size(), 2u);
    connected(tries[0]);
    // A connection that is not the current one (here a loser whose id the
    // registry still has) is counted and nothing else.
    ProtoLinkMgr::getInstance()->add(tries[1]);
    broken(tries[1]);
    EXPECT_EQ(link->breakCount(), 1u);
    EXPECT_TRUE(core->ready);
    EXPECT_EQ(link->tcpLink()->getConnId(), tries[0]);
    broken(tries[1]);
    EXPECT_EQ(link->breakCount(), 2u);
    // The third break is of the current connection: the over-3 line, the
    // count starts again, the core hears of it and the link reopens without
    // the address that broke.
    broken(tries[0]);
    EXPECT_EQ(log.count("persister AP link broken times over 3"), 1u);
    EXPECT_EQ(link->breakCount(), 0u);
    EXPECT_FALSE(core->ready);
    ASSERT_EQ(link->serverInfo().size(), 2u) << "the link was gone before the reopen";
    EXPECT_EQ(link->tcpLink(), nullptr);
    EXPECT_EQ(link->tryCount(), 1u);
    EXPECT_EQ(remoteAddr(created().back()), ip("10.0.0.1"));
}

TEST_F(Link, TheProxyLinkAsksForAFreshListAfterEveryThirdBreak) {
    drawFrom(std::vector<std::uint32_t>(16, 0));
    SvcLink* link = proxyLink({addr("10.1.0.0", {1}), addr("10.1.0.1", {1}), addr("10.1.0.2", {1}),
                               addr("10.1.0.3", {1})},
                              {1, 1, 1, 1});
    for (int i = 0; i < 3; ++i) broken(created().back());
    EXPECT_EQ(log.count("SP link broken times over 3, refetch service proxy list from smanager"),
              1u);
    EXPECT_EQ(link->breakCount(), 0u);
    EXPECT_EQ(link->candidates(), (std::set<std::uint32_t>{3}));
    EXPECT_EQ(remoteAddr(created().back()), ip("10.1.0.3"));
}

TEST_F(Link, AReopenLeavesOutTheConnectedAddressAndKeepsTheOldLink) {
    SvcLink* link = apLink({addr("10.0.0.1", {443}), addr("10.0.0.2", {444})});
    connected(created()[0]);
    SvcTcpLink* first = link->tcpLink();
    mgr->reOpen(2);  // as the access-point login does after a refusal
    ASSERT_EQ(link->serverInfo().size(), 1u);
    EXPECT_EQ(link->serverInfo()[0].ip, ip("10.0.0.2"));
    EXPECT_TRUE(log.has("SvcLink::eraseCurrIp: erase IP 10.0.0.1"));
    connected(created().back());
    EXPECT_NE(link->tcpLink(), first);
    EXPECT_EQ(link->deadLinkCount(), 1u) << "the first link is deleted at the next heartbeat";
}

TEST_F(Link, TheUdpSideLinkWalksPortsThenAddresses) {
    mgr->openLink(3, SvcApLbs::kLinkParam);
    SvcLink* link = mgr->getLink(3);
    link->fetchProxyAddr({addr("10.0.0.1", {1, 2}), addr("10.0.0.2", {3})}, false);
    EXPECT_TRUE(created().empty()) << "not opened: nothing tried over TCP";
    const std::pair<const char*, std::uint16_t> walk[] = {
        {"10.0.0.1", 2}, {"10.0.0.1", 1}, {"10.0.0.2", 3}};
    for (const auto& [host, port] : walk) {
        ASSERT_TRUE(link->getUdpLink());
        EXPECT_EQ(remoteAddr(created(Nerrit::CONN_UDP).back()), ip(host));
        EXPECT_EQ(remotePort(created(Nerrit::CONN_UDP).back()), port);
    }
    EXPECT_FALSE(link->getUdpLink());
    EXPECT_FALSE(link->getUdpLink()) << "and stays at the end";

    // Its connected event is the link's: the balancer query goes out over UDP.
    mgr->closeLink(3);
    mgr->openLink(3, SvcApLbs::kLinkParam);
    link = mgr->getLink(3);
    link->fetchProxyAddr({addr("10.0.0.3", {7})}, false);
    ASSERT_TRUE(link->getUdpLink());
    connected(created(Nerrit::CONN_UDP).back());
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(link->tcpLink(), nullptr);
}

TEST_F(Link, Send2FramesTheMessageOrDropsItWithTheTraceNamed) {
    SvcTraceInfo trace;
    trace.traceId = "0f0e0d0c-0000-0000-0000-000000000001";
    zel::protocol::PBCS_APPing ping;
    ping.set_m_strcontext("ctx");
    mgr->openLink(2, 0);
    mgr->send2(1280262, ping, trace, 2, 1);
    EXPECT_TRUE(fake_nerrit::rec().sends.empty());
    EXPECT_EQ(log.count("error56 trace_id:0f0e0d0c-0000-0000-0000-000000000001 Uri:1280262"), 1u);

    mgr->getLink(2)->fetchProxyAddr({addr("10.0.0.1", {443})}, true);
    connected(created()[0]);
    mgr->send2(1280262, ping, trace, 2, 1);
    ASSERT_EQ(fake_nerrit::sentOn(created()[0]).size(), 1u);
    EXPECT_EQ(fake_nerrit::sentOn(created()[0])[0], ProtobufToString(1280262, ping));
}

}  // namespace
