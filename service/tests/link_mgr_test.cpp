// The link manager: the send limit per service type, the routes and the
// router envelope with its sequence numbers, the reply path's allow-list,
// the proxy lists per ISP and their weights.
#include <gtest/gtest.h>

#include "protocol/common/proto_helper.h"
#include "protocol/sox/sox.h"
#include "service/link/link_records.h"
#include "service/link/svc_tcp_link.h"
#include "service/router/ap_router.h"
#include "service/tests/link_fixture.h"
#include "service/user/svc_my_info.h"

namespace {

using protocol::service::PServiceProxyAddr;
using protocol::service::PServiceProxyPingRes;
using svctest::addr;
using svctest::ip;
using svctest::LinkFixture;

// Builds a proxy entry whose ports and alternate ports are fixed at 9000 and 9100, so
// convertProxyList's output can be checked to carry both lists over; only the address and cost
// vary between entries.
PServiceProxyAddr proxy(const char* dotted, std::uint32_t cost) {
    PServiceProxyAddr a;
    a.ip = ip(dotted);
    a.cost = cost;
    a.ports = {9000};
    a.portsAlt = {9100};
    return a;
}

// A small message to send; sendTime holds n so each call gives its own packet, and sent bytes are
// compared only against a record built with the same n.
PServiceProxyPingRes record(std::uint32_t n) {
    PServiceProxyPingRes r;
    r.sendTime = n;
    r.second = 0xABCD;
    return r;
}

class Mgr : public LinkFixture {
protected:
    // The router envelopes sent on a connection.
    static std::vector<std::string> envelopes(std::uint32_t id) {
        // Keeps only packets whose URI is the router envelope's, so plain packets on the same
        // connection are left out.
        std::vector<std::string> out;
        for (const std::string& s : fake_nerrit::sentOn(id))
            if (ProtoHelper::getUri(s.data(), static_cast<int>(s.size())) ==
                protocol::PAPRouter::kUri)
                out.push_back(s);
        return out;
    }
    static void readEnvelope(const std::string& packet, protocol::PAPRouter& out) {
        ProtoHelper::unpack(packet.data(), static_cast<int>(packet.size()), out);
    }
};

// The limit is counted per service type: 101 sends on type 7 put 100 on the wire and log the 101st
// as overflow with cur 101; a dropped send still raises the count, so the next one logs 102.
TEST_F(Mgr, AServiceTypeSendsAHundredPacketsBetweenTwoClearingTicks) {
    const std::uint32_t id = connectedLink(1);
    for (std::uint32_t i = 0; i < 101; ++i) mgr->send(7, 1234, record(i));
    EXPECT_EQ(fake_nerrit::sentOn(id).size(), 100u);
    EXPECT_EQ(log.count("SvcLinkMgr::send Warning: this service is overflow! drop the packet now. "
                        "svcType/cur/MAX= 7, 101, 100"),
              1u);
    mgr->send(8, 1234, record(0));
    EXPECT_EQ(fake_nerrit::sentOn(id).size(), 101u) << "each service type has its own count";
    mgr->send(7, 1234, record(0));
    EXPECT_EQ(log.count("svcType/cur/MAX= 7, 102, 100"), 1u) << "dropped packets count too";

    // Advancing 1100 ms of virtual time runs the tick that resets the counts, so type 7 can send
    // again.
    vt.advance(1100);  // the clearing tick
    mgr->send(7, 1234, record(0));
    EXPECT_EQ(fake_nerrit::sentOn(id).size(), 102u);
    EXPECT_EQ(fake_nerrit::sentOn(id).back(), ProtoHelper::ProtoToString(1234, record(0)))
        << "plain, not wrapped, on the service-proxy route";
}

TEST_F(Mgr, TheAccessPointRouteWrapsEachSendWithItsSequenceNumber) {
    core->viaAccessPoint = true;
    SvcMyInfo* me = SvcMyInfo::getInstance();
    me->uid = 4242;
    // With viaAccessPoint set but no type 2 link yet, the send still takes sequence number 1 for
    // type 7, so the next type 7 send carries 2.
    mgr->send(7, 1234, record(1));  // no access-point link yet
    EXPECT_EQ(me->sendSeq[7], 1u) << "counted and numbered, sent nowhere";
    EXPECT_TRUE(fake_nerrit::rec().sends.empty());

    const std::uint32_t id = connectedLink(2);
    mgr->send(7, 1234, record(2));
    mgr->send(9, 1234, record(3));
    const std::vector<std::string> sent = envelopes(id);
    ASSERT_EQ(sent.size(), 2u);
    protocol::PAPRouter env;
    readEnvelope(sent[0], env);
    EXPECT_EQ(env.uri, 1234u);
    EXPECT_EQ(env.resCode, 200);
    EXPECT_EQ(std::string(env.bodyBytes()), ProtoHelper::ApProtoToString(1234, record(2)));
    ASSERT_NE(env.headers.routingKey, nullptr);
    EXPECT_EQ(env.headers.routingKey->key, 1234u);
    ASSERT_NE(env.headers.appUid, nullptr);
    EXPECT_EQ(env.headers.appUid->appId, 260u);
    EXPECT_EQ(env.headers.appUid->uid, 4242u);
    ASSERT_NE(env.headers.extentProp, nullptr);
    // Property 1023 holds the service type and 1024 its sequence number: type 7's second send
    // gives 2 and type 9's first gives 1, so the counters are kept per type.
    EXPECT_EQ(env.headers.extentProp->props,
              (std::map<std::uint32_t, std::string>{{1023, "7"}, {1024, "2"}}));
    protocol::PAPRouter second;
    readEnvelope(sent[1], second);
    ASSERT_NE(second.headers.extentProp, nullptr);
    EXPECT_EQ(second.headers.extentProp->props,
              (std::map<std::uint32_t, std::string>{{1023, "9"}, {1024, "1"}}));
}

TEST_F(Mgr, TheReplyPathRoutesOnlyItsThreeUrisThroughTheAccessPoint) {
    const std::uint32_t sp = connectedLink(1);
    // The URI is a number shifted left 8 bits with 88 in the low byte; 531 is not on the reply
    // allow-list, yet without the access-point flag it still goes out plain.
    mgr->sendRouted((531u << 8) | 88, record(1));
    EXPECT_EQ(fake_nerrit::sentOn(sp).size(), 1u) << "plain on the service-proxy route";

    core->viaAccessPoint = true;
    const std::uint32_t ap = connectedLink(2);
    // Once routing goes through the access point, a URI off the allow-list is not sent on the
    // access-point link.
    mgr->sendRouted((531u << 8) | 88, record(2));
    EXPECT_TRUE(fake_nerrit::sentOn(ap).empty());
    // 312, 1609 and 2505 are the allowed numbers; each goes out in an envelope with the app uid
    // header but no extent properties.
    for (std::uint32_t uri : {(312u << 8) | 88, (1609u << 8) | 88, (2505u << 8) | 88})
        mgr->sendRouted(uri, record(3));
    const std::vector<std::string> sent = envelopes(ap);
    ASSERT_EQ(sent.size(), 3u);
    protocol::PAPRouter env;
    readEnvelope(sent[1], env);
    EXPECT_EQ(env.uri, (1609u << 8) | 88);
    EXPECT_NE(env.headers.appUid, nullptr);
    EXPECT_EQ(env.headers.extentProp, nullptr) << "no sequence number on replies";
    // Not counted against the limit.
    for (int i = 0; i < 150; ++i) mgr->sendRouted((312u << 8) | 88, record(4));
    // 3 earlier envelopes plus all 150, none dropped though 150 exceeds the per-type limit of 100.
    EXPECT_EQ(envelopes(ap).size(), 153u);
}

TEST_F(Mgr, CheaperProxiesWeighMore) {
    SvcLinkMgr::ProxyList list = {proxy("10.3.0.30", 30), proxy("10.3.0.10", 10),
                                  proxy("10.3.0.20", 20)};
    std::vector<ServerAddr> servers;
    std::vector<std::uint32_t> weights;
    std::set<std::uint32_t> candidates;
    // Output is sorted by ascending cost with cheaper entries weighted higher; candidates holds
    // every index into servers.
    SvcLinkMgr::convertProxyList(list, servers, weights, candidates);
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].ip, ip("10.3.0.10"));
    EXPECT_EQ(servers[1].ip, ip("10.3.0.20"));
    EXPECT_EQ(servers[2].ip, ip("10.3.0.30"));
    EXPECT_EQ(servers[0].ports, std::vector<std::uint16_t>{9000});
    EXPECT_EQ(servers[0].portsAlt, std::vector<std::uint16_t>{9100});
    EXPECT_EQ(weights, (std::vector<std::uint32_t>{50, 40, 30}));
    EXPECT_EQ(candidates, (std::set<std::uint32_t>{0, 1, 2}));

    // Costs near 2^32 check that the weights keep cost order without wrapping: the cost 0 entry
    // sorts first and gets the larger weight.
    SvcLinkMgr::ProxyList huge = {proxy("10.3.0.1", 0xFFFFFFF0u), proxy("10.3.0.2", 0)};
    SvcLinkMgr::convertProxyList(huge, servers, weights, candidates);
    EXPECT_EQ(weights, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0xFFFFFFF0u}))
        << "the cheaper one still weighs more";

    SvcLinkMgr::ProxyList empty;
    // An empty input returns with the previous call's outputs untouched (the two servers from the
    // huge list).
    SvcLinkMgr::convertProxyList(empty, servers, weights, candidates);
    EXPECT_EQ(servers.size(), 2u) << "an empty list leaves the outputs";
}

