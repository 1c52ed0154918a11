// The links against a recording network module: attributes, the port walk,
// the registry and the events.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "protocol/link/proto_link.h"
#include "protocol/link/proto_link_mgr.h"
#include "protocol/sox/pack.h"
#include "protocol/tests/link_recorder.h"
#include "testing/fake_nerrit.h"

using fake_nerrit::rec;
using link_test::RecordingLinkHandler;

namespace {

// Hands out the same proxy description on every call.
class FixedProxy : public protocol::IProxy {
public:
    explicit FixedProxy(protocol::ProxyInfo i) : info(std::move(i)) {}
    void getProxyInfo(protocol::ProxyInfo& out) override { out = info; }
    protocol::ProxyInfo info;
};

// inet_addr gives network byte order, the form remoteAddr is compared in.
const std::uint32_t kIp = inet_addr("10.1.2.3");

class LinkFake : public ::testing::Test {
protected:
    // Resetting the recorder drops the previous test's records and restarts its ids; turning it on
    // keeps calls away from the real module.
    void SetUp() override {
        rec() = {};
        rec().on = true;
    }
    // Releasing the registry makes the next test start with a new, empty one.
    void TearDown() override {
        rec().on = false;
        ProtoLinkMgr::release();
    }
    RecordingLinkHandler h;
};

}  // namespace

// Ports are tried from the end of the list: connect opens 8080, each reconnect opens the port
// before it, and once 80 is used the list is spent. Every connection opened this way stays
// registered; close drops only the current id, yet getConnId still reports it.
TEST_F(LinkFake, PortWalkFromTheEndAndRegistry) {
    ProtoTcpLink link(0, &h);
    ASSERT_TRUE(link.connect(kIp, {80, 443, 8080}));
    ASSERT_TRUE(link.reconnect());
    ASSERT_TRUE(link.reconnect());
    EXPECT_FALSE(link.reconnect());  // "ports empty"
    ASSERT_EQ(rec().created.size(), 3u);
    const std::uint16_t want[] = {8080, 443, 80};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rec().created[i].attr.remotePort, want[i]);
        EXPECT_EQ(rec().created[i].attr.remoteAddr, kIp);
        EXPECT_EQ(rec().created[i].attr.type, Nerrit::CONN_TCP);
        EXPECT_TRUE(ProtoLinkMgr::getInstance()->hasLink(rec().created[i].id));
    }
    EXPECT_EQ(rec().connects.size(), 3u);
    EXPECT_EQ(link.getPeerPort(), 80);
    EXPECT_EQ(link.getConnId(), rec().created[2].id);
    EXPECT_TRUE(link.isConnecting());
    link.close("test");
    EXPECT_FALSE(ProtoLinkMgr::getInstance()->hasLink(rec().created[2].id));
    EXPECT_EQ(link.getStatus(), IProtoLink::LINK_CLOSED);
    EXPECT_EQ(link.getConnId(), rec().created[2].id);
    EXPECT_FALSE(link.connect(kIp, {}));
}

TEST_F(LinkFake, ConnectFailedTakesTheNextPortThenReportsAnError) {
    ProtoTcpLink link(0, &h);
    ASSERT_TRUE(link.connect(kIp, {80, 443, 8080}));
    // A failed connect on the current connection moves on to the next port without telling the
    // handler; only the failure on the last port reaches it.
    fake_nerrit::deliver(rec().created[0], Nerrit::CNetEvent::EV_CONNECT_FAILED);
    fake_nerrit::deliver(rec().created[1], Nerrit::CNetEvent::EV_CONNECT_FAILED);
    ASSERT_EQ(rec().created.size(), 3u);
    EXPECT_EQ(rec().created[1].attr.remotePort, 443);
    EXPECT_EQ(rec().created[2].attr.remotePort, 80);
    EXPECT_TRUE(h.all().empty());
    // The registry follows the walk: the connection under way is live, the
    // ones it replaced are not, so their late events find nobody.
    ProtoLinkMgr* reg = ProtoLinkMgr::getInstance();
    EXPECT_FALSE(reg->hasLink(rec().created[0].id));
    EXPECT_FALSE(reg->hasLink(rec().created[1].id));
    EXPECT_TRUE(reg->hasLink(rec().created[2].id));
    fake_nerrit::deliver(rec().created[2], Nerrit::CNetEvent::EV_CONNECT_FAILED);
    EXPECT_EQ(h.all(), std::vector<std::string>{"error:ProtoUnixLinkImp::onError"});
    EXPECT_EQ(link.getStatus(), IProtoLink::LINK_CLOSED);
    // The owner hears of the last failure under a live id, and closing removes it.
    EXPECT_TRUE(reg->hasLink(link.getConnId()));
    // The expected count of 4 is the three failed connections plus this close.
    link.close("test");
    EXPECT_FALSE(reg->hasLink(rec().created[2].id));
    // Each failed connection was let go.
    EXPECT_EQ(rec().closes.size(), 4u);
}

