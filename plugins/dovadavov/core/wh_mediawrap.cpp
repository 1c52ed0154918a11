/*
 * Wraps the media SDK's C calls and turns its success and failure callbacks into Qt signals of
 * WHMedidaWrap. Each wrapper registers under a fresh number in a process-wide table and hands that
 * number, not its address, to the SDK as the user pointer. The static callbacks look the number up
 * under the table's lock, then emit the signal directly on the wrapper's thread or queue it there
 * from any other thread. The destructor's unregistering turns later callbacks for that wrapper
 * into no-ops. init chooses the test or the production SDK entry by looking for a test.media file
 * beside the module.
 */
#include "plugins/dovadavov/core/wh_mediawrap.h"

#include <QFile>
#include <QMetaObject>
#include <QThread>

#include <map>
#include <mutex>

#include "base/log/zellog.h"
#include "platform/win/module.h"

namespace {

#define MEDIA_LOG(tag) \
    CZelLog((tag), 1, "wh-mediawrap", static_cast<unsigned short>(__LINE__), __FUNCTION__)

// The folder of this module's image, where the test marker lies.
QString moduleFolder() {
    // Resolves the module that contains this function's own address and cuts the path at the last
    // '/', so the marker is looked for beside this module, not beside the executable.
    const QString path = QString::fromStdString(
        win::modulePathOfAddress(reinterpret_cast<const void*>(&moduleFolder)));
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// The live wrappers by number. Numbers are never reused, so a callback
// that outlived its wrapper cannot reach a newer one.
struct LiveWrappers {
    std::mutex lock;
    // Read by deliver and changed only by the constructor and destructor, all under lock.
    std::map<std::uintptr_t, WHMedidaWrap*> byId;
    // Starts at 1 and only grows, so 0 never names a wrapper.
    std::uintptr_t nextId = 1;
};

LiveWrappers& live() {
    // A function-local static, built on first use by whichever thread gets there first.
    static LiveWrappers wrappers;
    return wrappers;
}

using Signal = void (WHMedidaWrap::*)();

// Emits the signal of the wrapper the user pointer names, on that wrapper's
// thread; nothing when it is gone.
void deliver(void* user, Signal signal) {
    // The user pointer carries the number back; when the wrapper is destroyed, its number is no
    // longer found.
    const auto id = reinterpret_cast<std::uintptr_t>(user);
    LiveWrappers& w = live();
    std::unique_lock<std::mutex> guard(w.lock);
    const auto it = w.byId.find(id);
    if (it == w.byId.end()) return;
    WHMedidaWrap* wrap = it->second;
    if (QThread::currentThread() == wrap->thread()) {
        // Only its own thread deletes it: it stays while the slots run,
        // which may delete it (hence no lock held).
        guard.unlock();
        (wrap->*signal)();
        return;
    }
    // Posted while the lock keeps the destructor out; Qt drops the events of
    // an object that is deleted before they run.
    QMetaObject::invokeMethod(
        wrap, [wrap, signal] { (wrap->*signal)(); }, Qt::QueuedConnection);
}

const char* text(const char* message) {
    return message ? message : "";
}

}  // namespace

WHMedidaWrap::WHMedidaWrap() {
    LiveWrappers& w = live();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        // Registered under lock before any SDK call can receive callbackUser().
        id_ = w.nextId++;
        w.byId.emplace(id_, this);
    }
    MEDIA_LOG("ZelMediaWrap") << "WHMedidaWrap";
}

WHMedidaWrap::~WHMedidaWrap() {
    {
        LiveWrappers& w = live();
        std::lock_guard<std::mutex> guard(w.lock);
        // Erasing waits for any deliver that holds the lock while posting, and every callback
        // after it finds nothing.
        w.byId.erase(id_);
    }
    MEDIA_LOG("ZelMediaWrap") << "~WHMedidaWrap";
}

void* WHMedidaWrap::callbackUser() const {
    // The number travels as a pointer value and is never dereferenced.
    return reinterpret_cast<void*>(id_);
}

