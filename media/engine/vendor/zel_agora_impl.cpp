/*
 * Implements the media engine interface on top of the vendor SDK wrapper (ZelAgoraApi), and
 * registers a maker for it with the engine factory when the library loads. init fetches the frame
 * callbacks, builds the SDK log path and starts the wrapper. joinGroup then opens the devices,
 * joins the room's channel and applies the join record's publish and subscribe choices. The four
 * mute calls store their arguments in one process-wide OperationState and post a task to the main
 * thread. That task applies the latest stored value and reports through the stored result record.
 * Device, volume, mixing and test calls go straight to the wrapper's microphone and speaker
 * managers.
 */
#include "media/engine/vendor/zel_agora_impl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/session/engine_factory.h"
#include "media/session/mediora_mgr.h"
#include "media/session/zel_window.h"
#include "media/stream/stream_mgr.h"
#include "media/util/mediora_utils.h"
#include "mediakit/tessim/zelfile.h"

// Prefixes each log line with the engine tag and "ZelAgoraImpl::" plus the given method name, so
// the name must be a string literal.
#define IMPL_LOG(function) MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", "ZelAgoraImpl::" function)

namespace {

// The per-operation result records and the mute operations' latest
// arguments: one each for the whole process, as the mute tasks read them
// when they run.
struct OperationState {
    // Each record carries the operation name it reports under; set stores a call's callbacks, and
    // success or fail later answers through them.
    MedioraResultCallback join{"joinGroup"};
    MedioraResultCallback leave{"leaveGroup"};
    MedioraResultCallback muteLocalAudio{"muteLocalAudio"};
    MedioraResultCallback muteLocalVideo{"muteLocalVideo"};
    MedioraResultCallback muteRemoteAudio{"muteRemoteAudio"};
    MedioraResultCallback muteRemoteVideo{"muteRemoteVideo"};
    // The latest requested mute values and target uids; each task reads these when it runs, not
    // the values from the call that posted it.
    bool localAudioMuted = false;
    bool localVideoMuted = false;
    bool remoteAudioMuted = false;
    unsigned int remoteAudioUid = 0;
    bool remoteVideoMuted = false;
    unsigned int remoteVideoUid = 0;
};

// One instance serves every ZelAgoraImpl, so a second engine object would share and overwrite the
// same records.
OperationState& operations() {
    static OperationState* s = new OperationState;  // tasks may still run at exit
    return *s;
}

// The name of a log file: counter, uid and local time. The application id
// never goes into a file name.
std::string logFileName(unsigned int uid) {
    // The counter keeps two names made within the same local-time text distinct: with uid 42, the
    // first call gives "1_42_<time>_ago.log" and the second "2_42_<time>_ago.log".
    static unsigned int counter = 0;  // SDK main thread only
    ++counter;
    return std::to_string(counter) + "_" + std::to_string(uid) + "_" +
           MedioraUtils::localTimeText() + "_ago.log";
}

// Turns a flag into "true" or "false" for the log lines.
const char* b(bool v) {
    return v ? "true" : "false";
}

// The maker of the vendor engine objects, installed when the library loads.
const bool kRegistered = [] {
    // Runs during static initialisation, so the factory can build this engine for
    // eMedioraType_Agora before any session asks for one.
    setMedioraEngineMaker(eMedioraType_Agora,
                          [] { return std::unique_ptr<Mediora>(new ZelAgoraImpl); });
    return true;
}();

}  // namespace

// All three frame buffers are allocated once here at their fixed maximum sizes, so no frame path
// has to allocate.
ZelAgoraImpl::ZelAgoraImpl()
    : m_agoraApi(std::make_unique<ZelAgoraApi>()),
      m_localFrameBuffer(new std::uint8_t[kFrameBufferSize]),
      m_remoteFrameBuffer(new std::uint8_t[kFrameBufferSize]),
      m_convertBuffer(new std::uint8_t[kConvertBufferSize]) {
    (void)kRegistered;
}

