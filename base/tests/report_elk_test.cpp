/*
 * Tests the internals of the elk report: base64 and gzip coding, the bounded ReportQueue that
 * batches records by event type, and the building of request targets. It then drives the workers
 * end to end through Init, Push and Close against the fixture's scripted server. A lone short
 * record goes as a HEAD with the base64 array in its query, while batches go as POST bodies,
 * gzipped and base64-coded. A 204 answer or an unreachable server keeps the batch queued for
 * another try, and Close sends what is queued within its time limit or drops it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "base/newkornel/report/task.h"
#include "base/newkornel/report/zel_elk.h"
#include "base/tests/elk_test_util.h"
#include "platform/win/clock.h"

namespace {

using elktest::carriedArray;
using elktest::ElkTest;
using elktest::LogCapture;
using elktest::requestBody;
using elktest::requestTarget;
using stavlo::detail::base64_decode;
using stavlo::detail::base64_encode;
using stavlo::detail::Record;
using stavlo::detail::ReportQueue;

// Passes the string's bytes as unsigned characters with their count.
std::string b64(const std::string& s) {
    return base64_encode(reinterpret_cast<const unsigned char*>(s.data()),
                         static_cast<unsigned int>(s.size()));
}

TEST(ElkBase64, StandardVectorsAndDecodingStops) {
    // RFC 4648 test vectors.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(b64(plain), coded);
        EXPECT_EQ(base64_decode(coded), plain);
    }
    // All 256 byte values, including those with the high bit set, must survive a round trip.
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
        return s;
    }();
    EXPECT_EQ(base64_decode(b64(all)), all);

    // Decoding stops silently at any character outside the alphabet, line feed and '=' included; a
    // trailing group of two or three characters yields one or two bytes, and a lone one yields
    // none.
    const std::pair<const char*, const char*> decodes[] = {
        {"Zm9v\nZm9v", "foo"},  // stops at the line feed
        {"Zm9vY", "foo"},       // a single leftover character gives nothing
        {"Zm9vYm", "foob"},     // two give one byte
        {"Zm9vYmE", "fooba"},   // three give two
        {"Zm=9v", "f"},         // stops at the first '='
        {"Zm9v*Zm9v", "foo"},   // and at any other character outside the alphabet
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& [coded, plain] : decodes) EXPECT_EQ(base64_decode(coded), plain) << coded;
    // A null input gives an empty string whatever length is passed.
    EXPECT_EQ(base64_encode(nullptr, 3), "");
}

TEST(ElkGzip, OutsideDecoderReadsItAndIncompressibleDataFits) {
    const std::string text = R"([{"a":"b"}],[{"a":"b"}],[{"a":"b"}])";
    const std::string packed = stavlo::detail::gzip(text);
    // A gzip header is at least ten bytes, so the indexed checks below stay in range.
    ASSERT_GE(packed.size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
    EXPECT_EQ(packed[2], 8);  // deflate
    EXPECT_EQ(packed[8], 2);  // written at the highest level
    // An outside decoder reads the base64 of the gzip output, so the format is standard.
    EXPECT_EQ(elktest::decodeWithTools(b64(packed)), text);

    // Random bytes grow under deflate: the output room must still suffice.
    std::mt19937 rng(7);
    std::string noise(1 << 20, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    EXPECT_EQ(elktest::gunzip(stavlo::detail::gzip(noise)), noise);
    EXPECT_EQ(elktest::gunzip(stavlo::detail::gzip("")), "");
}

// The record fields are event type, app name, app version and payload text.
Record rec(const std::string& type, const std::string& payload) {
    return Record{type, "app", "1.0", payload};
}

std::vector<std::string> payloads(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.payload);
    return out;
}

// take(n) looks only at the first n records and removes those sharing the front record's type,
// leaving the rest in order. With eleven alternating records and n = 10, the window holds five
// records of type a; the eleventh, also a, lies beyond it and stays.
TEST(ElkQueue, TakesTheFrontTypeAmongTheFirstBatchSize) {
    const struct {
        std::vector<std::pair<const char*, const char*>> queue;  // type, payload
        std::size_t batch;
        std::vector<std::string> taken;
        std::vector<std::string> left;
    } cases[] = {
        {{}, 10, {}, {}},
        {{{"a", "1"}}, 10, {"1"}, {}},
        // Alternating types: the five of the first type; the rest stay in order.
        {{{"a", "1"},
          {"b", "2"},
          {"a", "3"},
          {"b", "4"},
          {"a", "5"},
          {"b", "6"},
          {"a", "7"},
          {"b", "8"},
          {"a", "9"},
          {"b", "10"},
          {"a", "11"}},
         10,
         {"1", "3", "5", "7", "9"},
         {"2", "4", "6", "8", "10", "11"}},
        {{{"a", "1"}, {"a", "2"}, {"a", "3"}}, 2, {"1", "2"}, {"3"}},
        {{{"b", "1"}, {"a", "2"}, {"b", "3"}}, 1, {"1"}, {"2", "3"}},
    };
    for (const auto& c : cases) {
        ReportQueue q(1000);
        for (const auto& [type, payload] : c.queue) ASSERT_TRUE(q.add(rec(type, payload)));
        EXPECT_EQ(payloads(q.take(c.batch)), c.taken);
        std::vector<std::string> left;
        // Draining one record at a time shows the order of what is left.
        for (auto one = q.take(1); !one.empty(); one = q.take(1)) left.push_back(one[0].payload);
        EXPECT_EQ(left, c.left);
    }
}

// With limit 3, take empties the queue, two new adds leave room for one, and putBack returns how
// many it took back. The kept record goes behind those queued, and the queue is then full.
TEST(ElkQueue, LimitBoundsAddsAndPutBacks) {
    ReportQueue q(3);
    EXPECT_TRUE(q.add(rec("a", "1")));
    EXPECT_TRUE(q.add(rec("a", "2")));
    std::vector<Record> failed = q.take(10);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_TRUE(q.add(rec("a", "3")));
    EXPECT_TRUE(q.add(rec("a", "4")));
    EXPECT_EQ(q.putBack(failed), 1u);  // one fits, one is discarded
    EXPECT_FALSE(q.add(rec("a", "5")));
    EXPECT_EQ(payloads(q.take(10)), (std::vector<std::string>{"3", "4", "1"}));
}

TEST(ElkRequest, QueryValuesArePercentEncoded) {
    // Letters, digits, -_.~ and also / and = pass unchanged; every other byte, each byte of UTF-8
    // included, becomes %XX in upper-case hex.
    EXPECT_EQ(stavlo::detail::encodeQueryValue("my app&x=1?#%+\"\x01\x7f\xc3\xa9/=-_.~"),
              "my%20app%26x=1%3F%23%25%2B%22%01%7F%C3%A9/=-_.~");
    // A lone record with a long text goes as a POST of one element.
    const std::vector<Record> lone{Record{"t", "a", "1", std::string(5000, 'x')}};
    // A 5000-character lone record exceeds the 4096 bound and goes as a POST; a short one goes as
    // a HEAD with e=b and the array in q.
    const auto e = stavlo::detail::buildExchange(lone, false, 4096);
    EXPECT_FALSE(e.head);
    EXPECT_EQ(e.target, "/lp?app_name=a&app_version=1&ev_type=t");
    EXPECT_EQ(elktest::gunzip(base64_decode(e.body)), "[" + std::string(5000, 'x') + "]");
    const auto shortOne = stavlo::detail::buildExchange({Record{"t", "a", "1", "{}"}}, false, 4096);
    EXPECT_TRUE(shortOne.head);
    EXPECT_EQ(shortOne.target, "/lu?app_name=a&app_version=1&ev_type=t&e=b&q=W3t9XQ==");
}

TEST_F(ElkTest, LoneRecordGoesAsHeadWithTheRecordInTheQuery) {
    initSleeping(options(50));
    stavlo::Push("client_sdk", "{\"k\":\"v\"}\n", "My App", "2.0");
    ASSERT_TRUE(server_->waitForRequests(1));
    const std::string r = server_->requests()[0];
    // The expected q is the base64 of the one-element array, percent-encoded into the query.
    const std::string q = b64("[{\"k\":\"v\"}\n]");
    EXPECT_EQ(r, "HEAD /lu?app_name=My%20App&app_version=2.0&ev_type=client_sdk&e=b&q=" +
                     stavlo::detail::encodeQueryValue(q) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                     std::to_string(server_->port()) + "\r\nUser-Agent: Boost.Beast/144\r\n\r\n");
    EXPECT_EQ(carriedArray(r), "[{\"k\":\"v\"}\n]");
}

// Records pushed during the worker's 1500 ms sleep are joined into one array with commas and sent
// in a single POST.
TEST_F(ElkTest, RecordsQueuedWhileTheWorkerSleepsGoAsOnePost) {
    win::ManualClock clock;  // the worker's sleep passes on virtual time
    initSleeping(options(1500));
    for (int i = 0; i < 3; ++i)
        stavlo::Push("client_sdk", "{\"n\":" + std::to_string(i) + "}\n", "app", "1.0");
    {
        webtest::ClockMover mover(clock, [] { return true; });
        ASSERT_TRUE(server_->waitForRequests(1));
    }
    const std::string r = server_->requests()[0];
    const std::string body = requestBody(r);
    EXPECT_EQ(r.substr(0, r.size() - body.size()),
              "POST /lp?app_name=app&app_version=1.0&ev_type=client_sdk HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server_->port()) +
                  "\r\nUser-Agent: Boost.Beast/144\r\nContent-Encoding: gzip+base64\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n");
    // Decoded by programs outside the process.
    EXPECT_EQ(elktest::decodeWithTools(body), "[{\"n\":0}\n,{\"n\":1}\n,{\"n\":2}\n]");
}

// A 204 counts as a failure: the same request is sent again, and the failure is logged once.
TEST_F(ElkTest, NoContentIsAFailureAndTheBatchIsSentAgain) {
    SetUpServer({"HTTP/1.1 204 No Content\r\n\r\n", elktest::kOk});
    initSleeping(options(50));
    stavlo::Push("t", "{\"once\":1}", "app", "1.0");
    ASSERT_TRUE(server_->waitForRequests(2));
    const auto r = server_->requests();
    EXPECT_EQ(carriedArray(r[0]), "[{\"once\":1}]");
    EXPECT_EQ(r[1], r[0]);
    EXPECT_EQ(LogCapture::instance().count("post fail:http head:204"), 1);
}

TEST_F(ElkTest, FullQueueDiscardsAndWorkerCountsAreClamped) {
    stavlo::Option o = options(60000);
    initSleeping(o);
    // The queue holds 1000 records, so the 1001st push is discarded.
    for (int i = 0; i < 1001; ++i) stavlo::Push("t", "{}", "app", "1.0");
    EXPECT_EQ(stavlo::detail::queuedRecords(), 1000u);
    // A line break in a query value is refused outright.
    stavlo::Close();
    const std::size_t left = stavlo::detail::queuedRecords();
    // A CR or LF in the event type or app name refuses the push, so the count stays the same.
    stavlo::Push("t\r\nX: y", "{}", "app", "1.0");
    stavlo::Push("t", "{}", "app\n", "1.0");
    EXPECT_EQ(stavlo::detail::queuedRecords(), left);

    // The worker count is clamped: 0 starts one worker, 25 starts ten, and 3 starts three.
    for (const auto& [asked, started] : {std::pair{0, 1}, {25, 10}, {3, 3}}) {
        o.work_threads = static_cast<std::uint8_t>(asked);
        ASSERT_TRUE(stavlo::Init(o));
        EXPECT_EQ(stavlo::detail::runningWorkers(), started) << asked;
    }
    // The clamp is logged once, at level 2, with the clamped count of ten.
    const std::regex line(
        R"(^\[\d+\]\[ELK\]\[zel_elk\.cpp::stavlo::Init\(\):\d+\] work threads: 10$)");
    int matches = 0;
    for (const auto& l : LogCapture::instance().lines())
        if (std::regex_match(l.second, line)) {
            ++matches;
            EXPECT_EQ(l.first, 2);
        }
    EXPECT_EQ(matches, 1);
}

// The 60 s sleep means only Close makes these records go; with two event types that needs at least
// two POSTs.
TEST_F(ElkTest, CloseSendsWhatIsQueuedAndInitStartsAgain) {
    initSleeping(options(60000));
    for (int i = 0; i < 12; ++i)
        stavlo::Push(i % 2 ? "odd" : "even", "{\"i\":" + std::to_string(i) + "}", "app", "1.0");
    stavlo::Close();
    EXPECT_EQ(stavlo::detail::runningWorkers(), 0);
    EXPECT_EQ(stavlo::detail::queuedRecords(), 0u);
    // All twelve went as POSTs, each batch of one event type.
    ASSERT_TRUE(server_->waitForRequests(2));
    std::string all;
    for (const auto& r : server_->requests()) {
        EXPECT_EQ(r.rfind("POST /lp?", 0), 0u);
        all += carriedArray(r);
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(all.find("{\"i\":" + std::to_string(i) + "}"), std::string::npos) << i;
    EXPECT_EQ(LogCapture::instance().count("---quit ok channel size :0 sum:"), 1);

    // Init after Close starts a worker again, and a new push is sent.
    ASSERT_TRUE(stavlo::Init(options(50)));
    EXPECT_EQ(stavlo::detail::runningWorkers(), 1);
    stavlo::Push("t", "{\"again\":1}", "app", "1.0");
    ASSERT_TRUE(server_->waitForRequests(server_->requests().size() + 1));
}

// While the server is down the worker retries and the record stays queued; Close then drops it.
TEST_F(ElkTest, ServerDownKeepsTheRecordAndCloseDropsIt) {
    std::unique_ptr<webtest::ScriptedServer> gone(new webtest::ScriptedServer({nullptr}));
    elktest::pointSettingsAt(gone->port());
    gone.reset();
    initSleeping(options(50));
    stavlo::Push("t", "{}", "app", "1.0");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (LogCapture::instance().count("post fail:") < 2 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(LogCapture::instance().count("post fail:"), 2);
    EXPECT_EQ(stavlo::detail::queuedRecords(), 1u);
    stavlo::Close();
    EXPECT_EQ(stavlo::detail::queuedRecords(), 0u);
}

// The server never answers and the exchange limit is 30 s, but Close's 300 ms limit keeps it well
// under 10 s and stops every worker.
TEST_F(ElkTest, CloseKeepsItsTimeLimitWithASilentServer) {
    server_ = std::make_unique<webtest::ScriptedServer>(
        std::vector<webtest::Script>{webtest::neverAnswer()});
    elktest::pointSettingsAt(server_->port());
    stavlo::detail::Limits l;
    l.exchange = std::chrono::seconds(30);
    l.close = std::chrono::milliseconds(300);
    stavlo::detail::setLimits(l);
    initSleeping(options(60000));
    stavlo::Push("t", "{}", "app", "1.0");
    stavlo::Push("t", "{}", "app", "1.0");
    const auto start = std::chrono::steady_clock::now();
    stavlo::Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(stavlo::detail::runningWorkers(), 0);
}

}  // namespace
