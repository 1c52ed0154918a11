#include "plugins/dovadavov/core/wh_mediawrap.h"

#include <QFile>

#include "base/log/zellog.h"
#include "platform/win/module.h"

namespace {

#define MEDIA_LOG(tag) \
    CZelLog((tag), 1, "wh-mediawrap", static_cast<unsigned short>(__LINE__), __FUNCTION__)

// The folder of this module's image, where the test marker lies.
QString moduleFolder() {
    const QString path = QString::fromStdString(
        win::modulePathOfAddress(reinterpret_cast<const void*>(&moduleFolder)));
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

WHMedidaWrap* self(void* user) {
    return static_cast<WHMedidaWrap*>(user);
}

}  // namespace

WHMedidaWrap::WHMedidaWrap() {
    MEDIA_LOG("ZelMediaWrap") << "WHMedidaWrap";
}

WHMedidaWrap::~WHMedidaWrap() {
    MEDIA_LOG("ZelMediaWrap") << "~WHMedidaWrap";
}

int WHMedidaWrap::init(unsigned uid, const char* logPath) {
    logPath_ = logPath ? logPath : "";
    MEDIA_LOG("ZelMediaWrap") << "init" << logPath_ << " " << uid;
    int result;
    if (QFile::exists(moduleFolder() + QStringLiteral("/test.media"))) {
        MEDIA_LOG("ZelDovadAvov") << "测试环境（找到test.media）";
        result = ZelMedia_InitWithProjectTypeTest(1000, uid, logPath_.c_str(), onInitSuccess,
                                                  onInitFail, this);
    } else {
        MEDIA_LOG("ZelDovadAvov") << "正式环境（没有找到test.media）";
        result = ZelMedia_InitWithProjectType(1000, uid, logPath_.c_str(), onInitSuccess,
                                              onInitFail, this);
    }
    if (result != 0) {
        MEDIA_LOG("ZelMediaWrap") << "init refused:" << result;
        emit sigInitFail();
    }
    return result;
}

int WHMedidaWrap::deInit() {
    MEDIA_LOG("ZelMediaWrap") << "deInit begin";
    const int result = ZelMedia_DeInit(nullptr, nullptr, this);
    MEDIA_LOG("ZelMediaWrap") << "deInit end :" << (result == 0 ? "success" : " fail");
    return result;
}

void WHMedidaWrap::joinGroup(const MedioraJoinParam* param) {
    ZelMedia_JoinGroup(param, onJoinGroupSuccess, onJoinGroupFail, this);
}

int WHMedidaWrap::leaveGroup(std::string tag) {
    MEDIA_LOG("ZelMediaWrap") << "leaveGroup" << tag << " begin";
    const int result = ZelMedia_LeaveGroup(nullptr, nullptr, this);
    MEDIA_LOG("ZelMediaWrap") << "leaveGroup" << tag
                              << " end :" << (result == 0 ? "success" : " fail");
    return result;
}

void WHMedidaWrap::muteMedia(int uid, int mediaType, int muted) {
    ZelMedia_MuteMedia(static_cast<unsigned>(uid), mediaType, muted != 0, onMuteMediaSuccess,
                       onMuteMediaFail, this);
}

int WHMedidaWrap::getCameraList(MedioraDeviceInfo** list) {
    return ZelMedia_GetCameraList(list);
}

int WHMedidaWrap::getMicList(MedioraDeviceInfo** list) {
    return ZelMedia_GetMicList(list);
}

int WHMedidaWrap::getPlayerList(MedioraDeviceInfo** list) {
    return ZelMedia_GetPlayerList(list);
}

int WHMedidaWrap::fillExternalCaptureFrame(const dUvodCameraFrame* frame) {
    return ZelMedia_FillExternalCaptureFrame(frame);
}

std::string WHMedidaWrap::getSdkTypeName(int type) const {
    switch (type) {
        case 0:
            return "ZQ";
        case 1:
            return "Agora";
        default:
            return "Unkown";
    }
}

void WHMedidaWrap::setCameraCallBack(MedioraCameraFrameFn fn, void* user) {
    ZelMedia_SetCameraCallBack(fn, user);
}

void WHMedidaWrap::setDeviceOperationCallback(MedioraDeviceOperationFn fn, void* user) {
    ZelMedia_SetDeviceOperationCallback(fn, user);
}

void WHMedidaWrap::setLocalVideoCallBack(MedioraVideoFrameFn fn, void* user) {
    ZelMedia_SetLocalVideoCallBack(fn, user);
}

void WHMedidaWrap::setQualityParamCallback(MedioraQualityParamFn fn, void* user) {
    ZelMedia_SetQualityParamCallback(fn, user);
}

void WHMedidaWrap::setRemoteVideoCallBack(MedioraVideoFrameFn fn, void* user) {
    ZelMedia_SetRemoteVideoCallBack(fn, user);
}

void WHMedidaWrap::setVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) {
    ZelMedia_SetVoiceStatusCallback(fn, user);
}

void WHMedidaWrap::onInitSuccess(void* user) {
    emit self(user)->sigInitSuccess();
}

void WHMedidaWrap::onInitFail(int, const char*, void* user) {
    emit self(user)->sigInitFail();
}

void WHMedidaWrap::onJoinGroupSuccess(void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onJoinGroupSuccess";
    emit self(user)->sigJoinGroupSuccess();
}

void WHMedidaWrap::onJoinGroupFail(int code, const char* message, void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onJoinGroupFail " << message << " " << code;
    emit self(user)->sigJoinGroupFail();
}

void WHMedidaWrap::onMuteMediaSuccess(void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onMuteMediaSuccess";
    emit self(user)->sigMuteMediaSuccess();
}

void WHMedidaWrap::onMuteMediaFail(int code, const char* message, void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onMuteMediaFail "
                              << "onMuteMediaFail " << message << " " << code;
    emit self(user)->sigMuteMediaFail();
}
