// The view's image page over a scripted file chooser, the web API's request
// function and the recording upload component: what is refused before any
// request, the 4:3 padding of the saved picture, the object name and the
// upload, the public address and the page, and results that come from the
// upload worker after the view is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fenwix/duifiledialog.h"
#include "platform/win/settings.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/tests/support/view_window.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"
#include "testing/fake_classroom_components.h"
#include "testing/log_capture.h"
#include "testing/qt_app.h"
#include "wbcommon/wb_utils.h"
#include "webapi/apiservice/apiservice.h"
#include "webapi/apiservice/apiserviceConfig.h"
#include "webapi/apiservice/apiserviceManager.h"

namespace {

using dovadavov_test::ClassroomTest;
using dovadavov_test::CoreHost;

// Path prefix of the object-name request; any other path gets the connection failure.
const char kFileNamePath[] = "/api/v2/misc/upload-fileList";

// The web API's answers to the object-name request: the body, or a
// connection failure; every request is counted.
class FileNameSeam {
public:
    // Replaces the API service's request function for the seam's lifetime, so no network is used.
    // m_ guards the state shared between that function and the answer, fail and requests calls.
    FileNameSeam() {
        Portavo::https::ApiService::getInstance()->setRequestFunction(
            [this](std::string, std::string, const std::string&, const std::string& path,
                   const std::string&, const ZelWebApi::HTTP_Header&, bool) {
                std::lock_guard<std::mutex> g(m_);
                ++requests_;
                // rfind at position 0 is a prefix test; failing_ refuses even a request to the
                // right path.
                if (path.rfind(kFileNamePath, 0) != 0 || failing_)
                    return ZelWebApi::RES{false, "", "zelweb connect fail", "refused"};
                // The stored body comes back as a 200 answer.
                return ZelWebApi::RES{true, "200 OK", body_, ""};
            });
        ApiServiceConfig::getInstance()->setBaseUrl("https://api.test");
    }
    // Clears the function so it does not outlive the seam and the this it captured.
    ~FileNameSeam() { Portavo::https::ApiService::getInstance()->setRequestFunction({}); }
    FileNameSeam(const FileNameSeam&) = delete;
    FileNameSeam& operator=(const FileNameSeam&) = delete;