TEST_F(LinkFake, AttributeRecordsByLinkAndSettings) {
    FixedProxy socks({protocol::SOCKS_PROXY, u"127.0.0.1", 1080, u"user", u"pw"});
    // kinds is the expected order of attribute records. Encryption flag 0 gives none, TCP with
    // everything on gives 5, 2, 0, 1, and flag 3 alone gives only the encryption record. A UDP
    // link keeps at most kind 5, so without it nothing is left even with encryption, compression
    // and a proxy set.
    const struct {
        const char* name;
        bool tcp;
        int encFlag;
        bool compress;
        bool kind5;
        bool proxy;
        std::vector<int> kinds;
    } cases[] = {
        {"plain tcp", true, 0, false, false, false, {}},
        {"tcp, everything", true, 1, true, true, true, {5, 2, 0, 1}},
        {"tcp, encryption only", true, 3, false, false, false, {2}},
        {"udp never carries tcp records", false, 1, true, true, true, {5}},
        {"udp, plain", false, 1, true, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec().created.clear();
        ProtoLink link(c.tcp ? IProtoLink::LINK_TCP : IProtoLink::LINK_UDP, c.encFlag, &h);
        link.setCompress(c.compress);
        // The option suppresses kind 5 when true, hence the negation.
        link.setLinkOpt(IProtoLink::LINK_OPT_NO_KIND5, !c.kind5);
        if (c.proxy) link.setProxy(&socks);
        ASSERT_TRUE(link.connect(kIp, {9}));
        ASSERT_EQ(rec().created.size(), 1u);
        EXPECT_EQ(rec().created[0].kinds, c.kinds);
        EXPECT_EQ(rec().created[0].attr.type, c.tcp ? Nerrit::CONN_TCP : Nerrit::CONN_UDP);
    }
}

TEST_F(LinkFake, EncryptionAndProxyRecordContents) {
    // The 5 passed here comes back as the encryption record's flag.
    ProtoTcpLink link(5, &h);
    std::string key = "srv.example";
    link.setEncPayload(key);
    FixedProxy http(
        {protocol::HTTP_PROXY, u"127.0.0.1", 3128, std::u16string(300, u'u'), u"p\u00e4ss"});
    link.setProxy(&http);
    ASSERT_TRUE(link.connect(kIp, {1}));
    // One link connects twice, so the only difference between its two records is this option,
    // which turns mode 0x1104 into 0x3204.
    link.setLinkOpt(IProtoLink::LINK_OPT_ENC_MODE, true);
    ASSERT_TRUE(link.connect(kIp, {1}));
    ASSERT_EQ(rec().created.size(), 2u);
    EXPECT_EQ(rec().created[0].enc.mode, 0x1104);
    EXPECT_EQ(rec().created[1].enc.mode, 0x3204);
    EXPECT_EQ(rec().created[1].enc.flag, 5);
    EXPECT_EQ(rec().created[1].enc.payload, "srv.example");
    const auto& p = rec().created[1].proxy;
    // An HTTP proxy becomes a CONNECT-form record with a numeric address; the 300-char user ends
    // up as 255 bytes and the password is converted from UTF-16 to UTF-8, so its 'ä' takes two
    // bytes.
    EXPECT_EQ(p.form, Nerrit::ConnAttrProxy::PROXY_HTTP_CONNECT);
    EXPECT_EQ(p.addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(p.port, 3128);
    EXPECT_EQ(std::string(p.user), std::string(255, 'u'));  // cut to its field
    EXPECT_EQ(std::string(p.password), "p\xc3\xa4ss");

    rec().created.clear();
    // A proxy of type NO_PROXY adds no proxy record, while the encryption record remains.
    FixedProxy none({protocol::NO_PROXY, u"127.0.0.1", 1, u"", u""});
    link.setProxy(&none);
    ASSERT_TRUE(link.connect(kIp, {1}));
    EXPECT_EQ(rec().created[0].kinds, std::vector<int>{2});
}

TEST_F(LinkFake, EventsReachTheHandler) {
    ProtoTcpLink link(0, &h);
    ASSERT_TRUE(link.connect(kIp, {80}));
    const auto c = rec().created[0];
    fake_nerrit::deliver(c, Nerrit::CNetEvent::EV_CONNECTED);
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(link.getAvgRtt(), link.getLastRtt());

    Nerrit::Packet* p = Nerrit::PacketAlloc("0123456789", 10);
    p->time = 4242;
    fake_nerrit::deliver(c, Nerrit::CNetEvent::EV_DATA, p);  // the link releases it
    // Received bytes count the payload, and the last receive time is taken from the packet's own
    // time field.
    EXPECT_EQ(link.getRecvBytes(), 10u);
    EXPECT_EQ(link.getLastRecvTime(), 4242u);
    // The state event reaches the handler with the connection id; event type 4 produces nothing.
    fake_nerrit::deliver(c, Nerrit::CNetEvent::EV_CONN_STATE);
    fake_nerrit::deliver(c, 4);  // ignored
    // An error closes the connection in the module and marks the link closed, while its id and
    // registry entry are kept.
    fake_nerrit::deliver(c, Nerrit::CNetEvent::EV_ERROR);
    EXPECT_EQ(link.getStatus(), IProtoLink::LINK_CLOSED);
    EXPECT_EQ(link.getConnId(), c.id);
    EXPECT_EQ(h.all(), (std::vector<std::string>{"connected", "data",
                                                 "state:" + std::to_string(c.id) + "/2/77",
                                                 "error:ProtoUnixLinkImp::onError"}));
    EXPECT_EQ(h.data(), std::vector<std::string>{"0123456789"});
    EXPECT_EQ(rec().closes, std::vector<std::uint32_t>{c.id});
    // The error leaves the registry entry to the owner's close.
    EXPECT_TRUE(ProtoLinkMgr::getInstance()->hasLink(c.id));
}

TEST_F(LinkFake, OptionsSendsAndGetters) {
    ProtoTcpLink link(0, &h);
    EXPECT_EQ(link.getAvgRtt(), 0u);  // no samples yet
    // Before any connect the connection id is 0, so nodelay, send and close all reach the module
    // with id 0.
    link.setTcpNodelay(true);         // goes to id 0, not remembered
    link.setLinkOpt(static_cast<IProtoLink::LinkOpt>(7), true);
    link.send("abc", 3);
    link.close("never connected");
    ASSERT_TRUE(link.connect(kIp, {80}));
    EXPECT_EQ(rec().nodelays, (std::vector<std::pair<std::uint32_t, bool>>{{0, true}}));
    EXPECT_EQ(rec().sends, (std::vector<std::pair<std::uint32_t, std::string>>{{0, "abc"}}));
    EXPECT_EQ(rec().closes, std::vector<std::uint32_t>{0});
    EXPECT_EQ(link.getLocalPort(), 0);
    EXPECT_EQ(link.getLastError(), 0u);
    // addRtt takes a signed sample; -4 is read back in its unsigned 32-bit form.
    link.addRtt(10);
    link.addRtt(-4);
    EXPECT_EQ(link.getLastRtt(), static_cast<std::uint32_t>(-4));
    EXPECT_TRUE(link.isSameLink(rec().created[0].id));
    EXPECT_TRUE(link.isTcpLink());
    EXPECT_EQ(link.getLinkHandler(), &h);
    link.setStatus(IProtoLink::LINK_READY);
    EXPECT_TRUE(link.isReady());
}

TEST_F(LinkFake, UdpLocalPortConnectResultCounts) {
    ProtoUdpLink link(0, &h);
    // A connect result of -1 fails connect only when a local port is given, and that port is
    // passed on in the attributes.
    rec().connectResult = -1;
    EXPECT_FALSE(link.connect(kIp, {53}, 4000));
    EXPECT_EQ(rec().created[0].attr.localPort, 4000u);
    EXPECT_TRUE(link.connect(kIp, {53}));  // without a local port the result is not looked at
}

TEST_F(LinkFake, DestroyingALinkClosesEveryConnectionItOpened) {
    {
        ProtoTcpLink link(0, &h);
        ASSERT_TRUE(link.connect(kIp, {80, 443}));
        ASSERT_TRUE(link.reconnect());  // the first stays open, as designed
    }
    // The closing order is not fixed, so the lists are compared sorted: both the replaced and the
    // current connection were closed.
    std::vector<std::uint32_t> closed = rec().closes;
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<std::uint32_t>{rec().created[0].id, rec().created[1].id}));
}

