/*
 * ZelZQImpl binds the session manager's engine interface to the wrapped RTC engine. init
 * configures the engine, while joinGroup and leaveGroup drive the channel and the devices. Mute
 * requests are stored and then applied by tasks on the SDK main thread. Device queries refill
 * cached lists, and MP3 playback feeds its PCM as an external audio source. Application frames are
 * converted to I420 and pushed. Engine events arrive on engine threads and are either logged or
 * reposted to the main thread for the manager's registered callbacks. Video frames are optionally
 * mirrored and handed straight to the frame callbacks. A shared pointer holding `this` lets queued
 * tasks see, through weak copies, that the object is gone.
 */
#include "media/engine/maker/zel_zq_impl.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <system_error>

#include "media/audio/play_mp3.h"
#include "media/core/media_log.h"
#include "media/device/device_detect.h"
#include "media/engine/common/frame_convert.h"
#include "media/engine/maker/zq_video_config.h"
#include "media/report/active_svr.h"
#include "media/session/engine_factory.h"
#include "media/session/mediora_mgr.h"
#include "media/session/zel_window.h"
#include "media/stream/stream_mgr.h"
#include "media/util/mediora_utils.h"
#include "mediakit/tessim/zelfile.h"
#include "platform/win/clock.h"

#define ZQ_LOG(function) MLOG("[ZelZQImpl]", "ZelZQImpl", "ZelZQImpl::" function)

namespace {

// Caps each direction's frame-count log line to one per 5000 ms of tick time.
constexpr std::uint32_t kFrameLogPeriodMs = 5000;

MedioraMgr& mgr() {
    return *SingleTon<MedioraMgr>::instance();
}

template <typename F>
MedioraParamCallback<F>* paramCallback(int kind) {
    // Returns null when nothing of that kind is registered, so every caller checks the pointer
    // before use.
    return mgr().getCallbackAs<F>(kind);
}

// Bounded copy of an engine text into a fixed field, always NUL-terminated.
template <std::size_t N>
void copyField(char (&to)[N], const char* from, std::size_t fromSize) {
    // At most N - 1 bytes are copied and the rest of the field is zeroed. For example, N = 4 with
    // "abcdef" gives "abc" and a NUL. A null source yields an all-zero field.
    const std::size_t n = from ? strnlen(from, std::min(fromSize, N - 1)) : 0;
    if (n) std::memcpy(to, from, n);
    std::memset(to + n, 0, N - n);
}

void canvasFor(Velmor::VideoCanvas& canvas, void* window, const std::string& uid) {
    // Value-initialising first clears every canvas field that is not set below.
    canvas = {};
    canvas.window = window;
    canvas.renderMode = 0;
    copyField(canvas.uid, uid.c_str(), uid.size());
}

// Places a list entry, growing the array when the engine reports more than
// it has room for.
void putEntry(std::vector<MedioraDeviceInfo>& list, std::size_t at, int index, const char* name,
              std::size_t nameSize, const char* guid, std::size_t guidSize) {
    // Grows to exactly at + 1 entries. For example, a size of 5 and at = 7 gives 8 entries, with
    // slots 5 and 6 default-constructed.
    if (at >= list.size()) list.resize(at + 1);
    MedioraDeviceInfo& e = list[at];
    e.index = index;
    copyField(e.name, name, nameSize);
    copyField(e.guid, guid, guidSize);
}

}  // namespace

ZQMp3Player::~ZQMp3Player() = default;

namespace {
// A play id of 0 is what playMP3File treats as "nothing started". This player therefore never
// plays, and it only range-checks the volume to 0..100.
class SilentMp3Player final : public ZQMp3Player {
public:
    std::uint64_t play(const std::string&, bool, ZQPcmCallback) override { return 0; }
    int simpleStop(std::uint64_t, int) override { return -1; }
    int volume(int value) override { return value < 0 || value > 100 ? -1 : 0; }
};
}  // namespace

std::unique_ptr<ZQMp3Player> makeSilentMp3Player() {
    return std::make_unique<SilentMp3Player>();
}

namespace {
// The library's MP3 playback, its PCM blocks handed on as the binding takes them.
class AudioMp3Player final : public ZQMp3Player {
public:
    std::uint64_t play(const std::string& path, bool loop, ZQPcmCallback pcm) override {
        return m_player.play(
            path, loop,
            [pcm = std::move(pcm)](const char* data, unsigned length, unsigned rate,
                                   unsigned channels, unsigned bits, unsigned timestamp) {
                // An empty callback is tolerated. The unsigned sizes from the player are narrowed
                // to int for the binding's signature.
                if (pcm)
                    pcm(data, static_cast<int>(length), static_cast<int>(rate),
                        static_cast<int>(channels), static_cast<int>(bits), timestamp);
            });
    }
    int simpleStop(std::uint64_t playId, int flag) override {
        return m_player.simpleStop(playId, flag);
    }
    int volume(int value) override { return m_player.setVolume(value); }

private:
    zelAudio::PlayMp3 m_player;
};
}  // namespace

std::unique_ptr<ZQMp3Player> makeAudioMp3Player() {
    return std::make_unique<AudioMp3Player>();
}

// ---------------------------------------------------------------------------
// Life cycle

ZelZQImpl::ZelZQImpl() : ZelZQImpl(nullptr) {}

