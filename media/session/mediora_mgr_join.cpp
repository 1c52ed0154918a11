// The session manager's join and leave, and the engine switch the stream
// manager orders while a session runs.
#include <sstream>

#include "login/zel_proto.h"
#include "media/config/config_manager.h"
#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/device/camera_source.h"
#include "media/report/active_svr.h"
#include "media/report/media_log_reporter.h"
#include "media/session/mediora_mgr.h"
#include "media/session/mediora_mgr_steps.h"
#include "media/stream/stream_mgr.h"
#include "platform/win/debugout.h"

// Both macros splice the function name onto "MedioraMgr::" by string-literal concatenation, so the
// argument must be a literal. IMPL_LOG logs under the "SDKIMPL" tag, which marks each change of
// m_pSdkImpl.
#define MGR_LOG(function) MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::" function)
#define IMPL_LOG(function) MLOG("SDKIMPL", "MedioraMgr", "MedioraMgr::" function)

namespace {

// -76 and -77 are outside the error table, as designed.
constexpr int kEngineJoinFailed = -76;
// onStreamLoginFail hands kStreamLoginFailed to failJoin and onEngineJoinFail hands it
// kEngineJoinFailed. The caller's failure callback gets one of these fixed codes, and the code
// that arrived with the callback appears only in the message text.
constexpr int kStreamLoginFailed = -77;

// Fetches the process-wide StreamMgr singleton again on each call rather than keeping a member
// copy.
std::shared_ptr<StreamMgr> streamMgr() {
    return SingleTon<StreamMgr>::instance();
}

// Fetches the quality-reporting singleton that is started on join, stopped on leave and told of
// engine switches.
std::shared_ptr<ZelMediaQos::ActiveSvr> qos() {
    return SingleTon<ZelMediaQos::ActiveSvr>::instance();
}

// Any value other than eMedioraType_ZQ, including -1 or an out-of-range type, is named "agorasdk".
// The result is used only in log text.
const char* engineName(int type) {
    return type == eMedioraType_ZQ ? "zqsdk" : "agorasdk";
}

}  // namespace

// m_pSdkImpl is the engine the manager forwards calls to, and nullptr means none. Only the pointer
// is stored: the engine itself stays owned by m_pZQSdkImpl or m_pAgoraSdkImpl.
void MedioraMgr::setSdkImpl(Mediora* engine) {
    m_pSdkImpl.store(engine);
}

// Returns a copy taken under m_joinParamLock, so a reader never sees MicIndex or the auto-publish
// flags halfway through an update by joinEngine.
MedioraJoinParam MedioraMgr::currentJoinParam() const {
    std::lock_guard<std::mutex> lock(m_joinParamLock);
    return m_joinParam;
}

// Builds a single line holding the join parameters, the current engine type and the four
// published/subscribed flags. It writes the line to the debugger output with a "sdkParam " prefix
// and also returns it for the regular log.
std::string MedioraMgr::describeJoinParam(const std::string& caller,
                                          const MedioraJoinParam& p) const {
    std::ostringstream s;
    s << caller << " sid:" << p.sid << ", MicIndex:" << p.MicIndex
      << ", PlayerIndex:" << p.PlayerIndex << ", CameraIndex:" << p.CameraIndex
      << ", isCameraExternal:" << p.isCameraExternal << ", isLocalMirror:" << p.isLocalMirror
      << ", isRemoteMirror:" << p.isRemoteMirror << ", isAutoPublishAudio:" << p.isAutoPublishAudio
      << ", isAutoPublishVideo:" << p.isAutoPublishVideo
      << ", isAutoSubscribeAudio:" << p.isAutoSubscribeAudio
      << ", isAutoSubscribeVideo:" << p.isAutoSubscribeVideo << " cursdk "
      << static_cast<int>(m_sdkType.load()) << ":[ m_audioPublished " << m_audioPublished.load()
      << " m_audioSubscribed " << m_audioSubscribed.load() << " bVideoPublished "
      << m_videoPublished.load() << " m_videoSubscribed " << m_videoSubscribed.load() << "]";
    const std::string text = s.str();
    win::outputDebugStringA("sdkParam " + text + " \n");
    return text;
}

