#pragma once
// MedioraMgr: the process's session manager. The exported functions run
// their work on the SDK main thread (session/zel_window.h) and call into this
// one object. It owns both engine objects (the maker's and the vendor's),
// remembers which one is in use, holds the session parameters, the parameter
// and result callback tables, and drives the stream-manager client and the
// quality front.
//
// Everything here runs on the SDK main thread and takes no lock, except the
// capture callback (the camera's thread) and fillExternalCaptureFrame (the
// application's capturing thread); the atomics are read by those, by the
// engines' threads and by the exports. The engines answer asynchronous calls
// (join, leave, mutes) on the SDK main thread as well.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "media/core/mediora_callback.h"
#include "media/core/singleton.h"
#include "media/mediora_api.h"
#include "media/session/mediora.h"
#include "media/session/mediora_listener.h"
#include "media/session/mediora_param.h"

class CameraSource;

class MEDIORA_API MedioraMgr : public MedioraListener,
                               public MedioraParamCallbackImpl,
                               public SingleTon<MedioraMgr> {
public:
    static constexpr int kMaxMics = 20;
    // Values up to 259 characters, as a 260-character profile buffer holds.
    static constexpr std::size_t kMaxAppIdLength = 259;

    explicit MedioraMgr(const std::string& logPath = std::string());
    ~MedioraMgr() override;

    // Stores the log path in the parameter block; null stores an empty text.
    void setLogPath(const char* path);
    // Starts both engines, the stream-manager client and (for 10000 and
    // 10001) the quality front. 0 when under way, -87 while switching, -85
    // while init or unInit runs, -98 when the engines cannot be made; the
    // outcome reaches the caller's functions on the caller's thread.
    int init(unsigned int projectType, unsigned int uid, MedioraSuccessFn success,
             MedioraFailFn fail, void* user);
    // Releases everything init made; -90 (and a failure report) in a group.
    int unInit(MedioraSuccessFn success, MedioraFailFn fail, void* user);
    // Creates and starts the vendor's engine, then the maker's; on a failure
    // the engines made so far are released again.
    bool createSdk(unsigned int projectType, unsigned int uid);
    // The application ids from the project type's section of `path` when it
    // sets both; otherwise from the default file shipped beside the library.
    bool readAppIds(unsigned int projectType, const std::string& path);
    void setSdkType(EMedioraType type);
    // The merged microphone list: the shorter of the engines' lists (the
    // maker's on equal counts), at most 20 each. -1 without both engines.
    int initMicList();
    // A merged-list index as the index in the list of the engine in use,
    // matched by identifier; 0 without a match.
    int updateMicIndex(int index);
    void notifySdkSwitch(int code, EMedioraType from, EMedioraType to);

    bool isSwitchingSdk() const { return m_switchingSdk.load(); }
    MedioraParam* getParam() { return m_param.get(); }
    MedioraParam& param() { return *m_param; }
    unsigned int getUid() const { return m_uid.load(); }
    win::HWND getSubHWND() const { return m_subHWND; }
    // Monotonic milliseconds (the performance counter's).
    static std::uint64_t nowMs();

    bool isInited() const { return m_inited.load(); }
    EMedioraType getSdkType() const { return m_sdkType.load(); }
    Mediora* getSdkImpl() const { return m_pSdkImpl.load(); }
    Mediora* getZQSdkImpl() const { return m_pZQSdkImpl.get(); }
    Mediora* getAgoraSdkImpl() const { return m_pAgoraSdkImpl.get(); }
    unsigned int getZQAppId() const { return m_zqAppId; }
    const std::string& getAgoraAppId() const { return m_agoraAppId; }
    unsigned int getProjectType() const { return m_projectType; }
    const MedioraDeviceInfo* getMergedMicList() const { return m_micList.get(); }
    int getMicCount() const { return m_micCount; }
    MedioraResultCallbackImpl& resultCallbacks() { return m_resultClk; }
    CameraSource* getCameraSource() const { return m_cameraSource.get(); }
    MedioraParamCallback<MedioraCameraFrameFn>* getCameraCallback() const { return m_cameraClk; }

    bool isCameraOpened() const { return m_isCameraOpened; }
    bool isMicExisting() const { return m_isMicExisting; }
    bool isStreamLoggedIn() const { return m_streamLoggedIn; }
    unsigned int getRemoteUid() const { return m_remoteUid; }
    int getCaptureWidth() const { return m_captureWidth.load(); }
    int getCaptureHeight() const { return m_captureHeight.load(); }

    // MedioraListener
    void setSdkSwitchCallback(MedioraSdkSwitchFn fn, void* user) override;
    void setVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) override;
    void setTestVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) override;
    void setDeviceOperationCallback(MedioraDeviceOperationFn fn, void* user) override;
    void setDeviceDetectCallback(MedioraDeviceDetectFn fn, void* user) override;
    void setCameraCallback(MedioraCameraFrameFn fn, void* user) override;
    void setLocalVideoCallback(MedioraVideoFrameFn fn, void* user) override;
    void setRemoteVideoCallback(MedioraVideoFrameFn fn, void* user) override;
    void setQualityParamCallback(MedioraQualityParamFn fn, void* user) override;
    void setApiCallExecutedCallback(MedioraApiCallExecutedFn fn, void* user) override;
    void setConectivityStateCallback(MedioraConectivityStateFn fn, void* user) override;
    void setLastmileProbeResultCallback(MedioraLastmileProbeFn fn, void* user) override;

    // Read from the engines' threads and by the exports.
    std::atomic<bool> m_inGroup{false};
    std::atomic<bool> m_switchingSdk{false};
    std::atomic<bool> m_audioPublished{false};
    std::atomic<bool> m_audioSubscribed{false};
    std::atomic<bool> m_videoSubscribed{false};
    std::atomic<bool> m_videoPublished{false};

    // --- session operations built later ---

    // Join and leave: 0 when accepted (the outcome follows through the
    // callbacks), else -90, -97, -87 or -85 and no callback.
    int joinGroup(const MedioraJoinParam* param, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                  void* user);
    int leaveGroup(MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user);
    std::string describeJoinParam(const std::string& caller, const MedioraJoinParam& param) const;
    // A copy of the join record, safe to take on any thread (the exports
    // describe it on the caller's thread).
    MedioraJoinParam currentJoinParam() const;

    // The service's order to move the session onto the other engine; the
    // outcome goes to the SdkSwitch callback.
    void switchSdk(int from, int to);

    // Publish and subscribe: 0 or the engine's code when the engine was
    // asked, else -85, -90 or -87 and no callback.
    int muteLocalAudio(bool bMuted, MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user);
    int muteLocalVideo(bool bMuted, MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user);
    int muteRemoteAudio(unsigned int uid, bool bMuted, MedioraSuccessFn onSuccess,
                        MedioraFailFn onFail, void* user);
    int muteRemoteVideo(unsigned int uid, bool bMuted, MedioraSuccessFn onSuccess,
                        MedioraFailFn onFail, void* user);
    void SetVideoPublished(bool published, std::string reason);

    // Devices.
    int getCameraList(MedioraDeviceInfo** list);
    int getMicList(MedioraDeviceInfo** list);
    int getPlayerList(MedioraDeviceInfo** list);
    int openCamera(int index, bool isCameraExternal, win::HWND window);
    int closeCamera();
    int openMic(int index);
    // On the application's capturing thread.
    int fillExternalCaptureFrame(const dUvodCameraFrame* frame);
    // On the camera's capture thread, for every frame.
    void onCaptureCallback(const std::uint8_t* data, std::uint32_t length, std::uint32_t timeStamp,
                           std::uint32_t word2, bool flag, EMedioraPixelFormat format,
                           std::uint32_t width, std::uint32_t height);
    int notifyVideoFrameDraw(unsigned int uid, std::uint64_t frameId, std::uint64_t drawTime);

    // One-call operations on an engine.
    bool getCurMicState();
    bool getCurPlayerState();
    int getMicVolume();
    int getPlayerVolume();
    int setMicVolume(int volume);
    int setPlayerVolume(int volume);
    int closeMic();
    int openPlayer(int index);
    int closePlayer();
    std::uint64_t playMP3File(const char* path, bool loop);
    int stopMP3File(std::uint64_t playId);
    int setMP3Volume(int volume);
    int startMicrophoneTest(int device);
    int stopMicrophoneTest();
    int startPlayerTest(int device, const char* filePath);
    int stopPlayerTest();
    int startLastmileProbeTest();
    int stopLastmileProbeTest();
    int detectConnectivity();
    bool getCurCameraState();
    void setSubHWND(win::HWND window);
    std::string cameraNameAt(int index);
    int cameraIndexOf(const std::string& name);
    bool hasCamera(const std::string& name);
    std::string getCameraName() const;

    // A device came, went or changed state (the maker's binding reports it).
    void onDeviceDetect(const std::string& devId, bool isAdd, const std::string& detail,
                        int status);