// The wrapper is released explicitly, before the log line and before the frame buffers and
// callbacks that it was given are destroyed.
ZelAgoraImpl::~ZelAgoraImpl() {
    m_agoraApi.reset();
    IMPL_LOG("~ZelAgoraImpl") << "ZelAgoraImpl::~ZelAgoraImpl";
}

// The text is kept in m_version so the returned pointer stays valid until the next call or until
// the object is destroyed.
const char* ZelAgoraImpl::getEngineVersion() {
    if (!m_agoraApi) return "err_no_ago_api_instance";
    m_version = m_agoraApi->GetSDKVersion();
    return m_version.c_str();
}

// A second call while inited returns true and changes nothing. A null appId fails before m_inited
// is set, so a later call can still succeed.
bool ZelAgoraImpl::init(const char* appId, unsigned int uid) {
    IMPL_LOG("init") << "agorasdk init begin";
    if (m_inited) {
        IMPL_LOG("init") << "agorasdk has been inited";
        return true;
    }
    if (!appId) {
        IMPL_LOG("init") << "appid is NULL";
        return false;
    }
    m_inited = true;
    m_appId = appId;
    m_uid = uid;
    m_logPath.clear();
    // Frame callbacks are looked up once here, so callbacks registered with the manager after init
    // are not seen until the next init.
    auto mgr = SingleTon<MedioraMgr>::instance();
    m_localVideoClk = mgr->getCallbackAs<MedioraVideoFrameFn>(LSParamClk_eLocalVideoCallback);
    m_remoteVideoClk = mgr->getCallbackAs<MedioraVideoFrameFn>(LSParamClk_eRemoteVideoCallback);
    // m_uid is set above because getLogPath puts it into the log file name; the path must exist
    // before the wrapper starts logging.
    if (m_agoraApi) m_agoraApi->init(getLogPath(), m_appId);
    m_micOpened = m_playerOpened = m_filePlaying = false;
    // The default capture size; setCaptureSize replaces it.
    m_captureWidth = 640;
    m_captureHeight = 480;
    m_joined = false;
    m_localAudioPublished = m_remoteAudioReceived = m_remoteVideoReceived = false;
    m_localVideoPublished = false;
    if (m_agoraApi) {
        m_agoraApi->SetRemoteFrameCallback(remoteFrameFn());
        m_agoraApi->SetLocalFrameCallback(localFrameFn());
    }
    IMPL_LOG("init") << "agorasdk init end";
    return true;
}

// Freeing the device arrays with zero capacity makes the next listing allocate a fresh array. The
// joined and published flags are left as they are.
bool ZelAgoraImpl::unInit() {
    IMPL_LOG("unInit") << "agorasdk unInit begin";
    m_inited = false;
    m_logPath.clear();
    if (m_agoraApi) m_agoraApi->uninit();
    m_micList.reset();
    m_micListCapacity = 0;
    m_playerList.reset();
    m_playerListCapacity = 0;
    m_filePlaying = false;
    IMPL_LOG("unInit") << "agorasdk unInit end";
    return true;
}

// Computes a new file name on every call, so each init logs to its own file.
std::string ZelAgoraImpl::getLogPath() {
    std::string folder = SingleTon<MedioraMgr>::instance()->param().m_logPath;
    std::string path;
    if (folder.empty()) {
        path = zel::ZelFile::getAbsCurrentModulePathA() + "/log/" + logFileName(m_uid);
        MedioraUtils::createFolder(std::filesystem::path(path).parent_path().string(), nullptr);
        IMPL_LOG("getLogPath") << "AgoraSDK Version:" << CAgoraObject::GetSDKVersion()
                               << "set AgoraSDK logpath:" << path;
    } else {
        // Ensures a trailing slash: "logs" and "logs/" both give "logs/agora/<name>".
        if (folder.back() != '/') folder += '/';
        // When the folder's root does not exist, the process's current directory is used instead;
        // if that lookup fails, the error is held in ec and the text is just "/".
        if (!MedioraUtils::isRootPathExist(folder)) {
            std::error_code ec;
            folder = std::filesystem::current_path(ec).string() + "/";
            IMPL_LOG("getLogPath") << " use default log folder=" << folder;
        }
        // If the folder cannot be created, path stays empty and an empty log path is stored and
        // returned.
        if (MedioraUtils::createFolder(folder, nullptr)) {
            const std::string sub = folder + "agora/";
            MedioraUtils::createFolder(sub, nullptr);
            path = sub + logFileName(m_uid);
        }
    }
    IMPL_LOG("getLogPath") << "m_LogPath=" << path;
    m_logPath = path;
    return path;
}

