#include "plugins/dovadavov/core/wh_mediawrap.h"

#include <QFile>

#include <cstdint>
#include <map>
#include <mutex>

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

// An answer of the library may come after its wrapper is gone (the window
// closed while an init or a join was under way): the user pointer of the
// calls is the wrapper's number, found only while the wrapper lives.
std::mutex& liveMutex() {
    static std::mutex m;
    return m;
}
std::map<std::uintptr_t, WHMedidaWrap*>& liveWrappers() {
    static std::map<std::uintptr_t, WHMedidaWrap*> live;
    return live;
}
std::uintptr_t lastWrapperId = 0;  // under liveMutex

WHMedidaWrap* self(void* user) {
    std::lock_guard<std::mutex> lock(liveMutex());
    const auto& live = liveWrappers();
    const auto it = live.find(reinterpret_cast<std::uintptr_t>(user));
    return it == live.end() ? nullptr : it->second;
}

}  // namespace

WHMedidaWrap::WHMedidaWrap() {
    MEDIA_LOG("ZelMediaWrap") << "WHMedidaWrap";
    std::lock_guard<std::mutex> lock(liveMutex());
    id_ = ++lastWrapperId;
    liveWrappers()[id_] = this;
}

WHMedidaWrap::~WHMedidaWrap() {
    MEDIA_LOG("ZelMediaWrap") << "~WHMedidaWrap";
    std::lock_guard<std::mutex> lock(liveMutex());
    liveWrappers().erase(id_);
}

void* WHMedidaWrap::user() const {
    return reinterpret_cast<void*>(id_);
}

int WHMedidaWrap::init(unsigned uid, const char* logPath) {
    logPath_ = logPath ? logPath : "";
    MEDIA_LOG("ZelMediaWrap") << "init" << logPath_ << " " << uid;
    int result;
    if (QFile::exists(moduleFolder() + QStringLiteral("/test.media"))) {
        MEDIA_LOG("ZelDovadAvov") << "测试环境（找到test.media）";
        result = ZelMedia_InitWithProjectTypeTest(1000, uid, logPath_.c_str(), onInitSuccess,
                                                  onInitFail, user());
    } else {
        MEDIA_LOG("ZelDovadAvov") << "正式环境（没有找到test.media）";
        result = ZelMedia_InitWithProjectType(1000, uid, logPath_.c_str(), onInitSuccess,
                                              onInitFail, user());
    }
    if (result != 0) {
        MEDIA_LOG("ZelMediaWrap") << "init refused:" << result;
        emit sigInitFail();
    }
    return result;
}

int WHMedidaWrap::deInit() {
    MEDIA_LOG("ZelMediaWrap") << "deInit begin";
    const int result = ZelMedia_DeInit(nullptr, nullptr, user());
    MEDIA_LOG("ZelMediaWrap") << "deInit end :" << (result == 0 ? "success" : " fail");
    return result;
}

void WHMedidaWrap::joinGroup(const MedioraJoinParam* param) {
    ZelMedia_JoinGroup(param, onJoinGroupSuccess, onJoinGroupFail, user());
}

int WHMedidaWrap::leaveGroup(std::string tag) {
    MEDIA_LOG("ZelMediaWrap") << "leaveGroup" << tag << " begin";
    const int result = ZelMedia_LeaveGroup(nullptr, nullptr, user());
    MEDIA_LOG("ZelMediaWrap") << "leaveGroup" << tag
                              << " end :" << (result == 0 ? "success" : " fail");
    return result;
}

void WHMedidaWrap::muteMedia(int uid, int mediaType, int muted) {
    ZelMedia_MuteMedia(static_cast<unsigned>(uid), mediaType, muted != 0, onMuteMediaSuccess,
                       onMuteMediaFail, user());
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
    if (WHMedidaWrap* w = self(user)) emit w->sigInitSuccess();
}

void WHMedidaWrap::onInitFail(int, const char*, void* user) {
    if (WHMedidaWrap* w = self(user)) emit w->sigInitFail();
}

void WHMedidaWrap::onJoinGroupSuccess(void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onJoinGroupSuccess";
    if (WHMedidaWrap* w = self(user)) emit w->sigJoinGroupSuccess();
}

void WHMedidaWrap::onJoinGroupFail(int code, const char* message, void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onJoinGroupFail " << message << " " << code;
    if (WHMedidaWrap* w = self(user)) emit w->sigJoinGroupFail();
}

void WHMedidaWrap::onMuteMediaSuccess(void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onMuteMediaSuccess";
    if (WHMedidaWrap* w = self(user)) emit w->sigMuteMediaSuccess();
}

void WHMedidaWrap::onMuteMediaFail(int code, const char* message, void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onMuteMediaFail "
                              << "onMuteMediaFail " << message << " " << code;
    if (WHMedidaWrap* w = self(user)) emit w->sigMuteMediaFail();
}
