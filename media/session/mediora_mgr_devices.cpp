// The session manager's publish and mute state, devices, frames, one-call
// engine operations and device changes.
#include <algorithm>
#include <cstring>

#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/device/camera_source.h"
#include "media/report/active_svr.h"
#include "media/session/mediora_mgr.h"
#include "media/session/mediora_mgr_steps.h"
#include "media/stream/stream_mgr.h"
#include "platform/win/clock.h"

// Each macro tags a log line with a category and a qualified function name; the argument must be a
// string literal, because it is joined to "MedioraMgr::" by adjacent-literal concatenation.
#define MGR_LOG(function) MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::" function)
#define IMPL_LOG(function) MLOG("SDKIMPL", "MedioraMgr", "MedioraMgr::" function)
#define CAMERA_LOG(function) MLOG("Camera", "MedioraMgr", "MedioraMgr::" function)
#define DETECT_LOG MLOG("DeviceDetect", "MedioraMgr", "MedioraMgr::onDeviceDetect")
#define DETECT_TEST_LOG MLOG("DeviceDetectTest", "MedioraMgr", "MedioraMgr::onDeviceDetect")

namespace {

// Not in the error table: an external frame outside a session.
constexpr int kNotInGroup = -78;
// Interval handed to the maker's engine for both the microphone test and the player test.
constexpr int kTestIntervalMs = 300;
// Size and rate asked of the camera source; the size it actually opens with is what openCameraNow
// stores, and onCaptureCallback corrects it again from real frames.
constexpr int kWantedWidth = 640;
constexpr int kWantedHeight = 480;
constexpr int kWantedFps = 15;
// onCaptureCallback writes at most one frame summary per interval of this many milliseconds of
// tick count, besides the one for the very first frame.
constexpr std::uint32_t kFrameLogIntervalMs = 5000;

// Bounded by strnlen, so a name that fills the whole array without a terminator yields exactly
// sizeof d.name characters and never reads past the field.
std::string nameOf(const MedioraDeviceInfo& d) {
    return std::string(d.name, strnlen(d.name, sizeof d.name));
}

// Logs nothing for a null list; otherwise one line per entry with its name and GUID, each bounded
// the same way as nameOf.
void logList(const char* what, const char* field, const MedioraDeviceInfo* list, int count) {
    if (!list) return;
    for (int i = 0; i < count; ++i)
        MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::getDeviceList")
            << what << " index:" << i << " " << field << ":" << nameOf(list[i])
            << " GUID:" << std::string(list[i].guid, strnlen(list[i].guid, sizeof list[i].guid));
}

}  // namespace

// Compares the engine in use with the vendor's object, so it is false when no engine is in use;
// vendorInUse and makerInUse can then both be false.
bool MedioraMgr::vendorInUse() const {
    Mediora* e = m_pSdkImpl.load();
    return e && e == m_pAgoraSdkImpl.get();
}

bool MedioraMgr::makerInUse() const {
    Mediora* e = m_pSdkImpl.load();
    return e && e == m_pZQSdkImpl.get();
}

// The report is dropped when the application has not set a device-operation callback.
void MedioraMgr::reportDeviceOperation(EMedioraDeviceOperationType op, int code) {
    if (auto* clk = getCallbackAs<MedioraDeviceOperationFn>(LSParamClk_eDeviceOperationCallback))
        clk->callback(op, code);
}

// --- publish and mute ---

namespace {

// Per mute operation: the name, the result-callback slot that holds the caller's functions, and
// the log prefix muteDone writes.
struct MuteTraits {
    const char* name;
    LSResultClk kind;
    const char* statusText;
};

// Indexed by MuteOp, so the rows must stay in the enum's order: remote video, remote audio, local
// video, local audio.
constexpr MuteTraits kMutes[4] = {
    {"muteRemoteVideo", LSResultClk_eSubscribeVideoCallback, "media status,m_videoSubscribed:"},
    {"muteRemoteAudio", LSResultClk_eSubscribeAudioCallback, "media status,m_audioSubscribed:"},
    {"muteLocalVideo", LSResultClk_ePublishVideoCallback, "media status,m_videoPublished:"},
    {"muteLocalAudio", LSResultClk_ePublishAudioCallback, "media status,m_audioPublished:"},
};

}  // namespace

// One instantiation per operation, so a plain handler that receives only the manager as user still
// knows which operation finished.
template <int Op>
void MedioraMgr::onMuteOk(void* user) {
    static_cast<MedioraMgr*>(user)->muteDone(static_cast<MuteOp>(Op), true, 0, "");
}

template <int Op>
void MedioraMgr::onMuteFail(int code, const char* text, void* user) {
    static_cast<MedioraMgr*>(user)->muteDone(static_cast<MuteOp>(Op), false, code, text);
}