// Null when there is no wrapper or it has no device managers yet. Every device call below treats
// null as "nothing to do".
AgoraAudInputManager* ZelAgoraImpl::micManager() const {
    DeviceManagerParam* p = m_agoraApi ? m_agoraApi->getDeviceManagers() : nullptr;
    return p ? p->mic : nullptr;
}

AgoraAudOutputManager* ZelAgoraImpl::speakerManager() const {
    DeviceManagerParam* p = m_agoraApi ? m_agoraApi->getDeviceManagers() : nullptr;
    return p ? p->speaker : nullptr;
}

// Reports a device event to the callback registered with the manager, if there is one; code 0
// means the device opened.
void ZelAgoraImpl::deviceOperation(EMedioraDeviceOperationType type, int code) {
    auto* clk = SingleTon<MedioraMgr>::instance()->getCallbackAs<MedioraDeviceOperationFn>(
        LSParamClk_eDeviceOperationCallback);
    if (clk) clk->callback(type, code);
}

// Always returns 0; the outcome reaches the caller only through onSuccess or onFail.
int ZelAgoraImpl::joinGroup(const MedioraJoinParam* param, MedioraSuccessFn onSuccess,
                            MedioraFailFn onFail, void* user) {
    IMPL_LOG("joinGroup") << "joinGroup trace childthread";
    // A null param reuses the join record from the previous call.
    if (param) m_joinParam = *param;
    m_localMirror = m_joinParam.isLocalMirror;
    m_remoteMirror = m_joinParam.isRemoteMirror;
    OperationState& ops = operations();
    ops.join.set(onSuccess, onFail, user, false);
    IMPL_LOG("joinGroup") << "joinGroup trace mainthread";
    // A device failure is only logged: the join goes on without a microphone or speaker.
    if (!openDevice()) IMPL_LOG("joinGroup") << "openDevice error";
    if (!joinChannel()) {
        IMPL_LOG("joinGroup") << "joinChannel error";
        ops.join.fail(kMedioraFailed, "joinChannel err");
        return 0;
    }
    // Local video is first marked published, then cleared below when auto-publish is off. That
    // flag gates the external frames that are pushed.
    m_joined = true;
    m_localVideoPublished = true;
    auto stream = SingleTon<StreamMgr>::instance();
    if (m_joinParam.isAutoPublishAudio) {
        stream->updateAudioStreamStatus(true);
    } else {
        stream->updateAudioStreamStatus(false);
        // Audio is muted in the SDK but m_localAudioPublished is not touched here, unlike the
        // video branch.
        if (!m_agoraApi->MuteLocalAudio(true)) IMPL_LOG("joinGroup") << "muteLocalAudio true error";
    }
    if (m_joinParam.isAutoPublishVideo) {
        stream->updateVideoStreamStatus(true);
    } else {
        m_localVideoPublished = false;
        stream->updateVideoStreamStatus(false);
        if (!m_agoraApi->MuteLocalVideo(true)) IMPL_LOG("joinGroup") << "muteLocalVideo true error";
    }
    // Remote streams are only muted when auto-subscribe is off; otherwise the SDK's default
    // receiving is kept.
    if (!m_joinParam.isAutoSubscribeAudio && !m_agoraApi->MuteAllRemoteAudio(true))
        IMPL_LOG("joinGroup") << "setDefaultMuteAllRemoteAudio true error";
    if (!m_joinParam.isAutoSubscribeVideo && !m_agoraApi->MuteAllRemoteVideo(true))
        IMPL_LOG("joinGroup") << "setDefaultMuteAllRemoteVideo true error";
    ops.join.success();
    return 0;
}

