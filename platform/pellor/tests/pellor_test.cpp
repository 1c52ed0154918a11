// The upload and download stand-in against the loopback web server.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pellor/zel_updown.h"
#include "testing/fake_webapi.h"
#include "testing/qt_app.h"

namespace {

namespace fs = std::filesystem;
using orvtest::LoopbackHttp;

// One finished callback. text is the saved path for downloads and the URL for uploads;
// onCreatingThread records whether the callback ran on the application thread.
struct Result {
    QString kind, context, text;
    int code = 0;
    bool onCreatingThread = false;
};

// Acts as both sinks: progress is ignored, and each finished callback is appended.
struct Sink : IZelDownload, IZelUpload {
    std::vector<Result> results;
    void onDownloadProgress(const QString&, const QString&, std::int64_t, std::int64_t) override {}
    void onUploadProgress(const QString&, const QString&, std::int64_t, std::int64_t) override {}
    void onDownloadFinished(const QString& kind, const QString& context, const QString& path,
                            int code) override {
        results.push_back({kind, context, path, code, QThread::currentThread() == qApp->thread()});
    }
    void onUploadFinished(const QString& kind, const QString& context, const QString& url,
                          int code) override {
        results.push_back({kind, context, url, code, QThread::currentThread() == qApp->thread()});
    }
    // Results are posted to the creating thread, so waiting must pump Qt events rather than block.
    bool waitResults(std::size_t n) {
        return orvtest::processEventsUntil([&] { return results.size() >= n; });
    }
};

class PellorTest : public ::testing::Test {
protected:
    // Each test gets its own folder under TMPDIR, named after the test and emptied first.
    void SetUp() override {
        orvtest::qtApp();
        folder_ = fs::path(std::getenv("TMPDIR")) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
    }
    QString folder() const { return QString::fromStdString(folder_.string()); }
    QString url(const std::string& path) const {
        return QString::fromStdString("http://" + http_.hostPort() + path);
    }
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        if (fs::exists(folder_))
            for (const auto& e : fs::directory_iterator(folder_))
                names.push_back(e.path().filename().string());
        return names;
    }

    LoopbackHttp http_;
    fs::path folder_;
    Sink sink_;
};

// A 100000-byte body must arrive whole, under the final name only, with no .part file left beside
// it.
TEST_F(PellorTest, DownloadIsRenamedIntoPlaceAndReportedOnTheCreatingThread) {
    http_.set("GET", "/page/p1.png", {.body = std::string(100000, 'x')});
    ZelDownloadWrapper d(&sink_);
    const QString id = d.download("downloadPage", "p1", url("/page/p1.png"), folder(), "p1.png");
    EXPECT_FALSE(id.isEmpty());
    ASSERT_TRUE(sink_.waitResults(1));
    const Result& r = sink_.results[0];
    EXPECT_EQ(r.kind, "downloadPage");
    EXPECT_EQ(r.context, "p1");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.onCreatingThread);
    EXPECT_EQ(r.text.toStdString(), (folder_ / "p1.png").string());
    EXPECT_EQ(fs::file_size(folder_ / "p1.png"), 100000u);
    EXPECT_EQ(filesInFolder(), std::vector<std::string>{"p1.png"});
}

// One try plus three retries reach the server four times. The HTTP status becomes the code, and
// the path stays empty.
TEST_F(PellorTest, FailureIsRetriedThenReportedWithoutLeavingAFile) {
    http_.set("GET", "/missing.png", {.status = 404, .body = "gone"});
    ZelDownloadWrapper d(&sink_);
    d.setMaxRetryTimes(3);
    d.download("downloadPage", "p2", url("/missing.png"), folder(), "missing.png");
    ASSERT_TRUE(sink_.waitResults(1));
    EXPECT_EQ(sink_.results[0].code, 404);
    EXPECT_TRUE(sink_.results[0].text.isEmpty());
    EXPECT_EQ(http_.requestCount(), 4u);
    EXPECT_TRUE(filesInFolder().empty());
}

TEST_F(PellorTest, RetriesGoToTheBackupHost) {
    http_.set("GET", "/a.png", {.body = "png"});
    ZelDownloadWrapper d(&sink_);
    d.setMaxRetryTimes(1);
    // Nothing listens on 127.0.0.2: the first attempt is refused.
    d.setBackupDomainRules(" bad=;127.0.0.2 = 127.0.0.1;nothing");
    // Of the rules above, only the middle entry counts: "bad=" has no backup and "nothing" has no
    // '='. The spaces around the hosts are trimmed.
    const QString first =
        QString::fromStdString("http://127.0.0.2:" + std::to_string(http_.port()) + "/a.png");
    d.download("downloadAvatar", "7", first, folder(), "a.png");
    ASSERT_TRUE(sink_.waitResults(1));
    EXPECT_EQ(sink_.results[0].code, 0);
    EXPECT_EQ(http_.requestCount(), 1u);
}