// The guards are checked in order: not inited, null param, switch running, join pair busy.
// kMedioraOk only means the request was accepted. The real result reaches the registered callbacks
// along the chain stream login, onStreamLoginOk, joinEngine, and then the engine's join, which
// ends in onEngineJoinOk or onEngineJoinFail.
int MedioraMgr::joinGroup(const MedioraJoinParam* param, MedioraSuccessFn onSuccess,
                          MedioraFailFn onFail, void* user) {
    if (!m_inited.load()) return kMedioraNotInited;
    if (!param) return kMedioraBadParam;
    if (m_switchingSdk.load()) return kMedioraSwitching;
    if (m_param->m_joinPair.isBusy()) return kMedioraExcluded;

    MGR_LOG("joinGroup") << "joinGroup begin,nSid:" << param->sid << " m_inGroup "
                         << m_inGroup.load();
    m_param->m_joinState = eMedioraCallRunning;
    // The callbacks are registered before any path below can report, including the
    // already-in-group shortcut.
    m_resultClk.setCallback(LSResultClk_eJoinGroupCallback, onSuccess, onFail, user, true);

    // A second join while in the group restarts quality reporting and reports success at once,
    // leaving the stored join parameters untouched.
    if (m_inGroup.load()) {
        qos()->start(m_uid.load(), m_sid, m_sdkType.load(), ZelProto_GetStatus());
        m_resultClk.success(LSResultClk_eJoinGroupCallback);
        m_param->m_joinState = eMedioraCallFinished;
        MGR_LOG("joinGroup") << "joinGroup it has been in group,will return";
        return kMedioraOk;
    }

    {
        std::lock_guard<std::mutex> lock(m_joinParamLock);
        m_joinParam = *param;
    }
    MGR_LOG("joinGroup") << describeJoinParam("joinGroup", m_joinParam);
    m_param->setJoinParam(m_joinParam, m_cameraSource.get(), "joinGroup");
    SingleTon<ZelMedia::ConfigManager>::instance()->getMirrorInfo()->setFromJoin(
        param->isLocalMirror, param->isRemoteMirror);
    // The session id is recorded and pushed to the login layer before the stream login starts.
    m_sid = param->sid;
    zelunp::api_updateSid(m_sid);
    // StreamMgr calls this lambda when it orders an engine change. The lambda captures the raw
    // this pointer, so switchSdk runs on this manager for as long as the callback stays
    // registered.
    streamMgr()->setSwitchCallback([this](int from, int to) { switchSdk(from, to); });

    // The login is posted to the main thread, so joinGroup returns before the login has even
    // started.
    ZelWindowNotify::postToMainThread(
        [this] {
            streamMgr()->login(&MedioraMgr::onStreamLoginOk, &MedioraMgr::onStreamLoginFail, this);
        },
        "joinGroup StreamMgr login");
    MGR_LOG("joinGroup") << "joinGroup end";
    return kMedioraOk;
}

// user is the manager passed to login. joinEngine is posted to the main thread instead of being
// run inside the login callback.
void MedioraMgr::onStreamLoginOk(void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    self->m_streamLoggedIn = true;
    ZelWindowNotify::postToMainThread([self] { self->joinEngine(); }, "joinEngine");
}

// Every failed join ends here. It clears the in-group flag, finishes the join state and fires the
// registered failure callback with the given code and text.
void MedioraMgr::failJoin(int code, const std::string& text) {
    m_inGroup.store(false);
    m_param->m_joinState = eMedioraCallFinished;
    m_resultClk.fail(LSResultClk_eJoinGroupCallback, code, text.c_str());
}