// Returns true only when both the microphone and the player opened; a negative index counts as
// failure and is reported as no device.
bool ZelAgoraImpl::openDevice() {
    bool micOk = false;
    const int micIndex = m_joinParam.MicIndex;
    if (micIndex < 0) {
        MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", "ZelAgoraImpl::openDevice")
            << "mic index error:" << micIndex;
        deviceOperation(eMedioraDeviceOperation_MicOpened, kMedioraNoDevice);
    } else {
        MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", "ZelAgoraImpl::openDevice")
            << "openDevice openMic nMicIndex:" << micIndex;
        int code = openMic(micIndex);
        // A non-default index that fails is retried once at index 0; index 0 itself gets no retry.
        if (code != 0 && micIndex > 0) {
            MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", "ZelAgoraImpl::openDevice")
                << "try to open the default mic again, nMicIndex:0";
            code = openMic(0);
        }
        if (code != 0) {
            MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", "ZelAgoraImpl::openDevice")
                << "open microphone error:" << code;
            deviceOperation(eMedioraDeviceOperation_MicOpened, kMedioraNoDevice);
        }
        micOk = code == 0;
    }
    bool playerOk = false;
    const int playerIndex = m_joinParam.PlayerIndex;
    if (playerIndex < 0) {
        MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", "ZelAgoraImpl::openDevice")
            << "speaker index error:" << playerIndex;
        deviceOperation(eMedioraDeviceOperation_PlayerOpened, kMedioraNoDevice);
    } else {
        // The player has no fallback to index 0.
        const int code = openPlayer(playerIndex);
        if (code != 0)
            MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", "ZelAgoraImpl::openDevice")
                << "open player error:" << code;
        playerOk = code == 0;
    }
    return micOk && playerOk;
}

bool ZelAgoraImpl::joinChannel() {
    AgoraChannelParam p;
    // The channel name is the room number written in decimal, so room 1234 joins channel "1234".
    p.channelName = std::to_string(SingleTon<StreamMgr>::instance()->roomName());
    IMPL_LOG("joinChannel") << "joinChannel begin for sid " << p.channelName;
    p.uid = m_uid;
    struct Profile {
        int width, height, frameRate, bitrate;
    };
    // Profile 3 is 960 x 544, not 540: the encoder wants a multiple of 16.
    static constexpr Profile kProfiles[] = {{320, 240, 15, 200},
                                            {640, 480, 15, 500},
                                            {960, 544, 24, 1000},
                                            {1280, 720, 24, 1600},
                                            {1920, 1080, 24, 4500}};
    // Any other profile takes the video configuration's push-video record,
    // which the library never changes from these values.
    Profile chosen{640, 480, 15, 500};
    // Profiles 1 to 5 choose a row: profile 3 gives 960 x 544 at 24 fps and 1000 bitrate. Profile
    // 0, 6 or a negative value keeps 640 x 480 at 15 fps and 500.
    if (m_joinParam.profile >= 1 && m_joinParam.profile <= 5)
        chosen = kProfiles[m_joinParam.profile - 1];
    p.width = chosen.width;
    p.height = chosen.height;
    p.frameRate = chosen.frameRate;
    p.bitrate = chosen.bitrate;
    // The frame callbacks are passed again with the join, in addition to the ones set in init.
    p.remoteClk = remoteFrameFn();
    p.localPubClk = localFrameFn();
    const bool ok = m_agoraApi && m_agoraApi->JoinChannel_Agora(p);
    IMPL_LOG("joinChannel") << "joinChannel end result:" << b(ok);
    return ok;
}