int WHMedidaWrap::init(unsigned uid, const char* logPath) {
    // logPath_ keeps the text alive beyond this call for the c_str() handed to the SDK. A null
    // path becomes empty.
    logPath_ = logPath ? logPath : "";
    MEDIA_LOG("ZelMediaWrap") << "init" << logPath_ << " " << uid;
    int result;
    if (QFile::exists(moduleFolder() + QStringLiteral("/test.media"))) {
        MEDIA_LOG("ZelDovadAvov") << "测试环境（找到test.media）";
        result = ZelMedia_InitWithProjectTypeTest(1000, uid, logPath_.c_str(), onInitSuccess,
                                                  onInitFail, callbackUser());
    } else {
        MEDIA_LOG("ZelDovadAvov") << "正式环境（没有找到test.media）";
        result = ZelMedia_InitWithProjectType(1000, uid, logPath_.c_str(), onInitSuccess,
                                              onInitFail, callbackUser());
    }
    // A non-zero return is the SDK refusing; sigInitFail is emitted here synchronously, on the
    // caller's thread.
    if (result != 0) {
        MEDIA_LOG("ZelMediaWrap") << "init refused:" << result;
        emit sigInitFail();
    }
    return result;
}

int WHMedidaWrap::deInit() {
    MEDIA_LOG("ZelMediaWrap") << "deInit begin";
    // DeInit and LeaveGroup are given no callbacks, so only the return value reports their
    // outcome, and 0 is logged as success.
    const int result = ZelMedia_DeInit(nullptr, nullptr, callbackUser());
    MEDIA_LOG("ZelMediaWrap") << "deInit end :" << (result == 0 ? "success" : " fail");
    return result;
}

void WHMedidaWrap::joinGroup(const MedioraJoinParam* param) {
    ZelMedia_JoinGroup(param, onJoinGroupSuccess, onJoinGroupFail, callbackUser());
}

int WHMedidaWrap::leaveGroup(std::string tag) {
    MEDIA_LOG("ZelMediaWrap") << "leaveGroup" << tag << " begin";
    const int result = ZelMedia_LeaveGroup(nullptr, nullptr, callbackUser());
    MEDIA_LOG("ZelMediaWrap") << "leaveGroup" << tag
                              << " end :" << (result == 0 ? "success" : " fail");
    return result;
}

void WHMedidaWrap::muteMedia(int uid, int mediaType, int muted) {
    // Any non-zero muted value reaches the SDK as true.
    ZelMedia_MuteMedia(static_cast<unsigned>(uid), mediaType, muted != 0, onMuteMediaSuccess,
                       onMuteMediaFail, callbackUser());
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

// These setters hand the caller's function and user pointer straight to the SDK, outside the
// number table and deliver.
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
    deliver(user, &WHMedidaWrap::sigInitSuccess);
}

// The code and message are dropped, so subscribers learn only that init failed.
void WHMedidaWrap::onInitFail(int, const char*, void* user) {
    deliver(user, &WHMedidaWrap::sigInitFail);
}

void WHMedidaWrap::onJoinGroupSuccess(void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onJoinGroupSuccess";
    deliver(user, &WHMedidaWrap::sigJoinGroupSuccess);
}

void WHMedidaWrap::onJoinGroupFail(int code, const char* message, void* user) {
    // text() turns a null message into an empty string for the log.
    MEDIA_LOG("ZelMediaWrap") << "onJoinGroupFail " << text(message) << " " << code;
    deliver(user, &WHMedidaWrap::sigJoinGroupFail);
}

void WHMedidaWrap::onMuteMediaSuccess(void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onMuteMediaSuccess";
    deliver(user, &WHMedidaWrap::sigMuteMediaSuccess);
}

void WHMedidaWrap::onMuteMediaFail(int code, const char* message, void* user) {
    MEDIA_LOG("ZelMediaWrap") << "onMuteMediaFail "
                              << "onMuteMediaFail " << text(message) << " " << code;
    deliver(user, &WHMedidaWrap::sigMuteMediaFail);
}
