/*
 * Routes page and avatar downloads and page uploads through two wrappers, each set to two default
 * threads, at most four threads and three retries. Completions become calls on the whiteboard view
 * held as receiver_. Downloads land in the user's folder under the name taken from the URL, and an
 * existing file there skips the download. report maps a kind to a view method and drops unknown
 * kinds. Through the QPointer, a deleted view just ends reporting. The destructor removes all
 * tasks before it releases the wrappers.
 */
#include "plugins/dovadavov/core/wh_updownload_policy.h"

#include <QFile>
#include <QFileInfo>

#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "wbcommon/jvlog.h"
#include "wbcommon/wb_utils.h"

namespace {

const QString kDownloadAvatar = QStringLiteral("downloadAvatar");
const QString kDownloadPage = QStringLiteral("downloadPage");
const QString kUploadPage = QStringLiteral("uploadPage");

// Applies the shared thread and retry limits, then takes ownership of the wrapper.
template <typename W>
std::unique_ptr<W> makeWrapper(W* w) {
    w->setDefaultThreadsCount(2);
    w->setMaxThreadsCount(4);
    w->setMaxRetryTimes(3);
    return std::unique_ptr<W>(w);
}

}  // namespace

// Each wrapper is built with this object as its completion interface.
WHUpDownloadPolicy::WHUpDownloadPolicy(WHObject* owner)
    : owner_(owner),
      downloader_(makeWrapper(new ZelDownloadWrapper(this))),
      uploader_(makeWrapper(new ZelUploadWrapper(this))) {}

WHUpDownloadPolicy::~WHUpDownloadPolicy() {
    // Tasks are removed while both wrappers still exist; then the downloader and the uploader are
    // released, in that order.
    removeAllTasks();
    downloader_.reset();
    uploader_.reset();
}

QString WHUpDownloadPolicy::downloadFile(const QString& kind, const QString& context,
                                         const QString& url) {
    if (url.isEmpty()) {
        jvlogerror("ZelWhiteboardJV", u"downloadFilePage: url is empty.");
        return {};
    }
    // With no owner or no data the folder is empty, so the path is the bare file name.
    const QString folder =
        owner_ && owner_->getWHData() ? owner_->getWHData()->getUserPath() : QString();
    const QString name = getFileNameFromUrl(url);
    // The strings are joined directly with no separator added: folder "/u/" and name "a.png" give
    // "/u/a.png".
    const QString path = folder + name;
    // With no receiver an existing file is downloaded again, because the shortcut result would
    // have nowhere to go.
    if (QFileInfo::exists(path) && receiver_) {
        report(kind, context, path, 0);
        return {};
    }
    // Code 2 is reported before the wrapper is called, so it comes before any 0 or 1 for the same
    // context.
    report(kind, context, QString(), 2);
    return downloader_->download(kind, context, url, folder, name);
}

QString WHUpDownloadPolicy::uploadFile(const QString& kind, const QString& context,
                                       const QString& filePath, const QString& url,
                                       const QString& headerText) {
    if (filePath.isEmpty()) {
        jvlogerror("ZelWhiteboardJV", u"uploadFilePage: filePath is empty.");
        return {};
    }
    if (url.isEmpty()) {
        jvlogerror("ZelWhiteboardJV", u"uploadFilePage: url is empty.");
        return {};
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        jvlogerror("ZelWhiteboardJV", u"uploadFilePage: open file failed.");
        return {};
    }
    // The whole file is read into memory and posted as one body.
    const QByteArray bytes = file.readAll();
    file.close();
    return uploader_->postData(kind, context, url, headerText, bytes);
}

void WHUpDownloadPolicy::setReceiver(WHView* receiver) {
    receiver_ = receiver;
}

WHView* WHUpDownloadPolicy::receiver() const {
    return receiver_.data();
}

void WHUpDownloadPolicy::removeAllTasks() {
    downloader_->removeAllTask();
    uploader_->removeAllTask();
}

void WHUpDownloadPolicy::setBackupDomainRules(const QString& rules) {
    downloader_->setBackupDomainRules(rules);
}

void WHUpDownloadPolicy::setHighPriorityTask(const QString& task) {
    downloader_->setHighPriorityTask(task);
}

void WHUpDownloadPolicy::report(const QString& kind, const QString& context, const QString& text,
                                int code) {
    WHView* view = receiver_.data();
    if (!view) return;
    // Other kinds, uploadPage among them, are ignored here.
    if (kind == kDownloadPage)
        view->addImagePageFromUpload(context, text, code);
    else if (kind == kDownloadAvatar)
        view->onAvatarDownloaded(context, text, code);
}

void WHUpDownloadPolicy::onDownloadFinished(const QString& kind, const QString& context,
                                            const QString& localPath, int errorCode) {
    // Any non-zero wrapper error becomes code 1 with an empty path.
    if (errorCode == 0)
        report(kind, context, localPath, 0);
    else
        report(kind, context, QString(), 1);
}

void WHUpDownloadPolicy::onUploadFinished(const QString& kind, const QString& context,
                                          const QString& url, int status) {
    if (kind != kUploadPage) return;
    // The view gets status != 0 as a flag, not the status value itself.
    if (WHView* view = receiver_.data()) view->onUploadImageCallback(context, url, status != 0);
}