// The live type picks the engine: eMedioraType_Agora selects the Agora engine, and every other
// value selects the ZQ engine. A type of -1 is still rejected below even when the ZQ engine
// exists.
void MedioraMgr::joinEngine() {
    const int type = streamMgr()->liveType();
    MGR_LOG("joinEngine") << "joinGroup StreamMgr login successfully and get sdktype " << type;

    Mediora* engine = type == eMedioraType_Agora ? m_pAgoraSdkImpl.get() : m_pZQSdkImpl.get();
    if (type == -1 || !engine) {
        // Logged out again, as every other failed join is.
        const std::string text = type == -1 ? "joinGroup get sdktype failed,can not create sdk"
                                            : "joinGroup no sdk to join,can not create sdk";
        MGR_LOG("joinEngine") << text;
        streamMgr()->logout(nullptr, nullptr, nullptr);
        m_streamLoggedIn = false;
        failJoin(kMedioraFailed, text);
        return;
    }
    // The chosen type is held in m_joinSdkType, and m_sdkType changes only in onEngineJoinOk,
    // after the engine has joined.
    m_joinSdkType = type;
    setSdkImpl(engine);

    // updateMicIndex may return a different index from the one requested. The result is written
    // back under the lock so that later snapshots and m_param carry it.
    const int micIndex = updateMicIndex(m_joinParam.MicIndex);
    {
        std::lock_guard<std::mutex> lock(m_joinParamLock);
        m_joinParam.MicIndex = micIndex;
    }
    m_param->setJoinParam(m_joinParam, m_cameraSource.get(), "joinEngine");

    // If no camera opens, video auto-publish is switched off and the engine joins without
    // publishing video. The capture size is set only for an opened camera.
    openCamera(m_joinParam.CameraIndex, m_joinParam.isCameraExternal, m_joinParam.hCameraWnd);
    if (m_isCameraOpened) {
        engine->setCaptureSize(m_captureWidth.load(), m_captureHeight.load());
    } else {
        std::lock_guard<std::mutex> lock(m_joinParamLock);
        m_joinParam.isAutoPublishVideo = false;
        MGR_LOG("joinEngine") << "joinGroup the camera don't exit";
    }

    // A positive count from getMicList counts as a microphone. With none, audio auto-publish is
    // switched off and the device report carries kMedioraNoDevice instead of kMedioraOk.
    MedioraDeviceInfo* mics = nullptr;
    if (getMicList(&mics) > 0) {
        m_isMicExisting = true;
        reportDeviceOperation(eMedioraDeviceOperation_MicOpened, kMedioraOk);
    } else {
        m_isMicExisting = false;
        MGR_LOG("joinEngine") << "joinGroup the microphone don't exist";
        std::lock_guard<std::mutex> lock(m_joinParamLock);
        m_joinParam.isAutoPublishAudio = false;
        reportDeviceOperation(eMedioraDeviceOperation_MicOpened, kMedioraNoDevice);
    }

    // The manager is marked as in the group before the engine call. Every failure path resets this
    // through failJoin.
    m_inGroup.store(true);
    // The engine receives a pointer to the m_joinParam member, which stays valid for the whole
    // asynchronous join.
    const int rc = engine->joinGroup(&m_joinParam, &MedioraMgr::onEngineJoinOk,
                                     &MedioraMgr::onEngineJoinFail, this);
    // A refusal calls no handler: without this the join would stay running.
    if (rc != 0) onEngineJoinFail(rc, "joinGroup refused by the sdk", this);
}

// Makes m_joinSdkType the current type and records the published/subscribed state from the join
// parameters as joinEngine adjusted them. For example, with no camera, video is recorded as
// unpublished.
void MedioraMgr::onEngineJoinOk(void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    self->setSdkType(static_cast<EMedioraType>(self->m_joinSdkType));
    self->m_param->m_joinState = eMedioraCallFinished;
    self->m_inGroup.store(true);
    self->m_audioPublished.store(self->m_joinParam.isAutoPublishAudio);
    self->SetVideoPublished(self->m_joinParam.isAutoPublishVideo,
                            "s_StreamLogin m_pSdkImpl->joinGroup");
    self->m_audioSubscribed.store(self->m_joinParam.isAutoSubscribeAudio);
    self->m_videoSubscribed.store(self->m_joinParam.isAutoSubscribeVideo);
    self->m_resultClk.success(LSResultClk_eJoinGroupCallback);
    qos()->start(self->m_uid.load(), self->m_sid, self->m_joinSdkType, ZelProto_GetStatus());
}