    void answer(std::string body) {
        std::lock_guard<std::mutex> g(m_);
        body_ = std::move(body);
        // A new answer also ends a failure set by fail().
        failing_ = false;
    }
    void fail() {
        std::lock_guard<std::mutex> g(m_);
        failing_ = true;
    }
    int requests() const {
        std::lock_guard<std::mutex> g(m_);
        return requests_;
    }

private:
    mutable std::mutex m_;
    // Default answer with exactly one object name, which the image tests expect to see passed on
    // to the upload.
    std::string body_ = R"({"fileList":["img/p1.png"]})";
    bool failing_ = false;
    int requests_ = 0;
};

// Opens the view as uid 7 with role 1, configures the fake upload component, and replaces the file
// chooser with one that records each call and returns choice_.
class ImagePage : public ClassroomTest {
protected:
    void SetUp() override {
        host_.sendCommand("user.UserInfo", {{"uid", 7}, {"role", 1}});
        host_.sendCommand("user.SetCurrentClassInfo",
                          {{"lessonId", "L1"}, {"studentuid", 7}, {"teacheruid", 9}, {"local", 0}});
        view_ = dovadavov_test::openClassroomView(host_);
        ASSERT_NE(view_, nullptr);
        folder_ = host_.root()->getWHData()->getUserPath();
        brenlo_.setConfig({"oss.example", "logs", "pub"});
        previousChooser_ =
            DuiFileDialog::setChooser([this](QWidget* parent, const QString& caption,
                                             const QString& dir, const QString& filter) {
                // isTakingPhoto is read while the chooser runs, so the tests can check that the
                // flag is up during the dialog.
                asked_.push_back({parent, caption, dir, filter, view_->isTakingPhoto()});
                return choice_;
            });
    }
    void TearDown() override {
        // Puts back the chooser the fixture replaced before the remaining events run.
        DuiFileDialog::setChooser(previousChooser_);
        settle();
        ClassroomTest::TearDown();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // The message on show, "" when none.
    QString message() const {
        return view_->yeahMessage() && view_->yeahMessage()->isVisible()
                   ? view_->yeahMessage()->text()
                   : QString();
    }
    void hideMessage() {
        if (view_->yeahMessage()) view_->yeahMessage()->hide();
    }
    // A picture file of one colour, optionally padded with trailing bytes
    // to a given size (decoders stop at the picture's end).
    QString picture(const QString& name, int w, int h, qint64 fileSize = 0) const {
        const QString path = QDir::tempPath() + "/" + name;
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(path));
        // Append mode keeps the saved image, and resize sets the exact byte count that the size
        // check sees.
        if (fileSize) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::Append));
            EXPECT_TRUE(f.resize(fileSize));
        }
        return path;
    }
    // The jpg url of every page in the class, in page order; empty when there is no class.
    QStringList pageUrls() const {
        QStringList r;
        if (ZQClass* c = host_.root()->getZQClass())
            for (const QString& id : c->pageIds())
                if (ZQPageItem* item = c->pageItem(id)) r << item->jpgUrl();
        return r;
    }
    // Picks path and runs the road until the upload is queued.
    bool uploadQueued(const QString& path) {
        choice_ = path;
        view_->on_newImagePage();
        // Waits until the fake upload component holds exactly one pending upload; returns false
        // when it never gets there.
        return orvtest::processEventsUntil([&] { return brenlo_.pendingUploads() == 1; });
    }

    // One call of the chooser: its arguments and the photo flag at that moment.
    struct Asked {
        QWidget* parent;
        QString caption, dir, filter;
        bool photo;
    };
    DuiFileDialog::Chooser previousChooser_;
    orvtest::FakeBrenlo brenlo_;
    FileNameSeam seam_;
    CoreHost host_;
    WHView* view_ = nullptr;
    QString folder_;
    QString choice_;
    std::vector<Asked> asked_;
};

TEST_F(ImagePage, RefusedChoicesSendNothingAndTellWhy) {
    struct Case {
        QString path;
        const char* shown;
    };
    // A picture extension with text content: it passes the extension and size checks and fails
    // only when decoded.
    QFile text(QDir::tempPath() + "/notes.jpg");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // An upper-case .PNG is refused as a format, so the extension check is case-sensitive.
    // 10485761 bytes is one byte over 10 MiB.
    const Case cases[] = {
        {QString(), ""},  // cancelled
        {picture("upper.PNG", 8, 6), "不支持该文件格式"},
        {"/nowhere/a.gif", "不支持该文件格式"},
        {picture("big.png", 8, 6, 10485761), "不支持超过10M大小的图片"},
        {text.fileName(), "添加失败，不支持该图片"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        hideMessage();
        choice_ = c.path;
        view_->on_newImagePage();
        settle();
        EXPECT_EQ(message(), QString::fromUtf8(c.shown));
        // The photo flag comes down again after each refused choice.
        EXPECT_FALSE(view_->isTakingPhoto());
    }
    // No object-name request and no upload for any refused choice, the cancel included.
    EXPECT_EQ(seam_.requests(), 0);
    EXPECT_TRUE(brenlo_.calls("UpLoadPublic").empty());
    ASSERT_EQ(asked_.size(), std::size(cases));
    // The dialog's arguments; the photo flag is up while it is open.
    EXPECT_EQ(asked_[0].parent, view_);
    EXPECT_EQ(asked_[0].caption, QString());
    EXPECT_EQ(asked_[0].dir, QDir::homePath());
    EXPECT_EQ(asked_[0].filter,
              QStringLiteral("(*.jpg);;(*.jpeg);;(*.bmp);;(*.png);;All files(*.*)"));
    EXPECT_TRUE(asked_[0].photo);
}

TEST_F(ImagePage, TheStartFolderIsASetting) {
    const std::string root = dovadavov_test::scratchPath("");
    // The settings file lies under APPLICATION_ROOT_PATH; reloadSettings reads it again.
    std::ofstream(root + "settings.ini") << "[classroom]\nImageStartFolder=/srv/pictures\n";
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    win::reloadSettings();
    view_->on_newImagePage();
    // The variable and the settings are restored right after the call, so later tests see the home
    // folder again.
    unsetenv("APPLICATION_ROOT_PATH");
    win::reloadSettings();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].dir, QStringLiteral("/srv/pictures"));
}