// Checks run in a fixed order: a running operation of the same kind first, then a missing engine,
// then a switch; none of these refusals stores the caller's functions, so an earlier caller's
// callbacks stay in place.
int MedioraMgr::mute(MuteOp op, unsigned int uid, bool bMuted, MedioraSuccessFn onSuccess,
                     MedioraFailFn onFail, void* user) {
    // Same order as MuteOp and kMutes; muteDone builds the identical table.
    int* states[4] = {&m_param->m_remoteVideoState, &m_param->m_remoteAudioState,
                      &m_param->m_localVideoState, &m_param->m_localAudioState};
    int& state = *states[op];
    if (state == eMedioraCallRunning) return kMedioraExcluded;
    Mediora* engine = m_pSdkImpl.load();
    if (!engine) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;

    // The state is marked running and the caller's functions are stored before the engine is
    // asked, so muteDone finds both in place whenever it runs.
    state = eMedioraCallRunning;
    m_resultClk.setCallback(kMutes[op].kind, onSuccess, onFail, user, true);
    // Kept so muteDone can work out the new state from the request, not from the handler's
    // arguments.
    m_lastMuteRequest[op] = bMuted;
    int rc = kMedioraOk;
    switch (op) {
        case kMuteLocalAudio:
            // The auto-publish and auto-subscribe flags change when the request is made, not when
            // it succeeds, and stay changed even if the engine refuses or later fails.
            m_param->m_autoPublishAudio = !bMuted;
            MGR_LOG("muteLocalAudio") << "muteLocalAudio";
            rc = engine->muteLocalAudio(bMuted, &onMuteOk<kMuteLocalAudio>,
                                        &onMuteFail<kMuteLocalAudio>, this);
            break;
        case kMuteLocalVideo:
            m_param->m_autoPublishVideo = !bMuted;
            MGR_LOG("muteLocalVideo") << "muteLocalVideo bMuted" << bMuted;
            rc = engine->muteLocalVideo(bMuted, &onMuteOk<kMuteLocalVideo>,
                                        &onMuteFail<kMuteLocalVideo>, this);
            break;
        case kMuteRemoteAudio:
            m_param->m_autoSubscribeAudio = !bMuted;
            // Remembers the uid of the latest remote request, whether for audio or for video.
            m_remoteUid = uid;
            MGR_LOG("muteRemoteAudio") << "muteRemoteAudio,uid:" << uid;
            rc = engine->muteRemoteAudio(uid, bMuted, &onMuteOk<kMuteRemoteAudio>,
                                         &onMuteFail<kMuteRemoteAudio>, this);
            break;
        case kMuteRemoteVideo:
            m_param->m_autoSubscribeVideo = !bMuted;
            m_remoteUid = uid;
            MGR_LOG("muteRemoteVideo") << "muteRemoteVideo,uid:" << uid;
            rc = engine->muteRemoteVideo(uid, bMuted, &onMuteOk<kMuteRemoteVideo>,
                                         &onMuteFail<kMuteRemoteVideo>, this);
            break;
    }
    // Refused at once: no handler will come, so the operation is not left
    // running (which would refuse every later request with -85).
    if (rc != 0) state = eMedioraCallFinished;
    return rc;
}

// A failure reports to the caller and ends the operation without touching the published or
// subscribed flags; a success sets the flag, reports, then ends it.
void MedioraMgr::muteDone(MuteOp op, bool ok, int code, const char* text) {
    int* states[4] = {&m_param->m_remoteVideoState, &m_param->m_remoteAudioState,
                      &m_param->m_localVideoState, &m_param->m_localAudioState};
    if (!ok) {
        m_resultClk.fail(kMutes[op].kind, code, text);
        *states[op] = eMedioraCallFinished;
        return;
    }
    // The flag is the opposite of the request: muteLocalAudio(true) succeeding stores
    // m_audioPublished false, and muteRemoteVideo(false) succeeding stores m_videoSubscribed true.
    const bool on = !m_lastMuteRequest[op];
    switch (op) {
        case kMuteLocalAudio:
            m_audioPublished.store(on);
            break;
        case kMuteLocalVideo:
            // Local video goes through SetVideoPublished so the change is logged with its reason.
            SetVideoPublished(on, "muteLocalVideo ok");
            break;
        case kMuteRemoteAudio:
            m_audioSubscribed.store(on);
            break;
        case kMuteRemoteVideo:
            m_videoSubscribed.store(on);
            break;
    }
    MGR_LOG("muteDone") << kMutes[op].statusText << on;
    // The state is cleared only after the success callback returns, so a request of the same kind
    // made from inside that callback still meets the running state and is refused.
    m_resultClk.success(kMutes[op].kind);
    *states[op] = eMedioraCallFinished;
}

// Local operations pass uid 0, which mute ignores for them.
int MedioraMgr::muteLocalAudio(bool bMuted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                               void* user) {
    return mute(kMuteLocalAudio, 0, bMuted, onSuccess, onFail, user);
}