// The stream login had already succeeded, so it is undone here. A null text is treated as empty.
void MedioraMgr::onEngineJoinFail(int code, const char* text, void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    const std::string message = std::string("m_pSdkImpl joinGroup failed, ") + (text ? text : "") +
                                " code:" + std::to_string(code) + ", must logout StreamMgr";
    MGR_LOG("onEngineJoinFail") << message;
    streamMgr()->logout(nullptr, nullptr, nullptr);
    self->failJoin(kEngineJoinFailed, message);
}

// Logs out even though the login failed, clears the logged-in flag and reports kStreamLoginFailed.
void MedioraMgr::onStreamLoginFail(int code, const char* text, void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    const std::string message = std::string("joinGroup streamMgr login failed, ") +
                                (text ? text : "") + " code:" + std::to_string(code) +
                                ", can not create sdk";
    MGR_LOG("onStreamLoginFail") << message;
    streamMgr()->logout(nullptr, nullptr, nullptr);
    self->m_streamLoggedIn = false;
    self->failJoin(kStreamLoginFailed, message);
}

// Quality reporting stops before the in-group check, so it stops even when the manager was never
// in a group.
int MedioraMgr::leaveGroup(MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user) {
    if (m_switchingSdk.load()) return kMedioraSwitching;
    if (m_param->m_joinPair.isBusy()) return kMedioraExcluded;

    m_param->m_leaveState = eMedioraCallRunning;
    qos()->stop();
    m_resultClk.setCallback(LSResultClk_eLeaveGroupCallback, onSuccess, onFail, user, true);
    MGR_LOG("leaveGroup") << "leaveGroup begin";

    if (!m_inGroup.load()) {
        m_resultClk.success(LSResultClk_eLeaveGroupCallback);
        m_param->m_leaveState = eMedioraCallFinished;
        MGR_LOG("leaveGroup") << "has not been in group";
        return kMedioraOk;
    }

    // The camera is closed and the stream logout started before the engine is asked to leave.
    closeCamera();
    streamMgr()->logout(&MedioraMgr::onStreamLogoutOk, &MedioraMgr::onStreamLogoutFail, this);
    Mediora* engine = m_pSdkImpl.load();
    // With no engine, success is reported at once. m_leaveState is then finished by the
    // stream-logout callbacks.
    if (!engine) {
        m_inGroup.store(false);
        m_resultClk.success(LSResultClk_eLeaveGroupCallback);
        return kMedioraOk;
    }
    // The caller is told of success without waiting for the engine: the engine pointer is cleared
    // and the group flag dropped right away. The engine callbacks only update m_leaveState.
    const int rc =
        engine->leaveGroup(&MedioraMgr::onEngineLeaveOk, &MedioraMgr::onEngineLeaveFail, this);
    setSdkImpl(nullptr);
    IMPL_LOG("leaveGroup") << "NULL 10";
    m_inGroup.store(false);
    MGR_LOG("leaveGroup") << "leaveGroup end";
    m_resultClk.success(LSResultClk_eLeaveGroupCallback);
    // A refusal is handled like an engine failure and only finishes the leave state. The caller
    // has already been told of success.
    if (rc != 0) onEngineLeaveFail(rc, "leaveGroup refused by the sdk", this);
    return kMedioraOk;
}

// Clears the logged-in flag that onEngineLeaveOk checks before it finishes the leave.
void MedioraMgr::onStreamLogoutOk(void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    MGR_LOG("onStreamLogoutOk") << "StreamMgr logout successfully";
    self->m_streamLoggedIn = false;
    self->m_param->m_leaveState = eMedioraCallFinished;
}

void MedioraMgr::onStreamLogoutFail(int, const char*, void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    MGR_LOG("onStreamLogoutFail") << "StreamMgr logout failed";
    self->m_param->m_leaveState = eMedioraCallFinished;
}

// Finishes the leave only if the stream logout already cleared the logged-in flag. Otherwise the
// stream-logout callback finishes it.
void MedioraMgr::onEngineLeaveOk(void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    MGR_LOG("onEngineLeaveOk") << "sdk leaveGroup successfully";
    if (!self->m_streamLoggedIn) self->m_param->m_leaveState = eMedioraCallFinished;
}

