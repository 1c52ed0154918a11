/*
 * Implements MedioraMgr, the session manager. init reads the app ids and creates both engines,
 * Agora first and then ZQ, each loaded from its own DLL folder. It makes ZQ the active engine and
 * starts StreamMgr, whose asynchronous callback completes the init result; only project types
 * 10000 and 10001 also start quality reporting. unInit undoes these steps in reverse order.
 * m_resultClk keeps one result pair per operation kind, m_pSdkImpl points at one of the two owned
 * engines, and m_engineLock keeps frame delivery apart from engine release. The microphone list
 * that callers index is merged from both engines' lists and mapped back per engine.
 */
#include "media/session/mediora_mgr.h"

#include <algorithm>
#include <cstring>

#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/core/singleton_impl.h"
#include "media/device/camera_source.h"
#include "media/report/active_svr.h"
#include "media/report/media_log_reporter.h"
#include "media/session/engine_factory.h"
#include "media/stream/stream_mgr.h"
#include "mediakit/tessim/zelfile.h"
#include "mediakit/tessim/zeltimer.h"
#include "platform/win/clock.h"
#include "platform/win/debugout.h"
#include "platform/win/ini_file.h"
#include "platform/win/library.h"

// Explicit instantiation, so the singleton's code for MedioraMgr is emitted in this library.
template class SingleTon<MedioraMgr>;

#define MGR_LOG(function) MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::" function)
#define IMPL_LOG(function) MLOG("SDKIMPL", "MedioraMgr", "MedioraMgr::" function)

namespace {

constexpr const char* kDefaultAppIdsFile = "sdkconfig.default.ini";

// The section of the shipped default ids: the test environments share their
// production project's ids, and unknown project types take those of 100.
std::string defaultSection(unsigned int projectType) {
    // E.g. 1001 reads section "1000", 10000 reads "10000", and 42 reads "100".
    switch (projectType) {
        case 1000:
        case 1001:
            return "1000";
        case 10000:
        case 10001:
            return "10000";
        default:
            return "100";
    }
}

}  // namespace

MedioraListener::~MedioraListener() = default;

// Three arrays of kMaxMics entries each: the merged list that callers' indexes refer to, and one
// copy per engine.
MedioraMgr::MedioraMgr(const std::string& logPath)
    : m_param(std::make_unique<MedioraParam>()),
      m_micList(new MedioraDeviceInfo[kMaxMics]),
      m_zqMicList(new MedioraDeviceInfo[kMaxMics]),
      m_agoraMicList(new MedioraDeviceInfo[kMaxMics]) {
    // Records ZQ as the type and notifies ActiveSvr before any engine exists.
    setSdkType(eMedioraType_ZQ);
    if (!logPath.empty()) setLogPath(logPath.c_str());
    MGR_LOG("MedioraMgr") << "create live MedioraMgr with sdk:"
                          << static_cast<int>(m_sdkType.load());
    // Its first use starts the SDK main thread.
    ZelWindowNotify::postToMainThread([] { MGR_LOG("MedioraMgr") << "test post message"; },
                                      std::string());
}

MedioraMgr::~MedioraMgr() {
    MGR_LOG("~MedioraMgr") << "MedioraMgr::~MedioraMgr";
}

void MedioraMgr::setLogPath(const char* path) {
    m_param->m_logPath = path ? path : "";
}

std::uint64_t MedioraMgr::nowMs() {
    // Nanoseconds to milliseconds, e.g. 2'500'000'000 gives 2500.
    return win::nanoCounter() / 1'000'000u;
}