// Like joinGroup, it always returns 0 and reports through the callbacks.
int ZelAgoraImpl::leaveGroup(MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user) {
    IMPL_LOG("leaveGroup") << "leaveGroup trace childthread";
    OperationState& ops = operations();
    ops.leave.set(onSuccess, onFail, user, false);
    IMPL_LOG("leaveGroup") << "leaveGroup trace mainthread";
    // Preview is stopped before leaving the channel. A failure at either step leaves m_joined and
    // the publish flags unchanged.
    if (!m_agoraApi || !m_agoraApi->StopPreview()) {
        IMPL_LOG("leaveGroup") << "stopPreview error";
        ops.leave.fail(kMedioraFailed, "stopPreview error");
        return 0;
    }
    if (!m_agoraApi->LeaveChannel_Agora()) {
        IMPL_LOG("leaveGroup") << "LeaveChannel_Agora error";
        ops.leave.fail(kMedioraFailed, "LeaveChannel_Agora error");
        return 0;
    }
    m_joined = false;
    m_localAudioPublished = m_remoteAudioReceived = m_remoteVideoReceived = false;
    m_localVideoPublished = false;
    // Devices are closed only after a successful leave.
    closeMic();
    closePlayer();
    ops.leave.success();
    return 0;
}

namespace {

// The shared shape of the four mute operations: store, post, and in the task
// act on the latest request.
void postMute(const char* function, const std::string& operation, bool muted,
              MedioraResultCallback& record, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
              void* user, std::function<void()> task) {
    MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", function) << operation << " bMuted:" << b(muted);
    record.set(onSuccess, onFail, user, false);
    // The task runs later on the main thread, so the caller returns before the SDK is touched.
    ZelWindowNotify::postToMainThread(std::move(task), std::string());
}

// On failure the text carries the value as 1 or 0, for example "muteLocalAudio error for 1".
void muteOutcome(const char* function, const std::string& operation, bool muted, bool ok,
                 MedioraResultCallback& record) {
    if (ok) {
        record.success();
        return;
    }
    MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", function) << operation << " error for" << b(muted);
    const std::string text = operation + " error for " + (muted ? "1" : "0");
    record.fail(kMedioraFailed, text.c_str());
}

}  // namespace

int ZelAgoraImpl::muteLocalAudio(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                                 void* user) {
    OperationState& ops = operations();
    // Stored before posting, so two calls made before the first task runs leave both tasks
    // applying the second value.
    ops.localAudioMuted = muted;
    postMute("ZelAgoraImpl::muteLocalAudio", "muteLocalAudio", muted, ops.muteLocalAudio, onSuccess,
             onFail, user, [this, alive = std::weak_ptr<int>(m_alive)] {
                 // Captures only a weak handle to m_alive, so the task can tell whether the object
                 // still exists without keeping it alive.
                 if (alive.expired()) return;  // the binding was released meanwhile
                 OperationState& o = operations();
                 const bool m = o.localAudioMuted;
                 IMPL_LOG("muteLocalAudio") << "muteLocalAudio trace mainthread bMuted:" << b(m);
                 const bool ok = m_agoraApi && m_agoraApi->MuteLocalAudio(m);
                 if (ok) {
                     // The stream manager's status and m_localAudioPublished change only when the
                     // SDK accepted the mute, and both are set to the opposite of muted.
                     SingleTon<StreamMgr>::instance()->updateAudioStreamStatus(!m);
                     m_localAudioPublished = !m;
                 }
                 muteOutcome("ZelAgoraImpl::muteLocalAudio", "muteLocalAudio", m, ok,
                             o.muteLocalAudio);
             });
    return 0;
}