void MedioraMgr::onEngineLeaveFail(int, const char*, void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    MGR_LOG("onEngineLeaveFail") << "sdk leaveGroup failed";
    self->m_param->m_leaveState = eMedioraCallFinished;
}

// --- engine switch ---

#define SWITCH_LOG MLOG("[MedioraMgr]", "MedioraMgr", "MedioraMgr::switchSdk")
// These macros name switchSdk whatever function uses them, so the log lines from the switch
// callbacks also appear under switchSdk.
#define SWITCH_IMPL_LOG MLOG("SDKIMPL", "MedioraMgr", "MedioraMgr::switchSdk")

// The checks run in this order: a switch already running, -2, same type, out of range, not inited,
// not in group. m_switchCount grows on every call, including calls that are rejected. An accepted
// switch keeps m_switchingSdk true until endSwitch, so joinGroup and leaveGroup return
// kMedioraSwitching in the meantime.
void MedioraMgr::switchSdk(int from, int to) {
    SWITCH_LOG << "---switchSdk from " << from << " to " << to << " count:" << m_switchCount++;
    if (m_switchingSdk.load()) {
        // Run once this switch is over, if it still asks for a change then.
        m_switch.pending = true;
        m_switch.pendingFrom = from;
        m_switch.pendingTo = to;
        SWITCH_LOG << "switchSdk is running, keep the order from " << from << " to " << to;
        return;
    }
    // -2 only resets the recorded type to ZQ. m_pSdkImpl stays as it is.
    if (to == -2) {
        setSdkType(eMedioraType_ZQ);
        SWITCH_LOG << "---switchSdk can not set the sdk to be -2"
                   << ", do nothing";
        return;
    }
    if (to == static_cast<int>(m_sdkType.load())) {
        SWITCH_LOG << "---switchSdk Same ,from " << from << " to " << to << ", do nothing";
        return;
    }
    // No engine answers to type 2: a switch to it would never end.
    if (to < eMedioraType_ZQ || to > eMedioraType_Agora) {
        SWITCH_LOG << "---switchSdk to unkown newSdk:" << to << "from " << from << ", do nothing";
        return;
    }
    SWITCH_LOG << "---switchSdk from " << from << " to " << to;
    if (!m_inited.load()) {
        SWITCH_LOG << "switchSdk failed,not init yet ,from " << from << " to " << to;
        return;
    }
    // Outside a group nothing switches; the next joinEngine reads the live type afresh.
    if (!m_inGroup.load()) {
        SWITCH_LOG << "switchSdk failed,not joingroup yet ,from " << from << " to " << to;
        return;
    }

    m_switch.from = from;
    m_switch.to = to;
    m_switchingSdk.store(true);
    // Notice code 0 marks the start of a switch. The later codes are 1 for success, -1 when the
    // engine does not match the new type, and -2 when the leave or the rejoin fails.
    notifySdkSwitch(0, static_cast<EMedioraType>(from), static_cast<EMedioraType>(to));
    qos()->onSdkSwitch(to);

    // The published/subscribed state is saved before the old engine leaves, so switchComplete can
    // restore it on the new one.
    m_switch.audioPublished = m_audioPublished.load();
    m_switch.videoPublished = m_videoPublished.load();
    m_switch.audioSubscribed = m_audioSubscribed.load();
    m_switch.videoSubscribed = m_videoSubscribed.load();
    SWITCH_LOG << "switchSdk start SaveAVParam m_audioPublished:" << m_switch.audioPublished
               << " bVideoPublished_:" << m_switch.videoPublished
               << " m_audioSubscribed:" << m_switch.audioSubscribed
               << " m_videoSubscribed:" << m_switch.videoSubscribed;
    ZelWindowNotify::postToMainThread([this] { switchEngineStep(); }, "switchSdk");
}

