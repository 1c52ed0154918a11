#pragma once
// The maker's RTC engine as the media library calls it: the engine object
// that libcumora.so's one export `createEngine` hands out, its two device
// managers, and the event and frame interfaces the engine calls back on its
// own threads. Results are 0 for success unless said otherwise.
//
// The records are in-memory structures of the engine (not a wire format); the
// sizes the binding relies on are pinned.
#include <cstddef>
#include <cstdint>

#include "platform/win/guid.h"

namespace Velmor {

// An enumeration fills at most this many records.
inline constexpr int kMaxDeviceRecords = 16;

struct AudioDeviceInfo {
    win::GUID guid;  // what openInputDevice/openOutputDevice take
    char id[512];    // NUL-terminated device id text
    char name[512];  // NUL-terminated display name
};
static_assert(sizeof(AudioDeviceInfo) == 1040);

struct VideoDeviceInfo {
    char name[512];
    std::int32_t index;
};
static_assert(sizeof(VideoDeviceInfo) == 516);

// One entry of a speaker volume report: the user id text, then the volume.
struct SpeakerVolume {
    char uid[68];
    std::int32_t volume;
};
static_assert(offsetof(SpeakerVolume, volume) == 68);

struct RoomStats {
    std::uint32_t txBitrate;
    std::uint32_t rxBitrate;
    std::uint32_t txAudioBitrate;
    std::uint32_t rxAudioBitrate;
    std::uint32_t txVideoBitrate;
    std::uint32_t rxVideoBitrate;
};

// A planar (I420) picture; the planes belong to the engine and are valid
// during the call only.
struct VideoFrame {
    std::int32_t type;  // 0: I420
    std::int32_t width;
    std::int32_t height;
    std::int32_t yStride;
    std::int32_t uStride;
    std::int32_t vStride;
    std::uint8_t* yBuffer;
    std::uint8_t* uBuffer;
    std::uint8_t* vBuffer;
};

struct VideoCanvas {
    void* window;
    std::int32_t renderMode;
    char uid[32];  // NUL-terminated decimal user id
};

struct ExternalVideoSource {
    std::int32_t reserved0;
    std::int32_t reserved1;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bitrate;
    std::int32_t reserved2;
};

struct ExternalAudioSource {
    std::int32_t sampleRate;
    std::int32_t channels;
    std::int32_t bitsPerSample;
    bool enabled;
};

struct VideoEncoderConfiguration {
    std::int32_t kind;
    std::int32_t mode;
};

class IVelmorEventHandler {
public:
    virtual ~IVelmorEventHandler() = default;
    virtual void onJoinRoomSuccess(const char* room, const char* uid, int elapsed) = 0;
    virtual void onLeaveRoom() = 0;
    virtual void onSpeakerVolumes(const SpeakerVolume* speakers, unsigned int count,
                                  int totalVolume) = 0;
    virtual void onMicTestVolume(int volume) = 0;
    virtual void onPlayerTestVolume(int volume) = 0;
    virtual void onEvent6(int, int) = 0;
    virtual void onSdkAuthResult(int result) = 0;
    virtual void onEvent8(int) = 0;
    virtual void onEvent9() = 0;
    virtual void onEvent10(int) = 0;
    virtual void onEvent11(int, int) = 0;
    virtual void onEvent12(int, int) = 0;
    virtual void onNetworkQuality(const char* uid, int txQuality, int rxQuality) = 0;
    virtual void onEvent14(int) = 0;
    virtual void onEvent15(int) = 0;
    virtual void onEvent16(int, int) = 0;
    virtual void onEvent17(int) = 0;
    virtual void onEvent18() = 0;
    virtual void onRemoteVideoStopped(const char* uid, bool stopped) = 0;
    virtual void onVideoSizeChanged(const char* uid, int width, int height, int rotation) = 0;
    virtual void onRemoteVideoPlay(const char* uid, int width, int height, int elapsed) = 0;
    virtual void onNetworkTypeChanged(int type) = 0;
    virtual void onPublishStreamToCDNStatus(const char* url, int errorCode) = 0;
    virtual void onRoomStats(RoomStats stats) = 0;
};

class IVideoFrameObserver {
public:
    virtual bool onCaptureVideoFrame(VideoFrame& frame) = 0;
    virtual bool onRenderVideoFrame(const char* uid, VideoFrame& frame) = 0;

protected:
    ~IVideoFrameObserver() = default;
};

class IVelmorAudioDeviceManager {
public:
    // Fill at most kMaxDeviceRecords records; the count.
    virtual int enumInputDevices(AudioDeviceInfo* devices) = 0;
    virtual int enumOutputDevices(AudioDeviceInfo* devices) = 0;
    virtual int openInputDevice(const win::GUID* guid) = 0;
    virtual int openOutputDevice(const win::GUID* guid) = 0;
    virtual int setInputtingVolume(int volume) = 0;
    virtual int setOuttingVolume(int volume) = 0;
    virtual int getInputtingVolume(int* volume) = 0;
    virtual int getOuttingVolume(int* volume) = 0;
    // Volume reports (onMicTestVolume, onPlayerTestVolume) every intervalMs.
    virtual int startInputDeviceTest(int intervalMs) = 0;
    virtual int stopInputDeviceTest() = 0;
    virtual int startOutputDeviceTest(int intervalMs, const char* filePath) = 0;
    virtual int stopOutputDeviceTest() = 0;

protected:
    ~IVelmorAudioDeviceManager() = default;
};

class IVelmorVideoDeviceManager {
public:
    virtual int enumVideoDevices(VideoDeviceInfo* devices) = 0;

protected:
    ~IVelmorVideoDeviceManager() = default;
};

class IVelmorEngine {
public:
    virtual int init(const char* appId, int mode, IVelmorEventHandler* handler) = 0;
    virtual int deInit() = 0;
    virtual int registerVideoFrameObserver(IVideoFrameObserver* observer) = 0;
    virtual int setLogPath(const char* folder) = 0;
    virtual int setChannelProfile(int profile, int role) = 0;
    virtual int setReportOption(int intervalMs, int option) = 0;
    virtual IVelmorAudioDeviceManager* getAudioDeviceManager() = 0;
    virtual IVelmorVideoDeviceManager* getVideoDeviceManager() = 0;
    virtual int configureJoin(int option) = 0;
    virtual int setDefaultMuteAllRemoteAudioStreams(bool muted) = 0;
    virtual int setDefaultMuteAllRemoteVideoStreams(bool muted) = 0;
    virtual int prepareJoin(int option) = 0;
    virtual int joinChannel(const char* token, int info, const char* room, const char* uid) = 0;
    virtual int leaveChannel() = 0;
    virtual int enableAudio() = 0;
    virtual int enableVideo() = 0;
    virtual int startPreview() = 0;
    virtual int stopPreview() = 0;
    virtual int setupLocalVideo(const VideoCanvas& canvas) = 0;
    virtual int setupRemoteVideo(const VideoCanvas& canvas) = 0;
    virtual int setExternalVideoSource(bool enable, const ExternalVideoSource& source) = 0;
    virtual int pushVideoFrame(std::uint8_t* const planes[3], const int strides[3],
                               std::uint32_t timeStamp) = 0;
    virtual int setExternalAudioSource(bool enable, const ExternalAudioSource& source) = 0;
    virtual int pushAudioFrame(const void* data, int length, std::uint32_t timeStamp) = 0;
    virtual int setVideoEncoderConfiguration(const VideoEncoderConfiguration& config) = 0;
    virtual int muteLocalAudioStream(bool muted) = 0;
    virtual int muteLocalVideoStream(bool muted) = 0;
    virtual int muteRemoteAudioStream(const char* uid, bool muted) = 0;
    virtual int muteRemoteVideoStream(const char* uid, bool muted) = 0;

protected:
    ~IVelmorEngine() = default;
};

}  // namespace Velmor

// The library's export: the process's engine object, or null.
using CreateEngineFn = Velmor::IVelmorEngine* (*)();
