/*
 * Tests the connection API against loopback helper servers: frame reassembly, error results, id
 * rules, UDP peer filtering, close semantics, TLS without fallback, proxies and concurrent sends.
 * Attr keeps the ConnAttr together with its extension records, so the pointers put into ext stay
 * valid while the attributes are used. open creates and connects a connection, and send wraps
 * ConnSend in a packet. Each test runs between NerritStart and NerritStop, and RecordingHandler
 * collects the events that the assertions wait on.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/nerrit/nerrit.h"
#include "platform/nerrit/tests/recording_handler.h"
#include "testing/frame_server.h"
#include "testing/proxy_fixture.h"

using namespace Nerrit;
using nerrit_test::RecordingHandler;
using orvtest::frame;

namespace {

struct Attr {
    ConnAttr attr;
    ConnAttrEncrypt enc;
    ConnAttrProxy proxy;
    ConnAttrKind5 kind5;
    Attr(ConnType type, std::uint16_t port, IEventHandler* h) {
        attr.type = type;
        attr.remoteAddr = orvtest::loopbackIp();
        attr.remotePort = port;
        attr.handler = h;
    }
    // Puts the record in the first null slot; when all 16 slots are taken, the record is not
    // added.
    void add(ConnAttrExt* e) {
        for (auto& slot : attr.ext)
            if (!slot) {
                slot = e;
                return;
            }
    }
};

// Uses EXPECT rather than ASSERT, so a failure is reported and the caller still gets the id;
// address 0 and port 0 mean the remote end set in attr.
std::uint32_t open(Attr& a) {
    const std::uint32_t id = ConnCreate(&a.attr);
    EXPECT_NE(id, kInvalidConnId);
    EXPECT_EQ(ConnConnect(id, 0, 0), 0);
    return id;
}

void send(std::uint32_t id, const std::string& bytes) {
    // The packet is released right after ConnSend, which either sends the bytes or queues its own
    // copy.
    Packet* p = PacketAlloc(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_GE(ConnSend(id, p), 0);
    PacketRelease(p);
}

class NerritTest : public ::testing::Test {
protected:
    void SetUp() override { NerritStart(); }
    // Stopping closes any connection a test left open without further events, so the next test
    // starts with no threads.
    void TearDown() override { NerritStop(); }
};

}  // namespace

TEST_F(NerritTest, IpOfTheAttributesIsInWireByteOrder) {
    // 127.0.0.1 as the link stores it: the octets in memory order.
    EXPECT_EQ(orvtest::loopbackIp(), inet_addr("127.0.0.1"));
    // This constant holds only on a little-endian host, where the memory octets 7f 00 00 01 read
    // back as 0x0100007F.
    EXPECT_EQ(orvtest::loopbackIp(), 0x0100007Fu);
}

TEST_F(NerritTest, TcpHandsUpWholeFramesWhateverTheServerWrites) {
    const struct {
        const char* name;
        orvtest::FrameServer::Writes writes;
        std::size_t chunk;
    } cases[] = {
        {"whole", orvtest::FrameServer::Writes::Whole, 0},
        {"coalesced", orvtest::FrameServer::Writes::Coalesced, 0},
        {"split in 3 bytes", orvtest::FrameServer::Writes::Split, 3},
        {"split in 7 bytes", orvtest::FrameServer::Writes::Split, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvtest::FrameServer server;
        // The empty body gives a header-only frame, so the smallest legal frame must also be
        // handed up.
        const std::vector<std::string> answers = {
            frame(0x101, "a"), frame(0x202, std::string(300, 'b')), frame(0x303, "")};
        server.script([&](const std::string&) { return answers; });
        server.writes(c.writes, c.chunk);
        RecordingHandler h;
        Attr a(CONN_TCP, server.port(), &h);
        const std::uint32_t id = open(a);
        ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECTED));
        send(id, frame(0x1, "hello"));
        ASSERT_TRUE(h.waitFor(CNetEvent::EV_DATA, 3));
        EXPECT_EQ(h.data(), answers);
        // The server must receive exactly the one request frame, whatever way its own writes were
        // cut.
        EXPECT_EQ(server.frames(), std::vector<std::string>{frame(0x1, "hello")});
        EXPECT_EQ(ConnClose(id), 0);
    }
}

TEST_F(NerritTest, BadLengthFieldsAndCutPacketsEndTheConnection) {
    const struct {
        const char* name;
        std::string raw;
        std::uint64_t result;
    } cases[] = {
        {"length over 4 MiB", std::string("\x01\x00\x40\x00", 4) + "xxxxxx", EMSGSIZE},
        {"length under the header", std::string("\x04\x00\x00\x00", 4), EPROTO},
        {"closed mid-packet", frame(7, "abcdef").substr(0, 12), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvtest::FrameServer server;
        RecordingHandler h;
        Attr a(CONN_TCP, server.port(), &h);
        const std::uint32_t id = open(a);
        ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECTED));
        ASSERT_TRUE(server.waitConnections(1));
        // The valid frame before the bad bytes shows that frames received earlier are still handed
        // up before the error.
        server.sendRaw(frame(1, "ok") + c.raw, /*thenClose=*/true);
        ASSERT_TRUE(h.waitFor(CNetEvent::EV_ERROR));
        EXPECT_EQ(h.last(CNetEvent::EV_ERROR)->result, c.result);
        EXPECT_EQ(h.data(), std::vector<std::string>{frame(1, "ok")});
        ConnClose(id);
    }
}

