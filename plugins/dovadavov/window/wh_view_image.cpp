// The view's image page: the student picks a picture, it is padded to 4:3
// and saved in the user folder, an object name comes from the web API, the
// upload component stores the file in the public bucket and the class gets a
// picture page with the object's public address.
//
// Threads: everything but the upload result runs on the UI thread. The
// upload result comes on an upload worker; it holds the view only as a
// QPointer, which it carries back to the application's thread unread, so a
// result that outlives the view is dropped there.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QUrl>

#include <string>
#include <utility>

#include "base/log/zellog.h"
#include "platform/fenwix/duifiledialog.h"
#include "platform/kavrin/kavrin.h"
#include "platform/win/settings.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/upload/ibrenlo.h"
#include "webapi/apiservice/apiserviceManager.h"

#define IMAGE_LOG(tag, fn) CZelLog(tag, 1, "private\\wh-view-image", __LINE__, fn)

namespace {

constexpr qint64 kMaxPictureBytes = 10 * 1024 * 1024;
constexpr int kMaxPageWidth = 1440;
constexpr int kMaxPageHeight = 1080;

const char kUnsupportedFormat[] = "不支持该文件格式";
const char kTooLarge[] = "不支持超过10M大小的图片";
const char kUnsupportedPicture[] = "添加失败，不支持该图片";
const char kSaveFailed[] = "添加失败，保存临时图片失败";
const char kNoNetwork[] = "添加失败，请检查网络连接";
const char kUploadFailed[] = "上传照片失败，请检查网络";

// The upload component, looked up on the calling thread (the manager is
// safe from any thread); null when it is missing.
comptr<IBrenlo> brenloComponent() {
    comptr<IUnk> u = kavrin::comMgr()->find("com.zq.brenlo", "IBrenlo_UUID");
    comptr<IBrenlo> r;
    r.attach(static_cast<IBrenlo*>(u.detach()));
    return r;
}

// Upload worker: builds the public address and hands the outcome to the
// view on the application's thread.
void onPublicUploaded(const QPointer<WHView>& view, const ZelAli::OSSResult& result) {
    OssConfig config;
    if (comptr<IBrenlo> brenlo = brenloComponent()) config = brenlo->GetConfig();
    const std::string address =
        "https://" + config.publicBucket + "." + config.endpoint + "/" + result.object;
    if (result.ok) {
        IMAGE_LOG("AOSS", "WHView::onAliUploadImage")
            << "UpLoadPublic cb success " << result.object << " local " << result.filePath;
    } else {
        IMAGE_LOG("AOSS", "WHView::onAliUploadImage")
            << "UpLoadPublic cb fail " << result.object << " local " << result.filePath << " res "
            << result.message << " code  " << result.code << " errcode " << result.errCode
            << " errmsg " << result.errMsg << " reqid " << result.reqId;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [view, ok = result.ok, address] {
            if (WHView* v = view.data()) emit v->signalUploadImageResult(ok, address);
        },
        Qt::QueuedConnection);
}

}  // namespace

void WHView::on_newImagePage() {
    sendUserStatus(true, micOn_);
    // The design's start folder was a drive root; here it is a setting.
    const QString startFolder = QString::fromStdString(
        win::settingString("classroom", "ImageStartFolder", QDir::homePath().toStdString()));
    const QString path = DuiFileDialog::getOpenFileName(
        this, tr(""), startFolder, tr("(*.jpg);;(*.jpeg);;(*.bmp);;(*.png);;All files(*.*)"));

    QString ext;
    for (const char* e : {"jpg", "jpeg", "bmp", "png"}) {
        if (path.endsWith(QLatin1Char('.') + QLatin1String(e), Qt::CaseSensitive)) {
            ext = QLatin1String(e);
            break;
        }
    }
    auto refuse = [this](const char* text) {
        sendUserStatus(false, micOn_);
        if (text) showYeahMessage(QString::fromUtf8(text), false);
    };
    if (ext.isEmpty()) {
        refuse(path.isEmpty() ? nullptr : kUnsupportedFormat);
        return;
    }
    if (QFileInfo(path).size() > kMaxPictureBytes) {
        refuse(kTooLarge);
        return;
    }
    QPixmap picture;
    if (!picture.load(path)) {
        refuse(kUnsupportedPicture);
        return;
    }

    // Pad to 4:3 with the picture centred on the long side's bands.
    const float w = static_cast<float>(picture.width());
    const float h = static_cast<float>(picture.height());
    float paddedW = 0;
    float paddedH = 0;
    QPointF at;
    if (w * 0.75f >= h) {
        paddedW = w;
        paddedH = w * 0.75f;
        at = QPointF(0, (w * 0.75f - h) * 0.5f);
    } else {
        paddedW = h / 0.75f;
        paddedH = h;
        at = QPointF((h / 0.75f - w) * 0.5f, 0);
    }
    QPixmap padded(static_cast<int>(paddedW), static_cast<int>(paddedH));
    if (padded.isNull() || padded.toImage().isNull()) {
        refuse(kUnsupportedPicture);
        return;
    }
    padded.fill(Qt::white);
    {
        QPainter painter(&padded);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPixmap(at, picture);
    }
    const QPixmap page = padded.width() > kMaxPageWidth || padded.height() > kMaxPageHeight
                             ? padded.scaled(kMaxPageWidth, kMaxPageHeight, Qt::IgnoreAspectRatio,
                                             Qt::SmoothTransformation)
                             : padded;

    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    const QString temp = data ? data->getUserPath() + QStringLiteral("temp.") + ext : QString();
    if (temp.isEmpty() || !page.save(temp)) {
        refuse(kSaveFailed);
        IMAGE_LOG("ZelDovadAvov", "WHView::on_newImagePage")
            << "WHView::on_newImagePage addimage fail ,save temp image err";
        return;
    }
    sendUserStatus(false, micOn_);
    onAliUploadImage(temp.toStdString(), ext.toStdString());
}

