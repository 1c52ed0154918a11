// Page and avatar transfers through the upload and download stand-in, against
// the loopback web server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "testing/fake_webapi.h"
#include "testing/log_capture.h"
#include "testing/qt_app.h"
#include "wbcommon/wb_utils.h"

namespace {

using dovadavov_test::CoreHost;
using Lines = std::vector<std::string>;

// The view with the transfer policy's results written down as they come,
// one text each: the operation, then id, text and status separated by ','.
class RecordingView : public WHView {
public:
    // The view has no parent widget; its owner is the host's root object.
    explicit RecordingView(WHObject* owner) : WHView(nullptr, owner) {}

    // Each override writes the result down first and then forwards it, so the base view still acts
    // on it.
    void onAvatarDownloaded(const QString& id, const QString& path, int status) override {
        note("onAvatarDownloaded", id, path, status);
        WHView::onAvatarDownloaded(id, path, status);
    }
    bool addImagePageFromUpload(const QString& pageId, const QString& path, int status) override {
        note("addImagePageFromUpload", pageId, path, status);
        return WHView::addImagePageFromUpload(pageId, path, status);
    }
    bool onUploadImageCallback(const QString& id, const QString& result, int status) override {
        note("onUploadImageCallback", id, result, status);
        return WHView::onUploadImageCallback(id, result, status);
    }

    Lines received;
    // Results that came on another thread than the view's.
    int offThread = 0;

private:
    // Records "op id,text,status" and counts a call made outside the view's own thread.
    void note(const char* op, const QString& id, const QString& text, int status) {
        if (QThread::currentThread() != thread()) ++offThread;
        received.push_back(std::string(op) + " " + id.toStdString() + "," + text.toStdString() +
                           "," + std::to_string(status));
    }
};

class Transfers : public ::testing::Test {
protected:
    // The static counter gives every test a fresh uid (101, 102, ...), so the user folder read
    // afterwards is unused by earlier tests.
    void SetUp() override {
        // A user folder of its own for each test.
        static int uid = 100;
        host_.sendCommand("user.UserInfo", {{"uid", ++uid}});
        view_ = std::make_unique<RecordingView>(host_.root());
        folder_ = host_.root()->getWHData()->getUserPath();
    }
    WHUpDownloadPolicy& policy() { return *host_.root()->getUpDownloadPolicy(); }
    QString url(const std::string& path) const {
        return QString::fromStdString("http://" + http_.hostPort() + path);
    }
    // Processes events until n results are recorded; returns false when processEventsUntil stops
    // waiting.
    bool waitResults(std::size_t n) {
        return orvtest::processEventsUntil([&] { return view_->received.size() >= n; });
    }
    QStringList files() const { return QDir(folder_).entryList(QDir::Files); }
    // The file a downloaded URL is stored under.
    QString local(const QString& u) const { return getDownloadFileName(u); }

    // Members are destroyed in reverse order, so the view goes first, then the host, and the
    // loopback server last, while the others may still use it.
    orvtest::LoopbackHttp http_;
    CoreHost host_;
    std::unique_ptr<RecordingView> view_;
    QString folder_;
};

// A download is reported twice: once with status 2 and an empty path when it starts, then with
// status 0 and the stored path.
TEST_F(Transfers, DownloadReportsStartThenTheLocalPath) {
    http_.set("GET", "/pages/p1.png", {.body = "picture"});
    const QString id = policy().downloadFile("downloadPage", "p1", url("/pages/p1.png?sig=1"));
    EXPECT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitResults(2));
    const QString name = local(url("/pages/p1.png?sig=1"));
    EXPECT_TRUE(name.endsWith(QLatin1String(".png"))) << name.toStdString();
    // The stored file sits directly in the user folder under the name derived from the full URL,
    // query included.
    const std::string path = (folder_ + name).toStdString();
    EXPECT_EQ(view_->received,
              (Lines{"addImagePageFromUpload p1,,2", "addImagePageFromUpload p1," + path + ",0"}));
    EXPECT_EQ(files(), QStringList{name});
    EXPECT_EQ(view_->offThread, 0);

