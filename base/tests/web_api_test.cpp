/*
 * Drives the web API client's synchronous and asynchronous HTTP calls against a scripted local
 * server and checks the RES each produces: ok flag, status line, body and error text. On the sync
 * path, a connect failure, an unknown scheme or a method carrying header text gives the fixed body
 * "zelweb connect fail". The async path reports through its callback, which runs before the call
 * returns. The TLS fixture writes a settings file naming a test CA so https can be tried with
 * verification on and off.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include "base/tests/web_test_server.h"
#include "base/webreport/api_client.h"
#include "platform/win/settings.h"

namespace {

using webtest::ScriptedServer;
using ZelWebApi::RES;

const char* const kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nno such x";
const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Binds a loopback socket to port 0 so the system picks a free port, reads that port back and
// closes the socket. Nothing listens there afterwards, so a connect to it is refused.
std::string refusedHost() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

TEST(WebApiSync, AnswersAndFailures) {
    ScriptedServer server({webtest::answerAll(kNotFound)});
    // ok stays true for a 404: it says an answer arrived, not that the status was a success.
    RES r = ZelWebApi::SyncRequest("http", server.hostPort(), "GET", "/x", "", {}, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, "404 Not Found");
    EXPECT_EQ(r.body, "no such x");
    EXPECT_EQ(r.error, "");
    // An empty body goes without a length field.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].find("Content-Length"), std::string::npos);

    const struct {
        const char* scheme;
        std::string host;
        const char* method;
    } failures[] = {
        {"HTTPS", server.hostPort(), "GET"},
        {"ftp", server.hostPort(), "GET"},
        {"http", refusedHost(), "GET"},
        {"http", server.hostPort(), "GET /x HTTP/1.1\r\nX:"},  // never sent
    };
    // Upper-case HTTPS fails like ftp, as do a refused port and a method carrying CR LF. None of
    // them sets an error text, and only the first request above ever connected, as the single
    // accept shows.
    for (auto& f : failures) {
        RES res = ZelWebApi::SyncRequest(f.scheme, f.host, f.method, "/", "b", {}, true);
        EXPECT_FALSE(res.ok) << f.scheme;
        EXPECT_EQ(res.status, "");
        EXPECT_EQ(res.body, "zelweb connect fail");
        EXPECT_EQ(res.error, "");
    }
    EXPECT_EQ(server.accepts(), 1);
}

// Two threads call at the same time with different header values; two accepts show that each call
// made its own connection.
TEST(WebApiSync, ConcurrentCallsUseTheirOwnConnections) {
    ScriptedServer server({webtest::answerAll(kOk)});
    RES a{}, b{};
    std::thread t1([&] {
        a = ZelWebApi::SyncRequest("http", server.hostPort(), "POST", "/r", "{}", {{"A", "1"}},
                                   false);
    });
    std::thread t2([&] {
        b = ZelWebApi::SyncRequest("http", server.hostPort(), "POST", "/r", "{}", {{"A", "2"}},
                                   false);
    });
    t1.join();
    t2.join();
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(a.body, "ok");
    EXPECT_EQ(b.body, "ok");
    EXPECT_EQ(server.accepts(), 2);
}

TEST(WebApiAsync, CallbackRunsOnceBeforeReturn) {
    ScriptedServer server({webtest::answerAll(kOk)});
    std::vector<RES> seen;
    auto keep = [&seen](RES r) { seen.push_back(r); };
    const ZelWebApi::HTTP_Header json{{"Content-type", "application/json;utf-8"}};

    // The callback has already run when AsyncRequest returns, so the result can be checked at
    // once. On success, error holds the message of a default error_code.
    ZelWebApi::AsyncRequest("http", server.hostPort(), "POST", "/report", "{}", json, keep, false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].ok);
    EXPECT_EQ(seen[0].status, "200 OK");
    EXPECT_EQ(seen[0].body, "ok");
    EXPECT_EQ(seen[0].error, boost::system::error_code().message());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("Content-type: application/json;utf-8\r\n"),
              std::string::npos);

    // A failed transfer reports ok false with its error.
    seen.clear();
    ZelWebApi::AsyncRequest("http", refusedHost(), "POST", "/report", "{}", json, keep, false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].ok);
    EXPECT_EQ(seen[0].status, "");
    EXPECT_EQ(seen[0].body, "");
    // A refused connect leaves status and body empty and puts the system's message for the refused
    // connection in error.
    EXPECT_EQ(seen[0].error,
              boost::system::error_code(boost::asio::error::connection_refused).message());

    // Another scheme is reported too, and nothing is sent.
    seen.clear();
    ZelWebApi::AsyncRequest("ftp", server.hostPort(), "POST", "/report", "{}", json, keep, false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].ok);

    // No callback: the request is still made.
    ZelWebApi::AsyncRequest("http", server.hostPort(), "POST", "/report", "{}", json, nullptr,
                            false);
    // Only the first request and this one reached the server; the refused and ftp attempts sent
    // nothing to it.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(WebApiAsync, ThrowingCallbackIsCalledAgain) {
    ScriptedServer server({webtest::answerAll(kOk)});
    std::vector<RES> seen;
    ZelWebApi::AsyncRequest(
        "http", server.hostPort(), "POST", "/report", "{}", {},
        [&seen](RES r) {
            seen.push_back(r);
            if (seen.size() == 1) throw std::runtime_error("boom");
        },
        false);
    // A throw from the callback is caught, and the callback runs a second time with ok false and
    // an error text that ends with the exception's message.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].ok);
    EXPECT_FALSE(seen[1].ok);
    EXPECT_EQ(seen[1].error, "AsyncClient async_request cb exception boom");
}

// The CA file comes from <application root>/settings.ini.
class WebApiTls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(webtest::TestPki::instance().ok());
        // TMPDIR must be set, because its value is used without a check. APPLICATION_ROOT_PATH
        // then points at this directory, and reloadSettings rereads it so the CA file takes
        // effect.
        const std::string root = std::string(std::getenv("TMPDIR")) + "/approot";
        std::filesystem::create_directories(root);
        std::ofstream(root + "/settings.ini")
            << "[kornel]\nWebCAFile=" << webtest::TestPki::instance().caFile() << "\n";
        setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
        win::reloadSettings();
    }
    void TearDown() override {
        unsetenv("APPLICATION_ROOT_PATH");
        win::reloadSettings();
        // The server contexts made by context() are freed only here, after every server of the
        // test has gone.
        for (auto* c : contexts_) SSL_CTX_free(c);
    }
    SSL_CTX* context(const std::string& name) {
        contexts_.push_back(webtest::TestPki::instance().serverContext(name));
        return contexts_.back();
    }
    std::vector<SSL_CTX*> contexts_;
};

TEST_F(WebApiTls, VerifiesWhateverVerifySays) {
    // For both values of verify, the server with the good certificate answers and the one with the
    // wrong certificate fails, on the sync and the async path alike.
    for (bool verify : {true, false}) {
        ScriptedServer good({webtest::answerAll(kOk)}, context("good"));
        RES r = ZelWebApi::SyncRequest("https", good.hostPort(), "GET", "/", "", {}, verify);
        EXPECT_TRUE(r.ok) << verify;
        EXPECT_EQ(r.body, "ok");

        ScriptedServer wrong({webtest::answerAll(kOk)}, context("wrong"));
        r = ZelWebApi::SyncRequest("https", wrong.hostPort(), "GET", "/", "", {}, verify);
        EXPECT_FALSE(r.ok) << verify;
        EXPECT_EQ(r.body, "zelweb connect fail");

        std::vector<RES> seen;
        ZelWebApi::AsyncRequest(
            "https", wrong.hostPort(), "POST", "/", "{}", {},
            [&seen](RES res) { seen.push_back(res); }, verify);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_FALSE(seen[0].ok);
        EXPECT_FALSE(seen[0].error.empty());
    }
}

TEST_F(WebApiTls, UnreadableCaFileIsABuildFailure) {
    const std::string root = std::getenv("APPLICATION_ROOT_PATH");
    std::ofstream(root + "/settings.ini") << "[kornel]\nWebCAFile=/nonexistent/ca.pem\n";
    win::reloadSettings();
    // A CA path that cannot be read fails before any connection is made, so port 1 is never tried.
    // The error text starts with the call's name, https and the word exception, and the body is
    // the usual connect failure.
    RES r = ZelWebApi::SyncRequest("https", "127.0.0.1:1", "GET", "/", "", {}, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, "zelweb connect fail");
    EXPECT_EQ(r.error.rfind(" SyncRequest https exception ", 0), 0u) << r.error;

    std::vector<RES> seen;
    ZelWebApi::AsyncRequest(
        "https", "127.0.0.1:1", "POST", "/", "{}", {}, [&seen](RES res) { seen.push_back(res); },
        true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].ok);
    EXPECT_EQ(seen[0].error.rfind(" AsyncRequest https exception ", 0), 0u) << seen[0].error;
}

}  // namespace