int MedioraMgr::muteLocalVideo(bool bMuted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                               void* user) {
    return mute(kMuteLocalVideo, 0, bMuted, onSuccess, onFail, user);
}

int MedioraMgr::muteRemoteAudio(unsigned int uid, bool bMuted, MedioraSuccessFn onSuccess,
                                MedioraFailFn onFail, void* user) {
    return mute(kMuteRemoteAudio, uid, bMuted, onSuccess, onFail, user);
}

int MedioraMgr::muteRemoteVideo(unsigned int uid, bool bMuted, MedioraSuccessFn onSuccess,
                                MedioraFailFn onFail, void* user) {
    return mute(kMuteRemoteVideo, uid, bMuted, onSuccess, onFail, user);
}

// The reason text is only logged; every change of m_videoPublished in this file goes through here.
void MedioraMgr::SetVideoPublished(bool published, std::string reason) {
    MGR_LOG("SetVideoPublished") << reason << " SetVideoPublished " << published;
    m_videoPublished.store(published);
}

// --- the session's own engine calls ---

void MedioraMgr::stepDone(Step step, bool ok, int code, const char* text) {
    // Taken from the current or latest switch; only the four restore cases use them, to name the
    // engines in a failure report.
    const auto from = static_cast<EMedioraType>(m_switch.from);
    const auto to = static_cast<EMedioraType>(m_switch.to);
    // Shared log for the device-change steps that failed, with the engine's code and text.
    auto failed = [&](const char* what) {
        DETECT_LOG << what << ",code:" << code << ", desc:" << text;
    };
    switch (step) {
        // After a switch, each restore step sets its flag to its own outcome and reports -2 to the
        // SdkSwitch callback on failure, so one switch can produce up to four -2 reports.
        case kRestoreLocalAudio:
            m_audioPublished.store(ok);
            if (!ok) notifySdkSwitch(-2, from, to);
            MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::switchSdk")
                << (ok ? "muteLocalAudio successfully for switchSdk"
                       : "muteLocalAudio failed for switchSdk");
            break;
        case kRestoreLocalVideo:
            SetVideoPublished(ok, ok ? "switchSdk muteLocalVideo false succ"
                                     : "switchSdk muteLocalVideo false fail");
            if (!ok) notifySdkSwitch(-2, from, to);
            MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::switchSdk")
                << (ok ? "muteLocalVideo successfully for switchSdk"
                       : "muteLocalVideo failed for switchSdk");
            break;
        case kRestoreRemoteAudio:
            m_audioSubscribed.store(ok);
            if (!ok) notifySdkSwitch(-2, from, to);
            MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::switchSdk")
                << (ok ? "muteRemoteAudio successfully for switchSdk"
                       : "muteRemoteAudio failed for switchSdk");
            break;
        case kRestoreRemoteVideo:
            m_videoSubscribed.store(ok);
            if (!ok) notifySdkSwitch(-2, from, to);
            MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::switchSdk")
                << (ok ? "muteRemoteVideo successfully for switchSdk"
                       : "muteRemoteVideo failed for switchSdk");
            break;
        // The camera-drop mute clears the published-video flag only on success; a failure is
        // logged and leaves the flag as it was.
        case kCameraDroppedMute:
            if (ok) {
                SetVideoPublished(
                    false, "muteLocalVideo(true) successfully because the camera is dropped");
                DETECT_LOG << "muteLocalVideo(true) successfully because the camera is dropped";
            } else {
                failed("muteLocalVideo(true) failed because the camera is dropped");
            }
            break;
        case kCameraBackUnmute:
            if (ok) {
                SetVideoPublished(
                    true, "muteLocalVideo(false) successfully because the camera is re-inserted");
                DETECT_LOG
                    << "muteLocalVideo(false) successfully because the camera is re-inserted";
            } else {
                failed("muteLocalVideo(false) failed because the camera is re-inserted");
            }
            break;
        case kMicDroppedMute:
            if (ok) {
                m_audioPublished.store(false);
                DETECT_LOG << "muteLocalAudio(true) successfully because the microphone is dropped";
            } else {
                failed("muteLocalAudio(true) failed because the microphone is dropped");
            }
            break;
        // On the vendor's path the microphone counts as present again only once the unmute
        // succeeds; the maker's path sets m_isMicExisting before it re-joins.
        case kMicBackUnmute:
            if (ok) {
                m_audioPublished.store(true);
                m_isMicExisting = true;
                DETECT_LOG
                    << "muteLocalAudio(false) successfully because the microphone is re-inserted";
            } else {
                failed("muteLocalAudio(false) failed because the microphone is re-inserted");
            }
            break;
        // The maker's re-join chain: a failed leave ends the chain with no join; a successful
        // leave restarts the engine in use and joins again with the record that onDeviceDetect
        // prepared.
        case kRejoinCameraLeave:
        case kRejoinMicLeave: {
            const bool camera = step == kRejoinCameraLeave;
            if (!ok) {
                DETECT_LOG << (camera ? "leaveGroup failed because the camera is dropped"
                                      : "leaveGroup failed because the microphone is dropped");
                break;
            }
            DETECT_LOG << (camera ? "leaveGroup successfully to reopen the camera"
                                  : "leaveGroup successfully to reopen the microphone");
            Mediora* engine = m_pSdkImpl.load();
            if (!engine) break;
            // The engine is taken down and brought up again with the maker's application id (as
            // decimal text) and the session uid, so the join that follows runs on a freshly
            // initialised engine.
            engine->unInit();
            // The temporary string from to_string lives until the end of the full expression, so
            // c_str stays valid for the whole init call.
            engine->init(std::to_string(m_zqAppId).c_str(), m_uid.load());
            MedioraJoinParam& record = camera ? m_cameraBackParam : m_micBackParam;
            // Only raises flags in the record: a state that is currently on is kept on across the
            // re-join, while a state that is off leaves whatever the record already held.
            if (m_videoPublished.load()) record.isAutoPublishVideo = true;
            if (m_audioPublished.load()) record.isAutoPublishAudio = true;
            if (m_videoSubscribed.load()) record.isAutoSubscribeVideo = true;
            if (m_audioSubscribed.load()) record.isAutoSubscribeAudio = true;
            auto join = [&](MedioraSuccessFn s, MedioraFailFn f) {
                return engine->joinGroup(&record, s, f, this);
            };
            if (camera)
                runStep<kRejoinCameraJoin>(join);
            else
                runStep<kRejoinMicJoin>(join);
            break;
        }
        // The outcome of the re-join is only logged; no flag or callback follows from it.
        case kRejoinCameraJoin:
            DETECT_LOG << (ok ? "joinGroup successfully to reopen the camera"
                              : "joinGroup failed to reopen the camera");
            break;
        case kRejoinMicJoin:
            DETECT_LOG << (ok ? "joinGroup successfully to reopen the microphone"
                              : "joinGroup failed to reopen the microphone");
            break;
    }
}