TEST_F(PellorTest, UploadPostsTheWholeBodyWithItsHeaderLines) {
    http_.set("POST", "/up", {.body = "{}"});
    ZelUploadWrapper u(&sink_);
    // The 70000 bytes include zeros, so the body must be sent by its size and not as a string.
    QByteArray bytes(70000, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    // Only X-One and X-Two survive: the CR is stripped, the empty line is skipped, and the line
    // holding byte 0x01 is dropped.
    u.postData("uploadPage", "c:/p.jpg", url("/up"), "X-One: 1\r\nX-Two: two\n\nX-Bad: a\x01\n",
               bytes);
    ASSERT_TRUE(sink_.waitResults(1));
    EXPECT_EQ(sink_.results[0].code, 0);
    EXPECT_EQ(sink_.results[0].text, url("/up"));
    ASSERT_EQ(http_.requestCount(), 1u);
    const auto req = http_.requests()[0];
    EXPECT_EQ(req.body, bytes.toStdString());
    EXPECT_EQ(req.headers.at("X-One"), "1");
    EXPECT_EQ(req.headers.at("X-Two"), "two");
    EXPECT_EQ(req.headers.count("X-Bad"), 0u);
}

TEST_F(PellorTest, RefusedInputsStartNothing) {
    ZelDownloadWrapper d(&sink_);
    ZelUploadWrapper u(&sink_);
    // Non-http schemes, an empty URL, and file names that are empty, dot entries or paths are all
    // refused with an empty id and queue nothing.
    EXPECT_TRUE(d.download("k", "c", "ftp://127.0.0.1/x", folder(), "x").isEmpty());
    EXPECT_TRUE(d.download("k", "c", "", folder(), "x").isEmpty());
    for (const char* name : {"", ".", "..", "a/b"})
        EXPECT_TRUE(d.download("k", "c", url("/x"), folder(), name).isEmpty()) << name;
    EXPECT_TRUE(u.postData("k", "c", "file:///etc/passwd", "", "x").isEmpty());
    EXPECT_EQ(d.taskCount() + u.taskCount(), 0);
}

TEST_F(PellorTest, RemoveAllTaskAbortsAndDropsEveryResult) {
    LoopbackHttp::Answer held{.body = "late"};
    held.hold = true;
    http_.set("GET", "/slow.png", held);
    ZelDownloadWrapper d(&sink_);
    // With a single worker, "a" is held by the server while "b" waits in the queue.
    d.setDefaultThreadsCount(1);
    d.setMaxThreadsCount(1);
    d.download("downloadPage", "a", url("/slow.png"), folder(), "slow.png");
    d.download("downloadPage", "b", url("/slow.png"), folder(), "queued.png");
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return http_.heldCount() == 1; }));
    // Clears "b" from the queue and cancels "a" before the server lets its answer go.
    d.removeAllTask();
    http_.releaseHeld();
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return d.taskCount() == 0; }));
    // One more event pass runs anything a worker may have posted, which the raised generation must
    // drop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink_.results.empty());
    EXPECT_TRUE(filesInFolder().empty());
    // "b" never started, so the server saw only one request.
    EXPECT_EQ(http_.requestCount(), 1u);
}

TEST_F(PellorTest, HighPriorityTaskRunsNext) {
    LoopbackHttp::Answer held{.body = "1"};
    held.hold = true;
    http_.set("GET", "/1", held);
    http_.set("GET", "/2", {.body = "2"});
    http_.set("GET", "/3", {.body = "3"});
    ZelDownloadWrapper d(&sink_);
    d.setDefaultThreadsCount(1);
    d.setMaxThreadsCount(1);
    d.download("k", "1", url("/1"), folder(), "1");
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return http_.heldCount() == 1; }));
    d.download("k", "2", url("/2"), folder(), "2");
    const QString third = d.download("k", "3", url("/3"), folder(), "3");
    // While /1 holds the only worker, /3 is moved ahead of /2 as both wait in the queue.
    d.setHighPriorityTask(third);
    http_.releaseHeld();
    ASSERT_TRUE(sink_.waitResults(3));
    std::vector<std::string> order;
    for (const auto& r : http_.requests()) order.push_back(r.target);
    EXPECT_EQ(order, (std::vector<std::string>{"/1", "/3", "/2"}));
}

TEST(PellorHttps, PeerIsVerifiedAgainstTheConfiguredAuthority) {
    orvtest::qtApp();
    const std::string folder = std::string(std::getenv("TMPDIR")) + "/https";
    // Each trust setting gets a fresh web server, sink and wrapper; only the trusted pass may
    // finish with 0.
    for (const auto trust : {orvtest::FakeWebApi::Trust::yes, orvtest::FakeWebApi::Trust::no}) {
        orvtest::FakeWebApi api(trust);
        api.http().set("GET", "/secure.png", {.body = "tls"});
        Sink sink;
        ZelDownloadWrapper d(&sink);
        d.download("k", "c", QString::fromStdString(api.baseUrl() + "/secure.png"),
                   QString::fromStdString(folder), "secure.png");
        ASSERT_TRUE(sink.waitResults(1));
        if (trust == orvtest::FakeWebApi::Trust::yes)
            EXPECT_EQ(sink.results[0].code, 0);
        else
            EXPECT_EQ(sink.results[0].code, 60);  // CURLE_PEER_FAILED_VERIFICATION
        // The folder is removed so the second pass downloads into an empty place.
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