TEST_F(ImagePage, PicturesArePaddedToFourByThreeAndBoundedTo1440x1080) {
    struct Case {
        int w, h;
        int pageW, pageH;
        // Probes of the saved page: white bands and the picture.
        std::vector<std::pair<int, int>> white, red;
    };
    // The 900x900 picture becomes 1200x900 with 150 px of white on each side: x 149 and 1050 are
    // white, 151 and 1048 are red. The 4800x1200 picture is scaled to 1440x360 inside 1440x1080
    // with 360 px bands above and below: y 350 and 730 are white, 370 and 710 are red. The 640x480
    // picture is already 4:3 and is kept as it is.
    const Case cases[] = {
        {900, 900, 1200, 900, {{149, 450}, {1050, 450}}, {{151, 450}, {1048, 10}}},
        {4800, 1200, 1440, 1080, {{720, 350}, {720, 730}}, {{720, 370}, {10, 710}}},
        {640, 480, 640, 480, {}, {{0, 0}, {639, 479}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const QString source = picture("p" + QString::number(++n) + ".png", c.w, c.h);
        ASSERT_TRUE(uploadQueued(source));
        const auto up = brenlo_.calls("UpLoadPublic").back();
        // The padded page is saved in the user folder as temp plus the source's extension. Its
        // path and the seam's object name go to UpLoadPublic.
        EXPECT_EQ(up.args[0], (folder_ + "temp.png").toStdString());
        EXPECT_EQ(up.args[1], "img/p1.png");
        const QImage page(folder_ + "temp.png");
        ASSERT_EQ(page.size(), QSize(c.pageW, c.pageH));
        for (auto [x, y] : c.white)
            EXPECT_EQ(page.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
        for (auto [x, y] : c.red) EXPECT_EQ(page.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
        EXPECT_FALSE(view_->isTakingPhoto());
        // Finishing clears the pending upload, so the next case's uploadQueued can again wait for
        // exactly one.
        brenlo_.finishUploads({});
        settle();
    }
}

TEST_F(ImagePage, TheUploadBecomesAPageAtItsPublicAddress) {
    const std::string address = "https://pub.oss.example/img/p1.png";
    // Present already, so the new page fetches nothing.
    QFile local(folder_ + getDownloadFileName(QString::fromStdString(address)));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();
    std::vector<std::pair<bool, std::string>> results;
    std::atomic<int> offThread{0};
    // Counts any result delivered off the view's thread, using the view as the connection's
    // context.
    QObject::connect(view_, &WHView::signalUploadImageResult, view_,
                     [&](bool ok, std::string text) {
                         if (QThread::currentThread() != view_->thread()) ++offThread;
                         results.emplace_back(ok, text);
                     });
    orvtest::LogCapture log;

    // Exactly 10 MiB is still taken.
    ASSERT_TRUE(uploadQueued(picture("exact.png", 900, 900, 10485760)));
    // A failed upload still reports the public address, but it shows the network message and adds
    // no page.
    ZelAli::OSSResult failed;
    failed.ok = false;
    failed.code = 403;
    failed.errCode = "AccessDenied";
    brenlo_.finishUploads(failed);
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0], std::make_pair(false, address));
    EXPECT_EQ(message(), QStringLiteral("上传照片失败，请检查网络"));
    EXPECT_FALSE(pageUrls().contains(QString::fromStdString(address)));
    EXPECT_EQ(log.countPrefix(u"UpLoadPublic cb fail img/p1.png local "), 1u);

    hideMessage();
    ASSERT_TRUE(uploadQueued(picture("ok.jpeg", 640, 480)));
    // A .jpeg source gives temp.jpeg: the saved file keeps the source's extension.
    EXPECT_EQ(brenlo_.calls("UpLoadPublic").back().args[0], (folder_ + "temp.jpeg").toStdString());
    brenlo_.finishUploads({});
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1], std::make_pair(true, address));
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(pageUrls().count(QString::fromStdString(address)), 1);
    // Every result arrived on the view's thread, even though the upload component finished it.
    EXPECT_EQ(offThread, 0);
    // Every reference the fake component handed out was released.
    EXPECT_EQ(brenlo_.references(), 0);
}