    // Present now: reported at once, not fetched again.
    policy().downloadFile("downloadAvatar", "9", url("/pages/p1.png?sig=1"));
    EXPECT_EQ(view_->received.back(), "onAvatarDownloaded 9," + path + ",0");
    EXPECT_EQ(http_.requestCount(), 1u);
}

// A 404 gives the start report and then status 1; four requests means one try plus three retries,
// and no partial file remains.
TEST_F(Transfers, AFailureIsRetriedThreeTimesAndLeavesNoFile) {
    http_.set("GET", "/missing.png", {.status = 404, .body = "{}"});
    policy().downloadFile("downloadAvatar", "9", url("/missing.png"));
    ASSERT_TRUE(waitResults(2));
    EXPECT_EQ(view_->received[1], "onAvatarDownloaded 9,,1");
    EXPECT_EQ(http_.requestCount(), 4u);
    EXPECT_TRUE(files().isEmpty());
}

// A URL path containing ".." must still produce a file in the user folder, never in its parent; a
// name with no extension in the URL gets ".img".
TEST_F(Transfers, NamesFromTheUrlStayInTheUserFolder) {
    http_.set("GET", "/x", {.body = "x"});
    http_.set("GET", "/a/..", {.body = "dots"});
    policy().downloadFile("downloadPage", "p", url("/files/../x"));
    ASSERT_TRUE(waitResults(2));
    const QString name = local(url("/files/../x"));
    EXPECT_TRUE(name.endsWith(QLatin1String(".img"))) << name.toStdString();
    EXPECT_EQ(view_->received[1],
              "addImagePageFromUpload p," + (folder_ + name).toStdString() + ",0");
    EXPECT_EQ(files(), QStringList{name});
    EXPECT_TRUE(QDir(folder_ + "..").entryList(QDir::Files).isEmpty());

    // Only the web's URLs are fetched; others are reported as failed.
    orvtest::LogCapture log;
    // A non-web scheme is refused right away: status 1 with an empty path, with no start report
    // before it, and one error log line.
    policy().downloadFile("downloadPage", "f", "file:///etc/passwd");
    EXPECT_EQ(view_->received.back(), "addImagePageFromUpload f,,1");
    EXPECT_EQ(log.count(u"jvlogerror: downloadFilePage: url is not http or https."), 1u);
}

// An empty URL returns an empty id, writes one log line and produces no report at all.
TEST_F(Transfers, AnEmptyUrlIsRefusedAndAMissingReceiverDropsReports) {
    orvtest::LogCapture log;
    EXPECT_TRUE(policy().downloadFile("downloadPage", "p", "").isEmpty());
    EXPECT_EQ(log.count(u"jvlogerror: downloadFilePage: url is empty."), 1u);
    EXPECT_TRUE(view_->received.empty());

    http_.set("GET", "/a.png", {.body = "a"});
    // An empty file is placed at the local name so that the download would otherwise count as
    // present.
    QFile(folder_ + local(url("/a.png"))).open(QIODevice::WriteOnly);
    // Destroying the view leaves the policy with no receiver; the download below still returns an
    // id and reaches the server.
    view_.reset();
    EXPECT_EQ(policy().receiver(), nullptr);
    // Without a receiver a file that is present is fetched again.
    EXPECT_FALSE(policy().downloadFile("downloadPage", "p", url("/a.png")).isEmpty());
    ASSERT_TRUE(http_.waitRequests(1));
}

