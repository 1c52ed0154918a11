#pragma once
// ZelAgoraImpl: the engine interface over the outside RTC vendor's SDK. The
// session manager makes one at start-up (the maker is registered with the
// engine factory when the library loads) and drives it on the SDK main
// thread; external frames come on the application's capturing thread and
// remote frames on the SDK's thread (see the frame functions below).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/core/mediora_callback.h"
#include "media/engine/vendor/zel_agora_api.h"
#include "media/session/mediora.h"

class MEDIORA_API ZelAgoraImpl : public Mediora {
public:
    // Sizes of the frame buffers: a preview or remote picture up to 8294400
    // bytes of I420, an external frame up to 1920 x 1080.
    static constexpr std::size_t kFrameBufferSize = 8294400;
    static constexpr std::size_t kConvertBufferSize = 1920 * 1080 * 3 / 2;

    ZelAgoraImpl();
    ~ZelAgoraImpl() override;
    ZelAgoraImpl(const ZelAgoraImpl&) = delete;
    ZelAgoraImpl& operator=(const ZelAgoraImpl&) = delete;

    int reserved1() override { return 0; }
    void reserved2(int) override {}
    void reserved3(int) override {}
    const char* getEngineVersion() override;
    bool init(const char* appId, unsigned int uid) override;
    bool unInit() override;
    int fillExternalCaptureFrame(const dUvodCameraFrame* frame) override;
    int muteRemoteAudio(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                        MedioraFailFn onFail, void* user) override;
    int muteRemoteVideo(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                        MedioraFailFn onFail, void* user) override;
    int muteLocalAudio(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                       void* user) override;
    int muteLocalVideo(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                       void* user) override;
    int joinGroup(const MedioraJoinParam* param, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                  void* user) override;
    int leaveGroup(MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user) override;
    int getMicList(MedioraDeviceInfo** list) override;
    int getCameraList(MedioraDeviceInfo** list) override;
    int getPlayerList(MedioraDeviceInfo** list) override;
    bool getCurCameraState() override { return true; }
    int openCamera(int, int, int) override { return 0; }
    int closeCamera() override { return 0; }
    bool getCurMicState() override;
    int openMic(int index) override;
    int closeMic() override;
    int setMicVolume(int volume) override;
    int getMicVolume() override;
    bool getCurPlayerState() override;
    int openPlayer(int index) override;
    int closePlayer() override;
    int setPlayerVolume(int volume) override;
    int getPlayerVolume() override;
    std::uint64_t playMP3File(const char* path, bool loop) override;
    int stopMP3File(std::uint64_t playId) override;
    int setMP3Volume(int volume) override;
    int setPcmData(const void* data, int length, int sampleRate, int channels, int bitsPerSample,
                   unsigned int timeStamp) override;
    int reserved34(const void*) override { return 0; }
    int setCaptureSize(int width, int height) override;
    int startMicrophoneTest(int device, int intervalMs) override;
    int stopMicrophoneTest() override;
    int startPlayerTest(int device, int intervalMs, const char* filePath) override;
    int stopPlayerTest() override;
    int startLastmileProbeTest() override;
    int stopLastmileProbeTest() override;

    // The SDK log file of this start: under the session's log folder, or the
    // library's own "log" folder when none was given.
    std::string getLogPath();
    // Opens the join record's microphone and playback device; true when both
    // opened.
    bool openDevice();
    bool joinChannel();

    // Converts an external frame to I420, pushes it to the SDK and shows it
    // as the local preview: 0, -96 (format) or -100 (size, data).
    int pushAppVideoFrame(const dUvodCameraFrame* frame);
    void onLocalPubVideoCallback(bool deliver, unsigned int uid, std::uint64_t, std::uint64_t,
                                 std::uint64_t, std::uint64_t, std::uint8_t* data,
                                 unsigned int size, unsigned int width, unsigned int height, int,
                                 int);
    void onRemoteVideoFrameClk(unsigned int uid,
                               agora::media::IVideoFrameObserver::VideoFrame& frame);

    ZelAgoraApi* api() const { return m_agoraApi.get(); }
    bool isJoined() const { return m_joined; }
    bool isLocalVideoPublished() const { return m_localVideoPublished.load(); }

private:
    AgoraAudInputManager* micManager() const;
    AgoraAudOutputManager* speakerManager() const;
    void deviceOperation(EMedioraDeviceOperationType type, int code);
    // Copies a device list into the caller's array (made at the first call,
    // grown when a later list is longer).
    static int fillList(const AgoraDeviceList& devices, std::unique_ptr<MedioraDeviceInfo[]>& array,
                        int& capacity, bool withId, MedioraDeviceInfo** out);
    AgoraRemoteFrameFn remoteFrameFn();
    AgoraLocalFrameFn localFrameFn();

    // Expires with the object: a mute task queued before the binding was
    // released does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    MedioraParamCallback<MedioraVideoFrameFn>* m_localVideoClk = nullptr;
    MedioraParamCallback<MedioraVideoFrameFn>* m_remoteVideoClk = nullptr;
    std::string m_appId;
    unsigned int m_uid = 0;
    std::unique_ptr<ZelAgoraApi> m_agoraApi;
    std::unique_ptr<MedioraDeviceInfo[]> m_micList;
    int m_micListCapacity = 0;
    std::unique_ptr<MedioraDeviceInfo[]> m_playerList;
    int m_playerListCapacity = 0;
    bool m_micOpened = false;
    std::string m_micId;
    bool m_playerOpened = false;
    std::string m_playerId;
    bool m_filePlaying = false;
    std::string m_logPath;
    std::string m_version;
    std::unique_ptr<std::uint8_t[]> m_localFrameBuffer;
    std::unique_ptr<std::uint8_t[]> m_remoteFrameBuffer;
    std::unique_ptr<std::uint8_t[]> m_convertBuffer;
    MedioraJoinParam m_joinParam;
    // Read by the frame threads: the mirror flags of the last join.
    std::atomic<bool> m_localMirror{false};
    std::atomic<bool> m_remoteMirror{false};
    int m_captureWidth = 0;
    int m_captureHeight = 0;
    bool m_joined = false;
    bool m_inited = false;
    bool m_localAudioPublished = false;
    std::atomic<bool> m_localVideoPublished{false};  // gates external frames
    bool m_remoteAudioReceived = false;
    bool m_remoteVideoReceived = false;
};