TEST_F(NerritTest, RefusedConnectIsConnectFailed) {
    // Once this server is destroyed nothing listens on its port, so the connect is refused.
    std::uint16_t deadPort;
    {
        orvtest::FrameServer gone;
        deadPort = gone.port();
    }
    RecordingHandler h;
    Attr a(CONN_TCP, deadPort, &h);
    const std::uint32_t id = open(a);
    ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECT_FAILED));
    EXPECT_EQ(h.last(CNetEvent::EV_CONNECT_FAILED)->result,
              static_cast<std::uint64_t>(ECONNREFUSED));
    // A failed connect reports only EV_CONNECT_FAILED, never EV_CONNECTED or EV_ERROR.
    EXPECT_EQ(h.count(CNetEvent::EV_CONNECTED), 0u);
    EXPECT_EQ(h.count(CNetEvent::EV_ERROR), 0u);
    ConnClose(id);
}

TEST_F(NerritTest, IdsAreNeverReusedAndLocalAddressIsTheSocketsOwn) {
    orvtest::FrameServer server;
    RecordingHandler h;
    std::uint32_t prev = 0;
    for (int i = 0; i < 3; ++i) {
        Attr a(CONN_TCP, server.port(), &h);
        const std::uint32_t id = open(a);
        EXPECT_GT(id, prev);
        prev = id;
        // The handler is shared across rounds, so the count to wait for grows: round i waits for i
        // + 1 connected events.
        ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECTED, i + 1));
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        ASSERT_EQ(ConnGetLocalAddr(id, &ip, &port), 0);
        EXPECT_EQ(ip, orvtest::loopbackIp());
        EXPECT_NE(port, 0);
        ConnClose(id);
        // A closed id fails before the packet is used, which is why nullptr is enough here.
        EXPECT_EQ(ConnSend(id, nullptr), -1);
        EXPECT_EQ(ConnClose(id), -1);
    }
}

TEST_F(NerritTest, UdpTakesDatagramsFromItsPeerOnly) {
    orvtest::UdpEchoServer server;
    RecordingHandler h;
    Attr a(CONN_UDP, server.port(), &h);
    const std::uint32_t id = open(a);
    ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECTED));
    send(id, "ping");
    ASSERT_TRUE(h.waitFor(CNetEvent::EV_DATAGRAM));
    // The foreign datagram goes out before the server's own, so had it been accepted it would show
    // up in data.
    server.sendFromForeign("foreign");
    server.sendFromServer("own");
    ASSERT_TRUE(h.waitFor(CNetEvent::EV_DATAGRAM, 2));
    EXPECT_EQ(h.data(), (std::vector<std::string>{"ping", "own"}));
    ConnClose(id);
}

TEST_F(NerritTest, UdpBindFailureIsTheConnectResult) {
    orvtest::UdpEchoServer server;  // its port is taken
    RecordingHandler h;
    Attr a(CONN_UDP, server.port(), &h);
    a.attr.localAddr = static_cast<std::int32_t>(orvtest::loopbackIp());
    // The local port is the one the echo server already holds, so the bind fails and ConnConnect
    // returns non-zero.
    a.attr.localPort = server.port();
    const std::uint32_t id = ConnCreate(&a.attr);
    EXPECT_NE(ConnConnect(id, 0, 0), 0);
    ConnClose(id);
}