// The mirror and push buffers are allocated once at fixed sizes and reused for every frame. m_self
// is the only strong owner of the stored `this`, and tasks keep weak copies of it.
ZelZQImpl::ZelZQImpl(std::unique_ptr<ZelZQApi> api)
    : m_captureMirrorBuffer(new std::uint8_t[kMirrorBufferSize]),
      m_renderMirrorBuffer(new std::uint8_t[kMirrorBufferSize]),
      m_pushBuffer(new std::uint8_t[kPushBufferSize]),
      m_mp3Player(makeAudioMp3Player()),
      m_self(std::make_shared<ZelZQImpl*>(this)) {
    SetVideoPublished(false, "ZelZQImpl::ZelZQImpl");
    // A null api falls back to a wrapper around the engine obtained from cumoraCreateEngine.
    m_api = api ? std::move(api) : std::make_unique<ZelZQApi>();
    // The detector lives on the SDK main thread, whose loop delivers its reports.
    std::weak_ptr<ZelZQImpl*> self = m_self;
    // Registration runs on the main thread. The detector callback locks the weak pointer, so
    // reports that arrive after destruction started are dropped.
    ZelWindowNotify::sendToMainThread(
        [self] {
            DeviceDetect::instance()->registerDetect([self](const std::string& id, bool added,
                                                            const std::string& detail,
                                                            std::uint32_t code) {
                if (auto p = self.lock())
                    (*p)->onDeviceDetect(id, added, detail, static_cast<int>(code));
            });
        },
        "ZelZQImpl registerDetect");
}

ZelZQImpl::~ZelZQImpl() {
    // Dropping m_self first makes every queued mute task and detector report find an expired weak
    // pointer from here on.
    m_self.reset();
    ZelWindowNotify::sendToMainThread([] { DeviceDetect::instance()->unregisterDetect(); },
                                      "ZelZQImpl unregisterDetect");
    m_api.reset();  // the engine itself is not de-initialised by this
    ZQ_LOG("~ZelZQImpl") << "ZelZQImpl::~ZelZQImpl";
}

void ZelZQImpl::setMp3Player(std::unique_ptr<ZQMp3Player> player) {
    m_mp3Player = player ? std::move(player) : makeAudioMp3Player();
}

std::string ZelZQImpl::engineLogFolder() {
    namespace fs = std::filesystem;
    // An empty setting gives "<module>/log/". A relative or missing root falls back to the current
    // path. If the folder can be created, "zq/" is appended. Only `path` itself is passed to
    // createFolder.
    std::string path = mgr().getParam()->m_logPath;
    if (path.empty()) return zel::ZelFile::getAbsCurrentModulePathA() + "/log/";
    if (fs::path(path).is_relative() || !MedioraUtils::isRootPathExist(path)) {
        ZQ_LOG("engineLogFolder") << "root path not exist " << path;
        path = MedioraUtils::getCurrentPath() + "/";
    }
    if (MedioraUtils::createFolder(path, nullptr)) return (fs::path(path) / "zq").string() + "/";
    ZQ_LOG("engineLogFolder") << "cannot create folder " << path;
    return path;
}

bool ZelZQImpl::init(const char* appId, unsigned int uid) {
    ZQ_LOG("init") << "zqsdk init begin";
    // A second init succeeds without looking at the new appId or uid.
    if (m_inited.load()) {
        ZQ_LOG("init") << "zqsdk has been inited";
        return true;
    }
    if (!appId) {
        ZQ_LOG("init") << "appid is NULL";
        return false;
    }
    if (!m_api) m_api = std::make_unique<ZelZQApi>();
    // The flag is raised before the engine is asked, so unInit on failure runs its full cleanup.
    // That cleanup includes the wrapper's deInit, which lets a retry with the same id reach the
    // engine.
    m_inited.store(true);
    m_api->registerVideoFrameObserver(this);
    // Both callback pointers are captured here, and frame delivery uses them without a fresh
    // lookup.
    m_localVideoCallback = paramCallback<MedioraVideoFrameFn>(LSParamClk_eLocalVideoCallback);
    m_remoteVideoCallback = paramCallback<MedioraVideoFrameFn>(LSParamClk_eRemoteVideoCallback);
    m_appid = appId;
    m_uid = uid;
    if (m_api->init(appId, 1, this) != 0) {
        ZQ_LOG("init") << "ZelZQApi init failed,m_appid:" << appId;
        unInit();
        return false;
    }
    const std::string folder = engineLogFolder();
    ZQ_LOG("init") << "set zqSDK logpath=" << folder;
    // Failures of the log path, channel profile and report option calls are logged and do not fail
    // init.
    if (m_api->setLogPath(folder.c_str()) != 0)
        ZQ_LOG("init") << "set zqSDK logpath failed,path=" << folder;
    if (m_api->setChannelProfile(0, 1) != 0) ZQ_LOG("init") << "setChannelProfile error";
    m_api->setReportOption(500, 0);
    // These managers are null when the engine offers none, and every device method below checks
    // that before using them.
    m_videoDeviceManager = m_api->getVideoDeviceManager();
    m_audioDeviceManager = m_api->getAudioDeviceManager();
    m_micOpen = m_playerOpen = m_cameraOpen = false;
    SetVideoPublished(false, "ZelZQImpl::init");
    ZQ_LOG("init") << "zqsdk init end";
    return true;
}

bool ZelZQImpl::unInit() {
    ZQ_LOG("unInit") << "zqsdk unInit begin";
    // Clearing the flag first makes capture pushes, joins and mute requests refuse from this
    // point.
    m_inited.store(false);
    if (m_mp3Id != 0) {
        // stopMP3File only reaches the player when the playing flag is set.
        stopMP3File(m_mp3Id);
        m_mp3Id = 0;
    }
    if (m_api) m_api->deInit();
    m_videoDeviceManager = nullptr;
    m_audioDeviceManager = nullptr;
    ZQ_LOG("unInit") << "zqsdk unInit end";
    return true;
}

void ZelZQImpl::SetVideoPublished(bool published, const std::string& from) {
    ZQ_LOG("SetVideoPublished") << from << " SetVideoPublished " << published;
    m_videoPublished.store(published);
}

void ZelZQImpl::SetVideoConfig() {
    const Velmor::VideoEncoderConfiguration config{1, ZelZQVideoConfig::encoderMode()};
    if (m_api->setVideoEncoderConfiguration(config) != 0)
        ZQ_LOG("SetVideoConfig") << "setVideoEncoderConfiguration error";
}

int ZelZQImpl::setCaptureSize(int width, int height) {
    m_captureWidth = width;
    m_captureHeight = height;
    return 0;
}

// ---------------------------------------------------------------------------
// Join and leave