// The flag is cleared before the pending order is replayed, so the replay is not queued again.
// switchSdk checks the replayed order from scratch; for example, an order to the type just reached
// does nothing.
void MedioraMgr::endSwitch() {
    m_switchingSdk.store(false);
    if (!m_switch.pending) return;
    m_switch.pending = false;
    const int from = m_switch.pendingFrom;
    const int to = m_switch.pendingTo;
    ZelWindowNotify::postToMainThread([this, from, to] { switchSdk(from, to); },
                                      "switchSdk pending");
}

// Loads the current join parameters into m_switch.join. If the other engine is in use, it leaves
// that engine and the switch continues in onSwitchLeaveOk. Otherwise it only points m_pSdkImpl at
// the target and ends the switch, with no rejoin, no setSdkType and no completion notice.
void MedioraMgr::switchEngineStep() {
    m_param->getJoinParam(m_switch.join, " ");
    // switchSdk has already limited the target to ZQ or Agora, so any target other than ZQ picks
    // the Agora engine.
    const bool toMaker = m_switch.to == eMedioraType_ZQ;
    Mediora* target = toMaker ? m_pZQSdkImpl.get() : m_pAgoraSdkImpl.get();
    Mediora* other = toMaker ? m_pAgoraSdkImpl.get() : m_pZQSdkImpl.get();
    Mediora* inUse = m_pSdkImpl.load();

    if (other && inUse == other) {
        closeCameraNow();
        const int rc =
            other->leaveGroup(&MedioraMgr::onSwitchLeaveOk, &MedioraMgr::onSwitchLeaveFail, this);
        // A refusal goes to onSwitchLeaveFail, which sends notice -2 and ends the switch.
        if (rc != 0) onSwitchLeaveFail(rc, "leaveGroup refused by the sdk", this);
        return;
    }
    setSdkImpl(target);
    if (toMaker) {
        SWITCH_IMPL_LOG << "zq 2";
        endSwitch();
        SWITCH_LOG << "switchSdk it has been in zqsdk,"
                   << " m_pSdkImpl:" << static_cast<const void*>(target);
    } else {
        SWITCH_IMPL_LOG << " switchSdk agora 4";
        endSwitch();
        SWITCH_LOG << "switchSdk it has been in agorasdk,"
                   << " m_pSdkImpl:" << static_cast<const void*>(target);
    }
}

// After the old engine has left, this points m_pSdkImpl at the target, renews the mic index,
// reopens the camera and stores the parameters in m_param. It then rejoins with auto-publish and
// auto-subscribe taken from the live flags, so the new engine starts in the same state.
void MedioraMgr::onSwitchLeaveOk(void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    SwitchState& sw = self->m_switch;
    const bool toMaker = sw.to == eMedioraType_ZQ;
    SWITCH_LOG << "leaveGroup successfully for switchSdk to " << engineName(sw.to);

    Mediora* target = toMaker ? self->m_pZQSdkImpl.get() : self->m_pAgoraSdkImpl.get();
    self->setSdkImpl(target);
    if (!toMaker) SWITCH_IMPL_LOG << "switchSdk agora 3";
    const int oldMic = sw.join.MicIndex;
    sw.join.MicIndex = self->updateMicIndex(oldMic);
    if (toMaker)
        SWITCH_IMPL_LOG << "zq 1"
                        << " switchSdk update mic " << oldMic << " to " << sw.join.MicIndex;

    self->openCameraNow(sw.join.CameraIndex, sw.join.isCameraExternal, sw.join.hCameraWnd);
    if (target) target->setCaptureSize(self->m_captureWidth.load(), self->m_captureHeight.load());
    self->m_param->setJoinParam(sw.join, self->m_cameraSource.get(), "switchSdk");
    // The manager stays out of the group until onSwitchJoinOk.
    self->m_inGroup.store(false);

    sw.join.isAutoPublishAudio = self->m_audioPublished.load();
    sw.join.isAutoPublishVideo = self->m_videoPublished.load();
    sw.join.isAutoSubscribeAudio = self->m_audioSubscribed.load();
    sw.join.isAutoSubscribeVideo = self->m_videoSubscribed.load();
    // With no target engine, the switch fails through onSwitchJoinFail with kMedioraNotInited.
    if (!target) {
        onSwitchJoinFail(kMedioraNotInited, "no sdk", user);
        return;
    }
    // m_switch.join is a member, so the pointer outlives this callback during the asynchronous
    // join.
    const int rc = target->joinGroup(&sw.join, &MedioraMgr::onSwitchJoinOk,
                                     &MedioraMgr::onSwitchJoinFail, self);
    if (rc != 0) onSwitchJoinFail(rc, "joinGroup refused by the sdk", user);
}

