#pragma once
// The classroom's bridge to the media library: init for the lesson (the
// test environment when "test.media" lies in this module's folder), join
// and leave the group, mute, devices, external frames and the callback
// setters. The window owns one.
//
// The library's result callbacks come on the calling thread or on a thread
// of the library, and may come after the wrapper is gone: their user pointer
// is the wrapper's number, not its address, looked up under a lock that the
// destructor takes first. A found wrapper's signal is emitted on the
// wrapper's thread (posted there from any other); a late callback finds
// nothing and is dropped.
#include <QObject>

#include <cstdint>
#include <string>

#include "media/mediora_api.h"

class WHMedidaWrap : public QObject {
    Q_OBJECT
public:
    WHMedidaWrap();
    ~WHMedidaWrap() override;

    // Project type 1000. A result other than 0 means no callback will come:
    // sigInitFail is emitted at once.
    int init(unsigned uid, const char* logPath);
    int deInit();
    void joinGroup(const MedioraJoinParam* param);
    int leaveGroup(std::string tag);
    void muteMedia(int uid, int mediaType, int muted);
    int getCameraList(MedioraDeviceInfo** list);
    int getMicList(MedioraDeviceInfo** list);
    int getPlayerList(MedioraDeviceInfo** list);
    int fillExternalCaptureFrame(const dUvodCameraFrame* frame);
    std::string getSdkTypeName(int type) const;

    static void setCameraCallBack(MedioraCameraFrameFn fn, void* user);
    static void setDeviceOperationCallback(MedioraDeviceOperationFn fn, void* user);
    static void setLocalVideoCallBack(MedioraVideoFrameFn fn, void* user);
    static void setQualityParamCallback(MedioraQualityParamFn fn, void* user);
    static void setRemoteVideoCallBack(MedioraVideoFrameFn fn, void* user);
    static void setVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user);

    static void onInitSuccess(void* user);
    static void onInitFail(int code, const char* message, void* user);
    static void onJoinGroupSuccess(void* user);
    static void onJoinGroupFail(int code, const char* message, void* user);
    static void onMuteMediaSuccess(void* user);
    static void onMuteMediaFail(int code, const char* message, void* user);

    const std::string& logPath() const { return logPath_; }

signals:
    void sigInitSuccess();
    void sigDeInitSuccess();
    void sigJoinGroupSuccess();
    void sigLeaveGroupSuccess();
    void sigMuteMediaSuccess();
    void sigInitFail();
    void sigJoinGroupFail();
    void sigMuteMediaFail();
    void sigLeaveGroupFail();

private:
    // The user pointer of this wrapper's result callbacks.
    void* callbackUser() const;

    std::string logPath_;
    std::uintptr_t id_ = 0;
};