int ZelZQImpl::joinGroup(const MedioraJoinParam* param, MedioraSuccessFn onSuccess,
                         MedioraFailFn onFail, void* user) {
    // Returns -90 when not inited and -97 for a null param; in both cases neither callback is
    // stored or called.
    if (!m_inited.load()) return -90;
    if (!param) return -97;  // nothing to join with
    ZQ_LOG("joinGroup") << "joinGroup begin";
    const MedioraJoinParam copy = *param;
    // The callbacks are stored first, so both the failure path and the success path below report
    // through them.
    m_joinClk.set(onSuccess, onFail, user, false);
    m_api->configureJoin(0);
    // The engine's mute-all defaults are the inverse of the auto-subscribe flags, and they are set
    // before the join so they apply to remote streams from the start.
    if (m_api->setDefaultMuteAllRemoteAudioStreams(!copy.isAutoSubscribeAudio) != 0)
        ZQ_LOG("joinGroup") << "setDefaultMuteAllRemoteAudioStreams error";
    if (m_api->setDefaultMuteAllRemoteVideoStreams(!copy.isAutoSubscribeVideo) != 0)
        ZQ_LOG("joinGroup") << "setDefaultMuteAllRemoteVideoStreams error";
    // Only a failed channel join aborts, answering -98 both as the return value and through the
    // fail callback. Every other engine error here is only logged.
    if (!joinChannel(copy)) {
        ZQ_LOG("joinGroup") << "joinChannel error";
        m_joinClk.fail(-98, "joinChannel err");
        return -98;
    }
    if (m_api->muteLocalAudioStream(!copy.isAutoPublishAudio) != 0)
        ZQ_LOG("joinGroup") << "muteLocalAudioStream error";
    if (m_api->muteLocalVideoStream(!copy.isAutoPublishVideo) != 0)
        ZQ_LOG("joinGroup") << "muteLocalVideoStream error";
    // The published flag gates both capture pushes and local frame delivery, and it follows the
    // auto-publish setting.
    SetVideoPublished(copy.isAutoPublishVideo, "ZelZQImpl::joinGroup");
    m_joinClk.success();
    ZQ_LOG("joinGroup") << "joinGroup end successfully";
    return 0;
}

bool ZelZQImpl::joinChannel(MedioraJoinParam param) {
    if (!m_inited.load()) return false;
    // The capture record's two spare words are always 0.
    m_videoSource = {0, 0, 640, 480, 500, 0};
    // The room and the uid go to the engine as decimal text, with an empty token.
    const std::string room = std::to_string(SingleTon<StreamMgr>::instance()->roomName());
    ZQ_LOG("joinChannel") << "joinChannel begin for sid " << room;
    const std::string uid = std::to_string(m_uid);
    m_api->prepareJoin(0);
    if (m_api->joinChannel("", 0, room.c_str(), uid.c_str()) != 0) {
        ZQ_LOG("joinChannel") << "joinChannel error";
        return false;
    }
    // Device failures are logged only, and the join still counts as successful.
    if (!openDevice(param)) ZQ_LOG("joinChannel") << "openDevice error";
    if (m_api->enableAudio() != 0) ZQ_LOG("joinChannel") << "enableAudio error";
    Velmor::VideoCanvas canvas;
    canvasFor(canvas, param.hCameraWnd, uid);
    if (m_api->setupLocalVideo(canvas) != 0) ZQ_LOG("joinChannel") << "setupLocalVideo error";
    if (m_api->setExternalVideoSource(true, m_videoSource) != 0)
        ZQ_LOG("joinChannel") << "setExternalVideoSource error";
    if (m_api->startPreview() != 0) ZQ_LOG("joinChannel") << "startPreview error";
    if (m_api->enableVideo() != 0) ZQ_LOG("joinChannel") << "enableVideo error";
    // The encoder configuration is applied after video is enabled and preview has started.
    SetVideoConfig();
    ZQ_LOG("joinChannel") << "joinChannel end successfully";
    return true;
}

bool ZelZQImpl::openDevice(const MedioraJoinParam& param) {
    // Sends -94 to the device-operation callback, if one is registered, for a device that could
    // not be opened.
    auto report = [](EMedioraDeviceOperationType op) {
        if (auto* clk =
                paramCallback<MedioraDeviceOperationFn>(LSParamClk_eDeviceOperationCallback))
            clk->callback(op, -94);
    };
    bool micOk = false;
    if (param.MicIndex < 0) {
        ZQ_LOG("openDevice") << "mic index error:" << param.MicIndex;
        report(eMedioraDeviceOperation_MicOpened);
    } else {
        int code = openMic(param.MicIndex);
        ZQ_LOG("openDevice") << "openDevice openMic nMicIndex:" << param.MicIndex;
        // A failing nonzero index is retried once with device 0. For example, MicIndex 2 failing
        // leads to openMic(0), while a failing index 0 is not retried.
        if (code != 0 && param.MicIndex > 0) {
            ZQ_LOG("openDevice") << "try to open the default mic again, nMicIndex:0";
            code = openMic(0);
        }
        if (code != 0) {
            ZQ_LOG("openDevice") << "open microphone error:" << code;
            report(eMedioraDeviceOperation_MicOpened);
        } else {
            micOk = true;
        }
    }
    bool playerOk = false;
    if (param.PlayerIndex < 0) {
        ZQ_LOG("openDevice") << "speaker index error:" << param.PlayerIndex;
        report(eMedioraDeviceOperation_PlayerOpened);
    } else {
        const int code = openPlayer(param.PlayerIndex);
        // A player failure is logged but not sent to the device-operation callback, unlike a mic
        // failure or a negative player index.
        if (code != 0)
            ZQ_LOG("openDevice") << "open player error:" << code;
        else
            playerOk = true;
    }
    // Returns true only when both the mic and the player opened.
    return micOk && playerOk;
}