int ZelAgoraImpl::muteLocalVideo(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                                 void* user) {
    OperationState& ops = operations();
    ops.localVideoMuted = muted;
    postMute("ZelAgoraImpl::muteLocalVideo", "muteLocalVideo", muted, ops.muteLocalVideo, onSuccess,
             onFail, user, [this, alive = std::weak_ptr<int>(m_alive)] {
                 if (alive.expired()) return;  // the binding was released meanwhile
                 OperationState& o = operations();
                 const bool m = o.localVideoMuted;
                 IMPL_LOG("muteLocalVideo") << "muteLocalVideo trace mainthread bMuted:" << b(m);
                 // Clearing m_localVideoPublished on a successful mute stops external frames from
                 // being pushed.
                 const bool ok = m_agoraApi && m_agoraApi->MuteLocalVideo(m);
                 if (ok) {
                     SingleTon<StreamMgr>::instance()->updateVideoStreamStatus(!m);
                     m_localVideoPublished = !m;
                 }
                 muteOutcome("ZelAgoraImpl::muteLocalVideo", "muteLocalVideo", m, ok,
                             o.muteLocalVideo);
             });
    return 0;
}

int ZelAgoraImpl::muteRemoteAudio(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                                  MedioraFailFn onFail, void* user) {
    OperationState& ops = operations();
    ops.remoteAudioMuted = muted;
    // The uid is stored with the flag, so the task mutes whichever uid was given last.
    ops.remoteAudioUid = uid;
    postMute("ZelAgoraImpl::muteRemoteAudio", "muteRemoteAudio", muted, ops.muteRemoteAudio,
             onSuccess, onFail, user, [this, alive = std::weak_ptr<int>(m_alive)] {
                 if (alive.expired()) return;  // the binding was released meanwhile
                 OperationState& o = operations();
                 const bool m = o.remoteAudioMuted;
                 IMPL_LOG("muteRemoteAudio") << "muteRemoteAudio trace mainthread bMuted:" << b(m);
                 // Only the receive flag follows the result; the stream manager is not told about
                 // remote audio.
                 const bool ok = m_agoraApi && m_agoraApi->MuteRemoteAudio(o.remoteAudioUid, m);
                 if (ok) m_remoteAudioReceived = !m;
                 muteOutcome("ZelAgoraImpl::muteRemoteAudio", "muteRemoteAudio", m, ok,
                             o.muteRemoteAudio);
             });
    return 0;
}

int ZelAgoraImpl::muteRemoteVideo(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                                  MedioraFailFn onFail, void* user) {
    OperationState& ops = operations();
    ops.remoteVideoMuted = muted;
    ops.remoteVideoUid = uid;
    postMute("ZelAgoraImpl::muteRemoteVideo", "muteRemoteVideo", muted, ops.muteRemoteVideo,
             onSuccess, onFail, user, [this, alive = std::weak_ptr<int>(m_alive)] {
                 if (alive.expired()) return;  // the binding was released meanwhile
                 OperationState& o = operations();
                 const bool m = o.remoteVideoMuted;
                 const unsigned int u = o.remoteVideoUid;
                 IMPL_LOG("muteRemoteVideo") << "muteRemoteVideo trace mainthread bMuted:" << b(m);
                 bool ok = false;
                 if (m_agoraApi) {
                     // Asks for stream type 0 for this uid before muting; a failure is only logged
                     // and the mute still goes ahead.
                     if (!m_agoraApi->SetRemoteVideoStreamType(u, 0))
                         IMPL_LOG("muteRemoteVideo") << "setRemoteVideoStreamType error";
                     ok = m_agoraApi->MuteRemoteVideo(u, m);
                 }
                 if (ok) {
                     // After a successful call, the remote view is bound to the manager's
                     // sub-window if there is one, for muting and unmuting alike.
                     if (win::HWND view = SingleTon<MedioraMgr>::instance()->getSubHWND())
                         m_agoraApi->SetupRemoteVideo(u, view);
                     m_remoteVideoReceived = !m;
                 }
                 muteOutcome("ZelAgoraImpl::muteRemoteVideo", "muteRemoteVideo", m, ok,
                             o.muteRemoteVideo);
             });
    return 0;
}