TEST_F(Mgr, EachIspListIsUsedOnceThenTheDaemonIsAsked) {
    setSvcRandomSource([] { return 0u; });
    // Lists for ISPs 2 and 5, local ISP 5 and other ISP 2: the first link opens on the local ISP's
    // proxy, with the encrypt attribute carrying kProxyLinkParam.
    mgr->onProxyAddrList({{2, {proxy("10.4.2.1", 1)}}, {5, {proxy("10.4.5.1", 1)}}}, 5, 2);
    EXPECT_EQ(mgr->localIsp(), 5u);
    SvcLink* link = mgr->getLink(1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(remoteAddr(created().back()), ip("10.4.5.1"));
    const fake_nerrit::Created* c = fake_nerrit::find(created().back());
    ASSERT_EQ(c->kinds, std::vector<int>{Nerrit::ATTR_ENCRYPT});
    EXPECT_EQ(c->enc.flag, SvcLinkMgr::kProxyLinkParam);

    // Each refetch consumes one ISP's list: the first moves to ISP 2 and leaves no lists, so the
    // second only logs a refetch through smanager.
    mgr->reFetchProxyAddr(1);
    EXPECT_EQ(remoteAddr(created().back()), ip("10.4.2.1"));
    EXPECT_TRUE(log.has("local_isp/another_isp= 5, 2"));
    EXPECT_TRUE(mgr->proxyLists().empty());
    mgr->reFetchProxyAddr(1);
    EXPECT_TRUE(
        log.has("SvcLinkMgr::reFetchProxyAddr SvcLogin refetch proxy list through smanager"));
}

TEST_F(Mgr, ReFetchPrefersIspOneThenTwoThenTheSmallest) {
    setSvcRandomSource([] { return 0u; });
    // Local ISP 7 opens first; refetches then take ISP 1, then 2, then the smallest left (4, then
    // 9), each list used once.
    mgr->onProxyAddrList({{9, {proxy("10.4.9.1", 1)}},
                          {4, {proxy("10.4.4.1", 1)}},
                          {2, {proxy("10.4.2.1", 1)}},
                          {1, {proxy("10.4.1.1", 1)}},
                          {7, {proxy("10.4.7.1", 1)}}},
                         7, 2);
    const char* want[] = {"10.4.1.1", "10.4.2.1", "10.4.4.1", "10.4.9.1"};
    for (const char* w : want) {
        mgr->reFetchProxyAddr(1);
        EXPECT_EQ(remoteAddr(created().back()), ip(w));
    }
}

TEST_F(Mgr, WithoutTheLocalOrDefaultIspNothingOpens) {
    // Neither local ISP 5 nor default ISP 4 has a list, so no link or connection is made even
    // though ISP 3 has one.
    mgr->onProxyAddrList({{3, {proxy("10.4.3.1", 1)}}}, 5, 4);
    EXPECT_TRUE(
        log.has("SvcLinkMgr, no suitable isp proxy addr,service can't login!!! "
                "local_isp/default_isp= 5, 4"));
    EXPECT_EQ(mgr->getLink(1), nullptr);
    EXPECT_TRUE(created().empty());

    mgr->onProxyAddrList({{4, {proxy("10.4.4.1", 1)}}}, 5, 4);
    EXPECT_NE(mgr->getLink(1), nullptr) << "the default ISP's list";
}

TEST_F(Mgr, AnAnswerIsCutToWhatAClientCanUse) {
    SvcLinkMgr::ProxyLists lists;
    // 100 ISPs with 200 proxies each exceed both caps; the answer is cut to kMaxIsps lists of
    // kMaxProxies entries and the cut is logged once.
    for (std::uint32_t isp = 0; isp < 100; ++isp)
        lists[isp] = SvcLinkMgr::ProxyList(200, proxy("10.5.0.1", isp + 1));
    mgr->onProxyAddrList(lists, 0, 0);
    EXPECT_EQ(mgr->proxyLists().size(), SvcLinkMgr::kMaxIsps);
    for (const auto& [isp, list] : mgr->proxyLists())
        EXPECT_EQ(list.size(), SvcLinkMgr::kMaxProxies);
    EXPECT_EQ(mgr->getLink(1)->serverInfo().size(), SvcLinkMgr::kMaxProxies);
    EXPECT_EQ(log.count("SvcLinkMgr, proxy addr list cut"), 1u);
}

TEST_F(Mgr, ShutdownClosesLinksButKeepsThem) {
    const std::uint32_t id = connectedLink(2);
    SvcLink* link = mgr->getLink(2);
    // Shutdown closes the connection but keeps the link object, its server list and the
    // getBroLinkConnId value; only closeLink clears that id to 0.
    mgr->shutdown();
    EXPECT_TRUE(fake_nerrit::closed(id));
    mgr->openLink(2, 0);
    EXPECT_EQ(mgr->getLink(2), link);
    ASSERT_EQ(link->serverInfo().size(), 1u);
    EXPECT_EQ(mgr->getBroLinkConnId(), id);
    EXPECT_EQ(mgr->getApLocalIp(), "127.0.0.1");
    mgr->closeLink(2);
    EXPECT_EQ(mgr->getBroLinkConnId(), 0u);
}

TEST_F(Mgr, ARunOutAccessPointListRestartsDiscoveryOnceTheLinkIsOffTheStack) {
    core->login(1);  // discovery with nothing configured: TCP first, on no address
    ASSERT_EQ(SvcApLbs::getInstance()->tryCount(), 0u);
    vt.runPending();
    // The balancer link ran out of addresses at once; the restart came after
    // its call returned, and flipped the attempt to UDP.
    EXPECT_EQ(SvcApLbs::getInstance()->tryCount(), 1u);
    EXPECT_FALSE(SvcApLbs::getInstance()->nextIsTcp());
    // The type 3 link stays in the manager after the restart.
    EXPECT_NE(mgr->getLink(3), nullptr);
}

}  // namespace