int ZelZQImpl::leaveGroup(MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user) {
    if (!m_inited.load()) return -90;
    ZQ_LOG("leaveGroup") << "leaveGroup begin";
    m_leaveClk.set(onSuccess, onFail, user, false);
    if (m_api->stopPreview() != 0) ZQ_LOG("leaveGroup") << "stopPreview error";
    // When leaving fails, the result reaches the caller only through the fail callback, because
    // the return is 0 either way. In that case the devices stay flagged open and the published
    // flag is unchanged.
    if (m_api->leaveChannel() != 0) {
        ZQ_LOG("leaveGroup") << "leaveChannel error";
        m_leaveClk.fail(-98, "leaveChannel error");
        return 0;
    }
    SetVideoPublished(false, "ZelZQImpl::leaveGroup");
    // The close functions only clear the open flags; the engine is not asked to close any device.
    closeAllDevices();
    m_leaveClk.success();
    ZQ_LOG("leaveGroup") << "leaveGroup end successfully";
    return 0;
}

bool ZelZQImpl::closeAllDevices() {
    closeMic();
    closePlayer();
    closeCamera();
    return true;
}

int ZelZQImpl::closeCamera() {
    m_cameraOpen = false;
    return 0;
}
int ZelZQImpl::closeMic() {
    m_micOpen = false;
    return 0;
}
int ZelZQImpl::closePlayer() {
    m_playerOpen = false;
    return 0;
}

// ---------------------------------------------------------------------------
// Mutes: stored, then done by a task on the SDK main thread.

namespace {
const char* bit(bool b) {
    return b ? "1" : "0";
}
}  // namespace

int ZelZQImpl::postMute(const char* op, const char* failPrefix, MedioraResultCallback& clk,
                        MuteSlot& slot, MuteSlot value, MedioraSuccessFn onSuccess,
                        MedioraFailFn onFail, void* user, MuteStep step) {
    if (!m_inited.load()) return -90;
    ZQ_LOG("postMute") << op << " bMuted:" << value.muted;
    // The result callbacks are replaced synchronously, before the task is queued.
    clk.set(onSuccess, onFail, user, false);
    // A second call before the task ran replaces both: every queued task
    // applies the latest values and reports to the latest functions.
    slot = value;
    std::weak_ptr<ZelZQImpl*> self = m_self;
    // The return value of 0 only means the task was queued. The engine result arrives later
    // through the stored callbacks.
    ZelWindowNotify::postToMainThread(
        [self, op, failPrefix, &clk, &slot, step] {
            auto p = self.lock();
            if (!p) return;
            // The slot is read when the task runs, not when it was queued.
            const MuteSlot s = slot;
            ZQ_LOG("postMute") << op << " trace mainthread bMuted:" << s.muted;
            if (step(**p, s)) {
                clk.success();
                return;
            }
            // The fail text is the prefix followed by "0" or "1". For example, a refused
            // local-video mute gives "muteLocalVideo error for 1".
            const std::string text = std::string(failPrefix) + bit(s.muted);
            ZQ_LOG("postMute") << text;
            clk.fail(-98, text.c_str());
        },
        std::string());
    return 0;
}

int ZelZQImpl::muteLocalAudio(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                              void* user) {
    return postMute("muteLocalAudio", "muteLocalAudio error for bMuted:", m_muteLocalAudioClk,
                    m_muteLocalAudioSlot, {muted, 0}, onSuccess, onFail, user,
                    [](ZelZQImpl& z, const MuteSlot& s) {
                        return z.m_api->muteLocalAudioStream(s.muted) == 0;
                    });
}

int ZelZQImpl::muteLocalVideo(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                              void* user) {
    return postMute(
        "muteLocalVideo", "muteLocalVideo error for ", m_muteLocalVideoClk, m_muteLocalVideoSlot,
        {muted, 0}, onSuccess, onFail, user, [](ZelZQImpl& z, const MuteSlot& s) {
            if (z.m_api->muteLocalVideoStream(s.muted) != 0) return false;
            // The published flag changes only after the engine accepts the mute, and it becomes
            // the opposite of the mute state.
            z.SetVideoPublished(!s.muted, std::string("muteLocalVideo s_bMuted :") + bit(s.muted));
            return true;
        });
}

int ZelZQImpl::muteRemoteAudio(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                               MedioraFailFn onFail, void* user) {
    return postMute("muteRemoteAudio", "muteRemoteAudio error for ", m_muteRemoteAudioClk,
                    m_muteRemoteAudioSlot, {muted, uid}, onSuccess, onFail, user,
                    [](ZelZQImpl& z, const MuteSlot& s) {
                        // Remote uids go to the engine as decimal text; for example, 42 becomes
                        // "42".
                        return z.m_api->muteRemoteAudioStream(std::to_string(s.uid).c_str(),
                                                              s.muted) == 0;
                    });
}

int ZelZQImpl::muteRemoteVideo(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                               MedioraFailFn onFail, void* user) {
    return postMute("muteRemoteVideo", "muteRemoteVideo error for ", m_muteRemoteVideoClk,
                    m_muteRemoteVideoSlot, {muted, uid}, onSuccess, onFail, user,
                    [](ZelZQImpl& z, const MuteSlot& s) {
                        const std::string uidText = std::to_string(s.uid);
                        Velmor::VideoCanvas canvas;
                        // Before muting, the remote canvas is bound to the manager's sub window. A
                        // failure of that binding does not block the mute.
                        canvasFor(canvas, mgr().getSubHWND(), uidText);
                        if (z.m_api->setupRemoteVideo(canvas) != 0)
                            ZQ_LOG("muteRemoteVideo") << "setupRemoteVideo error";
                        return z.m_api->muteRemoteVideoStream(uidText.c_str(), s.muted) == 0;
                    });
}

// ---------------------------------------------------------------------------
// Devices

int ZelZQImpl::enumAudio(bool input, Velmor::AudioDeviceInfo* records) {
    // Callers must have checked m_audioDeviceManager first. The clamp also maps a negative count
    // to 0.
    const int n = input ? m_audioDeviceManager->enumInputDevices(records)
                        : m_audioDeviceManager->enumOutputDevices(records);
    // An engine that claims more than the buffer holds is held to it.
    return std::clamp(n, 0, Velmor::kMaxDeviceRecords);
}