TEST_F(Transfers, UploadPostsTheWholeFileWithItsHeaderText) {
    http_.set("POST", "/upload", {.body = "{}"});
    const QString file = folder_ + "shot.jpg";
    // The byte pattern repeats every 251 bytes, so a dropped or shifted block of the 50000-byte
    // body would change the comparison.
    QByteArray bytes(50000, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The header text is CRLF-separated "Name: value" lines, each of which must arrive as a
    // request header; the callback reports the id, the URL and the status.
    policy().uploadFile("uploadPage", file, file, url("/upload"), "X-Auth: abc\r\nX-Kind: jpeg");
    // A done upload also adds the result as a picture page, which fetches it:
    // only the upload results and the posts are looked at.
    auto uploads = [this] {
        Lines r;
        for (const std::string& l : view_->received)
            if (l.rfind("onUploadImageCallback ", 0) == 0) r.push_back(l);
        return r;
    };
    auto posts = [this] {
        std::vector<orvtest::LoopbackHttp::Request> r;
        for (const auto& q : http_.requests())
            if (q.method == "POST") r.push_back(q);
        return r;
    };
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return uploads().size() >= 1; }));
    EXPECT_EQ(uploads()[0], "onUploadImageCallback " + file.toStdString() + "," +
                                url("/upload").toStdString() + ",0");
    ASSERT_EQ(posts().size(), 1u);
    const auto req = posts()[0];
    EXPECT_EQ(req.body, bytes.toStdString());
    EXPECT_EQ(req.headers.at("X-Auth"), "abc");
    EXPECT_EQ(req.headers.at("X-Kind"), "jpeg");

    // A 500 answer turns the upload's report into status 1.
    http_.set("POST", "/upload", {.status = 500, .body = ""});
    policy().uploadFile("uploadPage", "c", file, url("/upload"), "");
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return uploads().size() >= 2; }));
    EXPECT_EQ(uploads()[1], "onUploadImageCallback c," + url("/upload").toStdString() + ",1");
    // The page of the done upload ends its fetch (the route has no picture).
    EXPECT_TRUE(orvtest::processEventsUntil([&] {
        for (const std::string& l : view_->received)
            if (l.rfind("addImagePageFromUpload ", 0) == 0 && l.ends_with(",,1")) return true;
        return false;
    }));
}

TEST_F(Transfers, UnusableUploadsAreRefusedWithALogLine) {
    orvtest::LogCapture log;
    EXPECT_TRUE(policy().uploadFile("uploadPage", "c", "", url("/u"), "").isEmpty());
    EXPECT_TRUE(policy().uploadFile("uploadPage", "c", folder_ + "f", "", "").isEmpty());
    EXPECT_TRUE(
        policy().uploadFile("uploadPage", "c", folder_ + "missing", url("/u"), "").isEmpty());
    EXPECT_EQ(log.count(u"jvlogerror: uploadFilePage: filePath is empty."), 1u);
    EXPECT_EQ(log.count(u"jvlogerror: uploadFilePage: url is empty."), 1u);
    EXPECT_EQ(log.count(u"jvlogerror: uploadFilePage: open file failed."), 1u);
}

// The answer is held so that the download is still in flight when the class stops.
TEST_F(Transfers, StopClassRemovesEveryTask) {
    orvtest::LoopbackHttp::Answer held;
    held.body = "late";
    held.hold = true;
    http_.set("GET", "/slow.png", held);
    policy().downloadFile("downloadPage", "p", url("/slow.png"));
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return http_.heldCount() == 1; }));
    host_.sendCommand("app.stopclass", nlohmann::json::object());
    // Releasing the held answer lets the removed task's request finish; its result must never
    // reach the view.
    http_.releaseHeld();
    ASSERT_TRUE(http_.waitRequests(1));
    // A later download's result shows that the removed one's would have come.
    http_.set("GET", "/next.png", {.body = "n"});
    policy().downloadFile("downloadPage", "q", url("/next.png"));
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return view_->received.size() >= 3; }));
    QCoreApplication::processEvents();
    // Only p's start report appears, so the removed task's final report was dropped.
    EXPECT_EQ(view_->received,
              (Lines{"addImagePageFromUpload p,,2", "addImagePageFromUpload q,,2",
                     "addImagePageFromUpload q," +
                         (folder_ + local(url("/next.png"))).toStdString() + ",0"}));
    // The removed download's worker deletes its partial file when it notices.
    EXPECT_TRUE(orvtest::processEventsUntil([&] {
        return files() == QStringList{local(url("/next.png"))};
    })) << files().join(u',').toStdString();
}

}  // namespace