private:
    // Join chain and leave handlers (user is the manager).
    void joinEngine();
    void failJoin(int code, const std::string& text);
    static void onStreamLoginOk(void* user);
    static void onStreamLoginFail(int code, const char* text, void* user);
    static void onEngineJoinOk(void* user);
    static void onEngineJoinFail(int code, const char* text, void* user);
    static void onStreamLogoutOk(void* user);
    static void onStreamLogoutFail(int code, const char* text, void* user);
    static void onEngineLeaveOk(void* user);
    static void onEngineLeaveFail(int code, const char* text, void* user);

    // Engine switch steps.
    void switchEngineStep();
    void switchComplete();
    void endSwitch();
    static void onSwitchLeaveOk(void* user);
    static void onSwitchLeaveFail(int code, const char* text, void* user);
    static void onSwitchJoinOk(void* user);
    static void onSwitchJoinFail(int code, const char* text, void* user);

    // The four mute operations, by their call-state word.
    enum MuteOp { kMuteRemoteVideo = 0, kMuteRemoteAudio, kMuteLocalVideo, kMuteLocalAudio };
    int mute(MuteOp op, unsigned int uid, bool bMuted, MedioraSuccessFn onSuccess,
             MedioraFailFn onFail, void* user);
    void muteDone(MuteOp op, bool ok, int code, const char* text);
    template <int Op>
    static void onMuteOk(void* user);
    template <int Op>
    static void onMuteFail(int code, const char* text, void* user);

    // Engine calls made on the session's own behalf (switch restore, device
    // changes, re-join), whose outcome only logs and sets flags.
    enum Step {
        kRestoreLocalAudio,
        kRestoreLocalVideo,
        kRestoreRemoteAudio,
        kRestoreRemoteVideo,
        kCameraDroppedMute,
        kCameraBackUnmute,
        kMicDroppedMute,
        kMicBackUnmute,
        kRejoinCameraLeave,
        kRejoinCameraJoin,
        kRejoinMicLeave,
        kRejoinMicJoin,
    };
    void stepDone(Step step, bool ok, int code, const char* text);
    // Starts an engine call of a step; a synchronous refusal counts as its
    // failure, so no step waits for a handler that never comes.
    template <int S, typename Call>
    void runStep(Call call);
    template <int S>
    static void onStepOk(void* user);
    template <int S>
    static void onStepFail(int code, const char* text, void* user);

    // Device changes.
    void rejoinMakerEngine(bool camera);
    void reportDeviceOperation(EMedioraDeviceOperationType op, int code);
    bool vendorInUse() const;
    bool makerInUse() const;
    void setSdkImpl(Mediora* engine);
    // The camera steps without the refusals: the switch re-opens the camera
    // while its own flag is set.
    int openCameraNow(int index, bool isCameraExternal, win::HWND window);
    int closeCameraNow();

    static void onStreamInitOk(void* user);
    static void onStreamInitFail(int code, const char* text, void* user);
    void releaseEngines();
    static int copyMicList(Mediora* engine, MedioraDeviceInfo* into);
    // The merged-list entry's position in the engine in use's own list, by
    // identifier; -1 without a match.
    int ownMicIndex(int index) const;

    // One of the two below, or null. Atomic and guarded by m_engineLock
    // against release, because the application's capturing thread reads it.
    std::atomic<Mediora*> m_pSdkImpl{nullptr};
    mutable std::shared_mutex m_engineLock;
    std::atomic<EMedioraType> m_sdkType{eMedioraType_ZQ};
    win::HWND m_subHWND = nullptr;
    std::unique_ptr<MedioraParam> m_param;
    MedioraResultCallbackImpl m_resultClk;
    std::string m_agoraAppId;
    unsigned int m_zqAppId = 0;
    unsigned int m_projectType = 0;
    std::atomic<unsigned int> m_uid{0};
    unsigned int m_remoteUid = 0;
    unsigned int m_sid = 0;
    std::atomic<bool> m_inited{false};
    std::unique_ptr<Mediora> m_pZQSdkImpl;
    std::unique_ptr<Mediora> m_pAgoraSdkImpl;
    bool m_isCameraOpened = false;
    bool m_isMicExisting = false;
    bool m_streamLoggedIn = false;
    std::unique_ptr<MedioraDeviceInfo[]> m_micList;
    int m_micCount = 0;
    std::unique_ptr<MedioraDeviceInfo[]> m_zqMicList;
    int m_zqMicCount = 0;
    std::unique_ptr<MedioraDeviceInfo[]> m_agoraMicList;
    int m_agoraMicCount = 0;
    // The video configuration's wanted capture size until the camera says;
    // written by the capture thread.
    std::atomic<int> m_captureWidth{640};
    std::atomic<int> m_captureHeight{480};

    MedioraJoinParam m_joinParam;  // the join chain's record
    // Held by the SDK main thread while it writes m_joinParam, and by other
    // threads while they copy it.
    mutable std::mutex m_joinParamLock;
    int m_joinSdkType = 0;           // the engine type the login reply named
    bool m_lastMuteRequest[4] = {};  // per mute operation, the last bMuted
    // One engine switch at a time; an order during a switch waits here.
    struct SwitchState {
        int from = 0;
        int to = 0;
        bool audioPublished = false;
        bool videoPublished = false;
        bool audioSubscribed = false;
        bool videoSubscribed = false;
        MedioraJoinParam join;
        bool pending = false;
        int pendingFrom = 0;
        int pendingTo = 0;
    } m_switch;
    unsigned int m_switchCount = 0;
    MedioraJoinParam m_cameraGoneParam, m_cameraBackParam, m_micBackParam;
    // Camera frame record and statistics: the capture thread's only.
    dUvodCameraFrame m_cameraFrame;
    std::uint64_t m_frameLogCount = 0;
    std::uint32_t m_frameLogStart = 0;
    std::unique_ptr<CameraSource> m_cameraSource;
    MedioraParamCallback<MedioraCameraFrameFn>* m_cameraClk = nullptr;
};

extern template class SingleTon<MedioraMgr>;