int ZelZQImpl::getMicList(MedioraDeviceInfo** list) {
    // A missing manager answers 0 here, whereas the player and camera lists answer -90.
    if (!m_audioDeviceManager) return 0;
    Velmor::AudioDeviceInfo records[Velmor::kMaxDeviceRecords] = {};
    const int count = enumAudio(true, records);
    auto& entries = m_micList.entries;
    // The list is sized once, with slack, on its first use. Later calls overwrite entries in place
    // and only grow the list. Entries past the returned count may hold older data, and the
    // returned pointer stays valid until a later call grows the list.
    if (entries.empty()) entries.resize(static_cast<std::size_t>(count) + 5);
    for (int i = 0; i < count; ++i)
        putEntry(entries, static_cast<std::size_t>(i), i, records[i].name, sizeof records[i].name,
                 records[i].id, sizeof records[i].id);
    if (list) *list = entries.data();
    return count;
}

int ZelZQImpl::getPlayerList(MedioraDeviceInfo** list) {
    if (!m_audioDeviceManager) {
        ZQ_LOG("getPlayerList") << "m_audioDeviceManager is NULL";
        return -90;
    }
    Velmor::AudioDeviceInfo records[Velmor::kMaxDeviceRecords] = {};
    const int count = enumAudio(false, records);
    auto& entries = m_playerList.entries;
    if (entries.empty()) entries.resize(static_cast<std::size_t>(count) + 7);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        // Records with an empty id are skipped and the kept ones are renumbered. For example, ids
        // "", "a", "b" become entries 0 and 1.
        if (records[i].id[0] == '\0') continue;
        putEntry(entries, static_cast<std::size_t>(kept), kept, records[i].name,
                 sizeof records[i].name, records[i].id, sizeof records[i].id);
        ++kept;
    }
    if (list) *list = entries.data();
    return kept;
}

int ZelZQImpl::getCameraList(MedioraDeviceInfo** list) {
    if (!m_videoDeviceManager) {
        ZQ_LOG("getCameraList") << "m_videoDeviceManager is NULL";
        return -90;
    }
    Velmor::VideoDeviceInfo records[Velmor::kMaxDeviceRecords] = {};
    const int count =
        std::clamp(m_videoDeviceManager->enumVideoDevices(records), 0, Velmor::kMaxDeviceRecords);
    auto& entries = m_cameraList.entries;
    if (entries.empty()) entries.resize(static_cast<std::size_t>(count) + 5);
    for (int i = 0; i < count; ++i)
        putEntry(entries, static_cast<std::size_t>(i), records[i].index, records[i].name,
                 sizeof records[i].name, nullptr, 0);
    if (list) *list = entries.data();
    return count;
}

int ZelZQImpl::openAudioDevice(bool input, int index) {
    const char* what = input ? "openMic" : "openPlayer";
    if (!m_audioDeviceManager) {
        ZQ_LOG("openAudioDevice") << "m_audioDeviceManager is NULL";
        return -90;
    }
    Velmor::AudioDeviceInfo records[Velmor::kMaxDeviceRecords] = {};
    const int count = enumAudio(input, records);
    // A negative index would read before the list.
    if (index < 0 || index + 1 > count) {
        ZQ_LOG("openAudioDevice") << "index:" << index << " is too large";
        return -97;
    }
    const Velmor::AudioDeviceInfo& d = records[index];
    ZQ_LOG("openAudioDevice") << what << " GUID: " << MedioraUtils::guidToString(d.guid);
    // The records are enumerated fresh on every open, so the index refers to the engine's current
    // order.
    const int code = input ? m_audioDeviceManager->openInputDevice(&d.guid)
                           : m_audioDeviceManager->openOutputDevice(&d.guid);
    if (code != 0) {
        ZQ_LOG("openAudioDevice") << what << " index:" << index << " failed";
        return code;
    }
    ZQ_LOG("openAudioDevice") << what << " index:" << index << " successfully";
    (input ? m_micOpen : m_playerOpen) = true;
    return 0;
}

int ZelZQImpl::openMic(int index) {
    return openAudioDevice(true, index);
}
int ZelZQImpl::openPlayer(int index) {
    return openAudioDevice(false, index);
}

int ZelZQImpl::setVolume(bool input, int v) {
    if (!m_audioDeviceManager) {
        ZQ_LOG("setVolume") << "m_audioDeviceManager is NULL";
        return -90;
    }
    const int code = input ? m_audioDeviceManager->setInputtingVolume(v)
                           : m_audioDeviceManager->setOuttingVolume(v);
    ZQ_LOG("setVolume") << (input ? "setInputtingVolume value:" : "setOuttingVolume value:") << v
                        << (code != 0 ? " failed" : " successfully");
    return code;
}

int ZelZQImpl::getVolume(bool input) {
    if (!m_audioDeviceManager) {
        ZQ_LOG("getVolume") << "m_audioDeviceManager is NULL";
        return -90;
    }
    int v = 0;
    const int code = input ? m_audioDeviceManager->getInputtingVolume(&v)
                           : m_audioDeviceManager->getOuttingVolume(&v);
    ZQ_LOG("getVolume") << (input ? "getInputtingVolume volume:" : "getOuttingVolume volume:") << v
                        << (code != 0 ? " failed" : " successfully");
    // On failure the engine's nonzero code is returned in place of the volume.
    return code != 0 ? code : v;
}

int ZelZQImpl::setMicVolume(int v) {
    return setVolume(true, v);
}
int ZelZQImpl::getMicVolume() {
    return getVolume(true);
}
int ZelZQImpl::setPlayerVolume(int v) {
    return setVolume(false, v);
}
int ZelZQImpl::getPlayerVolume() {
    return getVolume(false);
}

int ZelZQImpl::startMicrophoneTest(int device, int intervalMs) {
    // The open result is ignored, so the test starts on whatever device is current. Without a
    // manager, 0 is returned.
    openMic(device);
    if (!m_audioDeviceManager) return 0;
    return m_audioDeviceManager->startInputDeviceTest(intervalMs);
}

