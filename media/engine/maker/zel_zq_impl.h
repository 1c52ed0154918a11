#pragma once
// ZelZQImpl: the engine interface over the maker's RTC engine (through
// ZelZQApi), and the engine's event handler and frame observer.
//
// Threads: every Mediora slot but fillExternalCaptureFrame runs on the SDK
// main thread. fillExternalCaptureFrame runs on the application's capturing
// thread (one at a time; it owns the push buffer). The event handler and the
// frame observer are called on the engine's threads: volume and quality
// events only post a task to the SDK main thread; frames go to the video
// callbacks synchronously, each direction from one engine thread at a time.
// setPcmData also comes from the MP3 player's thread. The engine's deInit
// (unInit) stops its calls before the object may go.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/core/mediora_callback.h"
#include "media/engine/maker/zel_zq_api.h"
#include "media/engine/maker/zq_mp3_player.h"
#include "media/mediora_api.h"
#include "media/session/mediora.h"
#include "platform/cumora/velmor_engine.h"

class MEDIORA_API ZelZQImpl : public Mediora,
                              public Velmor::IVelmorEventHandler,
                              public Velmor::IVideoFrameObserver {
public:
    static constexpr std::size_t kMirrorBufferSize = 8'294'400;  // 1920 x 1080 x 4
    static constexpr std::size_t kPushBufferSize = 3'110'400;    // 1920 x 1080 x 3 / 2

    ZelZQImpl();
    // With this engine wrapper in place of one over the library's engine.
    explicit ZelZQImpl(std::unique_ptr<ZelZQApi> api);
    ~ZelZQImpl() override;
    ZelZQImpl(const ZelZQImpl&) = delete;
    ZelZQImpl& operator=(const ZelZQImpl&) = delete;

    // Mediora
    int reserved1() override { return 0; }
    void reserved2(int) override {}
    void reserved3(int) override {}
    const char* getEngineVersion() override { return nullptr; }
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
    bool getCurCameraState() override { return m_cameraOpen; }
    int openCamera(int, int, int) override { return 0; }
    int closeCamera() override;
    bool getCurMicState() override { return m_micOpen; }
    int openMic(int index) override;
    int closeMic() override;
    int setMicVolume(int volume) override;
    int getMicVolume() override;
    bool getCurPlayerState() override { return m_playerOpen; }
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

    // Velmor::IVelmorEventHandler
    void onJoinRoomSuccess(const char* room, const char* uid, int elapsed) override;
    void onLeaveRoom() override;
    void onSpeakerVolumes(const Velmor::SpeakerVolume* speakers, unsigned int count,
                          int totalVolume) override;
    void onMicTestVolume(int volume) override;
    void onPlayerTestVolume(int volume) override;
    void onEvent6(int, int) override {}
    void onSdkAuthResult(int result) override;
    void onEvent8(int) override {}
    void onEvent9() override {}
    void onEvent10(int) override {}
    void onEvent11(int, int) override {}
    void onEvent12(int, int) override {}
    void onNetworkQuality(const char* uid, int txQuality, int rxQuality) override;
    void onEvent14(int) override {}
    void onEvent15(int) override {}
    void onEvent16(int, int) override {}
    void onEvent17(int) override {}
    void onEvent18() override {}
    void onRemoteVideoStopped(const char* uid, bool stopped) override;
    void onVideoSizeChanged(const char* uid, int width, int height, int rotation) override;
    void onRemoteVideoPlay(const char* uid, int width, int height, int elapsed) override;
    void onNetworkTypeChanged(int type) override;
    void onPublishStreamToCDNStatus(const char* url, int errorCode) override;
    void onRoomStats(Velmor::RoomStats stats) override;

    // Velmor::IVideoFrameObserver
    bool onCaptureVideoFrame(Velmor::VideoFrame& frame) override;
    bool onRenderVideoFrame(const char* uid, Velmor::VideoFrame& frame) override;

    // A device change from the device detector, on the detector's thread.
    void onDeviceDetect(const std::string& devId, bool isAdd, const std::string& detail,
                        int status);

    // Installs the MP3 player (the library's playback until then; null puts it back).
    void setMp3Player(std::unique_ptr<ZQMp3Player> player);
    bool isInited() const { return m_inited.load(); }
    bool isVideoPublished() const { return m_videoPublished.load(); }
    ZelZQApi* api() const { return m_api.get(); }
    // The engine log folder init hands to the engine.
    static std::string engineLogFolder();

    // A user id text as a number: its decimal value, low 32 bits; 0 for null
    // or a text that is not a number.
    static std::uint32_t parseUid(const char* text);

private:
    struct DeviceList {
        std::vector<MedioraDeviceInfo> entries;  // grows with the list, never shrinks
    };
    // One direction of the frame path: the record handed to the application
    // and the delivered-frame count with the tick of its last log line.
    struct FramePath {
        dUvodVideoFrame record{};
        std::uint64_t count = 0;
        std::uint32_t lastLogTick = 0;
        bool started = false;
    };
    // A mute's flag and uid, read by its task on the SDK main thread.
    struct MuteSlot {
        bool muted = false;
        unsigned int uid = 0;
    };

    // The engine work of a mute, on the SDK main thread; true when done.
    using MuteStep = bool (*)(ZelZQImpl&, const MuteSlot&);
    int postMute(const char* op, const char* failPrefix, MedioraResultCallback& clk, MuteSlot& slot,
                 MuteSlot value, MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user,
                 MuteStep step);
    int setVolume(bool input, int volume);
    int getVolume(bool input);
    bool joinChannel(MedioraJoinParam param);
    bool openDevice(const MedioraJoinParam& param);
    bool closeAllDevices();
    void SetVideoConfig();
    void SetVideoPublished(bool published, const std::string& from);
    int openAudioDevice(bool input, int index);
    int enumAudio(bool input, Velmor::AudioDeviceInfo* records);
    bool deliverFrame(bool local, const char* uidText, Velmor::VideoFrame& frame);

    std::string m_appid;
    std::uint32_t m_uid = 0;
    std::unique_ptr<ZelZQApi> m_api;
    Velmor::IVelmorVideoDeviceManager* m_videoDeviceManager = nullptr;
    Velmor::IVelmorAudioDeviceManager* m_audioDeviceManager = nullptr;
    MedioraParamCallback<MedioraVideoFrameFn>* m_localVideoCallback = nullptr;
    MedioraParamCallback<MedioraVideoFrameFn>* m_remoteVideoCallback = nullptr;
    DeviceList m_micList, m_playerList, m_cameraList;
    bool m_micOpen = false;
    bool m_playerOpen = false;
    bool m_cameraOpen = false;
    std::atomic<bool> m_videoPublished{false};
    std::atomic<bool> m_inited{false};
    Velmor::ExternalVideoSource m_videoSource{0, 0, 640, 480, 500, 0};
    Velmor::ExternalAudioSource m_audioSource{0, 0, 0, true};
    int m_captureWidth = 640;
    int m_captureHeight = 480;
    std::unique_ptr<std::uint8_t[]> m_captureMirrorBuffer;
    std::unique_ptr<std::uint8_t[]> m_renderMirrorBuffer;
    std::unique_ptr<std::uint8_t[]> m_pushBuffer;
    std::atomic<bool> m_mp3Playing{false};  // also read on the player's thread
    std::uint64_t m_mp3Id = 0;
    std::unique_ptr<ZQMp3Player> m_mp3Player;

    MedioraResultCallback m_joinClk{"joinGroup"};
    MedioraResultCallback m_leaveClk{"leaveGroup"};
    MedioraResultCallback m_muteLocalAudioClk{"muteLocalAudio"};
    MedioraResultCallback m_muteLocalVideoClk{"muteLocalVideo"};
    MedioraResultCallback m_muteRemoteAudioClk{"muteRemoteAudio"};
    MedioraResultCallback m_muteRemoteVideoClk{"muteRemoteVideo"};
    MuteSlot m_muteLocalAudioSlot, m_muteLocalVideoSlot, m_muteRemoteAudioSlot,
        m_muteRemoteVideoSlot;
    FramePath m_localPath, m_remotePath;
    // Changes of the published and inited flags, as fillExternalCaptureFrame
    // last saw them (capturing thread only).
    bool m_seenInited = true;
    bool m_seenPublished = true;
    // Tasks posted to the SDK main thread hold this weakly: they do nothing
    // once the object is gone.
    std::shared_ptr<ZelZQImpl*> m_self;
};

// Installs the maker of ZelZQImpl objects in the engine factory (done when
// the library loads; tests that replaced it call this again).
MEDIORA_API void registerZQEngineMaker();