int MedioraMgr::init(unsigned int projectType, unsigned int uid, MedioraSuccessFn success,
                     MedioraFailFn fail, void* user) {
    // A switch under way or a busy init/unInit pair refuses the call at once, without replacing
    // the stored callbacks.
    if (m_switchingSdk.load()) return kMedioraSwitching;
    if (m_param->m_initPair.isBusy()) return kMedioraExcluded;
    m_param->m_initState = eMedioraCallRunning;
    zelunp::api_updateUid(uid);
    zelunp::api_updateAppid(projectType);
    // The result pair is replaced before the already-inited shortcut, so that path also reports
    // through the new callbacks.
    m_resultClk.setCallback(LSResultClk_eInitCallback, success, fail, user, true);
    MGR_LOG("init") << "init begin,appid:" << projectType << " uid:" << uid;

    // A second init while inited succeeds at once and keeps the engines, project type and uid of
    // the first.
    if (m_inited.load()) {
        m_resultClk.success(LSResultClk_eInitCallback);
        m_param->m_initState = eMedioraCallFinished;
        return kMedioraOk;
    }

    m_projectType = projectType;
    m_uid.store(uid);
    m_param->m_projectType = projectType;
    m_param->m_uid = uid;
    m_param->m_sid = 0;

    // createSdk gives its reason only in the log; the application receives the generic "createSdk
    // failed" text.
    if (!createSdk(projectType, uid)) {
        MGR_LOG("init") << "createSdk failed";
        m_resultClk.fail(LSResultClk_eInitCallback, kMedioraFailed, "createSdk failed");
        m_param->m_initState = eMedioraCallFinished;
        return kMedioraFailed;
    }
    MGR_LOG("init") << "createSdk successfully,m_pAgoraSdkImpl:"
                    << static_cast<const void*>(m_pAgoraSdkImpl.get())
                    << " m_pZQSdkImpl:" << static_cast<const void*>(m_pZQSdkImpl.get());

    m_cameraClk = getCallbackAs<MedioraCameraFrameFn>(LSParamClk_eCameraCallback);
    if (!m_cameraSource) m_cameraSource = std::make_unique<CameraSource>();
    // The lambda captures this; unInit clears the callback before it destroys the source.
    m_cameraSource->setCaptureCallback([this](const std::uint8_t* data, std::uint32_t length,
                                              std::uint32_t word1, std::uint32_t word2, bool flag,
                                              EMedioraPixelFormat format, std::uint32_t width,
                                              std::uint32_t height) {
        onCaptureCallback(data, length, word1, word2, flag, format, width, height);
    });
    // Needs both engines, which createSdk has just made.
    initMicList();

    // ZQ is the active engine after every init, whatever was active before.
    setSdkType(eMedioraType_ZQ);
    m_pSdkImpl = m_pZQSdkImpl.get();
    IMPL_LOG("init") << "zq 1 m_pSdkImpl:" << static_cast<const void*>(m_pSdkImpl.load());

    // init returns kMedioraOk here without finishing: m_inited and the init result come from
    // onStreamInitOk or onStreamInitFail when StreamMgr calls back.
    SingleTon<StreamMgr>::instance()->init(m_zqAppId, m_agoraAppId, &MedioraMgr::onStreamInitOk,
                                           &MedioraMgr::onStreamInitFail, this);

    auto qos = SingleTon<ZelMediaQos::ActiveSvr>::instance();
    // Quality reporting runs only for 10000 and 10001, and the flag is true only for 10001; unInit
    // checks the same two types.
    if (projectType == 10001) {
        qos->initilaize(true);
        MLOG("[ActiveSvr]", "MedioraMgr", "MedioraMgr::init")
            << "active report with test env appid " << projectType;
    } else if (projectType == 10000) {
        qos->initilaize(false);
        MLOG("[ActiveSvr]", "MedioraMgr", "MedioraMgr::init")
            << "active report with offical env " << projectType;
    } else {
        MLOG("[ActiveSvr]", "MedioraMgr", "MedioraMgr::init")
            << "active report disable for appid " << projectType;
    }
    MGR_LOG("init") << "init end";
    return kMedioraOk;
}

void MedioraMgr::onStreamInitOk(void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    self->m_param->m_initState = eMedioraCallFinished;
    self->m_inited.store(true);
    MGR_LOG("onStreamInitOk") << "StreamMgr init successfully";
    self->m_resultClk.success(LSResultClk_eInitCallback);
    self->m_streamLoggedIn = false;
}

void MedioraMgr::onStreamInitFail(int, const char* text, void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    self->m_param->m_initState = eMedioraCallFinished;
    // Initialised all the same, so that unInit tears the engines down.
    self->m_inited.store(true);
    MGR_LOG("onStreamInitFail") << "StreamMgr init failed";
    self->m_resultClk.fail(LSResultClk_eInitCallback, kMedioraFailed, text);
}