int ZelZQImpl::stopMicrophoneTest() {
    // With a manager, only the test is stopped and the mic flag is left set; without one, only the
    // flag is cleared.
    if (!m_audioDeviceManager) {
        closeMic();
        return 0;
    }
    return m_audioDeviceManager->stopInputDeviceTest();
}

int ZelZQImpl::startPlayerTest(int device, int intervalMs, const char* filePath) {
    openPlayer(device);
    if (!m_audioDeviceManager) return 0;
    return m_audioDeviceManager->startOutputDeviceTest(intervalMs, filePath);
}

int ZelZQImpl::stopPlayerTest() {
    if (!m_audioDeviceManager) {
        closePlayer();
        return 0;
    }
    return m_audioDeviceManager->stopOutputDeviceTest();
}

// ---------------------------------------------------------------------------
// MP3 playback and its PCM feed

std::uint64_t ZelZQImpl::playMP3File(const char* path, bool loop) {
    // A running play is stopped before a new one starts. If the playing flag is set but no id is
    // stored, 0 is returned and nothing is stopped or started.
    if (m_mp3Playing.load()) {
        if (m_mp3Id == 0) return 0;
        m_mp3Player->simpleStop(m_mp3Id, 0);
        m_mp3Id = 0;
    }
    if (!path) return 0;
    const std::uint64_t id = m_mp3Player->play(
        path, loop,
        [this](const void* data, int length, int rate, int channels, int bits, unsigned int ts) {
            // Each decoded PCM block goes through setPcmData, which drops it unless m_mp3Playing
            // is set.
            setPcmData(data, length, rate, channels, bits, ts);
        });
    if (id != 0) {
        m_mp3Id = id;
        m_mp3Playing.store(true);
    } else {
        // The previous play (if any) was stopped above: nothing plays now.
        m_mp3Playing.store(false);
    }
    return id;
}

int ZelZQImpl::stopMP3File(std::uint64_t playId) {
    // When nothing plays, 0 is returned without touching the player. The flag clears only when the
    // player accepts the stop, and m_mp3Id is left as it was.
    if (!m_mp3Playing.load()) {
        ZQ_LOG("stopMP3File") << "no mp3 playing  ,please PlayMP3File";
        return 0;
    }
    const int code = m_mp3Player->simpleStop(playId, 0);
    if (code == 0) m_mp3Playing.store(false);
    return code;
}

int ZelZQImpl::setMP3Volume(int volume) {
    return m_mp3Player->volume(volume);
}

int ZelZQImpl::setPcmData(const void* data, int length, int sampleRate, int channels,
                          int bitsPerSample, unsigned int timeStamp) {
    // PCM arriving while no MP3 is marked as playing is discarded with 0.
    if (!m_api || !m_mp3Playing.load()) return 0;
    // The external audio source is re-registered only when the format changes; for example,
    // 44100/2/16 followed by 48000/2/16 registers twice.
    if (sampleRate != m_audioSource.sampleRate || channels != m_audioSource.channels ||
        bitsPerSample != m_audioSource.bitsPerSample) {
        m_audioSource = {sampleRate, channels, bitsPerSample, true};
        if (m_api->setExternalAudioSource(true, m_audioSource) == 0)
            ZQ_LOG("setPcmData") << "setExternalAudioSource successfully,channels:" << channels
                                 << " sampleRate:" << sampleRate
                                 << " bitpersample:" << bitsPerSample;
        else
            ZQ_LOG("setPcmData") << "setExternalAudioSource failed, channels:" << channels
                                 << " sampleRate:" << sampleRate
                                 << " bitpersample:" << bitsPerSample;
    }
    // Every block is pushed, even if registering the source failed.
    const int code = m_api->pushAudioFrame(data, length, timeStamp);
    if (code != 0)
        ZQ_LOG("setPcmData") << "pushAudioFrame failed,len:" << length
                             << " timeStamp:" << timeStamp;
    return code;
}

// ---------------------------------------------------------------------------
// External frames

int ZelZQImpl::fillExternalCaptureFrame(const dUvodCameraFrame* frame) {
    const bool inited = m_inited.load(), published = m_videoPublished.load();
    // Changes of state are logged once, when they happen, rather than on every frame.
    if (inited != m_seenInited) {
        ZQ_LOG("fillExternalCaptureFrame")
            << "s_implInited changed ! from " << m_seenInited << " to " << inited;
        m_seenInited = inited;
    }
    if (published != m_seenPublished) {
        ZQ_LOG("fillExternalCaptureFrame")
            << "s_videoPublished changed ! from " << m_seenPublished << " to " << published;
        m_seenPublished = published;
    }
    // A frame dropped because the engine is not inited or video is not published answers 1, not an
    // error code.
    if (!inited || !published) return 1;
    if (!frame) return zelframe::kFrameBad;
    // A zero width or height passes this check with size 0, reaches the format check, and is then
    // handled below.
    if (zelframe::i420Size(frame->width, frame->height) > kPushBufferSize) {
        ZQ_LOG("fillExternalCaptureFrame") << "frame size is bad,frame->width:" << frame->width
                                           << " frame->height:" << frame->height;
        return zelframe::kFrameBad;
    }
    if (!frame->data) {
        ZQ_LOG("fillExternalCaptureFrame") << "frame data is bad ";
        return zelframe::kFrameBad;
    }
    if (zelframe::bytesPerPixel(frame->pixelFormat) == 0) {
        ZQ_LOG("fillExternalCaptureFrame") << "cannot trans filled rgb to yuv ";
        return zelframe::kFrameBadFormat;
    }
    if (frame->width == 0 || frame->height == 0) {
        // A zero-sized frame still updates the push property, and 0 is returned without pushing
        // anything.
        ZelZQVideoConfig::setPushVideoProperty(static_cast<int>(frame->width),
                                               static_cast<int>(frame->height));
        ZQ_LOG("fillExternalCaptureFrame") << "no width or height ,cannot pushVideoFrame to zq";
        return 0;
    }
    zelframe::I420Planes p;
    // The planes point into m_pushBuffer, which the next converted frame overwrites.
    const int rc =
        zelframe::packedToI420(frame->data, frame->length, frame->pixelFormat, frame->width,
                               frame->height, m_pushBuffer.get(), kPushBufferSize, &p);
    if (rc != zelframe::kFrameOk) {
        ZQ_LOG("fillExternalCaptureFrame") << "frame data is bad ,length:" << frame->length;
        return rc;
    }
    ZelZQVideoConfig::setPushVideoProperty(static_cast<int>(frame->width),
                                           static_cast<int>(frame->height));
    std::uint8_t* const planes[3] = {p.y, p.u, p.v};
    const int strides[3] = {p.yStride, p.uStride, p.vStride};
    // The millisecond timestamp is narrowed to 32 bits. The engine's push result is not checked,
    // and 0 is returned.
    m_api->pushVideoFrame(planes, strides, static_cast<std::uint32_t>(frame->timeStampMs));
    return 0;
}