// --- devices ---

int MedioraMgr::getCameraList(MedioraDeviceInfo** list) {
    // Unlike getMicList, the switch is checked before initialisation, so during a switch this
    // returns the switching code even if init never completed.
    if (isSwitchingSdk()) return kMedioraSwitching;
    if (!m_inited.load() || !m_cameraSource) return kMedioraNotInited;
    MedioraDeviceInfo* local = nullptr;
    // A caller may pass null and still get the count; the list is then received into a local
    // pointer only so it can be logged.
    MedioraDeviceInfo** out = list ? list : &local;
    const int count = m_cameraSource->getCameraList(out);
    // Only a positive count is logged; zero and error codes from the camera source are returned as
    // they are.
    if (count > 0) logList("getCameraList", "camname", *out, count);
    return count;
}

// Returns the merged list that initMicList built, not either engine's own list; openMic expects
// indices into this merged list.
int MedioraMgr::getMicList(MedioraDeviceInfo** list) {
    if (!m_inited.load()) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    if (list) *list = m_micList.get();
    logList("getMicList", "micname", m_micList.get(), m_micCount);
    return m_micCount;
}

int MedioraMgr::getPlayerList(MedioraDeviceInfo** list) {
    if (!m_inited.load()) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    // With no engine in use, the vendor's engine becomes the engine in use as a side effect; if
    // that object is also missing, the result is 0 devices.
    if (!m_pSdkImpl.load()) {
        setSdkImpl(m_pAgoraSdkImpl.get());
        IMPL_LOG("getPlayerList") << "agora 11";
    }
    Mediora* engine = m_pSdkImpl.load();
    if (!engine) return 0;
    MedioraDeviceInfo* local = nullptr;
    MedioraDeviceInfo** out = list ? list : &local;
    const int count = engine->getPlayerList(out);
    if (count > 0) logList("getPlayerList", "playername", *out, count);
    return count;
}

// The public entry refuses without an engine in use, without a camera source, or during a switch;
// openCameraNow skips the engine and switch checks.
int MedioraMgr::openCamera(int index, bool isCameraExternal, win::HWND window) {
    CAMERA_LOG("openCamera") << "openCamera index:" << index << ", isCameraExternal"
                             << isCameraExternal;
    if (!m_pSdkImpl.load() || !m_cameraSource) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    return openCameraNow(index, isCameraExternal, window);
}

