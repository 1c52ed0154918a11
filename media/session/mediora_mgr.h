#pragma once
// MedioraMgr: the process's session manager. The exported functions run
// their work on the SDK main thread (session/zel_window.h) and call into this
// one object. It owns both engine objects (the maker's and the vendor's),
// remembers which one is in use, holds the session parameters, the parameter
// and result callback tables, and drives the stream-manager client and the
// quality front.
//
// Everything here runs on the SDK main thread and takes no lock; the atomics
// are read by the engines' threads and by the exports. Joining, leaving,
// engine switching, muting and devices build on init and unInit.
#include <atomic>
#include <cstdint>
#include <memory>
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
    Mediora* getSdkImpl() const { return m_pSdkImpl; }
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

    // The camera source's frames (the capture path builds on it).
    void onCaptureCallback(const std::uint8_t* data, std::uint32_t length, std::uint32_t word1,
                           std::uint32_t word2, bool flag, EMedioraPixelFormat format,
                           std::uint32_t width, std::uint32_t height);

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

private:
    static void onStreamInitOk(void* user);
    static void onStreamInitFail(int code, const char* text, void* user);
    void releaseEngines();
    static int copyMicList(Mediora* engine, MedioraDeviceInfo* into);

    Mediora* m_pSdkImpl = nullptr;  // one of the two below, or null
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
    int m_captureWidth = 640;  // the video configuration's wanted capture size
    int m_captureHeight = 480;
    std::unique_ptr<CameraSource> m_cameraSource;
    MedioraParamCallback<MedioraCameraFrameFn>* m_cameraClk = nullptr;

public:
    // --- session operations built later ---
    // The vendor engine's probe stop; -90 until the one-call operations exist.
    int stopLastmileProbeTest();
};

extern template class SingleTon<MedioraMgr>;
