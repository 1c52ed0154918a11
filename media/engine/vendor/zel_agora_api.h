#pragma once
// ZelAgoraApi: the vendor binding's start-up, shutdown, join and leave over
// CAgoraObject, owning the frame observer and the device managers.
// CExtendVideoFrameObserver hands the SDK's rendered remote frames to the
// binding. Everything but the observer's frame calls runs on the SDK main
// thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "media/engine/vendor/agora_device_manager.h"
#include "media/engine/vendor/agora_object.h"
#include "media/mediora_api.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk.h"

using AgoraRemoteFrameFn =
    std::function<void(unsigned int uid, agora::media::IVideoFrameObserver::VideoFrame& frame)>;
// deliver, uid, four timing figures (unused), data, size, width, height, two
// further words (unused).
using AgoraLocalFrameFn = std::function<void(
    bool deliver, unsigned int uid, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
    std::uint8_t* data, unsigned int size, unsigned int width, unsigned int height, int, int)>;

class MEDIORA_API CExtendVideoFrameObserver : public agora::media::IVideoFrameObserver {
public:
    bool onCaptureVideoFrame(VideoFrame& frame) override;
    bool onRenderVideoFrame(unsigned int uid, VideoFrame& frame) override;

    // Set on the SDK main thread while the SDK's thread may render: a frame
    // being delivered finishes before the function is replaced.
    void setRemoteFrameCallback(AgoraRemoteFrameFn fn);
    void setLocalFrameCallback(AgoraLocalFrameFn fn);

private:
    std::mutex m_lock;
    AgoraRemoteFrameFn m_remoteFrameClk;
    AgoraLocalFrameFn m_localFrameClk;  // kept for the binding; never called here
};

struct AgoraChannelParam {
    unsigned int uid = 0;
    std::string channelName;
    int width = 640;
    int height = 480;
    int frameRate = 15;
    int bitrate = 0;
    AgoraRemoteFrameFn remoteClk;
    AgoraLocalFrameFn localPubClk;
};

class MEDIORA_API ZelAgoraApi {
public:
    ZelAgoraApi() = default;
    ZelAgoraApi(const ZelAgoraApi&) = delete;
    ZelAgoraApi& operator=(const ZelAgoraApi&) = delete;
    virtual ~ZelAgoraApi();

    bool init(const std::string& logPath, const std::string& appId);
    bool uninit();
    bool initAgoraMediaRtc(const std::string& logPath);
    bool uninitAgoraMediaRtc();
    bool JoinChannel_Agora(const AgoraChannelParam& param);
    bool LeaveChannel_Agora();

    void SetRemoteFrameCallback(AgoraRemoteFrameFn fn);
    void SetLocalFrameCallback(AgoraLocalFrameFn fn);
    DeviceManagerParam* getDeviceManagers() const { return m_deviceManagers; }

    bool MuteLocalAudio(bool muted);
    bool MuteLocalVideo(bool muted);
    bool MuteRemoteAudio(unsigned int uid, bool muted);
    bool MuteRemoteVideo(unsigned int uid, bool muted);
    bool MuteAllRemoteAudio(bool muted);
    bool MuteAllRemoteVideo(bool muted);
    bool SetRemoteVideoStreamType(unsigned int uid, int type);
    bool StartAudioMixing(const char* path, bool loopback, bool replace, int cycle);
    bool StopAudioMixing();
    bool AdjustAudioMixingVolume(int volume);
    int StartLastmileProbeTest();
    int StopLastmileProbeTest();
    bool StopPreview();
    bool SetupRemoteVideo(unsigned int uid, void* view);
    std::string GetSDKVersion();
    bool PushVideoFrame(std::uint8_t* buffer, int stride, int height, int rotation,
                        std::uint64_t timestamp);

    // The encoder frame rates the SDK takes; any other is sent as 15.
    static int mapFrameRate(int fps);

private:
    CExtendVideoFrameObserver m_frameObserver;
    AgoraDeviceManager m_deviceManager;
    DeviceManagerParam* m_deviceManagers = nullptr;
    std::string m_appId;
    unsigned int m_uid = 0;
    std::string m_channelName;
    CAgoraObject* m_agoraObject = nullptr;
    agora::rtc::IRtcEngine* m_engine = nullptr;
    bool m_externalCaptureOn = false;
};
