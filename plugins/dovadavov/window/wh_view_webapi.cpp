// The view's web API results: the student's video configuration, a user's
// name and avatar, the lesson's service information and the all-lessons
// answer.
#include "base/log/zellog.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "plugins/dovadavov/window/wh_video_bar.h"
#include "plugins/dovadavov/window/wh_view.h"

#define API_LOG(tag, fn) CZelLog(tag, 1, "private\\wh-view-webapi", __LINE__, fn)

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
    if (!statusBar_) return;
    const uint uid = static_cast<uint>(info.uid & 0xffffffffu);
    auto it = userTexts_.find(uid);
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
    if (!statusBar_) return;
    barInfo_.consultantNick = QString::fromStdU16String(info.nick);
    barInfo_.consultantMobile = QString::fromStdString(info.mobile);
    barInfo_.consultantWechat = QString::fromStdU16String(info.wechat);
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_GetServiceInfoRes")
        << "on_api2wh_GetServiceInfoRes nick:" << barInfo_.consultantNick.toStdString()
        << ", mobile:" << info.mobile << ", wechat:" << barInfo_.consultantWechat.toStdString();
    barInfo_.noticeBlocked = 0;
    onShowNotice();
}

void WHView::on_api2wh_getAllLessonsRes(JsonParser) {
    API_LOG("ZelDovadAvov", "WHView::on_api2wh_getAllLessonsRes") << "on_api2wh_getAllLessonsRes";
}
