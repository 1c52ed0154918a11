/*
 * Tests the message broker, which queues JSON records by project and log store and, on each cycle
 * of its thread, posts one JSON request per log store to a scripted local HTTP server. Each broker
 * test points a config at that server with an hour-long cycle, waits for the first cycle, which
 * has nothing to send, then pushes records and wakes the broker. It then waits for both the
 * server's request count and the broker's cycle count, so the assertions only run once a cycle has
 * fully ended. Further tests cover the client's reading of answers, the choice of local address,
 * and the exported Push front, which is configured from a settings file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "base/tests/web_test_server.h"
#include "base/webreport/message_broker.h"
#include "base/webreport/zel_uni_report.h"
#include "platform/win/clock.h"
#include "platform/win/settings.h"
#include "testing/secret_scan.h"

namespace {

using webtest::ScriptedServer;
using ZelWeb::Json;
using ZelWeb::MessageBroker;

// Builds a raw HTTP/1.1 response whose Content-Length is the body's byte count; for body "ok" and
// the default status it gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok".
std::string answer(const std::string& body, const char* status = "200 OK") {
    return std::string("HTTP/1.1 ") + status +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Code 1000 with a string msg is the answer the client reports as success (see AnswerTable).
const std::string kAccepted = answer(R"({"code":1000,"msg":"ok"})");

// The broker tests build their config here; the region and referer values are checked later in
// request bodies and headers.
ZelWeb::BrokerConfig configFor(const ScriptedServer& server) {
    ZelWeb::BrokerConfig c;
    c.host = "127.0.0.1";
    c.port = server.port();
    c.region = "r1";
    c.referer = "www.example.test";
    c.cycle = std::chrono::hours(1);  // cycles run when a test wakes the broker
    c.requestTimeoutSeconds = 5;
    return c;
}

// Waits (bounded) until the broker thread has finished n cycles and sleeps.
bool waitForCycles(const MessageBroker& b, std::uint64_t n) {
    // A steady clock keeps the bound immune to wall-clock changes; returning false after 20 s lets
    // the caller's ASSERT fail instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (b.cycles() < n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Returns what follows the first blank line, or an empty string when the request has no header
// terminator.
std::string bodyOf(const std::string& request) {
    const auto p = request.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : request.substr(p + 4);
}

// Two pushes with different keys but the same project and log store go out as one request, and the
// content array keeps push order.
TEST(MessageBroker, GoldenBatchOfOneLogStore) {
    ScriptedServer server({webtest::answerInTurn({kAccepted})});
    MessageBroker broker("203.0.113.7", configFor(server));
    // Waiting for the empty first cycle makes sure the pushes land in the second cycle rather than
    // racing the first.
    ASSERT_TRUE(waitForCycles(broker, 1));
    broker.push("p", "k", "s", Json::parse(R"({"m":1})"));
    broker.push("p", "other-key2", "s", Json::parse(R"({"m":2})"));
    broker.wake();
    ASSERT_TRUE(server.waitForRequests(1));
    // The request arriving is not enough: the cycle count shows the broker also finished handling
    // the answer.
    ASSERT_TRUE(waitForCycles(broker, 2));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    // The expected text fixes the serialised key order, encode 2, and the WAN address given to the
    // constructor as source.
    const std::string body =
        R"({"content":[{"m":1},{"m":2}],"encode":2,"logStore":"s","project":"p",)"
        R"("region":"r1","source":"203.0.113.7"})";
    // rfind with position 0 is a prefix test: the request line and Host header must come first.
    EXPECT_EQ(r.rfind("POST /api/log/put HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(server.port()) + "\r\n",
                      0),
              0u)
        << r;
    EXPECT_NE(r.find("\r\nContent-type: application/json;utf-8\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nreferer: www.example.test\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(bodyOf(r), body);
    // An empty result means findSecret flagged nothing in the whole request.
    EXPECT_EQ(orvtest::findSecret(r), "");
}

// Two log stores give two requests; a cycle that finds the queue empty posts nothing.
TEST(MessageBroker, OneRequestPerLogStoreAndNoneForAnEmptyCycle) {
    ScriptedServer server({webtest::answerInTurn({kAccepted})});
    MessageBroker broker("", configFor(server));
    ASSERT_TRUE(waitForCycles(broker, 1));
    EXPECT_EQ(server.requests().size(), 0u);  // the first cycle had nothing

    broker.push("p", "k", "a", Json::parse(R"({"n":"x"})"));
    broker.push("p", "k", "b", Json::parse(R"([1,"y"])"));
    broker.wake();
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(waitForCycles(broker, 2));
    // A third cycle runs with an empty queue; the request count must stay at two.
    broker.wake();
    ASSERT_TRUE(waitForCycles(broker, 3));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // A set, because the order of the two requests is not fixed.
    std::set<std::string> stores;
    for (const auto& r : requests) {
        const Json body = Json::parse(bodyOf(r));
        stores.insert(body["logStore"].get<std::string>());
        // Without a WAN address the local address is the source.
        EXPECT_EQ(body["source"], broker.localIp());
        ASSERT_EQ(body["content"].size(), 1u);
    }
    EXPECT_EQ(stores, (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(broker.takeMessages().empty());
}

// With queueLimit 3, five pushes keep records 2, 3 and 4; the two oldest are counted by dropped().
TEST(MessageBroker, FullQueueDropsTheOldestRecord) {
    ScriptedServer server({webtest::answerInTurn({kAccepted})});
    auto config = configFor(server);
    config.queueLimit = 3;
    MessageBroker broker("1.2.3.4", config);
    ASSERT_TRUE(waitForCycles(broker, 1));
    // No cycle runs between these pushes and takeMessages, so nothing is sent; records are held as
    // serialised JSON text, so Json(2) reads back as "2".
    for (int i = 0; i < 5; ++i) broker.push("p", "k", "s", Json(i));
    auto taken = broker.takeMessages();
    ASSERT_EQ(taken.size(), 1u);
    const auto& batch = taken.begin()->second;
    EXPECT_EQ(batch.project, "p");
    EXPECT_EQ(batch.logStore, "s");
    EXPECT_EQ(std::vector<std::string>(batch.messages.begin(), batch.messages.end()),
              (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(broker.dropped(), 2u);
}

// What the client makes of each answer: which reach the done callback and
// with what.
TEST(MessageBrokerClient, AnswerTable) {
    // Each case gives a body, whether the done callback runs, and the code and ok it receives. The
    // callback runs only for an object with a numeric or boolean code and a string msg, or for an
    // empty body. A fractional code is cut to 1000, an out-of-range one becomes the int maximum,
    // and true becomes 1. Only code 1000 is ok, and an empty body reports 9998.
    const struct {
        const char* body;
        bool called;
        int code;
        bool ok;
    } cases[] = {
        {R"({"code":1000,"msg":"ok"})", true, 1000, true},
        {R"({"msg":"busy","code":1001})", true, 1001, false},
        {R"({"code":true,"msg":""})", true, 1, false},
        {R"({"code":1000.7,"msg":"x"})", true, 1000, true},
        {R"({"code":1e300,"msg":"x"})", true, 2147483647, false},
        {R"({"code":"1000","msg":"ok"})", false, 0, false},
        {R"({"code":1000})", false, 0, false},
        {R"({"code":1000,"msg":5})", false, 0, false},
        {R"([1000,"ok"])", false, 0, false},
        {"<html><body>502 Bad Gateway</body></html>", false, 0, false},
        {"", true, 9998, false},
    };
    for (const auto& c : cases) {
        int calls = 0;
        int code = -1;
        bool ok = true;
        std::string status, response, request;
        // complete is driven directly with a request text, a status and a body, without any
        // network.
        ZelWeb::Client::complete(
            "{\"q\":1}", "200 OK", c.body,
            [&](int code_, bool ok_, std::string req, std::string st, std::string res) {
                ++calls;
                code = code_;
                ok = ok_;
                request = req;
                status = st;
                response = res;
            });
        ASSERT_EQ(calls, c.called ? 1 : 0) << c.body;
        if (!c.called) continue;
        EXPECT_EQ(code, c.code) << c.body;
        EXPECT_EQ(ok, c.ok) << c.body;
        EXPECT_EQ(request, "{\"q\":1}");
        // For the empty body the status and response are replaced by fixed placeholder texts.
        if (c.code == 9998) {
            EXPECT_EQ(status, "no ret");
            EXPECT_EQ(response, "no res");
        } else {
            EXPECT_EQ(status, "200 OK");
            EXPECT_EQ(response, c.body);
        }
    }
}

// Each of three failure kinds drops its batch rather than requeueing it, so the next request
// carries only its own round.
TEST(MessageBroker, FailedBatchesAreDroppedAndTheQueueDoesNotGrow) {
    // An HTML error page, then an answer without a body, then a refusal code.
    ScriptedServer server(
        {webtest::answerInTurn({answer("<html>oops</html>", "502 Bad Gateway"),
                                "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
                                answer(R"({"code":9,"msg":"no"})")})});
    MessageBroker broker("1.2.3.4", configFor(server));
    ASSERT_TRUE(waitForCycles(broker, 1));
    for (int round = 0; round < 3; ++round) {
        broker.push("p", "k", "s", Json::parse("{\"round\":" + std::to_string(round) + "}"));
        broker.wake();
        // After round r there are r+1 requests and r+2 cycles, because the first cycle was empty.
        ASSERT_TRUE(server.waitForRequests(static_cast<std::size_t>(round) + 1));
        ASSERT_TRUE(waitForCycles(broker, static_cast<std::uint64_t>(round) + 2));
    }
    // Each batch was tried once: every request carries only its own round.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (int round = 0; round < 3; ++round) {
        const Json body = Json::parse(bodyOf(requests[round]));
        EXPECT_EQ(body["content"], Json::parse("[{\"round\":" + std::to_string(round) + "}]"));
    }
    EXPECT_TRUE(broker.takeMessages().empty());
}

// The server exists only to obtain a port and is destroyed at once, so the connection fails; the
// cycle still ends and the batch is gone.
TEST(MessageBroker, UnreachableServiceDropsTheBatch) {
    std::unique_ptr<ScriptedServer> gone(new ScriptedServer({nullptr}));
    auto config = configFor(*gone);
    gone.reset();  // nothing listens on that port any more
    MessageBroker broker("1.2.3.4", config);
    ASSERT_TRUE(waitForCycles(broker, 1));
    broker.push("p", "k", "s", Json::object());
    broker.wake();
    ASSERT_TRUE(waitForCycles(broker, 2));
    EXPECT_TRUE(broker.takeMessages().empty());
}

// The scripted server takes the request and never answers; with a 30 s time-out, a quick
// destruction can only come from cancelling the post.
TEST(MessageBroker, DestructionAbortsAPostThatGetsNoAnswer) {
    ScriptedServer server({webtest::neverAnswer()});
    auto config = configFor(server);
    config.requestTimeoutSeconds = 30;
    auto broker = std::make_unique<MessageBroker>("1.2.3.4", config);
    ASSERT_TRUE(waitForCycles(*broker, 1));
    broker->push("p", "k", "s", Json::object({{"a", 1}}));
    broker->wake();
    ASSERT_TRUE(server.waitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    // Destroying the broker must stop its thread and abort the post in flight.
    broker.reset();
    // Far below the request's 30 s time-out: the post was cancelled.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(MessageBroker, LocalAddressSkipsLoopbackAndAny) {
    EXPECT_EQ(ZelWeb::pickLocalIp(true, {"127.0.0.1", "0.0.0.0", "10.0.0.5", "10.0.0.6"}),
              "10.0.0.5");
    EXPECT_EQ(ZelWeb::pickLocalIp(true, {"127.0.0.1", "0.0.0.0"}), "0.0.0.0");
    EXPECT_EQ(ZelWeb::pickLocalIp(true, {}), "0.0.0.0");
    EXPECT_EQ(ZelWeb::pickLocalIp(false, {"10.0.0.5"}), "0.0.0.0");
    // On the real host the picked address is non-empty and never loopback.
    const std::string ip = ZelWeb::getLocalIp();
    EXPECT_NE(ip, "127.0.0.1");
    EXPECT_FALSE(ip.empty());
}

// The process's broker through the exported front, configured by settings.
TEST(ZelWebPush, SettingsWanAddressAndParseErrors) {
    ScriptedServer server({webtest::answerInTurn({kAccepted})});
    win::ManualClock clock;  // the broker's cycle passes on virtual time
    // The settings file lives in a temporary application root, read through APPLICATION_ROOT_PATH.
    const std::string root = std::string(std::getenv("TMPDIR")) + "/approot-broker";
    std::filesystem::create_directories(root);
    // The kornel section points the broker at the scripted server and sets the region and referer
    // checked below.
    std::ofstream(root + "/settings.ini")
        << "[kornel]\nCloudLogHost=127.0.0.1\nCloudLogPort=" << server.port()
        << "\nCloudLogRegion=test-region\nCloudLogReferer=ref.test\n";
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    // Reloading makes the new root take effect before the process's broker is first built.
    win::reloadSettings();

    // This address is set before the first Push, and the broker created by that Push keeps it.
    ZelWeb::SetWanIp("198.51.100.1");
    // Invalid text raises the JSON library's error; the broker exists anyway.
    EXPECT_THROW(ZelWeb::Push("p", "k", "s", "{not json"), nlohmann::json::parse_error);
    ZelWeb::SetWanIp("198.51.100.2");  // too late: the broker took the first one
    EXPECT_TRUE(ZelWeb::Push("p", "k", "s", R"({"text":"h\u00e9"})"));
    {
        // The record goes at the end of the broker's cycle.
        webtest::ClockMover mover(
            clock, [] { return true; }, 20);
        // Waiting inside the mover's scope keeps virtual time moving until the request arrives.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    const Json body = Json::parse(bodyOf(server.requests()[0]));
    EXPECT_EQ(body["source"], "198.51.100.1");
    EXPECT_EQ(body["region"], "test-region");
    // Non-ASCII text goes as UTF-8, not escaped.
    EXPECT_NE(server.requests()[0].find("\"text\":\"h\xC3\xA9\""), std::string::npos);
    EXPECT_NE(server.requests()[0].find("\r\nreferer: ref.test\r\n"), std::string::npos);
    // Restoring the environment and settings keeps this root away from later tests.
    unsetenv("APPLICATION_ROOT_PATH");
    win::reloadSettings();
}

}  // namespace