// Returns the number of devices and points *out at the stored array. With no devices it returns 0
// and leaves *out unchanged.
int ZelAgoraImpl::fillList(const AgoraDeviceList& devices,
                           std::unique_ptr<MedioraDeviceInfo[]>& array, int& capacity, bool withId,
                           MedioraDeviceInfo** out) {
    const int count = static_cast<int>(devices.size());
    if (count == 0) return 0;
    // Sized at the first listing with room for five more; a longer list later
    // gets a new array rather than writing past the old one.
    if (!array || count > capacity) {
        // For example, three devices give capacity 8; a later list of nine replaces the array with
        // one of capacity 14, and any earlier pointer handed out becomes invalid.
        capacity = count + 5;
        array.reset(new MedioraDeviceInfo[static_cast<std::size_t>(capacity)]());
    }
    const auto copy = [](char* to, const std::string& from) {
        // Texts longer than a field are cut at a character boundary, never
        // inside a UTF-8 sequence.
        std::size_t n = std::min(from.size(), sizeof(MedioraDeviceInfo::name) - 1);
        // Backs up while the first byte left out is a UTF-8 continuation byte: were the field four
        // bytes, "ab" followed by a two-byte character would keep just "ab".
        while (n > 0 && n < from.size() && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80)
            --n;
        std::memcpy(to, from.data(), n);
        to[n] = '\0';
    };
    for (int k = 0; k < count; ++k) {
        MedioraDeviceInfo& e = array[static_cast<std::size_t>(k)];
        // Each entry is cleared first, so fields from a longer earlier listing do not remain.
        e = MedioraDeviceInfo{};
        e.index = k;
        copy(e.name, devices[static_cast<std::size_t>(k)].second);
        // Only microphones carry an id; player entries leave guid empty.
        if (withId) copy(e.guid, devices[static_cast<std::size_t>(k)].first);
    }
    *out = array.get();
    return count;
}

int ZelAgoraImpl::getMicList(MedioraDeviceInfo** list) {
    AgoraAudInputManager* mic = micManager();
    if (!mic || !list) return 0;
    return fillList(mic->getDeviceList(), m_micList, m_micListCapacity, true, list);
}

// Cameras are not listed; the result is always 0 and the list pointer is not set.
int ZelAgoraImpl::getCameraList(MedioraDeviceInfo**) {
    return 0;
}

int ZelAgoraImpl::getPlayerList(MedioraDeviceInfo** list) {
    AgoraAudOutputManager* speaker = speakerManager();
    if (!speaker || !list) return 0;
    return fillList(speaker->getDeviceList(), m_playerList, m_playerListCapacity, false, list);
}

// Reports false when there is no microphone manager, whatever m_micOpened holds.
bool ZelAgoraImpl::getCurMicState() {
    return micManager() ? m_micOpened : false;
}

int ZelAgoraImpl::openMic(int index) {
    AgoraAudInputManager* mic = micManager();
    // With no manager this returns 0, the success code, without opening anything or reporting an
    // event.
    if (!mic) return 0;
    // The manager fills m_micId for the device that opened.
    if (mic->openMic(index, m_micId)) {
        m_micOpened = true;
        deviceOperation(eMedioraDeviceOperation_MicOpened, 0);
        return 0;
    }
    deviceOperation(eMedioraDeviceOperation_MicOpened, kMedioraNoDevice);
    return kMedioraFailed;
}

int ZelAgoraImpl::closeMic() {
    // The flag is cleared only when the manager reports that it closed.
    if (AgoraAudInputManager* mic = micManager())
        if (mic->closeMic()) m_micOpened = false;
    return 0;
}

int ZelAgoraImpl::setMicVolume(int volume) {
    AgoraAudInputManager* mic = micManager();
    if (!mic) return 0;
    return mic->setVolume(volume) ? 0 : kMedioraFailed;
}

// Returns 0 both when there is no manager and when the volume is 0.
int ZelAgoraImpl::getMicVolume() {
    AgoraAudInputManager* mic = micManager();
    if (!mic) return 0;
    const int volume = mic->getVolume();
    IMPL_LOG("getMicVolume") << "MIC getInputVolume:" << volume;
    return volume;
}

bool ZelAgoraImpl::getCurPlayerState() {
    return speakerManager() ? m_playerOpened : false;
}