void WHView::onAliUploadImage(std::string path, std::string ext) {
    IMAGE_LOG("ZelDovadAvov", "WHView::onAliUploadImage")
        << " onAliUploadImage " << path << " ext " << ext;
    // The web API answers on this thread; a view gone by then drops it.
    QPointer<WHView> self(this);
    ApiServiceManager::getInstance()->getUpLoadALiYunFileName(
        1, ext, [self, path](bool ok, const std::string& error, void* names) {
            WHView* view = self.data();
            if (!view) return;
            if (!ok) {
                IMAGE_LOG("ZelDovadAvov", "WHView::onAliUploadImage")
                    << "getUpLoadALiYunFileName fail: errorCode:" << error;
                view->sendUserStatus(false, view->micOn_);
                view->showYeahMessage(QString::fromUtf8(kNoNetwork), false);
                return;
            }
            const QList<std::string> list =
                names ? *static_cast<const QList<std::string>*>(names) : QList<std::string>();
            IMAGE_LOG("ZelDovadAvov", "WHView::onAliUploadImage")
                << "getUpLoadALiYunFileName success:" << ok
                << ", count:" << static_cast<long long>(list.size());
            for (qsizetype i = 0; i < list.size(); ++i)
                IMAGE_LOG("AOSS", "WHView::onAliUploadImage")
                    << "getUpLoadALiYunFileName name" << static_cast<long long>(i) << ":"
                    << list[i];
            if (list.size() != 1) {
                IMAGE_LOG("ZelDovadAvov", "WHView::onAliUploadImage")
                    << "getUpLoadALiYunFileName size " << static_cast<long long>(list.size())
                    << " err";
                return;
            }
            const std::string& object = list.front();
            bool started = false;
            if (comptr<IBrenlo> brenlo = view->getBrenlo()) {
                started = brenlo->UpLoadPublic(path, object, [self](ZelAli::OSSResult result) {
                    onPublicUploaded(self, result);
                });
            }
            IMAGE_LOG("ZelDovadAvov", "WHView::onAliUploadImage")
                << (started ? "onAliUploadImage UpLoadPublic success "
                            : "onAliUploadImage UpLoadPublic fail ")
                << path << " remote " << object;
        });
}

void WHView::slotUploadImageResult(bool result, std::string text) {
    if (!result) {
        IMAGE_LOG("ZelDovadAvov", "WHView::slotUploadImageResult")
            << " slotUploadImageResult fail " << text;
        showYeahMessage(QString::fromUtf8(kUploadFailed), false);
        return;
    }
    IMAGE_LOG("ZelDovadAvov", "WHView::slotUploadImageResult")
        << " slotUploadImageResult success " << text;
    if (ZQClass* zqClass = owner_ ? owner_->getZQClass() : nullptr)
        zqClass->addImagePage(QString::fromStdString(text));
}

bool WHView::onUploadImageCallback(const QString&, const QString& result, int status) {
    if (status == 0) {
        // The result is the upload address; its query signs the upload and
        // would go to the class with the page, so the page keeps the rest.
        const QString address =
            QUrl(result).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
        if (ZQClass* zqClass = owner_ ? owner_->getZQClass() : nullptr)
            zqClass->addImagePage(address);
    } else {
        showYeahMessage(QString::fromUtf8(kUploadFailed), false);
    }
    return true;
}
