// The links over the real network module and the loopback servers.
#include <gtest/gtest.h>

#include <memory>

#include "platform/nerrit/nerrit.h"
#include "protocol/link/proto_link.h"
#include "protocol/link/proto_link_mgr.h"
#include "protocol/tests/link_recorder.h"
#include "testing/frame_server.h"
#include "testing/proxy_fixture.h"

using link_test::RecordingLinkHandler;
using orvtest::frame;

namespace {

// Returns the port of a server that has already shut down, used as a port nothing listens on.
std::uint16_t deadPort() {
    orvtest::FrameServer gone;
    return gone.port();
}

class HttpProxy : public protocol::IProxy {
public:
    explicit HttpProxy(std::uint16_t p) : port(p) {}
    // Only type, host and port are set, with no credentials.
    void getProxyInfo(protocol::ProxyInfo& i) override {
        i.type = protocol::HTTP_PROXY;
        i.host = u"127.0.0.1";
        i.port = port;
    }
    std::uint16_t port;
};

class LinkReal : public ::testing::Test {
protected:
    // Each test loads the real module and unloads it afterwards, releasing the registry so ids do
    // not carry over.
    void SetUp() override { ProtoLinkMgr::getInstance()->startNerrit(); }
    void TearDown() override {
        ProtoLinkMgr::getInstance()->stopNerrit();
        ProtoLinkMgr::release();
    }
};

}  // namespace

// The port walk starts from the end, so both dead ports are refused before the server port
// connects. The server splits its writes, yet the handler gets the whole frame as one data event.
TEST_F(LinkReal, WalksPastRefusedPortsAndEchoesWholeFrames) {
    orvtest::FrameServer server;
    server.writes(orvtest::FrameServer::Writes::Split, 5);
    RecordingLinkHandler h;
    ProtoTcpLink link(0, &h);
    ASSERT_TRUE(link.connect(orvtest::loopbackIp(), {server.port(), deadPort(), deadPort()}));
    ASSERT_TRUE(h.waitCount("connected", 1));
    EXPECT_EQ(link.getPeerPort(), server.port());
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.getLocalIp(), orvtest::loopbackIp());
    const std::string f = frame(0x0A01, std::string(1000, 'z'));
    link.send(f.data(), static_cast<std::uint32_t>(f.size()));
    ASSERT_TRUE(h.waitCount("data", 1));
    EXPECT_EQ(h.data(), std::vector<std::string>{f});
    EXPECT_EQ(link.getRecvBytes(), f.size());
    link.close("done");
    EXPECT_FALSE(ProtoLinkMgr::getInstance()->hasLink(link.getConnId()));
}

TEST_F(LinkReal, ServerClosingIsAnError) {
    orvtest::FrameServer server;
    RecordingLinkHandler h;
    ProtoTcpLink link(0, &h);
    ASSERT_TRUE(link.connect(orvtest::loopbackIp(), {server.port()}));
    ASSERT_TRUE(h.waitCount("connected", 1));
    ASSERT_TRUE(server.waitConnections(1));
    // Only the first 8 bytes of a frame go out before the server closes; the partial frame is
    // never delivered as data, and the close is reported as an error.
    server.sendRaw(frame(1, "x").substr(0, 8), /*thenClose=*/true);
    ASSERT_TRUE(h.waitCount("error:", 1));
    EXPECT_EQ(link.getStatus(), IProtoLink::LINK_CLOSED);
    EXPECT_TRUE(h.data().empty());
}

TEST_F(LinkReal, UdpLinkEchoes) {
    orvtest::UdpEchoServer server;
    RecordingLinkHandler h;
    ProtoUdpLink link(0, &h);
    ASSERT_TRUE(link.connect(orvtest::loopbackIp(), {server.port()}));
    ASSERT_TRUE(h.waitCount("connected", 1));
    link.send("dgram", 5);
    ASSERT_TRUE(h.waitCount("data", 1));
    EXPECT_EQ(h.data(), std::vector<std::string>{"dgram"});
}

// Destroying links while the server floods them: nothing may reach a freed
// link or handler (ASan).
TEST_F(LinkReal, DestroyWithEventsInFlight) {
    orvtest::FrameServer server;
    // Each received message is answered with 300 frames of 64 bytes, so events keep arriving while
    // the link is torn down.
    server.script([](const std::string&) {
        return std::vector<std::string>(300, frame(9, std::string(64, 'q')));
    });
    for (int round = 0; round < 10; ++round) {
        auto h = std::make_unique<RecordingLinkHandler>();
        auto link = std::make_unique<ProtoTcpLink>(0, h.get());
        ASSERT_TRUE(link->connect(orvtest::loopbackIp(), {server.port()}));
        ASSERT_TRUE(h->waitCount("connected", 1));
        const std::string go = frame(1, "go");
        for (int i = 0; i < 3; ++i) link->send(go.data(), static_cast<std::uint32_t>(go.size()));
        ASSERT_TRUE(h->waitCount("data", 5));
        // The link is destroyed first, with frames still arriving, and only then its handler.
        link.reset();
        h.reset();
    }
}

TEST_F(LinkReal, ThroughAnHttpProxy) {
    orvtest::FrameServer server;
    // A separate proxy process relays the connection, and the frame must come back through it
    // unchanged.
    auto proxy = orvtest::ProxyProcess::tinyproxy();
    ASSERT_TRUE(proxy->running());
    HttpProxy desc(proxy->port());
    RecordingLinkHandler h;
    ProtoTcpLink link(0, &h);
    link.setProxy(&desc);
    ASSERT_TRUE(link.connect(orvtest::loopbackIp(), {server.port()}));
    ASSERT_TRUE(h.waitCount("connected", 1));
    const std::string f = frame(3, "via proxy");
    link.send(f.data(), static_cast<std::uint32_t>(f.size()));
    ASSERT_TRUE(h.waitCount("data", 1));
    EXPECT_EQ(h.data(), std::vector<std::string>{f});
}