void MedioraMgr::onSwitchLeaveFail(int, const char*, void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    const SwitchState& sw = self->m_switch;
    self->notifySdkSwitch(-2, static_cast<EMedioraType>(sw.from), static_cast<EMedioraType>(sw.to));
    // The target is copied before endSwitch, since a replayed switchSdk may overwrite m_switch.to
    // once it runs.
    const int to = sw.to;
    self->endSwitch();
    SWITCH_LOG << (to == eMedioraType_ZQ ? "leaveGroup failed for switchSdk to zqsdk"
                                         : "leaveGroup failed for switch to agorasdk");
}

// endSwitch comes last, so a pending order runs only after switchComplete has queued the restore
// steps.
void MedioraMgr::onSwitchJoinOk(void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    self->m_inGroup.store(true);
    SWITCH_LOG << "joinGroup successfully for switchSdk to " << engineName(self->m_switch.to);
    self->switchComplete();
    self->setSdkType(static_cast<EMedioraType>(self->m_switch.to));
    self->endSwitch();
}

// m_inGroup stays false and m_pSdkImpl keeps pointing at the target engine. Only the notice and
// the end of the switch happen here.
void MedioraMgr::onSwitchJoinFail(int, const char*, void* user) {
    auto* self = static_cast<MedioraMgr*>(user);
    const SwitchState& sw = self->m_switch;
    self->notifySdkSwitch(-2, static_cast<EMedioraType>(sw.from), static_cast<EMedioraType>(sw.to));
    const int to = sw.to;
    self->endSwitch();
    SWITCH_LOG << "joinGroup failed for switchSdk to " << engineName(to);
}

// Works on a copy of m_switch so that a later order cannot change it midway. Success requires
// m_pSdkImpl to be the engine that matches the new type. Each state saved as active is then
// restored by unmuting it directly on the engine.
void MedioraMgr::switchComplete() {
    const SwitchState sw = m_switch;
    const auto from = static_cast<EMedioraType>(sw.from);
    const auto to = static_cast<EMedioraType>(sw.to);
    setSdkType(to);
    Mediora* engine = m_pSdkImpl.load();
    const EMedioraType type = m_sdkType.load();
    if ((type == eMedioraType_Agora && engine && engine == m_pAgoraSdkImpl.get()) ||
        (type == eMedioraType_ZQ && engine && engine == m_pZQSdkImpl.get())) {
        SWITCH_LOG << "switchSdk to " << engineName(type) << " successfully,from " << sw.from
                   << " to " << sw.to;
        notifySdkSwitch(1, from, to);
    } else {
        SWITCH_LOG << "switchSdk failed,from " << sw.from << " to " << sw.to;
        notifySdkSwitch(-1, from, to);
    }
    if (!engine) return;

    // Straight to the engine: the refusals of the mute operations do not apply.
    const unsigned int remote = m_remoteUid;
    if (sw.audioPublished)
        runStep<kRestoreLocalAudio>([&](MedioraSuccessFn ok, MedioraFailFn fail) {
            return engine->muteLocalAudio(false, ok, fail, this);
        });
    if (sw.videoPublished)
        runStep<kRestoreLocalVideo>([&](MedioraSuccessFn ok, MedioraFailFn fail) {
            return engine->muteLocalVideo(false, ok, fail, this);
        });
    if (sw.audioSubscribed)
        runStep<kRestoreRemoteAudio>([&](MedioraSuccessFn ok, MedioraFailFn fail) {
            return engine->muteRemoteAudio(remote, false, ok, fail, this);
        });
    if (sw.videoSubscribed)
        runStep<kRestoreRemoteVideo>([&](MedioraSuccessFn ok, MedioraFailFn fail) {
            return engine->muteRemoteVideo(remote, false, ok, fail, this);
        });
}
