/*
 * Exercises the HTTPS client against local scripted TLS servers whose certificates come from a
 * test certificate authority. The tests cover chain and name checks, reuse of one secure
 * connection, tunnelling through a CONNECT proxy, refusals by that proxy, and set-up time-outs on
 * silent peers. Each test builds its servers with an SSL_CTX from context(), which the fixture
 * records and frees in TearDown. Requests go through the request helper, which runs the client's
 * io_context on the test thread until the request has completed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "base/tests/web_test_server.h"
#include "base/webreport/client_https.h"
#include "platform/win/clock.h"

namespace {

using Client = SimpleWeb::Client<SimpleWeb::HTTPS>;
using Response = SimpleWeb::ClientBase<SimpleWeb::HTTPS>::Response;
using webtest::Peer;
using webtest::ScriptedServer;
using webtest::TestPki;

// A complete answer framed by Content-Length 6 with the body "secret". The client can end the
// response without waiting for a close and may keep the connection.
const char* const kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret";

// calls counts completions, so a test can check that exactly one arrives.
struct Outcome {
    int calls = 0;
    std::shared_ptr<Response> response;
    boost::system::error_code error;
};

// Runs the client's io_context on this thread until no work is left, so out is filled before it
// returns. The context is created inside start_request, so it exists by the time restart is
// called. restart is needed before run because a context that ran out of work stays stopped, and
// it is called again afterwards so a later call can run it.
Outcome request(Client& client) {
    Outcome out;
    client.start_request("GET", "/", "", {},
                         [&out](std::shared_ptr<Response> r, const boost::system::error_code& ec) {
                             ++out.calls;
                             out.response = std::move(r);
                             out.error = ec;
                         });
    client.io->restart();
    client.io->run();
    client.io->restart();
    return out;
}

class WebTls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestPki::instance().ok()) << "openssl command failed"; }
    // Frees each context handed out by context(); the servers that used them are locals of the
    // test body and are already gone.
    void TearDown() override {
        for (auto* c : contexts_) SSL_CTX_free(c);
    }
    // Records the context so that TearDown frees it exactly once.
    SSL_CTX* context(const std::string& name) {
        contexts_.push_back(TestPki::instance().serverContext(name));
        return contexts_.back();
    }
    std::vector<SSL_CTX*> contexts_;
};

TEST_F(WebTls, VerifiesChainAndName) {
    const struct {
        const char* name;
        const char* cert;
        const char* host;  // PORT replaced
        bool withCa;
        bool ok;
    } cases[] = {
        {"matching address", "good", "127.0.0.1:PORT", true, true},
        {"matching name", "good", "localhost:PORT", true, true},
        {"mismatching name", "wrong", "127.0.0.1:PORT", true, false},
        {"unknown CA", "good", "127.0.0.1:PORT", false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({webtest::answerAll(kAnswer)}, context(c.cert));
        std::string host = c.host;
        host.replace(host.find("PORT"), 4, std::to_string(server.port()));
        // verify_certificate false switches nothing off.
        for (bool verify : {true, false}) {
            // Without the test CA file the "unknown CA" case must fail, even though its
            // certificate and name match.
            Client client(host, verify, "", "", c.withCa ? TestPki::instance().caFile() : "");
            client.settings.connect_timeout = 5;
            client.settings.request_timeout = 5;
            auto out = request(client);
            EXPECT_EQ(out.calls, 1);
            if (c.ok) {
                EXPECT_FALSE(out.error) << out.error.message();
                EXPECT_EQ(out.response->body.read_all(), "secret");
            } else {
                // A refused handshake reports an error, leaves the response without a status and
                // leaves no connection in the pool.
                EXPECT_TRUE(out.error);
                EXPECT_EQ(out.response->status, "");
                EXPECT_EQ(client.pooled_connections(), 0u);
            }
        }
    }
}

// Three requests on one client reach the server over one accepted connection. Each answer's
// Content-Length lets the client keep the TLS connection idle in its pool and use it again.
TEST_F(WebTls, ReusesTheSecureConnection) {
    ScriptedServer server({webtest::answerAll(kAnswer)}, context("good"));
    Client client(server.hostPort(), true, "", "", TestPki::instance().caFile());
    for (int i = 0; i < 3; ++i) {
        auto out = request(client);
        EXPECT_FALSE(out.error) << out.error.message();
    }
    EXPECT_EQ(server.accepts(), 1);
}

TEST_F(WebTls, ThroughConnectProxy) {
    SSL_CTX* tls = context("good");
    // The proxy script answers the CONNECT head with 200 and then acts as the TLS server on the
    // same socket. It records both the tunnel request and the request sent inside it.
    ScriptedServer proxy({[tls](Peer& p) {
        const std::string head = p.readUntil("\r\n\r\n");
        p.record(head);
        p.write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!p.startTls(tls)) return;
        const std::string r = p.readRequest();
        p.record(r);
        p.write(kAnswer);
    }});
    // The client never resolves the target name: with settings.proxy set, only the proxy's address
    // is looked up.
    Client client("secure.test:8443", true, "", "", TestPki::instance().caFile());
    client.settings.proxy = proxy.hostPort();
    client.settings.connect_timeout = 5;
    client.settings.request_timeout = 5;
    auto out = request(client);
    ASSERT_FALSE(out.error) << out.error.message();
    EXPECT_EQ(out.response->status, "200 OK");
    EXPECT_EQ(out.response->body.read_all(), "secret");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Inside the tunnel the request line keeps the origin form "/", while Host carries the target
    // with its non-default port.
    EXPECT_EQ(requests[0], "CONNECT secure.test:8443 HTTP/1.1\r\nHost: secure.test:8443\r\n\r\n");
    EXPECT_EQ(requests[1].substr(0, 16), "GET / HTTP/1.1\r\n");
    EXPECT_NE(requests[1].find("Host: secure.test:8443\r\n"), std::string::npos);
}

TEST_F(WebTls, ProxyRefusalEndsBeforeTls) {
    const struct {
        const char* answer;
        boost::system::errc::errc_t error;
    } cases[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
         boost::system::errc::permission_denied},
        {"garbage\r\n\r\n", boost::system::errc::protocol_error},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::atomic<bool> moreBytes{true};
        const std::string answer = c.answer;
        // The proxy sits in an optional so that reset() destroys it at a chosen point: after the
        // client's block has ended and before moreBytes is read.
        std::optional<ScriptedServer> proxy;
        proxy.emplace(std::vector<webtest::Script>{[&moreBytes, answer](Peer& p) {
            p.readUntil("\r\n\r\n");
            p.write(answer);
            moreBytes = !p.closedByPeer();
        }});
        {
            Client client("secure.test", true, "", "", TestPki::instance().caFile());
            client.settings.proxy = proxy->hostPort();
            auto out = request(client);
            // Each refusal must give its listed error and leave no pooled connection.
            EXPECT_EQ(out.error, c.error) << out.error.message();
            EXPECT_EQ(client.pooled_connections(), 0u);
        }
        // The proxy saw the socket close with no handshake byte.
        proxy.reset();
        EXPECT_FALSE(moreBytes);
    }
}

TEST_F(WebTls, SilentPeersTimeOutDuringSetUp) {
    // A TCP server that never answers the handshake, and a proxy that never
    // answers the tunnel request: both end with the connect time-out.
    for (bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "proxy" : "handshake");
        std::atomic<bool> heard{false};
        // The silent script checks up to 100 times whether the client closed, setting heard and
        // discarding pending bytes each time; it never writes anything back.
        ScriptedServer silent({[&heard](Peer& p) {
            for (int i = 0; i < 100 && !p.closedByPeer(); ++i) {
                heard = true;
                p.pending_.clear();
            }
        }});
        win::ManualClock clock;  // the time-out passes on virtual time
        Client client(viaProxy ? "secure.test" : silent.hostPort(), true, "", "",
                      TestPki::instance().caFile());
        if (viaProxy) client.settings.proxy = silent.hostPort();
        // A connect_timeout of 1 against a request_timeout of 30 shows that the abort comes from
        // the set-up step's own time-out.
        client.settings.connect_timeout = 1;
        client.settings.request_timeout = 30;
        // The mover is tied to heard, which the silent server sets once it is handling the
        // client's connection.
        webtest::ClockMover mover(clock, [&heard] { return heard.load(); });
        auto out = request(client);
        EXPECT_EQ(out.calls, 1);
        // The time-out cancels the socket, so the error is operation_aborted, which the client
        // never retries. accepts() staying at 1 confirms that no second connection was made.
        EXPECT_EQ(out.error, boost::asio::error::operation_aborted) << out.error.message();
        EXPECT_EQ(silent.accepts(), 1);
    }
}

// A CA file that cannot be read makes the constructor throw at once.
TEST_F(WebTls, MissingVerifyFileFailsConstruction) {
    EXPECT_THROW(Client("127.0.0.1", true, "", "", "/nonexistent/ca.pem"),
                 boost::system::system_error);
}

}  // namespace