// The project type's own section is used only when it holds both a nonzero zq id and a usable
// agora id. Otherwise each key is read separately from the fallback section of the defaults file
// beside the module. The function always returns true, even when nothing was found, which leaves 0
// and an empty id.
bool MedioraMgr::readAppIds(unsigned int projectType, const std::string& path) {
    const std::string section = std::to_string(projectType);
    m_zqAppId = 0;
    m_agoraAppId.clear();

    win::IniFile config(win::kProfileRules);
    config.load(path);
    const std::string* zq = config.find(section, "zq_appid");
    const std::string* agora = config.find(section, "agora_appid");
    // A missing key gives 0, the value meaning no id.
    const unsigned int zqId = zq ? win::profileInt(*zq, 0) : 0;
    std::string agoraId = agora ? *agora : std::string();
    // E.g. an id one character longer than kMaxAppIdLength is dropped entirely, which sends both
    // ids to the defaults.
    if (agoraId.size() > kMaxAppIdLength) {
        // Not cut to the buffer's size: a cut id would be a wrong one.
        MGR_LOG("readAppIds") << "readAppIds agora_appid too long, length:"
                              << static_cast<unsigned long long>(agoraId.size());
        agoraId.clear();
    }
    if (zqId != 0 && !agoraId.empty()) {
        m_zqAppId = zqId;
        m_agoraAppId = agoraId;
        return true;
    }

    const std::string folder = zel::ZelFile::getAbsCurrentModulePathA();
    win::IniFile defaults(win::kProfileRules);
    if (!defaults.load(folder + "/" + kDefaultAppIdsFile))
        MGR_LOG("readAppIds") << "readAppIds no " << kDefaultAppIdsFile << " in " << folder;
    const std::string fallback = defaultSection(projectType);
    if (const std::string* v = defaults.find(fallback, "zq_appid"))
        m_zqAppId = win::profileInt(*v, 0);
    if (const std::string* v = defaults.find(fallback, "agora_appid"))
        if (v->size() <= kMaxAppIdLength) m_agoraAppId = *v;
    MGR_LOG("readAppIds") << "readAppIds default ids of " << fallback << " for " << projectType;
    return true;
}

// Both engines are detached under the exclusive lock, so no frame can reach one while it shuts
// down; unInit and destruction then run outside the lock.
void MedioraMgr::releaseEngines() {
    std::unique_ptr<Mediora> agora;
    std::unique_ptr<Mediora> zq;
    {
        // Waits for a frame the application's thread is handing to an engine.
        std::unique_lock<std::shared_mutex> g(m_engineLock);
        m_pSdkImpl = nullptr;
        agora = std::move(m_pAgoraSdkImpl);
        zq = std::move(m_pZQSdkImpl);
    }
    // The vendor SDK allows one engine per process: never leave one behind.
    if (agora) {
        agora->unInit();
        agora.reset();
    }
    if (zq) {
        zq->unInit();
        zq.reset();
    }
}

// The order is ids, then teardown of any old engines, then Agora, then ZQ. Each make follows a
// setDllDirectory call, so each engine's DLLs are looked up in its own subfolder. Any failure
// leaves the manager holding neither engine.
bool MedioraMgr::createSdk(unsigned int projectType, unsigned int uid) {
    const std::string folder = zel::ZelFile::getAbsCurrentModulePathA();
    readAppIds(projectType, folder + "/sdkconfig.ini");
    releaseEngines();

    win::setDllDirectory(folder + "/agorasdk/");
    m_pAgoraSdkImpl = makeMedioraEngine(eMedioraType_Agora);
    if (!m_pAgoraSdkImpl) {
        MGR_LOG("createSdk") << "create ZelAgoraImpl fail";
        return false;
    }
    // The result of readAppIds is not checked; an empty Agora id is passed as an empty string, not
    // as null.
    if (!m_pAgoraSdkImpl->init(m_agoraAppId.c_str(), uid)) {
        MGR_LOG("createSdk") << "m_pAgoraSdkImpl init fail";
        releaseEngines();
        return false;
    }

    win::setDllDirectory(folder + "/zqsdk/");
    m_pZQSdkImpl = makeMedioraEngine(eMedioraType_ZQ);
    if (!m_pZQSdkImpl) {
        MGR_LOG("createSdk") << "create MedioraZQImpl fail";
        releaseEngines();
        return false;
    }
    // The numeric ZQ id is passed as decimal text, e.g. 123 becomes "123".
    if (!m_pZQSdkImpl->init(std::to_string(m_zqAppId).c_str(), uid)) {
        MGR_LOG("createSdk") << "m_pZQSdkImpl init fail";
        releaseEngines();
        return false;
    }
    return true;
}

