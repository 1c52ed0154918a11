// Fire-and-forget POSTs against loopback servers.
#include "platform/wexa/wexa_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/tests/web_test_server.h"

namespace {

// A canned reply for every request; Content-Length 2 matches the two-byte body.
const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Polls f every 2 ms until it is true or the limit passes. The sends are asynchronous, so a test
// must wait for the server to record requests. The false result on timeout lets ASSERT_TRUE stop
// the test.
template <typename F>
bool waitFor(F f, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::u16string url(const webtest::ScriptedServer& s, const std::u16string& path) {
    const std::string hp = "http://" + s.hostPort();
    return std::u16string(hp.begin(), hp.end()) + path;
}

TEST(WexaHttp, PostsTheBodyWithTheHeaderLineInOrder) {
    webtest::ScriptedServer server({webtest::answerAll(kOk)});
    std::unique_ptr<Wexa::http::IHttpReqAdv> req(CreateHttpReqAdv());
    ASSERT_NE(req, nullptr);
    // Twelve bytes with a NUL after the JSON. The length is passed explicitly, so the tail after
    // the NUL must arrive too.
    const std::string body("{\"a\":1}\0tail", 12);
    req->SendPostAsync(url(server, u"/api/log/put").c_str(), u"referer:web.example", body.data(),
                       static_cast<std::uint32_t>(body.size()));
    // A null header adds no extra line; the é and the space in the query exercise
    // percent-encoding.
    req->SendPostAsync(url(server, u"/m?_id=\u00e9 x").c_str(), nullptr, "2", 1);
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2; }));
    const auto r = server.requests();
    EXPECT_EQ(r[0].rfind("POST /api/log/put HTTP/1.1\r\n", 0), 0u) << r[0];
    EXPECT_NE(r[0].find("\r\nreferer:web.example\r\n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("\r\nContent-Length: 12\r\n"), std::string::npos);
    // The body is compared byte for byte, NUL included, as the last 12 bytes of the recorded
    // request.
    EXPECT_EQ(r[0].substr(r[0].size() - 12), body);
    // Non-ASCII text of the URL travels as its UTF-8 bytes, percent-encoded.
    EXPECT_EQ(r[1].rfind("POST /m?_id=%C3%A9%20x HTTP/1.1\r\n", 0), 0u) << r[1];
    EXPECT_EQ(r[1].find("referer"), std::string::npos);
    EXPECT_EQ(r[1].back(), '2');
}

TEST(WexaHttp, SilentOrMissingServersCostOnlyTheirTimeLimit) {
    webtest::ScriptedServer silent({[](webtest::Peer& p) {
        p.readRequest();
        p.closedByPeer();  // never answers; waits for the client to give up
    }});
    webtest::ScriptedServer good({webtest::answerAll(kOk)});
    std::unique_ptr<Wexa::http::IHttpReqAdv> req(CreateHttpReqAdv());
    ASSERT_NE(req, nullptr);
    // The connect limit is 500 ms and the total limit 300 ms. The silent server accepts the
    // connection, so the 300 ms total limit ends that request and sets the lower bound checked
    // below.
    req->SetTimeouts(500, 300);
    const auto start = std::chrono::steady_clock::now();
    req->SendPostAsync(url(silent, u"/a").c_str(), nullptr, "x", 1);
    req->SendPostAsync(u"http://127.0.0.1:1/refused", nullptr, "x", 1);
    req->SendPostAsync(u"file:///etc/passwd", nullptr, "x", 1);  // not a web URL: dropped
    // One worker sends in order, so the good server is reached only after the silent one has used
    // up its limit and the refused and non-web URLs have been dropped.
    req->SendPostAsync(url(good, u"/b").c_str(), nullptr, "y", 1);
    ASSERT_TRUE(waitFor([&] { return good.requests().size() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(silent.requests().size(), 0u);  // the script records nothing
    EXPECT_NE(good.requests()[0].find("POST /b "), std::string::npos);
}

TEST(WexaHttp, DestroyingSendsWhatIsQueued) {
    webtest::ScriptedServer server({webtest::answerAll(kOk)});
    {
        std::unique_ptr<Wexa::http::IHttpReqAdv> req(CreateHttpReqAdv());
        ASSERT_NE(req, nullptr);
        // Leaving the scope destroys the object. Its destructor must send all five queued posts
        // before returning, because the count is checked below without waiting.
        for (int i = 0; i < 5; ++i) req->SendPostAsync(url(server, u"/q").c_str(), nullptr, "z", 1);
    }
    EXPECT_EQ(server.requests().size(), 5u);
}

}  // namespace
