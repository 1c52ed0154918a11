// The view's web API results: the student's video configuration, a user's
// name and avatar, the lesson's service information and the all-lessons
// answer.
#include <QFile>
#include <QUrl>

#include "base/log/zellog.h"
#include "platform/win/settings.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "plugins/dovadavov/window/wh_video_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "wbcommon/wb_utils.h"

// Opens a level-1 log stream tagged with this module's path and the calling line.
#define API_LOG(tag, fn) CZelLog(tag, 1, "private\\wh-view-webapi", __LINE__, fn)

// The video bar shows the note and the live-view flag. The student's media gets mute value 0 while
// live view is on and 1 otherwise.
void WHView::applyUserConfig() {
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    if (videoBar_)
        videoBar_->setVideoStatus(QString::fromStdString(userConfig_.liveViewNote),
                                  userConfig_.onLiveView);
    if (mediaWrap_ && data)
        mediaWrap_->muteMedia(static_cast<int>(data->getStudentUid()), 2,
                              userConfig_.onLiveView ? 0 : 1);
}

void WHView::on_api2wh_GetUserVideoConfigRes(bool result, std::string errorCode,
                                             std::string userconfig) {
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetUserVideoConfigRes")
        << "on_api2wh_GetUserVideoConfigRes success:" << result;
    // A failed answer leaves the previous configuration in userConfig_.
    if (!result) {
        API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetUserVideoConfigRes")
            << "on_api2wh_GetUserVideoConfigRes fail " << errorCode;
        return;
    }
    userConfig_.unpackeFromJson(userconfig);
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetUserVideoConfigRes")
        << "on_api2wh_GetUserVideoConfigRes onLiveView:" << userConfig_.onLiveView
        << "(true开播，false不开播), liveViewNote:" << userConfig_.liveViewNote;
    // Before the join the join success applies it.
    if (mediaWrap_ && mediaGroupJoined_ && mediaInitialised_) applyUserConfig();
}

void WHView::on_api2wh_GetUserInfoRes(bool result, std::string errorCode, std::string userinfo) {
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetUserInfoRes")
        << "on_api2wh_GetUserInfoRes success:" << result;
    if (!result) {
        API_LOG("ZelWhiteboard", "WHView::on_api2wh_GetUserInfoRes")
            << "on_api2wh_GetUserInfoRes fail " << errorCode;
        return;
    }
    CUserInfo info;
    info.unpackeFromJson(userinfo);
    const QString name = QString::fromStdU16String(info.displayName);
    const QString avatar = QString::fromStdString(info.avatar);
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetUserInfoRes")
        << "on_api2wh_GetUserInfoRes uid:" << info.uid << ", displayName:" << name.toStdString()
        << ", avatar:" << info.avatar;
    // Nothing is stored when there is no status bar.
    if (!statusBar_) return;
    // Only the low 32 bits of the uid are kept as the key.
    const uint uid = static_cast<uint>(info.uid & 0xffffffffu);
    auto it = userTexts_.find(uid);
    // An existing entry keeps its picture path at [2]. When the download finishes, applyAvatar
    // fills that path.
    if (it != userTexts_.end()) {
        it->second[0] = name;
        it->second[1] = avatar;
    } else {
        userTexts_.emplace(uid, std::array<QString, 3>{name, avatar, QString()});
    }
    if (WHUpDownloadPolicy* policy = owner_ ? owner_->getUpDownloadPolicy() : nullptr)
        policy->downloadFile(QStringLiteral("downloadAvatar"), QString::number(uid), avatar);
}

void WHView::on_api2wh_GetServiceInfoRes(bool result, std::string errorCode,
                                         std::u16string serviceinfo) {
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetServiceInfoRes")
        << "on_api2wh_GetServiceInfoRes success:" << result;
    if (!result) {
        API_LOG("ZelWhiteboard", "WHView::on_api2wh_GetServiceInfoRes")
            << "on_api2wh_GetServiceInfoRes fail " << errorCode;
        return;
    }
    CServiceInfo info;
    info.unpackeFromJson(QString::fromStdU16String(serviceinfo));
    // The parsed info is dropped when there is no status bar.
    if (!statusBar_) return;
    barInfo_.consultantNick = QString::fromStdU16String(info.nick);
    barInfo_.consultantMobile = QString::fromStdString(info.mobile);
    barInfo_.consultantWechat = QString::fromStdU16String(info.wechat);
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetServiceInfoRes")
        << "on_api2wh_GetServiceInfoRes nick:" << barInfo_.consultantNick.toStdString()
        << ", mobile:" << info.mobile << ", wechat:" << barInfo_.consultantWechat.toStdString();
    // This answer clears the notice block, so the consultant details reach the status bar right
    // away.
    barInfo_.noticeBlocked = 0;
    onShowNotice();
}

