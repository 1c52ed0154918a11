// The report thread: its message table against a recording report SDK, the
// request time-outs, the trace batch and its upload through the real
// senders to a loopback server, its bounds, and how it stops.
#include "service/report/svc_report_thread.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>

#include "base/tests/web_test_server.h"
#include "service/core/svc_core.h"
#include "service/report/svc_report.h"
#include "service/schema/tracedata.pb.h"
#include "service/tests/report_test_util.h"
#include "testing/log_capture.h"
#include "testing/recording_zindle.h"
#include "testing/virtual_time.h"

namespace {

using Calls = std::vector<std::string>;

constexpr std::uint32_t pb(std::uint32_t n) {
    return (n << 8) | 6;
}

// A 200 with an empty body and Connection: close, so each upload's connection ends after its
// answer.
const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Builds one thread message from a trace id, a URI and the tick at which the request or answer
// happened. value() carries a single number: a user id, a sweep tick or a flush. trace() and
// source() hold their payloads through unique_ptr, so a message that is dropped frees what it
// carries.
ReportThreadMsg request(std::uint32_t id, const std::string& traceId, std::uint32_t uri,
                        std::uint32_t tick) {
    ReportThreadMsg m;
    m.id = id;
    m.request = ReportRequestRecord{traceId, uri, tick};
    return m;
}
ReportThreadMsg value(std::uint32_t id, std::uint32_t v) {
    ReportThreadMsg m;
    m.id = id;
    m.value = v;
    return m;
}
ReportThreadMsg trace(const std::string& json) {
    ReportThreadMsg m;
    m.id = kReportTrace;
    m.trace = std::make_unique<TraceUploadRecord>(TraceUploadRecord{json});
    return m;
}
ReportThreadMsg source(const std::string& text) {
    ReportThreadMsg m;
    m.id = kReportTraceSource;
    m.text = std::make_unique<std::string>(text);
    return m;
}

// The key and version given here come back in the StartZindle call. SetUp fails the test if the
// thread will not start.
struct ThreadFixture : ::testing::Test {
    orvtest::RecordingZindle zindle;  // first: the thread reports into it
    SvcReportThread thread{"0123456789abcdef0123456789abcdef", "5.1.0.7"};