// Every type change is reported to ActiveSvr, including the one the constructor makes.
void MedioraMgr::setSdkType(EMedioraType type) {
    m_sdkType.store(type);
    SingleTon<ZelMediaQos::ActiveSvr>::instance()->onSdkSwitch(type);
}

// The count is capped at kMaxMics so the copy fits the array; a null list or a count of zero or
// less, such as an error code, copies nothing and counts as 0.
int MedioraMgr::copyMicList(Mediora* engine, MedioraDeviceInfo* into) {
    MedioraDeviceInfo* list = nullptr;
    const int count = std::min(engine->getMicList(&list), kMaxMics);
    if (!list || count <= 0) return 0;  // none, or an error code
    std::copy(list, list + count, into);
    return count;
}

// The merged list is the list of whichever engine has fewer mics, with ZQ's used on a tie. E.g. 3
// Agora mics and 2 ZQ mics give ZQ's 2 entries.
int MedioraMgr::initMicList() {
    if (!m_pZQSdkImpl || !m_pAgoraSdkImpl) return -1;
    m_agoraMicCount = copyMicList(m_pAgoraSdkImpl.get(), m_agoraMicList.get());
    m_zqMicCount = copyMicList(m_pZQSdkImpl.get(), m_zqMicList.get());
    const bool vendor = m_agoraMicCount < m_zqMicCount;
    m_micCount = vendor ? m_agoraMicCount : m_zqMicCount;
    const MedioraDeviceInfo* from = vendor ? m_agoraMicList.get() : m_zqMicList.get();
    std::copy(from, from + m_micCount, m_micList.get());
    return 0;
}

// Maps a merged-list index to the active engine's own index by matching guids. Returns -1 when no
// owned engine is active, when the index is out of range, or when the device is missing from that
// engine's list.
int MedioraMgr::ownMicIndex(int index) const {
    Mediora* engine = m_pSdkImpl.load();
    const MedioraDeviceInfo* own = nullptr;
    int ownCount = 0;
    if (engine && engine == m_pZQSdkImpl.get()) {
        own = m_zqMicList.get();
        ownCount = m_zqMicCount;
    } else if (engine && engine == m_pAgoraSdkImpl.get()) {
        own = m_agoraMicList.get();
        ownCount = m_agoraMicCount;
    }
    if (!own || index < 0 || index >= m_micCount) return -1;
    const char* guid = m_micList[index].guid;
    for (int i = 0; i < ownCount; ++i)
        if (std::strncmp(own[i].guid, guid, sizeof own[i].guid) == 0) return i;
    return -1;
}

int MedioraMgr::updateMicIndex(int index) {
    // Every failure maps to 0, the engine's first mic, e.g. -1 becomes 0.
    const int result = std::max(ownMicIndex(index), 0);
    win::outputDebugStringA("===mic index changed from " + std::to_string(index) + " to " +
                            std::to_string(result) + "  \n");
    return result;
}

