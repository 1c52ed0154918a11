#pragma once
// The outside RTC vendor's SDK as the vendor binding calls it: the engine,
// its parameter interface, media engine and audio device manager, the event
// handler and the video frame observer the binding implements, and the two
// exported entry points (engine factory and version text).
//
// Every integer answer counts 0 as success. The engine raises events and
// hands rendered frames from its own thread.
#include <cstddef>
#include <cstdint>

#define AGORA_RTC_SDK_API __attribute__((visibility("default")))

namespace agora {
namespace rtc {

using uid_t = unsigned int;

struct AudioVolumeInfo {
    uid_t uid = 0;
    unsigned int volume = 0;  // 0 to 255
};

struct RtcStats {
    unsigned int duration = 0;
    unsigned short lastmileDelay = 0;
};

struct LastmileProbeOneWayResult {
    unsigned int packetLossRate = 0;
    unsigned int jitter = 0;
    unsigned int availableBandwidth = 0;
};

struct LastmileProbeResult {
    int state = 0;  // 1 complete, 2 incomplete, 3 unavailable
    LastmileProbeOneWayResult uplinkReport;
    LastmileProbeOneWayResult downlinkReport;
    unsigned int rtt = 0;
};

struct LastmileProbeConfig {
    bool probeUplink = false;
    bool probeDownlink = false;
    unsigned int expectedUplinkBitrate = 0;
    unsigned int expectedDownlinkBitrate = 0;
};

struct VideoEncoderConfiguration {
    int width = 640;
    int height = 480;
    int frameRate = 15;
    int minFrameRate = -1;
    int bitrate = 0;
    int minBitrate = -1;
    int orientationMode = 0;
    int degradationPreference = 0;
};

struct RemoteTransportStats {
    uid_t uid = 0;
    unsigned short delay = 0;
    unsigned short lost = 0;
    unsigned short rxKBitRate = 0;
};

// The events; every one has an empty default, a handler overrides what it
// needs. Called on the SDK's event thread.
class IRtcEngineEventHandler {
public:
    virtual ~IRtcEngineEventHandler() = default;
    virtual void onWarning(int /*warn*/, const char* /*msg*/) {}
    virtual void onError(int /*err*/, const char* /*msg*/) {}
    virtual void onJoinChannelSuccess(const char* /*channel*/, uid_t /*uid*/, int /*elapsed*/) {}
    virtual void onRejoinChannelSuccess(const char* /*channel*/, uid_t /*uid*/, int /*elapsed*/) {}
    virtual void onLeaveChannel(const RtcStats& /*stats*/) {}
    virtual void onUserJoined(uid_t /*uid*/, int /*elapsed*/) {}
    virtual void onUserOffline(uid_t /*uid*/, int /*reason*/) {}
    virtual void onLastmileQuality(int /*quality*/) {}
    virtual void onLastmileProbeResult(const LastmileProbeResult& /*result*/) {}
    virtual void onConnectionInterrupted() {}
    virtual void onConnectionLost() {}
    virtual void onNetworkQuality(uid_t /*uid*/, int /*txQuality*/, int /*rxQuality*/) {}
    virtual void onAudioVolumeIndication(const AudioVolumeInfo* /*speakers*/,
                                         unsigned int /*speakerNumber*/, int /*totalVolume*/) {}
    virtual void onVideoStopped() {}
    virtual void onFirstLocalVideoFrame(int /*width*/, int /*height*/, int /*elapsed*/) {}
    virtual void onFirstRemoteVideoDecoded(uid_t /*uid*/, int /*width*/, int /*height*/,
                                           int /*elapsed*/) {}
    virtual void onFirstRemoteVideoFrame(uid_t /*uid*/, int /*width*/, int /*height*/,
                                         int /*elapsed*/) {}
    virtual void onUserMuteAudio(uid_t /*uid*/, bool /*muted*/) {}
    virtual void onUserMuteVideo(uid_t /*uid*/, bool /*muted*/) {}
    virtual void onUserEnableVideo(uid_t /*uid*/, bool /*enabled*/) {}
    virtual void onAudioDeviceStateChanged(const char* /*deviceId*/, int /*deviceType*/,
                                           int /*deviceState*/) {}
    virtual void onCameraReady() {}
    virtual void onVideoDeviceStateChanged(const char* /*deviceId*/, int /*deviceType*/,
                                           int /*deviceState*/) {}
    virtual void onFirstRemoteAudioFrame(uid_t /*uid*/, int /*elapsed*/) {}
    virtual void onRemoteAudioTransportStats(uid_t /*uid*/, unsigned short /*delay*/,
                                             unsigned short /*lost*/,
                                             unsigned short /*rxKBitRate*/) {}
    virtual void onRemoteVideoTransportStats(uid_t /*uid*/, unsigned short /*delay*/,
                                             unsigned short /*lost*/,
                                             unsigned short /*rxKBitRate*/) {}
};

struct RtcEngineContext {
    IRtcEngineEventHandler* eventHandler = nullptr;
    const char* appId = nullptr;
};

// Interface ids of queryInterface.
enum INTERFACE_ID_TYPE : int {
    AGORA_IID_AUDIO_DEVICE_MANAGER = 1,
    AGORA_IID_RTC_ENGINE_PARAMETER = 3,
    AGORA_IID_MEDIA_ENGINE = 4,
};

// Device names and ids are NUL-terminated texts in buffers of this size.
inline constexpr std::size_t kMaxDeviceIdLength = 512;

class IAudioDeviceCollection {
public:
    virtual int getCount() = 0;
    // Fills two zeroed buffers of kMaxDeviceIdLength bytes: name, then id.
    virtual int getDevice(int index, char* deviceName, char* deviceId) = 0;
    virtual void release() = 0;

protected:
    virtual ~IAudioDeviceCollection() = default;
};

class IAudioDeviceManager {
public:
    virtual IAudioDeviceCollection* enumeratePlaybackDevices() = 0;
    virtual IAudioDeviceCollection* enumerateRecordingDevices() = 0;
    virtual int setPlaybackDevice(const char* deviceId) = 0;
    virtual int setRecordingDevice(const char* deviceId) = 0;
    virtual int setPlaybackDeviceVolume(int volume) = 0;
    virtual int getPlaybackDeviceVolume(int* volume) = 0;
    virtual int setRecordingDeviceVolume(int volume) = 0;
    virtual int getRecordingDeviceVolume(int* volume) = 0;
    virtual int startPlaybackDeviceTest(const char* testAudioFilePath) = 0;
    virtual int stopPlaybackDeviceTest() = 0;
    // Volume indications every indicationInterval ms while the test runs.
    virtual int startRecordingDeviceTest(int indicationInterval) = 0;
    virtual int stopRecordingDeviceTest() = 0;
    virtual void release() = 0;

protected:
    virtual ~IAudioDeviceManager() = default;
};

class IRtcEngineParameter {
public:
    virtual void release() = 0;
    virtual int setBool(const char* key, bool value) = 0;
    virtual int setInt(const char* key, int value) = 0;
    virtual int setString(const char* key, const char* value) = 0;
    // value: a JSON text.
    virtual int setObject(const char* key, const char* value) = 0;
    // One JSON object of keys and values.
    virtual int setParameters(const char* parameters) = 0;
    // The SDK's form of a file path into `out` (NUL-terminated); fails when it
    // does not fit into outSize bytes.
    virtual int convertPath(const char* filePath, char* out, std::size_t outSize) = 0;

protected:
    virtual ~IRtcEngineParameter() = default;
};

class IRtcEngine {
public:
    virtual int initialize(const RtcEngineContext& context) = 0;
    // Ends the engine; the pointer is invalid afterwards.
    virtual void release(bool sync) = 0;
    virtual int setChannelProfile(int profile) = 0;
    virtual int enableVideo() = 0;
    virtual int disableVideo() = 0;
    virtual int enableAudio() = 0;
    virtual int disableAudio() = 0;
    virtual int enableLastmileTest() = 0;
    virtual int disableLastmileTest() = 0;
    virtual int startLastmileProbeTest(const LastmileProbeConfig& config) = 0;
    virtual int stopLastmileProbeTest() = 0;
    virtual int setVideoEncoderConfiguration(const VideoEncoderConfiguration& config) = 0;
    virtual int startPreview() = 0;
    virtual int stopPreview() = 0;
    virtual int joinChannel(const char* token, const char* channelId, const char* info,
                            uid_t uid) = 0;
    virtual int leaveChannel() = 0;
    virtual const char* getErrorDescription(int code) = 0;
    virtual int queryInterface(INTERFACE_ID_TYPE iid, void** inter) = 0;

protected:
    virtual ~IRtcEngine() = default;
};

}  // namespace rtc

namespace media {

struct ExternalVideoFrame {
    int type = 1;    // 1 raw data
    int format = 1;  // 1 I420
    void* buffer = nullptr;
    int stride = 0;
    int height = 0;
    int cropLeft = 0;
    int cropTop = 0;
    int cropRight = 0;
    int cropBottom = 0;
    int rotation = 0;
    long long timestamp = 0;
};

class IVideoFrameObserver {
public:
    struct VideoFrame {
        int type = 0;  // 0 I420
        int width = 0;
        int height = 0;
        int yStride = 0;
        int uStride = 0;
        int vStride = 0;
        void* yBuffer = nullptr;
        void* uBuffer = nullptr;
        void* vBuffer = nullptr;
        int rotation = 0;  // degrees
        std::int64_t renderTimeMs = 0;
    };
    virtual ~IVideoFrameObserver() = default;
    virtual bool onCaptureVideoFrame(VideoFrame& videoFrame) = 0;
    virtual bool onRenderVideoFrame(unsigned int uid, VideoFrame& videoFrame) = 0;
};

class IMediaEngine {
public:
    virtual void release() = 0;
    virtual int registerVideoFrameObserver(IVideoFrameObserver* observer) = 0;
    virtual int setExternalVideoSource(bool enable, bool useTexture) = 0;
    virtual int pushVideoFrame(ExternalVideoFrame* frame) = 0;

protected:
    virtual ~IMediaEngine() = default;
};

}  // namespace media
}  // namespace agora

// The two entry points the binding resolves by name after loading the SDK.
extern "C" {
// A new engine; one per process (a second call while one lives gives null).
AGORA_RTC_SDK_API agora::rtc::IRtcEngine* AgoraRtcSdk_CreateEngine();
// The version text; *build receives the build number when not null.
AGORA_RTC_SDK_API const char* AgoraRtcSdk_GetVersion(int* build);
}
inline constexpr const char* kAgoraRtcSdkCreateEngine = "AgoraRtcSdk_CreateEngine";
inline constexpr const char* kAgoraRtcSdkGetVersion = "AgoraRtcSdk_GetVersion";
