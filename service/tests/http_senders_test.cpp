// The two HTTP senders of the statistics, against a loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/tests/web_test_server.h"
#include "service/report/report_config.h"
#include "service/report/svc_http_reporter.h"
#include "service/report/svc_stat_sink.h"
#include "service/tests/report_test_util.h"

namespace {

// Every request is answered with an empty 200 and the connection is closed.
const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct SendersFixture : ::testing::Test {
    webtest::ScriptedServer server{{webtest::answerAll(kOk)}};
    // Before each test, points every report host at the loopback server.
    void SetUp() override { reporttest::pointReportsAt(server.hostPort()); }
    // Requests may arrive after the send calls return, so this polls every 2 ms for up to 20 s. It
    // returns whatever has arrived, and the caller's size check catches a shortfall.
    std::vector<std::string> requests(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.requests().size() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return server.requests();
    }
};

TEST_F(SendersFixture, MetricsGoToTheMetricsEndpointWithTheQueryAsText) {
    SvcHttpReporter& r = SvcHttpReporter::getInstance();
    // The reporter is a single instance: two calls return the same object.
    EXPECT_EQ(&r, &SvcHttpReporter::getInstance());
    r.sendMetrics("_id=1&_pv=\xc3\xa9", "{\"x\":1}");
    // An empty query still yields "/m?" in the request line.
    r.sendMetrics("", "b");
    const auto got = requests(2);
    ASSERT_EQ(got.size(), 2u);
    // é decoded from UTF-8 is one character: it reaches the URL as its own
    // UTF-8 bytes, not as two characters widened byte by byte.
    EXPECT_EQ(got[0].rfind("POST /m?_id=1&_pv=%C3%A9 HTTP/1.1\r\n", 0), 0u) << got[0];
    // Metrics posts carry no referer header, unlike the cloud-log post.
    EXPECT_EQ(got[0].find("referer"), std::string::npos);
    EXPECT_EQ(reporttest::bodyOf(got[0]), "{\"x\":1}");
    EXPECT_EQ(got[1].rfind("POST /m? HTTP/1.1\r\n", 0), 0u) << got[1];
}

TEST_F(SendersFixture, TheSinkPostsOnlyCloudLogs) {
    SvcStatSink& sink = SvcStatSink::getInstance();
    // Neither report nor sendMetrics sends anything here; only postCloudLog posts, so exactly one
    // request is awaited.
    sink.report("StatisticType=1&Uid=5");
    sink.sendMetrics("_id=3515", "{}");
    sink.postCloudLog("{\"t\":1}", "127.0.0.1");
    const auto got = requests(1);
    ASSERT_EQ(got.size(), 1u) << "report and sendMetrics send nothing";
    EXPECT_EQ(got[0].rfind("POST /api/log/put HTTP/1.1\r\n", 0), 0u) << got[0];
    EXPECT_NE(got[0].find("\r\nreferer:web.test\r\n"), std::string::npos) << got[0];
    // The content is placed as-is inside the "content" array, with the source address and the
    // configured region around it.
    EXPECT_EQ(reporttest::bodyOf(got[0]),
              "{\"project\":   \"Orvanto-signal-platform\",\"region\":   \"test-region\","
              "\"logStore\":   \"Orvanto-signal-platform-log\",\"source\":   \"127.0.0.1\","
              "\"encode\" : 2,\"content\":[{\"t\":1}]}");
}

TEST(CloudLogBody, SourceAndRegionAreJsonStrings) {
    EXPECT_EQ(SvcStatSink::cloudLogBody("", "a\"b\\c\n\x01", "r"),
              "{\"project\":   \"Orvanto-signal-platform\",\"region\":   \"r\","
              "\"logStore\":   \"Orvanto-signal-platform-log\",\"source\":   "
              "\"a\\\"b\\\\c\\n\\u0001\",\"encode\" : 2,\"content\":[]}");
}

TEST(ReportConfig, DeploymentDefaultsWithoutASettingsFile) {
    // Without a settings file, the built-in defaults supply a 32-character app key and non-empty
    // hosts and region.
    EXPECT_EQ(svcreport::reportAppKey().size(), 32u);
    EXPECT_FALSE(svcreport::metricsHost().empty());
    EXPECT_FALSE(svcreport::cloudLogHost().empty());
    EXPECT_FALSE(svcreport::cloudRegion().empty());
    EXPECT_FALSE(svcreport::refererHost().empty());
}

}  // namespace