TEST(LinkMgr, RegistryAndModule) {
    ProtoLinkMgr* m = ProtoLinkMgr::getInstance();
    // Adding an id twice and removing it once removes it, and release discards the registry so the
    // next getInstance starts empty.
    m->add(5);
    m->add(5);
    m->remove(5);
    EXPECT_FALSE(m->hasLink(5));
    m->add(6);
    ProtoLinkMgr::release();
    EXPECT_FALSE(ProtoLinkMgr::getInstance()->hasLink(6));
    m = ProtoLinkMgr::getInstance();
    m->stopNerrit();  // without a start: logged, nothing else
    EXPECT_FALSE(m->nerritLoaded());
    // nerritLoaded follows start and stop.
    m->startNerrit();
    EXPECT_TRUE(m->nerritLoaded());
    m->stopNerrit();
    EXPECT_FALSE(m->nerritLoaded());
    ProtoLinkMgr::release();
}

// Asked again and again about one live id, the registry still sees each
// change: made on this thread, on another one, or a new registry.
TEST(LinkMgr, RepeatedAnswersFollowEveryChange) {
    ProtoLinkMgr* m = ProtoLinkMgr::getInstance();
    m->add(7);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m->hasLink(7));
    m->remove(7);
    EXPECT_FALSE(m->hasLink(7));
    m->add(7);
    EXPECT_TRUE(m->hasLink(7));
    m->add(8);  // another id changes the registry too
    EXPECT_TRUE(m->hasLink(7));
    // The removal made on another thread is seen by the next hasLink on this one.
    std::thread([m] { m->remove(7); }).join();
    EXPECT_FALSE(m->hasLink(7));
    m->add(7);
    EXPECT_TRUE(m->hasLink(7));
    ProtoLinkMgr::release();
    EXPECT_FALSE(ProtoLinkMgr::getInstance()->hasLink(7)) << "a new registry starts empty";
    ProtoLinkMgr::release();
}

namespace {
// Marshals a single 32-bit value, giving the record a fixed body.
struct Word : sox::Marshallable {
    std::uint32_t v = 0x0A0B0C0D;
    void marshal(sox::Pack& p) const override { p << v; }
    void unmarshal(const sox::Unpack& up) override { up >> v; }
};
}  // namespace

TEST_F(LinkFake, RecordSendsAreFramedPackets) {
    ProtoUdpLink link(0, &h);
    ASSERT_TRUE(link.connect(kIp, {53}));
    // The URI is (3 << 8) | 4 = 0x304. Giving an address and port yields the same bytes as sending
    // without them, and the null packet sends nothing, so exactly two sends are recorded.
    link.send((3u << 8) | 4u, Word());
    link.send((3u << 8) | 4u, Word(), inet_addr("127.0.0.1"), 9000);
    link.send(static_cast<IProtoPacket*>(nullptr));
    const std::string want("\x0e\x00\x00\x00\x04\x03\x00\x00\xc8\x00\x0d\x0c\x0b\x0a", 14);
    ASSERT_EQ(rec().sends.size(), 2u);
    EXPECT_EQ(rec().sends[0].second, want);
    EXPECT_EQ(rec().sends[1].second, want);
}
