// SOCKS5 user name and password (RFC 1929) against a scripted one-shot proxy
// on a loopback port that checks what arrives and then echoes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/nerrit/nerrit.h"
#include "platform/nerrit/tests/recording_handler.h"
#include "testing/frame_server.h"

using namespace Nerrit;
using nerrit_test::RecordingHandler;

namespace {

// Reads exactly n bytes into out, looping because recv may return fewer than asked; returns false
// on end of stream or error.
bool readN(int fd, std::string& out, std::size_t n) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// One-shot SOCKS5 proxy: it accepts a single client, checks the greeting and the credentials given
// here, records the requested target, then echoes bytes back until the client closes.
class ScriptedSocks {
public:
    ScriptedSocks(std::string user, std::string pass)
        : user_(std::move(user)), pass_(std::move(pass)) {
        // Binding port 0 lets the kernel pick a free port, which getsockname then reads back into
        // port.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = orvtest::loopbackIp();
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(fd_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket wakes an accept that is still waiting when no client
    // came, so the join cannot hang.
    ~ScriptedSocks() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port = 0;
    std::string target;  // the 6 address bytes asked for

private:
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string b;
        // The greeting must offer exactly one method, user name and password (2); any other
        // greeting closes the connection at once.
        if (readN(c, b, 3) && b == std::string("\x05\x01\x02", 3)) {
            ::send(c, "\x05\x02", 2, 0);
            std::string user, plen, pass;
            readN(c, b, 2);
            // Each length byte is cast to unsigned char so that lengths up to 255 are read
            // correctly.
            readN(c, user, static_cast<unsigned char>(b[1]));
            readN(c, plen, 1);
            readN(c, pass, static_cast<unsigned char>(plen[0]));
            const bool ok = user == user_ && pass == pass_;
            ::send(c, ok ? "\x01\x00" : "\x01\x01", 2, 0);
            // An IPv4 CONNECT is 10 bytes: version, command 1, reserved, address type 1, then four
            // address bytes and a two-byte port, which are kept in target.
            if (ok && readN(c, b, 10) && b.compare(0, 4, std::string("\x05\x01\x00\x01", 4)) == 0) {
                target = b.substr(4);
                ::send(c, "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10, 0);
                char buf[4096];
                for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) ::send(c, buf, n, 0);
            }
        }
        ::close(c);
    }
    std::string user_, pass_;
    int fd_ = -1;
    std::thread thread_;
};

}  // namespace

TEST(NerritSocksAuth, SendsTheCredentialsAndTheTarget) {
    const struct {
        const char* password;
        bool ok;
    } cases[] = {{"right", true}, {"wrong", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // There is a fresh proxy per case, and it always wants bob/right, so the "wrong" case is
        // refused at the credential step.
        ScriptedSocks proxy("bob", "right");
        RecordingHandler h;
        ConnAttr attr;
        attr.type = CONN_TCP;
        attr.remoteAddr = inet_addr("127.0.0.1");
        attr.remotePort = 0x1234;
        attr.handler = &h;
        ConnAttrProxy p;
        p.form = ConnAttrProxy::PROXY_SOCKS5;
        p.addr = orvtest::loopbackIp();
        p.port = proxy.port;
        std::snprintf(p.user, sizeof p.user, "bob");
        std::snprintf(p.password, sizeof p.password, "%s", c.password);
        attr.ext[0] = reinterpret_cast<ConnAttrExt*>(&p);
        const std::uint32_t id = ConnCreate(&attr);
        ASSERT_EQ(ConnConnect(id, 0, 0), 0);
        if (c.ok) {
            ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECTED));
            EXPECT_EQ(proxy.target, std::string("\x7f\x00\x00\x01\x12\x34", 6));
            const std::string f = orvtest::frame(1, "socks");
            Packet* pk = PacketAlloc(f.data(), static_cast<std::uint32_t>(f.size()));
            ConnSend(id, pk);
            PacketRelease(pk);
            ASSERT_TRUE(h.waitFor(CNetEvent::EV_DATA));
            EXPECT_EQ(h.data(), std::vector<std::string>{f});
        } else {
            ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECT_FAILED));
            // A refused login is reported as a failed connect with EACCES, not as an error on an
            // established connection.
            EXPECT_EQ(h.last(CNetEvent::EV_CONNECT_FAILED)->result,
                      static_cast<std::uint64_t>(EACCES));
        }
        ConnClose(id);
    }
    // With no fixture here, NerritStop ends the threads that were started on first use.
    NerritStop();
}
