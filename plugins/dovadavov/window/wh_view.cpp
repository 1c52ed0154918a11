#include "plugins/dovadavov/window/wh_view.h"

#include <QThread>

#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"

namespace {

std::string line(const char* op, const QString& id, const QString& text, int status) {
    return std::string(op) + " " + id.toStdString() + "," + text.toStdString() + "," +
           std::to_string(status);
}

}  // namespace

WHView::WHView(QWidget* parent, WHObject* owner) : QWidget(parent), owner_(owner) {
    if (owner_ && owner_->getUpDownloadPolicy()) owner_->getUpDownloadPolicy()->setReceiver(this);
}

void WHView::record(std::string text) {
    if (QThread::currentThread() != thread()) ++offThread_;
    received_.push_back(std::move(text));
}

void WHView::onAvatarDownloaded(const QString& id, const QString& path, int status) {
    record(line("onAvatarDownloaded", id, path, status));
}

bool WHView::addImagePageFromUpload(const QString& pageId, const QString& path, int status) {
    record(line("addImagePageFromUpload", pageId, path, status));
    return true;
}

bool WHView::onUploadImageCallback(const QString& id, const QString& result, int status) {
    record(line("onUploadImageCallback", id, result, status));
    return true;
}