// ---------------------------------------------------------------------------
// Engine events (engine threads)

std::uint32_t ZelZQImpl::parseUid(const char* text) {
    if (!text) return 0;
    // At most 64 characters are scanned.
    const char* end = text + strnlen(text, 64);
    std::uint64_t v = 0;
    // Parsing stops at the first non-digit, so "12ab" gives 12. Text without a leading digit, or a
    // value beyond 64 bits, gives 0.
    const auto r = std::from_chars(text, end, v);
    if (r.ec != std::errc()) return 0;
    // Larger values wrap modulo 2^32; for example, "4294967297" gives 1.
    return static_cast<std::uint32_t>(v);
}

void ZelZQImpl::onJoinRoomSuccess(const char* room, const char* uid, int) {
    ZQ_LOG("onJoinRoomSuccess") << "onJoinRoomSuccess,channelName:" << (room ? room : "")
                                << " uid:" << (uid ? uid : "");
}

void ZelZQImpl::onLeaveRoom() {
    ZQ_LOG("onLeaveRoom") << "onLeaveRoom";
}

void ZelZQImpl::onSpeakerVolumes(const Velmor::SpeakerVolume* speakers, unsigned int count, int) {
    // Only the first speaker is reported. A uid that parses to 0 counts as local, so "0" or
    // non-numeric text is local and "7" is remote.
    if (!speakers || count == 0) return;
    const std::uint32_t uid = parseUid(speakers[0].uid);
    const int volume = speakers[0].volume;
    // Both the callback lookup and the call happen on the main thread.
    ZelWindowNotify::postToMainThread(
        [uid, volume] {
            if (auto* clk = paramCallback<MedioraVoiceStatusFn>(LSParamClk_eVoiceStatusCallback))
                clk->callback(uid == 0 ? eMedioraDeviceType_Local : eMedioraDeviceType_Remote,
                              volume);
        },
        std::string());
}

namespace {
void postTestVolume(EMedioraDeviceType side, int volume) {
    ZelWindowNotify::postToMainThread(
        [side, volume] {
            if (auto* clk =
                    paramCallback<MedioraVoiceStatusFn>(LSParamClk_eTestVoiceStatusCallback))
                clk->callback(side, volume);
        },
        std::string());
}
}  // namespace

void ZelZQImpl::onMicTestVolume(int volume) {
    postTestVolume(eMedioraDeviceType_Local, volume);
}

void ZelZQImpl::onPlayerTestVolume(int volume) {
    postTestVolume(eMedioraDeviceType_Remote, volume);
}

void ZelZQImpl::onSdkAuthResult(int result) {
    ZQ_LOG("onSdkAuthResult") << "onSdkAuthResult,result:" << result;
}

void ZelZQImpl::onNetworkQuality(const char* uid, int tx, int rx) {
    // Only qualities above 2, on either side, are logged.
    if (tx > 2 || rx > 2)
        ZQ_LOG("onNetworkQuality") << "onNetworkQuality,uid:" << (uid ? uid : "")
                                   << " txQuality:" << tx << " rxQuality:" << rx;
    // A null uid still gets logged above but skips both the callback and the QoS update.
    if (!uid) return;
    const std::uint32_t id = parseUid(uid);
    ZelWindowNotify::postToMainThread(
        [id, tx, rx] {
            auto* clk = paramCallback<MedioraQualityParamFn>(LSParamClk_eQualityParamCallback);
            if (clk && clk->isSet()) clk->callback(dUvodQualityParam{id, tx, rx});
            // The QoS service always receives 0 as the uid.
            SingleTon<ZelMediaQos::ActiveSvr>::instance()->onNetworkQuality(0, tx, rx);
        },
        std::string());
}

void ZelZQImpl::onRemoteVideoStopped(const char* uid, bool stopped) {
    ZQ_LOG("onRemoteVideoStopped")
        << " onRemoteVideoStopped uid " << (uid ? uid : "") << " stop " << stopped;
}

void ZelZQImpl::onVideoSizeChanged(const char* uid, int w, int h, int rotation) {
    ZQ_LOG("onVideoSizeChanged") << " onVideoSizeChanged uid " << (uid ? uid : "") << " width " << w
                                 << " height " << h << " rotation " << rotation;
}

void ZelZQImpl::onRemoteVideoPlay(const char* uid, int w, int h, int elapsed) {
    ZQ_LOG("onRemoteVideoPlay") << " onRemoteVideoPlay uid " << (uid ? uid : "") << " width " << w
                                << " height " << h << " elapsed " << elapsed;
}

void ZelZQImpl::onNetworkTypeChanged(int type) {
    ZQ_LOG("onNetworkTypeChanged") << " onNetworkTypeChanged type " << type;
}

void ZelZQImpl::onPublishStreamToCDNStatus(const char* url, int errorCode) {
    ZQ_LOG("onPublishStreamToCDNStatus")
        << " onPublishStreamToCDNStatus url " << (url ? url : "") << " errorCode" << errorCode;
}

