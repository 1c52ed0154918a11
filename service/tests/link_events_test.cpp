// Link events and their tasks: what reaches the core thread from a link, and
// what a connection closed in the meantime no longer says.
#include <gtest/gtest.h>

#include "protocol/packet/packet_pool.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/link/svc_link_task.h"
#include "service/link/svc_tcp_link.h"
#include "service/link/svc_udp_link.h"
#include "service/tests/link_fixture.h"
#include "service/udp/svc_send_udp_handler.h"
#include "service/udp/udp_records.h"
#include "testing/frame_server.h"

namespace {

using Nerrit::CNetEvent;
using svctest::addr;
using svctest::LinkFixture;

class LinkEvents : public LinkFixture {
protected:
    // The access-point link with one try under way.
    SvcLink* apLinkTrying() {
        mgr->openLink(2, 0);
        SvcLink* link = mgr->getLink(2);
        link->fetchProxyAddr({addr("10.0.0.1", {443})}, true);
        return link;
    }
};

TEST_F(LinkEvents, ConnectedReachesTheLinkOfItsServiceType) {
    SvcLink* link = apLinkTrying();
    const std::uint32_t id = created().at(0);
    ASSERT_TRUE(fake_nerrit::deliver(id, CNetEvent::EV_CONNECTED));
    EXPECT_FALSE(link->connected()) << "posted, not run on the network thread";
    vt.runPending();
    EXPECT_TRUE(link->connected());
    ASSERT_NE(link->tcpLink(), nullptr);
    EXPECT_EQ(link->tcpLink()->getConnId(), id);
}

TEST_F(LinkEvents, TheStaleGuardDropsEventsOfAClosedId) {
    SvcLink* link = apLinkTrying();
    const std::uint32_t id = created().at(0);
    ASSERT_TRUE(fake_nerrit::deliver(id, CNetEvent::EV_CONNECTED));
    // Closed (and the try deleted) while its event waits in the queue.
    link->close();
    EXPECT_FALSE(ProtoLinkMgr::getInstance()->hasLink(id));
    vt.runPending();
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(link->tcpLink(), nullptr);
    EXPECT_FALSE(log.has("SvcLink::onConnected"));
}

TEST_F(LinkEvents, AnErrorOfAClosedIdIsDroppedToo) {
    SvcLink* link = apLinkTrying();
    const std::uint32_t id = created().at(0);
    connected(id);
    ASSERT_TRUE(fake_nerrit::deliver(id, CNetEvent::EV_ERROR));
    link->tcpLink()->close("closed meanwhile");
    vt.runPending();
    EXPECT_EQ(link->breakCount(), 0u);
    EXPECT_FALSE(log.has("SvcLink::onError"));
}

TEST_F(LinkEvents, OtherEventKindsDoNothing) {
    SvcLink* link = apLinkTrying();
    const std::uint32_t id = created().at(0);
    // Through the dispatch of the link base: kinds 2 and up are ignored.
    connected(id);
    ASSERT_TRUE(link->connected());
    link->tcpLink()->onNetEvent(2, id);
    link->tcpLink()->onNetEvent(0xFFFFFFFFu, id);
    EXPECT_EQ(link->breakCount(), 0u);
    EXPECT_TRUE(link->connected());
}

TEST_F(LinkEvents, DataWithoutAManagerIsDroppedSilently) {
    SvcTcpLink orphan(0, nullptr, 2);
    ASSERT_TRUE(orphan.connect(svctest::ip("10.0.0.2"), {80}));
    const std::uint32_t id = created().back();
    ASSERT_TRUE(fake_nerrit::deliverData(id, orvtest::frame(1234, "body")));
    ASSERT_TRUE(fake_nerrit::deliver(id, CNetEvent::EV_CONNECTED));
    EXPECT_EQ(vt.runPending(), 0) << "nothing was posted";
    EXPECT_FALSE(log.has("newPacket failed"));
}

TEST_F(LinkEvents, APacketThePoolRefusesIsLoggedOnceAndDropped) {
    SvcTcpLink tcp(0, mgr, 2);
    SvcUdpLink udp(mgr, 3);
    ASSERT_TRUE(tcp.connect(svctest::ip("10.0.0.3"), {80}));
    ASSERT_TRUE(udp.connect(svctest::ip("10.0.0.4"), {81}));
    std::string bad = orvtest::frame(1234, "body");
    bad[0] = 99;  // the length disagrees with the bytes
    for (std::uint32_t id : {tcp.getConnId(), udp.getConnId()})
        ASSERT_TRUE(fake_nerrit::deliverData(id, bad));
    EXPECT_EQ(log.count("SvcTcpLink::onData, newPacket failed."), 2u);
    EXPECT_EQ(vt.runPending(), 0);
}

TEST_F(LinkEvents, APacketOfAClosedConnectionIsNotDispatched) {
    SvcSendUdpHandler* udp = mgr->udpHandler();
    ASSERT_TRUE(mgr->udpHandler()->createUdpLink(svctest::ip("10.0.0.5"), 5000));
    const std::uint32_t id = created(Nerrit::CONN_UDP).back();
    const std::string loginOk =
        orvtest::frame(protocol::service::PAPSimpleUDPLoginRes::kUri, std::string("\xC8\0\0\0", 4));

    ASSERT_TRUE(fake_nerrit::deliverData(id, loginOk));
    udp->udpLink()->close("closed meanwhile");
    vt.runPending();
    EXPECT_FALSE(udp->ready()) << "dropped: its connection is gone";

    // The same answer on a live connection is handled.
    ASSERT_TRUE(udp->createUdpLink(svctest::ip("10.0.0.5"), 5000));
    ASSERT_TRUE(fake_nerrit::deliverData(created(Nerrit::CONN_UDP).back(), loginOk));
    vt.runPending();
    EXPECT_TRUE(udp->ready());
}

TEST_F(LinkEvents, RelayedBytesAreDispatchedLikeAReceivedPacket) {
    SvcSendUdpHandler* udp = mgr->udpHandler();
    const std::string loginOk =
        orvtest::frame(protocol::service::PAPSimpleUDPLoginRes::kUri, std::string("\xC8\0\0\0", 4));
    const int n = static_cast<int>(loginOk.size());
    // The login daemon's relay (link type 0) carries no channel answers.
    EXPECT_TRUE(core->protoHandler()->handle(loginOk.data(), n, 0, 0));
    EXPECT_FALSE(udp->ready());
    EXPECT_TRUE(core->protoHandler()->handle(loginOk.data(), n, 0, SvcSendUdpHandler::kSvcType));
    EXPECT_TRUE(udp->ready());
    EXPECT_FALSE(core->protoHandler()->handle(loginOk.data(), 5, 0, SvcSendUdpHandler::kSvcType));
    EXPECT_TRUE(log.has("SvcProtoHandler::handle, newPacket failed."));
    // A record too short for its URI is caught in the dispatcher.
    const std::string cut = orvtest::frame(protocol::service::PAPSimpleUDPAck::kUri, "abc");
    EXPECT_FALSE(core->protoHandler()->handle(cut.data(), static_cast<int>(cut.size()), 0,
                                              SvcSendUdpHandler::kSvcType));
}

TEST_F(LinkEvents, AProtoTaskGivesItsPacketBackUnrun) {
    // A task the runner drops unrun (shutdown) still returns its packet; under
    // the sanitizers a packet that leaked or went twice would show.
    IProtoPacket* p = core->packetPool()->newPacket(1234, "x", 1, 7);
    ASSERT_NE(p, nullptr);
    core->postTask(new SvcProtoTask(core.get(), p, 2));
    core->shutdown();
    vt.runPending();
    SvcProtoTask nothing(core.get(), nullptr, 2);
    nothing.run();
    EXPECT_TRUE(log.has("SvcProtoTask::run, proto == NULL"));
}

}  // namespace