int MedioraMgr::unInit(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    if (m_switchingSdk.load()) return kMedioraSwitching;
    if (m_param->m_initPair.isBusy()) return kMedioraExcluded;
    m_param->m_releaseState = eMedioraCallRunning;
    m_resultClk.setCallback(LSResultClk_eReleaseCallback, success, fail, user, true);
    MGR_LOG("unInit") << "unInit begin";

    // unInit before init succeeds at once.
    if (!m_inited.load()) {
        m_resultClk.success(LSResultClk_eReleaseCallback);
        m_param->m_releaseState = eMedioraCallFinished;
        return kMedioraOk;
    }
    // The group must be left first; nothing is torn down on this path.
    if (m_inGroup.load()) {
        m_resultClk.fail(LSResultClk_eReleaseCallback, kMedioraNotInited,
                         "it has not leaved group,can not unInit");
        m_param->m_releaseState = eMedioraCallFinished;
        return kMedioraNotInited;
    }

    // Streams stop first, then the camera source's callback into this object is cleared and the
    // source is freed, and only then are the engines released.
    SingleTon<StreamMgr>::instance()->unInit(nullptr, nullptr, nullptr);
    if (m_cameraSource) {
        m_cameraSource->setCaptureCallback({});
        m_cameraSource.reset();
    }
    releaseEngines();
    // These are the same project types that started ActiveSvr in init, read from the m_projectType
    // kept there.
    if (m_projectType == 10000 || m_projectType == 10001)
        SingleTon<ZelMediaQos::ActiveSvr>::instance()->unInit();
    m_param->reset("destroy medioramgr");
    zel::ZelTimer::clearTimer();
    m_isCameraOpened = false;
    m_isMicExisting = false;
    m_streamLoggedIn = false;
    m_inited.store(false);
    m_resultClk.success(LSResultClk_eReleaseCallback);
    m_param->m_releaseState = eMedioraCallFinished;
    MGR_LOG("unInit") << "unInit end";
    return kMedioraOk;
}

// A code of 0 fails every pending result pair with kMedioraSwitching before the switch callback is
// posted; that callback is looked up when the posted task runs on the main thread.
void MedioraMgr::notifySdkSwitch(int code, EMedioraType from, EMedioraType to) {
    if (code == 0) m_resultClk.failAll(kMedioraSwitching, medioraErrorText(kMedioraSwitching));
    ZelWindowNotify::postToMainThread(
        [this, from, to, code] {
            if (auto* clk = getCallbackAs<MedioraSdkSwitchFn>(LSParamClk_eSdkSwitchCallback))
                clk->callback(from, to, code);
        },
        std::string());
}

// The last argument is false only for the three frame callbacks (camera, local video and remote
// video) and true for every other kind.
void MedioraMgr::setSdkSwitchCallback(MedioraSdkSwitchFn fn, void* user) {
    setCallback(LSParamClk_eSdkSwitchCallback, fn, user, true);
}
void MedioraMgr::setVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) {
    setCallback(LSParamClk_eVoiceStatusCallback, fn, user, true);
}
void MedioraMgr::setTestVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) {
    setCallback(LSParamClk_eTestVoiceStatusCallback, fn, user, true);
}
void MedioraMgr::setDeviceOperationCallback(MedioraDeviceOperationFn fn, void* user) {
    setCallback(LSParamClk_eDeviceOperationCallback, fn, user, true);
}
void MedioraMgr::setDeviceDetectCallback(MedioraDeviceDetectFn fn, void* user) {
    setCallback(LSParamClk_eDeviceDetectCallback, fn, user, true);
}
void MedioraMgr::setCameraCallback(MedioraCameraFrameFn fn, void* user) {
    setCallback(LSParamClk_eCameraCallback, fn, user, false);
}
void MedioraMgr::setLocalVideoCallback(MedioraVideoFrameFn fn, void* user) {
    setCallback(LSParamClk_eLocalVideoCallback, fn, user, false);
}
void MedioraMgr::setRemoteVideoCallback(MedioraVideoFrameFn fn, void* user) {
    setCallback(LSParamClk_eRemoteVideoCallback, fn, user, false);
}
void MedioraMgr::setQualityParamCallback(MedioraQualityParamFn fn, void* user) {
    setCallback(LSParamClk_eQualityParamCallback, fn, user, true);
}
void MedioraMgr::setApiCallExecutedCallback(MedioraApiCallExecutedFn fn, void* user) {
    setCallback(LSParamClk_eApiCallExecutedCallback, fn, user, true);
}
void MedioraMgr::setConectivityStateCallback(MedioraConectivityStateFn fn, void* user) {
    setCallback(LSParamClk_eConectivityStateCallback, fn, user, true);
}
void MedioraMgr::setLastmileProbeResultCallback(MedioraLastmileProbeFn fn, void* user) {
    setCallback(LSParamClk_eLastmileProbeResultCallback, fn, user, true);
}