// The answer is only logged.
void WHView::on_api2wh_getAllLessonsRes(JsonParser) {
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_getAllLessonsRes") << "on_api2wh_getAllLessonsRes";
}

namespace {

// The first message is for an unusable upload address; the second is for a missing or unmovable
// local picture.
const char kAddressFailed[] = "上传照片失败，获取上传地址失败，请重新上传";
const char kUploadFailed[] = "上传照片失败，请重新上传";

// The address without its query and fragment: what the log may show.
QString withoutQuery(const QString& url) {
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// A value that would end the header line or start another one.
bool hasControl(const std::string& text) {
    for (const unsigned char c : text) {
        // Covers CR, LF, the other C0 codes and DEL. Bytes from 0x80 up pass, so UTF-8 text is
        // kept.
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

// The flow is: check the address, pick the extension, find temp.<ext> in the user folder, rename
// it to the address's file name, then upload it to the full address with its query.
void WHView::on_api2wh_GetAuthorizationRes(bool result, std::string url,
                                           std::string authorization) {
    const QString address = QString::fromStdString(url);
    const QString shown = withoutQuery(address);
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetAuthorizationRes")
        << "on_api2wh_GetAuthorizationRes success:" << result << ", url=" << shown.toStdString();
    const QUrl parsed(address, QUrl::StrictMode);
    // Only a valid https address and a one-line authorization value go out.
    if (!result || !parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https") ||
        parsed.host().isEmpty() || hasControl(authorization)) {
        API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetAuthorizationRes")
            << "on_api2wh_GetAuthorizationRes error, url=" << shown.toStdString();
        showYeahMessage(QString::fromUtf8(kAddressFailed), false);
        return;
    }
    const QString path = shown;
    QString ext = QStringLiteral("jpg");
    // The extension is taken from the query-free address, so a query cannot hide it. For example,
    // ".../a.png?x" gives png. An unlisted ending falls back to jpg.
    for (const char* e : {"jpg", "jpeg", "bmp", "png"}) {
        if (path.endsWith(QLatin1Char('.') + QLatin1String(e))) {
            ext = QLatin1String(e);
            break;
        }
    }
    WHData* data = owner_ ? owner_->getWHData() : nullptr;
    const QString folder = data ? data->getUserPath() : QString();
    // The picture to upload must already be waiting under this temporary name.
    const QString temp = folder + QStringLiteral("temp.") + ext;
    if (!QFile::exists(temp)) {
        API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetAuthorizationRes")
            << "on_api2wh_GetAuthorizationRes error 找不到图片, imagePath=" << temp.toStdString();
        showYeahMessage(QString::fromUtf8(kUploadFailed), false);
        return;
    }
    // A name that stays inside the user folder.
    const QString finalPath = folder + getFileNameFromUrl(path);
    // Any file already under the target name is removed first, because QFile::rename does not
    // overwrite. When both names are equal, nothing is moved.
    if (finalPath != temp) QFile::remove(finalPath);
    if (finalPath != temp && !QFile::rename(temp, finalPath)) {
        showYeahMessage(QString::fromUtf8(kUploadFailed), false);
        return;
    }
    // The setting's value becomes the first header line, joined by CRLF to the Authorization line.
    // hasControl has already kept the authorization to one line.
    const std::string contentType =
        win::settingString("classroom", "UploadContentTypeHeader", "Content - Type:image / jpeg");
    const QString header = QString::fromStdString(contentType) + QStringLiteral("\r\n") +
                           QStringLiteral("Authorization: ") +
                           QString::fromStdString(authorization);
    // The renamed file goes as both local arguments, and the request goes to the full address
    // including its query.
    if (WHUpDownloadPolicy* policy = owner_ ? owner_->getUpDownloadPolicy() : nullptr)
        policy->uploadFile(QStringLiteral("uploadPage"), finalPath, finalPath, address, header);
}