// As with the microphone, no manager means 0 and no event; on failure nothing is reported.
int ZelAgoraImpl::openPlayer(int index) {
    AgoraAudOutputManager* speaker = speakerManager();
    if (!speaker) return 0;
    if (!speaker->openSpeaker(index, m_playerId)) return kMedioraFailed;
    deviceOperation(eMedioraDeviceOperation_PlayerOpened, 0);
    m_playerOpened = true;
    return 0;
}

int ZelAgoraImpl::closePlayer() {
    AgoraAudOutputManager* speaker = speakerManager();
    // Only clears the flag, and only when the speaker manager reports it was created.
    if (speaker && speaker->isCreated()) m_playerOpened = false;
    return 0;
}

int ZelAgoraImpl::setPlayerVolume(int volume) {
    AgoraAudOutputManager* speaker = speakerManager();
    if (!speaker) return 0;
    return speaker->setVolume(volume) ? 0 : kMedioraFailed;
}

int ZelAgoraImpl::getPlayerVolume() {
    AgoraAudOutputManager* speaker = speakerManager();
    return speaker ? speaker->getVolume() : 0;
}

// Looping passes -1 cycles, otherwise 1. A successful start returns play id 1, the only id that
// stopMP3File accepts.
std::uint64_t ZelAgoraImpl::playMP3File(const char* path, bool loop) {
    if (!m_agoraApi || !m_agoraApi->StartAudioMixing(path, false, false, loop ? -1 : 1)) return 0;
    m_filePlaying = true;
    return 1;
}

int ZelAgoraImpl::stopMP3File(std::uint64_t playId) {
    // Any id other than 1 returns -1 without touching the SDK.
    if (playId != 1) return -1;
    return m_agoraApi && m_agoraApi->StopAudioMixing() ? 0 : -1;
}

int ZelAgoraImpl::setMP3Volume(int volume) {
    return m_agoraApi && m_agoraApi->AdjustAudioMixingVolume(volume) ? 0 : -1;
}

// Every argument is ignored and 0 is returned.
int ZelAgoraImpl::setPcmData(const void*, int, int, int, int, unsigned int) {
    IMPL_LOG("setPcmData") << "ZelAgoraImpl setPcmData not implement yet ";
    return 0;
}

// Only stores the size; no frame size is changed here.
int ZelAgoraImpl::setCaptureSize(int width, int height) {
    m_captureWidth = width;
    m_captureHeight = height;
    return 0;
}

// The device and interval arguments are not used: the test runs on the manager's current
// microphone.
int ZelAgoraImpl::startMicrophoneTest(int, int) {
    AgoraAudInputManager* mic = micManager();
    if (!mic) return kMedioraNotInited;
    mic->setMicTest(true);
    return 0;
}

int ZelAgoraImpl::stopMicrophoneTest() {
    AgoraAudInputManager* mic = micManager();
    if (!mic) return kMedioraNotInited;
    mic->setMicTest(false);
    return 0;
}

// The speaker test always uses sound 0; the device, interval and file arguments are not used.
int ZelAgoraImpl::startPlayerTest(int, int, const char*) {
    AgoraAudOutputManager* speaker = speakerManager();
    if (!speaker) return kMedioraNotInited;
    speaker->setSoundTest(0, true);
    return 0;
}

int ZelAgoraImpl::stopPlayerTest() {
    AgoraAudOutputManager* speaker = speakerManager();
    if (!speaker) return kMedioraNotInited;
    speaker->setSoundTest(0, false);
    return 0;
}

// The microphone manager stands in for the initialisation check: without it the result is
// kMedioraNotInited, and otherwise the SDK's result is returned unchanged.
int ZelAgoraImpl::startLastmileProbeTest() {
    if (!micManager()) return kMedioraNotInited;
    return m_agoraApi->StartLastmileProbeTest();
}

// Uses the same gate as the start call and returns the SDK's result.
int ZelAgoraImpl::stopLastmileProbeTest() {
    if (!micManager()) return kMedioraNotInited;
    return m_agoraApi->StopLastmileProbeTest();
}