int MedioraMgr::openCameraNow(int index, bool isCameraExternal, win::HWND window) {
    if (!m_cameraSource) return kMedioraNotInited;
    if (!window) MGR_LOG("openCamera") << "openCamera with no window";
    // An already running capture is stopped first, so startCapture always starts from a stopped
    // source, possibly on a different index.
    if (m_cameraSource->isStarted()) {
        CAMERA_LOG("openCamera") << "openCamera isStart";
        closeCameraNow();
    }
    // Filled with the size the camera actually opened at; on failure the earlier capture size is
    // kept.
    int width = 0;
    int height = 0;
    const bool ok = m_cameraSource->startCapture(index, kWantedWidth, kWantedHeight, kWantedFps,
                                                 &width, &height);
    if (ok) {
        m_captureWidth.store(width);
        m_captureHeight.store(height);
    }
    CAMERA_LOG("openCamera") << "openCamera result:" << ok << ", index" << index
                             << ", want_cap_width" << kWantedWidth << ", want_cap_height"
                             << kWantedHeight << ",_captureWidth" << m_captureWidth.load()
                             << ", captureHeight" << m_captureHeight.load();
    // A failed start marks the camera closed, reports no device through the device-operation
    // callback, and returns without updating the camera fields.
    if (!ok) {
        m_isCameraOpened = false;
        reportDeviceOperation(eMedioraDeviceOperation_CameraOpened, kMedioraNoDevice);
        return kMedioraNoDevice;
    }
    // The window, index, name (looked up now) and external flag are recorded; onDeviceDetect later
    // finds the camera again by this name.
    m_param->m_cameraWnd = window;
    m_param->m_cameraIndex = index;
    m_param->m_cameraName = cameraNameAt(index);
    m_param->m_cameraExternal = isCameraExternal;
    m_isCameraOpened = true;
    reportDeviceOperation(eMedioraDeviceOperation_CameraOpened, kMedioraOk);
    CAMERA_LOG("openCamera") << "SetVideoFormat m_captureWidth:" << m_captureWidth.load()
                             << " m_captureHeight:" << m_captureHeight.load();
    return kMedioraOk;
}

int MedioraMgr::closeCamera() {
    CAMERA_LOG("closeCamera") << "closeCamera";
    if (!m_pSdkImpl.load()) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    return closeCameraNow();
}

// The result of stopCapture is only logged; whenever a camera source exists the camera is marked
// closed and 1 is returned.
int MedioraMgr::closeCameraNow() {
    if (!m_cameraSource) return kMedioraNotInited;
    const bool stopped = m_cameraSource->stopCapture();
    CAMERA_LOG("closeCamera") << "closeCamera:" << stopped;
    m_isCameraOpened = false;
    CAMERA_LOG("closeCamera") << "closeCamera ret" << stopped;
    return 1;
}

// The index refers to the merged list; ownMicIndex turns it into the index in the engine in use's
// own list, matched by identifier.
int MedioraMgr::openMic(int index) {
    Mediora* engine = m_pSdkImpl.load();
    if (!engine) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    const int own = ownMicIndex(index);
    // Without a match the engine is not asked at all and the result is 0.
    const int result = own >= 0 ? engine->openMic(own) : kMedioraOk;
    // The merged index is recorded whatever the engine answered.
    m_param->m_micIndex = index;
    MGR_LOG("openMic") << "setMicIndex " << index << " openMic result " << (result == 0);
    return result;
}

int MedioraMgr::fillExternalCaptureFrame(const dUvodCameraFrame* frame) {
    // Held while the engine works on the frame: releasing the engines waits.
    std::shared_lock<std::shared_mutex> g(m_engineLock);
    // Outside a session the frame is refused before any engine check.
    if (!m_inGroup.load()) return kNotInGroup;
    Mediora* engine = m_pSdkImpl.load();
    if (!engine) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    return engine->fillExternalCaptureFrame(frame);
}

