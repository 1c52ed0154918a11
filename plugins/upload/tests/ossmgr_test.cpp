// The object-storage manager against the fixture: configuration once,
// log and picture uploads on the workers, their results and log lines.
#include "plugins/upload/ossmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "plugins/upload/tests/upload_test_env.h"
#include "testing/log_capture.h"

namespace {

// Collects results and the threads they came on.
struct Results {
    // Guards results and threads, because the callback runs on a worker while the test reads them.
    std::mutex m;
    std::condition_variable cv;
    // Results and threads grow together, so index k of both belongs to the same callback call.
    std::vector<ZelAli::OSSResult> results;
    std::vector<std::thread::id> threads;

    // The callback captures this, so the Results must outlive every upload that holds it. Each
    // call appends and wakes all waiters.
    ZelAli::OSSResultCb callback() {
        return [this](ZelAli::OSSResult r) {
            std::lock_guard<std::mutex> g(m);
            results.push_back(std::move(r));
            threads.push_back(std::this_thread::get_id());
            cv.notify_all();
        };
    }
    bool wait(std::size_t n) {
        std::unique_lock<std::mutex> lk(m);
        // Returns false after 20 seconds without n results, which the tests turn into a failed
        // ASSERT.
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return results.size() >= n; });
    }
};

class OssMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before the fixture starts. The manager takes one configuration per process, and
        // later tests find it already in place.
        uptest::configureOnce();
        oss_ = uptest::startFixture();
    }
    ZelAli::OssMgr& mgr() { return ZelAli::OssMgr::instance(); }
    std::unique_ptr<orvtest::OssFixture> oss_;
};

TEST_F(OssMgrTest, ConfigurationIsAcceptedOnce) {
    orvtest::LogCapture log;
    // The state left by configureOnce's accepted InitConfig.
    EXPECT_EQ(mgr().state(), 1);
    // A second InitConfig is refused and logged once. config() below still holds the first
    // endpoint and buckets.
    EXPECT_FALSE(mgr().InitConfig("other.example", "b1", "b2"));
    EXPECT_EQ(log.count(u"init config fail ,already InitConfig 1"), 1u);
    const OssConfig c = mgr().config();
    EXPECT_EQ(c.endpoint, orvtest::OssFixture::kEndpoint);
    EXPECT_EQ(c.logBucket, uptest::kLogBucket);
    EXPECT_EQ(c.publicBucket, uptest::kPublicBucket);
}

TEST_F(OssMgrTest, LogUploadReportsItsRequestOnAWorker) {
    orvtest::LogCapture log;
    Results got;
    ZelAliLogReq req;
    req.flag = 7;
    req.callback = got.callback();
    req.localPath = uptest::scratchFile("up.zip", 2000);
    req.objectName = "client/2024/up.zip";
    req.contentType = "application/zip";
    ASSERT_TRUE(mgr().OSS_Uplog(req, uptest::credentials()));
    ASSERT_TRUE(got.wait(1));
    const ZelAli::OSSResult& r = got.results[0];
    EXPECT_TRUE(r.ok);
    // A log upload's result leaves code at 0, unlike the 200 of the picture upload below.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.filePath, req.localPath);
    EXPECT_EQ(r.object, req.objectName);
    const std::string message =
        "OSS_Uplog success put_object_from_file client/2024/up.zip "
        "application/zip  to log-bucket result:success filePath " +
        req.localPath;
    EXPECT_EQ(r.message, message);
    EXPECT_TRUE(r.errCode.empty() && r.reqId.empty() && r.bucket.empty());
    // The callback ran on a pool worker, not on the test thread.
    EXPECT_NE(got.threads[0], std::this_thread::get_id());
    ASSERT_EQ(oss_->requests().size(), 1u);
    EXPECT_EQ(oss_->requests()[0].bucket, uptest::kLogBucket);
    EXPECT_EQ(oss_->requests()[0].bodySize, 2000u);

    // A failed put without a request id.
    oss_->answerError(500, "InternalError", "busy", false, false);
    // Gives the second upload a fresh callback. Both feed got, so its result lands at index 1.
    req.callback = got.callback();
    ASSERT_TRUE(mgr().OSS_Uplog(req, uptest::credentials()));
    ASSERT_TRUE(got.wait(2));
    EXPECT_FALSE(got.results[1].ok);
    EXPECT_TRUE(got.results[1].reqId.empty());
    // Even the 500 failure leaves code at 0; only ok and the log line show that it failed.
    EXPECT_EQ(got.results[1].code, 0);
    const std::u16string expected =
        u"put object from file failed, code:500  error_code:InternalErrorerror_msg busy"
        u" unknown reqid ";
    // Exactly one log line carries the status, error code, message and unknown reqid.
    EXPECT_EQ(log.count(expected), 1u);
}

TEST_F(OssMgrTest, PictureGoesToThePublicBucketAsImage) {
    Results got;
    const std::string file = uptest::scratchFile("pic.png", 300);
    ASSERT_TRUE(
        mgr().AsyncUpImage("pub/x.png", file, "png", got.callback(), uptest::credentials()));
    ASSERT_TRUE(got.wait(1));
    const ZelAli::OSSResult& r = got.results[0];
    EXPECT_TRUE(r.ok);
    // Unlike the log upload, the picture result carries the HTTP status, the bucket and a request
    // id.
    EXPECT_EQ(r.code, 200);
    // The png extension becomes the image/png content type, both in the result and in the header
    // sent.
    EXPECT_EQ(r.contentType, "image/png");
    EXPECT_EQ(r.bucket, uptest::kPublicBucket);
    EXPECT_EQ(r.object, "pub/x.png");
    EXPECT_FALSE(r.reqId.empty());
    ASSERT_EQ(oss_->requests().size(), 1u);
    EXPECT_EQ(oss_->requests()[0].headers.at("content-type"), "image/png");
    EXPECT_EQ(oss_->requests()[0].bucket, uptest::kPublicBucket);
}

TEST_F(OssMgrTest, ThreeUploadsRunTwoAtATime) {
    Results got;
    const std::string file = uptest::scratchFile("three.png", 100);
    // The fixture holds its answers, so each worker stays busy with one put.
    oss_->hold(true);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(mgr().AsyncUpImage("p" + std::to_string(k) + ".png", file, "png",
                                       got.callback(), uptest::credentials()));
    ASSERT_TRUE(oss_->waitHeld(2));
    // Both workers wait for their answers: the third cannot have been sent.
    EXPECT_EQ(oss_->held(), 2u);
    {
        std::lock_guard<std::mutex> g(got.m);
        // No answer has been released, so no callback can have run yet.
        EXPECT_TRUE(got.results.empty());
    }
    oss_->hold(false);
    ASSERT_TRUE(got.wait(3));
    std::vector<std::string> objects;
    for (const auto& r : got.results) objects.push_back(r.object);
    // Results arrive in any order, so object names are sorted before the comparison.
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<std::string>{"p0.png", "p1.png", "p2.png"}));
    // All three puts reached the fixture once the hold was lifted.
    EXPECT_EQ(oss_->requests().size(), 3u);
}

}  // namespace