// Closing while the server floods: once ConnClose returns no event arrives,
// and the handler can be destroyed at once (ASan sees any late call).
TEST_F(NerritTest, NoEventAfterCloseReturns) {
    orvtest::FrameServer server;
    server.script([](const std::string&) {
        // Each request is answered with 200 frames, so the handler is still receiving while
        // ConnClose runs.
        return std::vector<std::string>(200, frame(9, std::string(100, 'x')));
    });
    for (int round = 0; round < 10; ++round) {
        auto h = std::make_unique<RecordingHandler>();
        std::atomic<bool> closed{false};
        std::atomic<int> late{0};
        // An event counts as late only if it starts after closed is set, which happens just after
        // ConnClose returns.
        h->onEvent = [&](const nerrit_test::Seen&) {
            if (closed) ++late;
        };
        Attr a(CONN_TCP, server.port(), h.get());
        const std::uint32_t id = open(a);
        ASSERT_TRUE(h->waitFor(CNetEvent::EV_CONNECTED));
        for (int i = 0; i < 5; ++i) send(id, frame(1, "go"));
        // Five requests make up to 1000 replies; waiting for 10 ensures the flood has started
        // before the close.
        ASSERT_TRUE(h->waitFor(CNetEvent::EV_DATA, 10));
        ConnClose(id);
        closed = true;
        // The handler is destroyed right away; a later call into it would be a use after free that
        // ASan reports.
        h.reset();
        EXPECT_EQ(late.load(), 0);
    }
}

TEST_F(NerritTest, HandlerMayCloseItsOwnConnection) {
    orvtest::FrameServer server;
    RecordingHandler h;
    std::uint32_t id = 0;
    std::atomic<int> afterClose{0};
    std::atomic<bool> closed{false};
    h.onEvent = [&](const nerrit_test::Seen& s) {
        if (closed) ++afterClose;
        if (s.type == CNetEvent::EV_DATA) {
            closed = true;
            // Closing from inside the handler must not wait on the event that is running, or it
            // would deadlock.
            ConnClose(s.connId);
        }
    };
    Attr a(CONN_TCP, server.port(), &h);
    id = open(a);
    ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECTED));
    send(id, frame(1, "a") + frame(1, "b") + frame(1, "c"));
    ASSERT_TRUE(h.waitFor(CNetEvent::EV_DATA));
    // Waiting until the server has all three frames lets its replies arrive, so any delivery after
    // the close would be counted.
    ASSERT_TRUE(server.waitFrames(3));
    EXPECT_EQ(ConnClose(id), -1);  // already closed from inside
    EXPECT_EQ(afterClose.load(), 0);
}

TEST_F(NerritTest, EncryptionNeverFallsBackToPlaintext) {
    orvtest::FrameServer server;  // speaks no TLS
    RecordingHandler h;
    Attr a(CONN_TCP, server.port(), &h);
    a.enc.flag = 1;
    // This mode is not 0x3204, so it asks for TLS 1.2 at least; the send comes before the
    // handshake and must never go out as plaintext.
    a.enc.mode = 0x1104;
    a.add(reinterpret_cast<ConnAttrExt*>(&a.enc));
    const std::uint32_t id = open(a);
    send(id, frame(1, "secret"));
    ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECT_FAILED));
    EXPECT_EQ(h.count(CNetEvent::EV_CONNECTED), 0u);
    for (const auto& f : server.frames()) EXPECT_EQ(f.find("secret"), std::string::npos);
    ConnClose(id);
}