// Runs on the camera's capture thread for every frame, keeps the capture size up to date, and
// passes each frame to the application's camera callback through one reused record.
void MedioraMgr::onCaptureCallback(const std::uint8_t* data, std::uint32_t length,
                                   std::uint32_t timeStamp, std::uint32_t, bool,
                                   EMedioraPixelFormat format, std::uint32_t width,
                                   std::uint32_t height) {
    // Real frames override the size that was asked for: asking 640x480 and receiving 1280x720
    // stores 1280x720 and logs the change once, until the size changes again.
    if (static_cast<int>(width) != m_captureWidth.load() ||
        static_cast<int>(height) != m_captureHeight.load()) {
        m_captureWidth.store(static_cast<int>(width));
        m_captureHeight.store(static_cast<int>(height));
        MGR_LOG("onCaptureCallback") << "SetVideoFormat again,real m_captureWidth:" << width
                                     << " m_captureHeight:" << height;
    }
    // The size is tracked even when no camera callback is set; only the delivery is skipped.
    if (!m_cameraClk || !m_cameraClk->isSet()) return;

    m_cameraFrame.engineType = static_cast<int>(m_sdkType.load());
    m_cameraFrame.pixelFormat = format;
    // The record points at the capture buffer, so the pointer is meaningful only during the
    // callback call below.
    m_cameraFrame.data = data;
    m_cameraFrame.length = length;
    m_cameraFrame.width = width;
    m_cameraFrame.height = height;
    // The maker's engine gets tick-count milliseconds and the vendor's gets performance-counter
    // milliseconds; with neither in use, the previous frame's stamp is kept.
    if (makerInUse())
        m_cameraFrame.timeStampMs = win::tickCount();
    else if (vendorInUse())
        m_cameraFrame.timeStampMs = nowMs();
    m_cameraClk->callback(static_cast<const dUvodCameraFrame*>(&m_cameraFrame));

    // The unsigned subtraction still works when the tick count wraps. Example: last log at 1000,
    // now 6001 gives 5001, which is over 5000, so the summary is logged.
    const std::uint32_t now = win::tickCount();
    const bool first = m_frameLogCount == 0;
    if (first || now - m_frameLogStart > kFrameLogIntervalMs) {
        MLOG("OrnatekCallback", "MedioraMgr", "MedioraMgr::onCaptureCallback")
            << "CameraCallback count:" << m_frameLogCount << ", w:" << width << ", h:" << height
            << ", pushTimeStamp:" << timeStamp << ", bufLen:" << length;
        // The count is reset after logging, so each summary shows the number of frames since the
        // previous summary, not counting the current frame.
        m_frameLogCount = 0;
        m_frameLogStart = now;
    }
    ++m_frameLogCount;
}

// Needs the vendor's engine to exist, but the report goes to the quality front whichever engine is
// in use.
int MedioraMgr::notifyVideoFrameDraw(unsigned int uid, std::uint64_t frameId,
                                     std::uint64_t drawTime) {
    if (!m_pAgoraSdkImpl) return kMedioraNotInited;
    SingleTon<ZelMediaQos::ActiveSvr>::instance()->onRemoteVideoDraw(uid, frameId, drawTime);
    return kMedioraOk;
}

// --- one-call operations ---

bool MedioraMgr::getCurMicState() {
    // With no engine in use or during a switch, the state getters give false and the volume
    // getters give 0, with no error code.
    Mediora* e = m_pSdkImpl.load();
    return e && !isSwitchingSdk() && e->getCurMicState();
}

bool MedioraMgr::getCurPlayerState() {
    Mediora* e = m_pSdkImpl.load();
    return e && !isSwitchingSdk() && e->getCurPlayerState();
}

int MedioraMgr::getMicVolume() {
    Mediora* e = m_pSdkImpl.load();
    return e && !isSwitchingSdk() ? e->getMicVolume() : 0;
}

int MedioraMgr::getPlayerVolume() {
    Mediora* e = m_pSdkImpl.load();
    return e && !isSwitchingSdk() ? e->getPlayerVolume() : 0;
}

// The parameter block keeps a volume only when the engine accepted it, with result 0.
int MedioraMgr::setMicVolume(int volume) {
    Mediora* e = m_pSdkImpl.load();
    if (!e) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    const int rc = e->setMicVolume(volume);
    if (rc == 0) m_param->m_micVolume = volume;
    return rc;
}

int MedioraMgr::setPlayerVolume(int volume) {
    Mediora* e = m_pSdkImpl.load();
    if (!e) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    const int rc = e->setPlayerVolume(volume);
    if (rc == 0) m_param->m_playerVolume = volume;
    return rc;
}

int MedioraMgr::closeMic() {
    Mediora* e = m_pSdkImpl.load();
    if (!e) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    return e->closeMic();
}

// The player index is likewise recorded only on success.
int MedioraMgr::openPlayer(int index) {
    Mediora* e = m_pSdkImpl.load();
    if (!e) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    const int rc = e->openPlayer(index);
    if (rc == 0) m_param->m_playerIndex = index;
    return rc;
}

int MedioraMgr::closePlayer() {
    Mediora* e = m_pSdkImpl.load();
    if (!e) return kMedioraNotInited;
    if (isSwitchingSdk()) return kMedioraSwitching;
    return e->closePlayer();
}

std::uint64_t MedioraMgr::playMP3File(const char* path, bool loop) {
    Mediora* e = m_pSdkImpl.load();
    return e && !isSwitchingSdk() ? e->playMP3File(path, loop) : 0;
}

// Without an engine this returns -1, not the not-initialised code that most other operations use.
int MedioraMgr::stopMP3File(std::uint64_t playId) {
    Mediora* e = m_pSdkImpl.load();
    if (!e) return -1;
    if (isSwitchingSdk()) return kMedioraSwitching;
    return e->stopMP3File(playId);
}

int MedioraMgr::setMP3Volume(int volume) {
    Mediora* e = m_pSdkImpl.load();
    if (!e) return -1;
    if (isSwitchingSdk()) return kMedioraSwitching;
    return e->setMP3Volume(volume);
}