    void SetUp() override { ASSERT_TRUE(thread.start()); }
    // Ended here, not left to end alone: its last calls would land in the
    // next test's recording.
    void TearDown() override { EXPECT_TRUE(thread.stop(5000)); }
    // The SDK calls after StartZindle, once every message posted so far ran.
    Calls after() {
        // The first recorded call is the thread's StartZindle, removed here. This relies on it
        // being recorded by the time the thread is idle.
        EXPECT_TRUE(thread.waitIdle());
        Calls c = zindle.calls();
        c.erase(c.begin());
        return c;
    }
    // ASSERT inside a void helper ends only the helper, not the calling test, but a refused post
    // still marks the test failed.
    void post(ReportThreadMsg m) { ASSERT_TRUE(thread.post(std::move(m))); }
};

// waitForCount(1) waits for the thread's own start call before checking it. The user id is printed
// unsigned. Id 999 makes no SDK call.
TEST_F(ThreadFixture, StartsTheSdkWithKeyVersionAndName) {
    ASSERT_TRUE(zindle.waitForCount(1));
    EXPECT_EQ(zindle.calls()[0],
              "StartZindle 0123456789abcdef0123456789abcdef 5.1.0.7 Rudizozozidav_ez");
    post(value(kReportSetUser, 4000000001u));
    post(value(999, 1));  // unknown ids are ignored
    EXPECT_EQ(after(), Calls{"SetReportUser 4000000001"});
}

// The request at 1000 is counted once. The ack at 1030 is timed at 30 ms, but the entry still
// awaits the downlink. The sweep at 11000 is exactly 10000 ms on, so it is not yet late. At 11001
// the entry times out, is reported as 10000 with 504, and is removed. So the answer at 11002 and
// the sweep at 30000 add nothing.
TEST_F(ThreadFixture, AnUplinkRequestIsCountedItsAckTimedAndItsDownlinkTimedOut) {
    post(request(kReportTraceRequest, "X", pb(5023), 1000));
    post(request(kReportTraceEvent, "X", pb(5021), 1030));
    post(value(kReportSweep, 11000));  // exactly 10 s: still waiting
    post(value(kReportSweep, 11001));
    post(request(kReportTraceEvent, "X", pb(5020), 11002));  // too late: no entry
    post(value(kReportSweep, 30000));
    EXPECT_EQ(after(), (Calls{
                           "ReportMetricsCount 50239 PBServiceUpMsgURI request_count 1 1",
                           "ReportMetricsReturnCode 50239 PBServiceMsgAckURI 30 0",
                           "ReportMetricsReturnCode 50239 PBServiceDownMsgURI_TimeOut 10000 504",
                       }));
}

// Ticks subtract modulo 2^32. From 0xFFFFFF00, 0x10 is 256 + 16 = 272 ms and 0x20 is 288 ms. Once
// both answers are in, the entry ends, so the repeated ack and the sweep make no call.
TEST_F(ThreadFixture, BothAnswersOfARequestAreTimedAndEndTheEntry) {
    post(request(kReportTraceRequest, "Y", pb(5023), 0xFFFFFF00u));  // across the tick wrap
    post(request(kReportTraceEvent, "Y", pb(5020), 0x00000010u));
    post(request(kReportTraceEvent, "Y", pb(5021), 0x00000020u));
    post(request(kReportTraceEvent, "Y", pb(5021), 0x00000030u));  // entry gone
    post(value(kReportSweep, 0x00100000u));
    EXPECT_EQ(after(), (Calls{
                           "ReportMetricsCount 50239 PBServiceUpMsgURI request_count 1 1",
                           "ReportMetricsReturnCode 50239 PBServiceDownMsgURI 272 0",
                           "ReportMetricsReturnCode 50239 PBServiceMsgAckURI 288 0",
                       }));
}

// A: 5021 has no request name, so it is neither counted nor awaited. B: the URI's low byte is 8,
// not 6. C: 4999 has no name. D: counted, and its 5011 answer is not one it awaits. E: the trace
// id is unknown. D's 5008 at 45 is timed as 45 - 10 = 35 ms.
TEST_F(ThreadFixture, UnnamedRequestsAndUnexpectedAnswersMakeNoCall) {
    post(request(kReportTraceRequest, "A", pb(5021), 10));          // no request name
    post(request(kReportTraceEvent, "A", pb(5021), 20));            // so no entry either
    post(request(kReportTraceRequest, "B", (5001u << 8) | 8, 10));  // not a protobuf URI
    post(request(kReportTraceRequest, "C", pb(4999), 10));
    post(request(kReportTraceRequest, "D", pb(5007), 10));
    post(request(kReportTraceEvent, "D", pb(5011), 20));  // not among D's answers
    post(request(kReportTraceEvent, "E", pb(5008), 20));  // no such trace id
    post(request(kReportTraceEvent, "D", pb(5008), 45));
    EXPECT_EQ(after(), (Calls{
                           "ReportMetricsCount 50239 PBJoinUserGroupURI request_count 1 1",
                           "ReportMetricsReturnCode 50239 PBJoinUserGroupResURI 35 0",
                       }));
}

// The second request under the same id replaces the first. Both are counted, but the answer is
// timed from 500: 700 - 500 = 200 ms.
TEST_F(ThreadFixture, ARepeatedTraceIdKeepsOnlyTheSecondRequest) {
    post(request(kReportTraceRequest, "Z", pb(5001), 100));
    post(request(kReportTraceRequest, "Z", pb(5001), 500));
    post(request(kReportTraceEvent, "Z", pb(5002), 700));
    EXPECT_EQ(after(), (Calls{
                           "ReportMetricsCount 50239 PBAPLoginReqURI request_count 1 1",
                           "ReportMetricsCount 50239 PBAPLoginReqURI request_count 1 1",
                           "ReportMetricsReturnCode 50239 PBAPLoginResURI 200 0",
                       }));
}

// Trace ids outnumber the slots that say whether a request may await an
// answer, so some share one: every answer is still matched, each once, and
// the slots empty again for the next requests.
TEST_F(ThreadFixture, AnswersAreMatchedWhicheverTraceIdsShareASlot) {
    // All 600 requests start at 100. The even ids are answered at 105 (5 ms). waitIdle makes those
    // be handled before the odd ids are answered at 107 (7 ms). The round at 109 and the sweep at
    // 20000 find no entries. The second round of requests, made at 30000, is never answered. The
    // sweep at 40001 is 10001 ms later, so all 600 time out and the answers at 40002 find nothing.
    // The map counts calls regardless of their order.
    constexpr int kIds = 600;
    auto id = [](int i) { return "t" + std::to_string(i); };
    for (int i = 0; i < kIds; ++i) post(request(kReportTraceRequest, id(i), pb(5007), 100));
    for (int i = 0; i < kIds; i += 2) post(request(kReportTraceEvent, id(i), pb(5008), 105));
    ASSERT_TRUE(thread.waitIdle());
    for (int i = 1; i < kIds; i += 2) post(request(kReportTraceEvent, id(i), pb(5008), 107));
    for (int i = 0; i < kIds; ++i) post(request(kReportTraceEvent, id(i), pb(5008), 109));
    post(value(kReportSweep, 20000));
    for (int i = 0; i < kIds; ++i) post(request(kReportTraceRequest, id(i), pb(5007), 30000));
    post(value(kReportSweep, 40001));
    for (int i = 0; i < kIds; ++i) post(request(kReportTraceEvent, id(i), pb(5008), 40002));
    std::map<std::string, int> seen;
    for (const std::string& c : after()) ++seen[c];
    EXPECT_EQ(seen,
              (std::map<std::string, int>{
                  {"ReportMetricsCount 50239 PBJoinUserGroupURI request_count 1 1", 2 * kIds},
                  {"ReportMetricsReturnCode 50239 PBJoinUserGroupResURI 5 0", kIds / 2},
                  {"ReportMetricsReturnCode 50239 PBJoinUserGroupResURI 7 0", kIds / 2},
                  {"ReportMetricsReturnCode 50239 PBJoinUserGroupResURI_TimeOut 10000 504", kIds},
              }));
}

// The request at 200 replaces the one at 100. The answer at 250 is timed from 200 (50 ms) and ends
// the entry, so the answer at 260 makes no call. A new request at 300, answered at 340, gives 40
// ms.
TEST_F(ThreadFixture, ARequestTakingAnotherOnesPlaceLeavesItsAnswerMatched) {
    post(request(kReportTraceRequest, "Q", pb(5012), 100));
    post(request(kReportTraceRequest, "Q", pb(5012), 200));
    post(request(kReportTraceEvent, "Q", pb(5013), 250));
    post(request(kReportTraceEvent, "Q", pb(5013), 260));  // entry gone
    post(request(kReportTraceRequest, "Q", pb(5012), 300));
    post(request(kReportTraceEvent, "Q", pb(5013), 340));
    const std::string count = "ReportMetricsCount 50239 PBSubServiceTypesURI request_count 1 1";
    EXPECT_EQ(after(),
              (Calls{count, count, "ReportMetricsReturnCode 50239 PBSubServiceTypesResURI 50 0",
                     count, "ReportMetricsReturnCode 50239 PBSubServiceTypesResURI 40 0"}));
}

// For each pb(n), the table checks the request, response and ack names, where "" means none. 5021
// has no request name but is both a response and an ack. 5018 has no names at all. A timeout name
// is the response name plus "_TimeOut".
TEST(ReportMetricNames, PairsByMessageNumber) {
    struct Row {
        std::uint32_t n;
        const char* request;
        const char* response;
        const char* ack;
    };
    const Row rows[] = {
        {5001, "PBAPLoginReqURI", "PBAPLoginResURI", ""},
        {5004, "PBAPLogoutReqURI", "PBAPLogoutResURI", ""},
        {5008, "PBJoinUserGroupURI", "PBJoinUserGroupResURI", ""},
        {5010, "PBLeaveUserGroupURI", "PBLeaveUserGroupResURI", ""},
        {5013, "PBSubServiceTypesURI", "PBSubServiceTypesResURI", ""},
        {5014, "PBUnsubServiceTypesURI", "PBUnsubServiceTypesResURI", ""},
        {5017, "PBChangeBroCompressModeURI", "PBChangeBroCompressModeResURI", ""},
        {5020, "PBServiceUpMsgURI", "PBServiceDownMsgURI", ""},
        {5021, "", "PBServiceMsgAckURI", "PBServiceMsgAckURI"},
        {5023, "PBServiceUpMsgURI", "PBServiceDownMsgURI", "PBServiceMsgAckURI"},
        {5018, "", "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(requestMetricName(pb(r.n)), r.request) << r.n;
        EXPECT_EQ(responseMetricName(pb(r.n)), r.response) << r.n;
        EXPECT_EQ(ackMetricName(pb(r.n)), r.ack) << r.n;
    }
    EXPECT_EQ(timeoutMetricName("PBAPLoginResURI"), "PBAPLoginResURI_TimeOut");
}

// post fails before start. A second start fails while the thread runs. After stop, running() is
// false and post fails again. QuitZindle is the last SDK call.
TEST(ReportThread, PostingFailsBeforeStartAndAfterStop) {
    orvtest::RecordingZindle zindle;
    SvcReportThread thread("k", "v");
    EXPECT_FALSE(thread.post(value(kReportSetUser, 1))) << "not started";
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    EXPECT_TRUE(thread.post(value(kReportSetUser, 2)));
    EXPECT_TRUE(thread.stop(5000));
    EXPECT_FALSE(thread.running());
    EXPECT_FALSE(thread.post(source("1.2.3.4"))) << "the payload is freed with the message";
    EXPECT_EQ(zindle.calls().back(), "QuitZindle");
}

// Messages posted together are taken together: a stop while the first is
// under way drops the others, whether taken or still queued.
TEST(ReportThread, StopDropsWhatIsTakenAndNotYetHandled) {
    // hold() blocks the thread inside its next SDK call, so SetReportUser 1 is under way while 2
    // and 3 wait. running() turns false once the stop is registered; the spin is bounded by 20 s.
    // After release, the thread drops 2 and 3 and calls QuitZindle.
    orvtest::RecordingZindle zindle;
    SvcReportThread thread("k", "v");
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(zindle.waitForCount(1));
    zindle.hold();
    for (std::uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(thread.post(value(kReportSetUser, i)));
    ASSERT_TRUE(zindle.waitForCount(2));
    bool ended = false;
    std::thread stopper([&] { ended = thread.stop(5000); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (thread.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    zindle.release();
    stopper.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(zindle.calls(),
              (Calls{"StartZindle k v Rudizozozidav_ez", "SetReportUser 1", "QuitZindle"}));
}

TEST(ReportThread, StopWithAFullQueueDropsTheQueuedAndEndsInTime) {
    orvtest::RecordingZindle zindle;
    orvtest::LogCapture log;
    // The queue keeps 4 messages and the trace batch 16.
    SvcReportThread thread("k", "v", 4, 16);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(zindle.waitForCount(1));
    zindle.hold();  // the thread will sit inside the SDK
    thread.post(value(kReportSetUser, 1));
    ASSERT_TRUE(zindle.waitForCount(2));
    // While the thread is held on message 1, ten posts arrive. Each post returns true, but only
    // the newest four (8 to 11) stay queued. The full-queue line is logged once for the whole run,
    // and the stop then drops the four.
    for (std::uint32_t i = 2; i < 12; ++i) EXPECT_TRUE(thread.post(value(kReportSetUser, i)));
    EXPECT_EQ(thread.droppedMessages(), 6u) << "four kept, the oldest six dropped";
    EXPECT_EQ(log.countPrefix(u"[linkora] SvcReport, report thread queue full"), 1u);

    bool ended = false;
    std::thread stopper([&] { ended = thread.stop(5000); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (thread.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();  // until the quit is in
    zindle.release();
    stopper.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(zindle.calls(),
              (Calls{"StartZindle k v Rudizozozidav_ez", "SetReportUser 1", "QuitZindle"}));
}

// With the thread held inside the SDK and room for four messages, what is
// queued shows in the drops.
TEST(ReportThread, AnswersThatNoRequestAwaitsTakeNoRoomInTheQueue) {
    // Answers for "none", a trace id no request awaits, are refused before queueing. Twenty of
    // them, by postRequest or post, return true and leave the drop count at 0. Request R takes one
    // slot, and SetReportUser 2 to 5 overflow the queue by one, dropping R as the oldest. R's
    // answer then awaits nothing, is not queued, and makes no call. postRequest fails before start
    // and after stop.
    orvtest::RecordingZindle zindle;
    SvcReportThread thread("k", "v", 4, 16);
    EXPECT_FALSE(thread.postRequest(kReportTraceEvent, "none", pb(5020), 1)) << "not started";
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(zindle.waitForCount(1));
    zindle.hold();
    thread.post(value(kReportSetUser, 1));
    ASSERT_TRUE(zindle.waitForCount(2));
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(thread.postRequest(kReportTraceEvent, "none", pb(5020), i));
        EXPECT_TRUE(thread.post(request(kReportTraceEvent, "none", pb(5020), i)));
    }
    EXPECT_EQ(thread.droppedMessages(), 0u);
    // A request dropped from the full queue awaits nothing any more.
    ASSERT_TRUE(thread.postRequest(kReportTraceRequest, "R", pb(5007), 10));
    for (std::uint32_t i = 2; i <= 5; ++i) ASSERT_TRUE(thread.post(value(kReportSetUser, i)));
    EXPECT_EQ(thread.droppedMessages(), 1u);
    ASSERT_TRUE(thread.postRequest(kReportTraceEvent, "R", pb(5008), 20));
    EXPECT_EQ(thread.droppedMessages(), 1u);
    zindle.release();
    ASSERT_TRUE(thread.waitIdle());
    EXPECT_EQ(zindle.calls(),
              (Calls{"StartZindle k v Rudizozozidav_ez", "SetReportUser 1", "SetReportUser 2",
                     "SetReportUser 3", "SetReportUser 4", "SetReportUser 5"}));
    EXPECT_TRUE(thread.stop(5000));
    EXPECT_FALSE(thread.postRequest(kReportTraceEvent, "none", pb(5020), 1)) << "stopped";
}

// 4999 posts while the thread is held leave 4 queued and drop 4995, keeping 4997 to 5000 in their
// order. After the queue drains, three more messages are handled like the first run.
TEST(ReportThread, LongRunsOfDropsKeepTheNewestInOrder) {
    orvtest::RecordingZindle zindle;
    SvcReportThread thread("k", "v", 4, 16);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(zindle.waitForCount(1));
    zindle.hold();
    thread.post(value(kReportSetUser, 1));
    ASSERT_TRUE(zindle.waitForCount(2));
    // Enough drops for the queue to give back the room in front of it a few times.
    constexpr std::uint32_t kLast = 5000;
    for (std::uint32_t i = 2; i <= kLast; ++i) ASSERT_TRUE(thread.post(value(kReportSetUser, i)));
    EXPECT_EQ(thread.droppedMessages(), kLast - 1 - 4);
    zindle.release();
    ASSERT_TRUE(thread.waitIdle());
    Calls want{"StartZindle k v Rudizozozidav_ez", "SetReportUser 1"};
    for (std::uint32_t i = kLast - 3; i <= kLast; ++i)
        want.push_back("SetReportUser " + std::to_string(i));
    EXPECT_EQ(zindle.calls(), want);
    // The emptied queue takes a second run as the first.
    for (std::uint32_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(thread.post(value(kReportSetUser, 7000 + i)));
    ASSERT_TRUE(thread.waitIdle());
    EXPECT_EQ(zindle.calls().back(), "SetReportUser 7003");
    EXPECT_EQ(zindle.calls().size(), want.size() + 3);
    EXPECT_TRUE(thread.stop(5000));
}

// stop(50) gives up while the thread is held in the SDK and returns false. Destroying the object
// does not wait for the thread. Once released, the thread still ends and makes QuitZindle its
// third call.
TEST(ReportThread, AStopThatTimesOutLeavesTheThreadToEndAlone) {
    orvtest::RecordingZindle zindle;
    auto thread = std::make_unique<SvcReportThread>("k", "v");
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(zindle.waitForCount(1));
    zindle.hold();
    thread->post(value(kReportSetUser, 1));
    ASSERT_TRUE(zindle.waitForCount(2));
    EXPECT_FALSE(thread->stop(50));
    thread.reset();  // its state stays with the thread
    zindle.release();
    ASSERT_TRUE(zindle.waitForCount(3));
    EXPECT_EQ(zindle.calls()[2], "QuitZindle");
}

// The server answers every request with kOk. SetUp writes the settings before the thread is built,
// so the metrics and cloud-log hosts point at the server. The queue holds 64 messages and the
// trace batch 3.
struct UploadFixture : ::testing::Test {
    webtest::ScriptedServer server{{webtest::answerAll(kOk)}};
    orvtest::RecordingZindle zindle;
    std::unique_ptr<SvcReportThread> thread;

    void SetUp() override {
        reporttest::pointReportsAt(server.hostPort());
        thread = std::make_unique<SvcReportThread>("k", "v", 64, 3);
        ASSERT_TRUE(thread->start());
    }
    // The thread ends within the test: one left running after a post would
    // still be in the library's network code while the program exits.
    void TearDown() override { EXPECT_TRUE(thread->stop(5000)); }
    // Polls every 2 ms until n requests have arrived or 20 s pass, then returns whatever arrived.
    // Callers check the count themselves.
    std::vector<std::string> uploads(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.requests().size() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return server.requests();
    }
};

// A flush of an empty batch posts nothing, so only one request arrives. The source message between
// traces leaves the batch whole. Of the source text, only the part before the embedded NUL reaches
// the body. The referer and region come from the written settings, and one "trace" line logs the
// batch size.
TEST_F(UploadFixture, AFlushPostsTheBatchInOrderToTheCloudLog) {
    orvtest::LogCapture log;
    thread->post(value(kReportFlush, 0));  // empty: nothing is posted
    thread->post(trace("{\"a\":1}"));
    thread->post(trace("{\"b\":2}"));
    thread->post(source(std::string("10.0.0.5\0junk", 13)));
    thread->post(trace("{\"c\":3}"));
    thread->post(value(kReportFlush, 0));
    const auto r = uploads(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rfind("POST /api/log/put HTTP/1.1\r\n", 0), 0u) << r[0];
    EXPECT_NE(r[0].find("\r\nreferer:web.test\r\n"), std::string::npos) << r[0];
    EXPECT_EQ(reporttest::bodyOf(r[0]),
              "{\"project\":   \"Orvanto-signal-platform\",\"region\":   \"test-region\","
              "\"logStore\":   \"Orvanto-signal-platform-log\",\"source\":   \"10.0.0.5\","
              "\"encode\" : 2,\"content\":[{\"a\":1},{\"b\":2},{\"c\":3}]}");
    EXPECT_EQ(log.texts("trace"), std::vector<std::u16string>{u"trace http send size:3"});
}

TEST_F(UploadFixture, AFullBatchDropsItsOldestAndTheEndFlushesWhatIsLeft) {
    orvtest::LogCapture log;
    for (const char* t : {"{\"n\":1}", "{\"n\":2}", "{\"n\":3}", "{\"n\":4}", "{\"n\":5}"})
        thread->post(trace(t));
    ASSERT_TRUE(thread->waitIdle());
    EXPECT_EQ(thread->droppedTraces(), 2u);
    EXPECT_EQ(log.countPrefix(u"[linkora] SvcReport, trace batch full"), 1u);
    ASSERT_TRUE(thread->stop(5000));
    const auto r = uploads(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find("\"source\":   \"127.0.0.1\",\"encode\" : 2,"
                        "\"content\":[{\"n\":3},{\"n\":4},{\"n\":5}]}"),
              std::string::npos)
        << r[0];
    EXPECT_EQ(zindle.calls().back(), "QuitZindle");
}

// The reporter feeds the thread: its sweep and flush timers every 5 s on
// virtual time, trace records as protobuf's JSON mapping prints them.
struct ReporterUploadFixture : ::testing::Test {
    webtest::ScriptedServer server{{webtest::answerAll(kOk)}};
    orvtest::VirtualTime vt;
    orvtest::RecordingZindle zindle;
    std::unique_ptr<SvcCore> core;
    SvcReport* rep = nullptr;

    void SetUp() override {
        reporttest::pointReportsAt(server.hostPort());
        core = std::make_unique<SvcCore>(nullptr);
        rep = core->report();
        ASSERT_NE(rep->reportThread(), nullptr);
    }
    void idle() { ASSERT_TRUE(rep->reportThread()->waitIdle()); }
};

// The request is made at tick 0. The sweeps at 5000 and 10000 are not past 10000 ms, so there are
// only three calls: start, user and count. The sweep at 15000 reports the timeout as the fixed
// 10000 with 504, not the 15000 ms actually elapsed.
TEST_F(ReporterUploadFixture, AnUnansweredRequestTimesOutAtTheFirstSweepPastTenSeconds) {
    rep->setReportUser(77);
    rep->postTraceRequest("T", pb(5001));
    vt.advance(14999);  // sweeps at 5 s and 10 s find it in time
    idle();
    EXPECT_EQ(zindle.calls().size(), 3u);
    vt.advance(1);
    idle();
    EXPECT_EQ(zindle.calls(), (Calls{"StartZindle 00000000000000000000000000000000  "
                                     "Rudizozozidav_ez",
                                     "SetReportUser 77",
                                     "ReportMetricsCount 50239 PBAPLoginReqURI request_count 1 1",
                                     "ReportMetricsReturnCode 50239 PBAPLoginResURI_TimeOut "
                                     "10000 504"}));
}

// The answer is stamped with the core's virtual tick, so it is timed at exactly 1234 ms.
TEST_F(ReporterUploadFixture, AnAnswerIsTimedOnTheCoreThreadsTicks) {
    rep->postTraceRequest("T", pb(5012));
    vt.advance(1234);
    rep->postTraceEvent("T", pb(5013));
    idle();
    EXPECT_EQ(zindle.calls().back(),
              "ReportMetricsReturnCode 50239 PBSubServiceTypesResURI 1234 0");
}

// The flush timer fires at 5000 ms, so nothing is uploaded at 4999. The Python check expects uid
// and result as JSON strings, since protobuf's JSON mapping prints 64-bit integers that way. It
// also expects the empty span id and the zero result to be left out. The first record is cut from
// the body up to the first "},{", keeping its closing brace.
TEST_F(ReporterUploadFixture, TraceRecordsUploadAtTheNextFlush) {
    rep->setTraceSource("192.168.1.9");
    rep->reportTrace(556, "tid", "", "", "1280262", "SvcLink_send2", 4000000001u, "");
    rep->reportTrace(0, "tid2", "sid", "pid", "", "SvcTransport_send", 0, "m\xc3\xa9");
    const std::string stamp = SvcReport::traceTimestamp(win::wallClockMs());
    vt.advance(4999);
    idle();
    EXPECT_TRUE(server.requests().empty());
    vt.advance(1);
    idle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string body = reporttest::bodyOf(server.requests()[0]);

    // Python's json reads the whole body; the records come back with
    // protobuf's own JSON parser.
    const std::string path = std::string(std::getenv("TMPDIR")) + "/cloudlog.json";
    std::ofstream(path) << body;
    const std::string check =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "assert d['source']=='192.168.1.9' and d['encode']==2 and len(d['content'])==2, d; "
        "assert d['content'][0]['uid']=='4000000001' and d['content'][0]['result']=='556', d; "
        "assert 'spanId' not in d['content'][0] and 'result' not in d['content'][1], d\" " +
        path;
    EXPECT_EQ(std::system(check.c_str()), 0) << body;

    const auto from = body.find("\"content\":[") + 11;
    const std::string first = body.substr(from, body.find("},{", from) + 1 - from);
    zel::protocol::Tracedata t;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(first, &t).ok()) << first;
    EXPECT_EQ(t.app(), "Orvanto_app_pc");
    EXPECT_EQ(t.ver(), "v1.0");
    EXPECT_EQ(t.result(), 556u);
    EXPECT_EQ(t.trace_id(), "tid");
    EXPECT_EQ(t.original_uri(), "1280262");
    EXPECT_EQ(t.action(), "SvcLink_send2");
    EXPECT_EQ(t.uid(), 4000000001u);
    EXPECT_EQ(t.timestamp(), stamp) << "stamped when reported, not when flushed";
    EXPECT_NE(first.find("\"originalUri\":\"1280262\""), std::string::npos) << first;
    EXPECT_NE(body.find("\"message\":\"m\xc3\xa9\""), std::string::npos) << body;
}

// tm_mon 2 prints as month 3. tm_isdst -1 lets mktime choose daylight time. No field is
// zero-padded, not even the milliseconds: 45 prints as ".45" and 999 as ".999".
TEST(TraceTimestamp, LocalTimeWithoutLeadingZeros) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 9;
    tm.tm_min = 7;
    tm.tm_sec = 3;
    tm.tm_isdst = -1;
    const std::int64_t ms = static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + 45;
    EXPECT_EQ(SvcReport::traceTimestamp(ms), "2024-3-5 9:7:3.45");
    tm.tm_year = 2023 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    const std::int64_t late = static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + 999;
    EXPECT_EQ(SvcReport::traceTimestamp(late), "2023-12-31 23:59:59.999");
}

}  // namespace