TEST_F(NerritTest, ThroughProxies) {
    orvtest::FrameServer server;
    const struct {
        const char* name;
        std::int32_t form;
        const char* user;
        const char* password;
        bool ok;
    } cases[] = {
        {"http connect", ConnAttrProxy::PROXY_HTTP_CONNECT, "", "", true},
        {"http connect with basic auth", ConnAttrProxy::PROXY_HTTP_CONNECT, "alice", "s3cret",
         true},
        {"http connect with a wrong password", ConnAttrProxy::PROXY_HTTP_CONNECT, "alice", "nope",
         false},
        {"socks5", ConnAttrProxy::PROXY_SOCKS5, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The credentials are chosen from the case name: the wrong-password case starts tinyproxy
        // with alice/s3cret too, so "nope" is refused.
        const bool authed = std::string(c.name).find("auth") != std::string::npos ||
                            std::string(c.name).find("wrong") != std::string::npos;
        auto proxy =
            c.form == ConnAttrProxy::PROXY_SOCKS5
                ? orvtest::ProxyProcess::dante()
                : orvtest::ProxyProcess::tinyproxy(authed ? "alice" : "", authed ? "s3cret" : "");
        ASSERT_TRUE(proxy->running()) << proxy->logFile();
        RecordingHandler h;
        Attr a(CONN_TCP, server.port(), &h);
        a.proxy.form = c.form;
        a.proxy.addr = orvtest::loopbackIp();
        a.proxy.port = proxy->port();
        std::snprintf(a.proxy.user, sizeof a.proxy.user, "%s", c.user);
        std::snprintf(a.proxy.password, sizeof a.proxy.password, "%s", c.password);
        a.add(reinterpret_cast<ConnAttrExt*>(&a.proxy));
        const std::uint32_t id = open(a);
        if (c.ok) {
            ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECTED)) << proxy->logFile();
            send(id, frame(5, "through"));
            ASSERT_TRUE(h.waitFor(CNetEvent::EV_DATA));
            EXPECT_EQ(h.data(), std::vector<std::string>{frame(5, "through")});
            // Two state events are expected, transport up to the proxy and then the tunnel open,
            // because no TLS step follows.
            EXPECT_EQ(h.count(CNetEvent::EV_CONN_STATE), 2u);
        } else {
            ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECT_FAILED));
            EXPECT_EQ(h.count(CNetEvent::EV_CONNECTED), 0u);
        }
        ConnClose(id);
    }
}

// Sends from several threads at once, some straight to the socket and some
// queued behind a frame too large for the socket buffer, some before the
// connection is up: each thread's frames reach the server whole and in its
// order, and come back the same way.
TEST_F(NerritTest, ConcurrentSendsKeepTheirOrderAndStayWhole) {
    orvtest::FrameServer server;
    RecordingHandler h;
    Attr a(CONN_TCP, server.port(), &h);
    // There is no wait for EV_CONNECTED, so the first sends race the connect and must be queued
    // until it completes.
    const std::uint32_t id = open(a);  // the first sends race the connect
    constexpr int kThreads = 4;
    constexpr int kPerThread = 40;
    const std::size_t sizes[] = {10, 100, 3000, 300000};
    auto body = [&](int t, int seq) {
        // The sizes rotate with seq + t, so each thread mixes small frames with 300000-byte ones;
        // for example t=1, seq=2 gives sizes[3], which is "2:" padded with 'b' up to 300000 bytes.
        const std::size_t n = sizes[(seq + t) % 4];
        std::string b = std::to_string(seq) + ":";
        b.resize(n, static_cast<char>('a' + t));
        return b;
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int seq = 0; seq < kPerThread; ++seq) send(id, frame(t, body(t, seq)));
        });
    for (auto& s : senders) s.join();
    // All 160 frames must come back, with a longer timeout because the large frames have to drain
    // through the queue.
    ASSERT_TRUE(h.waitFor(CNetEvent::EV_DATA, kThreads * kPerThread, std::chrono::seconds(20)));
    auto check = [&](const std::vector<std::string>& frames, const char* where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(frames.size(), std::size_t(kThreads * kPerThread));
        int next[kThreads] = {};
        for (const std::string& f : frames) {
            ASSERT_GE(f.size(), 10u);
            // Byte 4 is where the frame carries its first argument, the sender's thread, and it is
            // bounds-checked before next is indexed.
            const int t = static_cast<unsigned char>(f[4]);
            ASSERT_LT(t, kThreads);
            // Frames from different threads may interleave; only each thread's own sequence must
            // be complete and in order.
            ASSERT_EQ(f, frame(t, body(t, next[t]))) << "thread " << t << " frame " << next[t];
            ++next[t];
        }
    };
    check(server.frames(), "at the server");
    check(h.data(), "handed up");
    EXPECT_EQ(h.count(CNetEvent::EV_ERROR), 0u);
    EXPECT_EQ(ConnClose(id), 0);
}