// Both device tests go straight to the maker's engine, whichever engine is in use and even during
// a switch.
int MedioraMgr::startMicrophoneTest(int device) {
    return m_pZQSdkImpl ? m_pZQSdkImpl->startMicrophoneTest(device, kTestIntervalMs)
                        : kMedioraNotInited;
}

int MedioraMgr::stopMicrophoneTest() {
    return m_pZQSdkImpl ? m_pZQSdkImpl->stopMicrophoneTest() : kMedioraNotInited;
}

int MedioraMgr::startPlayerTest(int device, const char* filePath) {
    if (!m_pZQSdkImpl) return kMedioraNotInited;
    if (!filePath) return kMedioraBadParam;
    return m_pZQSdkImpl->startPlayerTest(device, kTestIntervalMs, filePath);
}

int MedioraMgr::stopPlayerTest() {
    return m_pZQSdkImpl ? m_pZQSdkImpl->stopPlayerTest() : kMedioraNotInited;
}

// The probe tests always go to the vendor's engine, whichever engine is in use.
int MedioraMgr::startLastmileProbeTest() {
    return m_pAgoraSdkImpl ? m_pAgoraSdkImpl->startLastmileProbeTest() : kMedioraNotInited;
}

int MedioraMgr::stopLastmileProbeTest() {
    return m_pAgoraSdkImpl ? m_pAgoraSdkImpl->stopLastmileProbeTest() : kMedioraNotInited;
}

// Only the existence of the vendor's engine is checked; the stream-manager client does the work,
// and the return comes without waiting for any result.
int MedioraMgr::detectConnectivity() {
    if (!m_pAgoraSdkImpl) return kMedioraNotInited;
    SingleTon<StreamMgr>::instance()->detectConnectivity();
    return kMedioraOk;
}

// Before init, or during a switch, this reports the camera as on.
bool MedioraMgr::getCurCameraState() {
    if (!m_inited.load() || isSwitchingSdk()) return true;
    if (!m_cameraSource) return false;
    return m_isCameraOpened;
}

void MedioraMgr::setSubHWND(win::HWND window) {
    m_subHWND = window;
}

// Gives an empty name when there is no camera source, for a negative index, or for an index past
// the current list.
std::string MedioraMgr::cameraNameAt(int index) {
    if (!m_cameraSource || index < 0) return std::string();
    MedioraDeviceInfo* list = nullptr;
    const int count = m_cameraSource->getCameraList(&list);
    if (!list || index >= count) return std::string();
    return nameOf(list[index]);
}

// Returns the first entry whose name matches exactly, or -1; an empty name therefore matches an
// entry that also has an empty name.
int MedioraMgr::cameraIndexOf(const std::string& name) {
    if (!m_cameraSource) return -1;
    MedioraDeviceInfo* list = nullptr;
    const int count = m_cameraSource->getCameraList(&list);
    for (int i = 0; list && i < count; ++i)
        if (nameOf(list[i]) == name) return i;
    return -1;
}

bool MedioraMgr::hasCamera(const std::string& name) {
    return cameraIndexOf(name) >= 0;
}

std::string MedioraMgr::getCameraName() const {
    return m_param->m_cameraName;
}

// --- device changes ---

void MedioraMgr::rejoinMakerEngine(bool camera) {
    // Only starts the leave; stepDone continues the chain when the leave answers.
    Mediora* engine = m_pSdkImpl.load();
    if (!engine) return;
    auto leave = [&](MedioraSuccessFn s, MedioraFailFn f) {
        return engine->leaveGroup(s, f, this);
    };
    if (camera)
        runStep<kRejoinCameraLeave>(leave);
    else
        runStep<kRejoinMicLeave>(leave);
}