TEST_F(ImagePage, ObjectNameFailures) {
    const QString source = picture("n.png", 64, 48);
    // With the object-name request refused, the network message shows and the photo flag comes
    // down.
    seam_.fail();
    choice_ = source;
    view_->on_newImagePage();
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), QStringLiteral("添加失败，请检查网络连接"));
    EXPECT_FALSE(view_->isTakingPhoto());

    // Not exactly one name: nothing uploaded, nothing shown.
    hideMessage();
    orvtest::LogCapture log;
    // Two names in the answer: the view logs the size and goes no further.
    seam_.answer(R"({"fileList":["a.png","b.png"]})");
    view_->on_newImagePage();
    ASSERT_TRUE(orvtest::processEventsUntil(
        [&] { return log.count(u"getUpLoadALiYunFileName size 2 err") == 1; }));
    EXPECT_EQ(message(), QString());
    EXPECT_TRUE(brenlo_.calls("UpLoadPublic").empty());
}

TEST_F(ImagePage, ResultsAfterTheViewIsGoneAreDropped) {
    const QString source = picture("gone.png", 64, 48);
    const int pagesBefore = static_cast<int>(pageUrls().size());
    // Gone before the object name: no upload.
    auto early = std::make_unique<WHView>(nullptr, host_.root());
    choice_ = source;
    early->on_newImagePage();
    early.reset();
    // The object-name request still goes out, and its answer arrives after the view is gone.
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return seam_.requests() == 1; }));
    settle();
    EXPECT_TRUE(brenlo_.calls("UpLoadPublic").empty());

    // Gone while the upload runs: the worker's result reaches nobody.
    auto late = std::make_unique<WHView>(nullptr, host_.root());
    late->on_newImagePage();
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return brenlo_.pendingUploads() == 1; }));
    late.reset();
    brenlo_.finishUploads({});
    settle();
    // The late result added no page.
    EXPECT_EQ(static_cast<int>(pageUrls().size()), pagesBefore);
    EXPECT_EQ(brenlo_.references(), 0);
}

TEST_F(ImagePage, PolicyUploadResultAddsThePageOrTellsOfTheFailure) {
    const QString address = QStringLiteral("https://h.example/u/c.png");
    QFile local(folder_ + getDownloadFileName(address));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();
    // Result code 1 takes the failure path, showing the message and adding no page, while the call
    // still returns true; code 0 adds the page.
    EXPECT_TRUE(view_->onUploadImageCallback(folder_ + "c.png", address, 1));
    EXPECT_EQ(message(), QStringLiteral("上传照片失败，请检查网络"));
    EXPECT_FALSE(pageUrls().contains(address));
    hideMessage();
    // The upload's signature stays out of the page.
    EXPECT_TRUE(
        view_->onUploadImageCallback(folder_ + "c.png", address + "?Signature=SECRET#f", 0));
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(pageUrls().count(address), 1);
    EXPECT_FALSE(pageUrls().join(u' ').contains(QLatin1String("SECRET")));
}

}  // namespace