void ZelZQImpl::onRoomStats(Velmor::RoomStats s) {
    ZQ_LOG("onRoomStats") << " onRoomStats RoomStats rxAudioBitrate " << s.rxAudioBitrate
                          << " rxBitrate " << s.rxBitrate << " rxVideoBitrate " << s.rxVideoBitrate
                          << "txAudioBitrate " << s.txAudioBitrate << " txBitrate " << s.txBitrate
                          << " txVideoBitrate " << s.txVideoBitrate;
}

void ZelZQImpl::onDeviceDetect(const std::string& devId, bool isAdd, const std::string& detail,
                               int status) {
    MLOG("DeviceDetectTest", "ZelZQImpl", "ZelZQImpl::onDeviceDetect")
        << "ZelZQImpl::onDeviceDetect,devId:" << devId << " isAdd:" << isAdd << " detail:" << detail
        << " status:" << status;
    // This runs on the main thread, through the detector registered in the constructor. The
    // manager is told first, and then the detect callback runs with no arguments.
    mgr().onDeviceDetect(devId, isAdd, detail, status);
    if (auto* clk = paramCallback<MedioraDeviceDetectFn>(LSParamClk_eDeviceDetectCallback))
        clk->callback();
}

// ---------------------------------------------------------------------------
// Frames (engine frame threads)

bool ZelZQImpl::deliverFrame(bool local, const char* uidText, Velmor::VideoFrame& f) {
    // Each direction has its own record and counters, and the record is reused and overwritten for
    // every frame.
    FramePath& path = local ? m_localPath : m_remotePath;
    dUvodVideoFrame& r = path.record;
    r.type = 0;
    // Format 5 is written only for frame type 0; other types keep whatever format the record last
    // held.
    if (f.type == 0) r.format = 5;
    r.uid = local ? m_uid : parseUid(uidText);
    r.buffer = f.yBuffer;
    // Negative dimensions count as 0. The tight size is capped at UINT32_MAX to fit the record.
    const std::uint64_t size =
        zelframe::i420Size(static_cast<std::uint64_t>(std::max(f.width, 0)),
                           static_cast<std::uint64_t>(std::max(f.height, 0)));
    r.bufferSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX));
    r.rotation = 0;
    r.width = f.width;
    r.height = f.height;
    r.flag = 1;
    r.yStride = f.yStride;
    r.uStride = f.uStride;
    r.vStride = f.vStride;
    r.yBuffer = f.yBuffer;
    r.uBuffer = f.uBuffer;
    r.vBuffer = f.vBuffer;
    r.renderTimeMs = static_cast<std::uint64_t>(win::wallClockMs());
    // The remote record is handed over before any mirroring, so it still points at the engine's
    // planes.
    if (!local) ZelZQVideoConfig::setRemoteVideo(r);

    std::uint8_t* mirror = local ? m_captureMirrorBuffer.get() : m_renderMirrorBuffer.get();
    // A frame larger than the mirror buffer is dropped even when mirroring is off, and the
    // callback does not run.
    if (size > kMirrorBufferSize || !mirror) return false;
    // Mirroring replaces only the plane pointers and keeps the strides, because mirrorI420 lays
    // the buffer out with the source strides. A failed mirror drops the frame.
    if (local ? ZelZQVideoConfig::localMirror() : ZelZQVideoConfig::remoteMirror()) {
        zelframe::I420Planes p;
        if (!zelframe::mirrorI420(f.yBuffer, f.uBuffer, f.vBuffer, f.yStride, f.uStride, f.vStride,
                                  f.width, f.height, mirror, kMirrorBufferSize, &p))
            return false;
        r.yBuffer = p.y;
        r.uBuffer = p.u;
        r.vBuffer = p.v;
    }

    MedioraParamCallback<MedioraVideoFrameFn>* clk =
        local ? m_localVideoCallback : m_remoteVideoCallback;
    // Without a frame callback the frame is accepted without a QoS update.
    if (!clk) return true;
    // Local frames also reach the QoS service's remote-frame hook, under m_uid.
    SingleTon<ZelMediaQos::ActiveSvr>::instance()->onRemoteVideoFrame(r.uid, r.renderTimeMs);
    clk->callback(static_cast<const dUvodVideoFrame*>(&r));
    const std::uint32_t now = win::tickCount();
    // The first frame logs a count of 0, and after that the count since the last log is printed
    // whenever more than 5000 ms have passed. Unsigned subtraction keeps the interval correct when
    // the tick counter wraps.
    if (!path.started || now - path.lastLogTick > kFrameLogPeriodMs) {
        auto line =
            MLOG("OrnatekCallback", "ZelZQImpl",
                 local ? "ZelZQImpl::onCaptureVideoFrame" : "ZelZQImpl::onRenderVideoFrame");
        line << (local ? "LocalVideoCallback zq count:" : "RemoteVideoCallback zq count:")
             << path.count;
        if (!local) line << ", uid:" << (uidText ? uidText : "");
        line << ", w:" << f.width << ", h:" << f.height;
        // The first log leaves the count at 0, where it already stands.
        if (path.started) path.count = 0;
        path.started = true;
        path.lastLogTick = now;
    }
    ++path.count;
    return true;
}

bool ZelZQImpl::onCaptureVideoFrame(Velmor::VideoFrame& frame) {
    // The preview size is recorded for every capture frame, even while unpublished frames are
    // accepted without delivery.
    ZelZQVideoConfig::setPreview(frame.width, frame.height);
    if (!m_videoPublished.load()) return true;
    return deliverFrame(true, nullptr, frame);
}

bool ZelZQImpl::onRenderVideoFrame(const char* uid, Velmor::VideoFrame& frame) {
    return deliverFrame(false, uid, frame);
}

// ---------------------------------------------------------------------------

void registerZQEngineMaker() {
    // Each maker call creates an instance on the default engine wrapper.
    setMedioraEngineMaker(eMedioraType_ZQ, [] { return std::make_unique<ZelZQImpl>(); });
}

namespace {
// The comma expression runs the registration during static initialisation of this file.
const bool g_registered = (registerZQEngineMaker(), true);
}  // namespace