// The device identifier and detail text are not used, and during a switch the whole event is
// ignored. Cases A to D run in order and each reads the flags that earlier cases may have changed;
// a missing engine in any case returns from the whole event.
void MedioraMgr::onDeviceDetect(const std::string&, bool isAdd, const std::string&, int status) {
    if (isSwitchingSdk()) return;
    initMicList();
    MedioraDeviceInfo* list = nullptr;
    // Error codes count as no devices; only the two counts are kept, and the list pointer is
    // simply overwritten.
    const int micCount = std::max(getMicList(&list), 0);
    const int camCount = std::max(getCameraList(&list), 0);
    DETECT_TEST_LOG << "MedioraMgr::onDeviceDetect,m_micCount:" << micCount
                    << ",m_camCount:" << camCount << ",m_inGroup:" << m_inGroup.load()
                    << ",m_isCameraOpened:" << m_isCameraOpened
                    << ",m_isMicExisting:" << m_isMicExisting;
    // Tags the getJoinParam and setJoinParam calls below with this function and a line number.
    const std::string trace = "MedioraMgr::onDeviceDetect:" + std::to_string(__LINE__);

    // A: the camera went away, or opened without delivering frames.
    if (m_inGroup.load() && m_isCameraOpened) {
        const std::string name = m_param->m_cameraName;
        // The camera is matched by name, so the same device appearing at a different index still
        // counts as present.
        if (camCount == 0 || !hasCamera(name)) {
            m_isCameraOpened = false;
            DETECT_LOG << "the camera is dropped";
            Mediora* engine = m_pSdkImpl.load();
            if (!engine) return;
            reportDeviceOperation(eMedioraDeviceOperation_CameraOpened, kMedioraNoDevice);
            DETECT_LOG << "muteLocalVideo true";
            runStep<kCameraDroppedMute>([&](MedioraSuccessFn s, MedioraFailFn f) {
                return engine->muteLocalVideo(true, s, f, this);
            });
        }
        // On an arrival with status 1, a camera that is still listed but has delivered no frames
        // is opened again with the index, external flag and window from a fresh snapshot of the
        // join parameters.
        if (isAdd && status == 1) {
            m_param->getJoinParam(m_cameraGoneParam, trace);
            const int index = cameraIndexOf(name);
            if (index >= 0 && index < camCount && m_cameraSource &&
                m_cameraSource->getFrameCount() == 0) {
                DETECT_TEST_LOG << "  isCameraOpened noFram reopen camera";
                openCamera(m_cameraGoneParam.CameraIndex, m_cameraGoneParam.isCameraExternal,
                           m_cameraGoneParam.hCameraWnd);
            }
        }
    }

    // B: a camera is back.
    if (m_inGroup.load() && !m_isCameraOpened && camCount > 0) {
        MedioraJoinParam& record = m_cameraBackParam;
        m_param->getJoinParam(record, trace);
        const std::string name = m_param->m_cameraName;
        int index = cameraIndexOf(name);
        // With no remembered camera name the first camera is used; a remembered name that is no
        // longer listed opens nothing.
        if (index < 0 && name.empty()) index = 0;
        if (index >= 0 && index < camCount) {
            record.MicIndex = 0;
            record.CameraIndex = index;
            // The open's result is not checked; the capture size and the join record are updated
            // either way.
            openCamera(index, record.isCameraExternal, record.hCameraWnd);
            Mediora* engine = m_pSdkImpl.load();
            if (engine) engine->setCaptureSize(m_captureWidth.load(), m_captureHeight.load());
            m_param->setJoinParam(record, m_cameraSource.get(), trace);
            if (!engine) return;
            // The vendor's engine only needs video unmuted again, while the maker's engine leaves
            // and re-joins.
            if (vendorInUse()) {
                DETECT_LOG << "muteLocalVideo false";
                runStep<kCameraBackUnmute>([&](MedioraSuccessFn s, MedioraFailFn f) {
                    return engine->muteLocalVideo(false, s, f, this);
                });
            } else if (makerInUse()) {
                rejoinMakerEngine(true);
            }
        }
    }

    // C: the last microphone went away.
    if (m_inGroup.load() && m_isMicExisting && micCount == 0) {
        // The flag is cleared before the engine check, so the drop is remembered even when no
        // engine can be asked.
        m_isMicExisting = false;
        DETECT_LOG << "the microphone is dropped";
        Mediora* engine = m_pSdkImpl.load();
        if (!engine) return;
        reportDeviceOperation(eMedioraDeviceOperation_MicOpened, kMedioraNoDevice);
        DETECT_LOG << "muteLocalAudio true";
        runStep<kMicDroppedMute>([&](MedioraSuccessFn s, MedioraFailFn f) {
            return engine->muteLocalAudio(true, s, f, this);
        });
    }

    // D: a microphone is back.
    if (m_inGroup.load() && !m_isMicExisting && micCount > 0) {
        MedioraJoinParam& record = m_micBackParam;
        m_param->getJoinParam(record, trace);
        // Merged index 0 turned into the engine in use's own index, or 0 without a match.
        record.MicIndex = updateMicIndex(0);
        record.CameraIndex = 0;
        m_param->setJoinParam(record, m_cameraSource.get(), trace);
        Mediora* engine = m_pSdkImpl.load();
        if (!engine) return;
        reportDeviceOperation(eMedioraDeviceOperation_MicOpened, kMedioraOk);
        if (vendorInUse()) {
            DETECT_LOG << "muteLocalAudio false";
            runStep<kMicBackUnmute>([&](MedioraSuccessFn s, MedioraFailFn f) {
                return engine->muteLocalAudio(false, s, f, this);
            });
        } else if (makerInUse()) {
            // On the maker's path the microphone counts as present at once, before the leave and
            // re-join have answered.
            m_isMicExisting = true;
            rejoinMakerEngine(false);
        }
    }
}
