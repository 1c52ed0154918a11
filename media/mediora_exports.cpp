// The exported ZelMedia_* functions: each logs its call, hands a small body
// to the SDK main thread, waits for it and returns what the session manager
// answered. A body owns copies of everything it reads (texts, the join
// record, list results): when the wait runs out first, a body that starts
// late must not reach into the caller's frame.
#include <sstream>
#include <type_traits>
#include <utility>

#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/mediora_api.h"
#include "media/mediora_exports.h"
#include "media/session/mediora_api_log.h"
#include "media/session/mediora_mgr.h"
#include "media/session/zel_window.h"
#include "media/stream/stream_cmd.h"
#include "media/stream/stream_mgr.h"
#include "media/util/mediora_utils.h"
#include "mediakit/tessim/zelfile.h"

namespace {

// The two loggers split each call's lines: EXP_LOG writes the caller-side entry (" 0") and exit ("
// 3") lines, and BODY_LOG writes the lines from inside the main-thread body (" 1" and " 2"). Both
// take the function name as the third argument.
#define EXP_LOG(fn) MLOG("Ornatek", "mediora_exports", (fn))
#define BODY_LOG(fn) MLOG("OrnatekAPI", "mediora_exports", (fn))

constexpr const char* kVersion = "Ornatek_2.0.2.1";
// init returns this for any project type other than 100, 1000 or 10000, before anything is sent to
// the main thread.
constexpr int kUnknownProject = -75;
// The default of a body that did not run.
constexpr int kFailed = kMedioraFailed;

// What a list body hands back: the count and the library's array.
struct ListResult {
    // count starts at kFailed and list at null. A list body that never ran therefore yields the
    // failure code, and listCall leaves the caller's pointer untouched.
    int count = kFailed;
    MedioraDeviceInfo* list = nullptr;
};

// Maps a value to what gets streamed into a log line: a bool becomes an int so flags print as 0 or
// 1, a ListResult becomes its count, and anything else passes through unchanged.
template <typename T>
auto printable(const T& v) {
    if constexpr (std::is_same_v<T, bool>)
        return static_cast<int>(v);  // flags print as 0 or 1
    else if constexpr (std::is_same_v<T, ListResult>)
        return v.count;
    else
        return v;
}

template <typename... A>
std::string cat(const A&... parts) {
    // A left fold that streams each part through printable in argument order, with no separators.
    // Callers supply their own labels, e.g. cat(" value:", 5u) gives " value:5".
    std::ostringstream s;
    (s << ... << printable(parts));
    return s.str();
}

using Mgr = std::shared_ptr<MedioraMgr>;

Mgr manager() {
    // Every body and caller fetches the manager anew; the returned shared_ptr holds it for as long
    // as that body or caller uses it.
    return SingleTon<MedioraMgr>::instance();
}

// Runs body(manager) on the SDK main thread between the body's two lines.
template <typename R, typename Body>
R runBody(const char* name, R initial, Body body) {
    // name and body are captured by copy. A body that starts after the caller's wait has run out
    // still has valid captures, and the caller then gets initial back.
    return ZelWindowNotify::sendToMainThread<R>(
        [name, body]() mutable {
            BODY_LOG(name) << name << " 1";
            Mgr mgr = manager();
            R r = body(*mgr);
            BODY_LOG(name) << name << " 2 result:" << printable(r);
            return r;
        },
        std::move(initial), name);
}

// The plain pattern: entry line (name " 0" and the arguments), the body,
// exit line (name " 3 result:" and the result).
template <typename R, typename Body>
R plainCall(const char* name, const std::string& args, R initial, Body body) {
    // When the body runs within the wait, the log shows " 0", " 1", " 2", " 3" in that order.
    // Otherwise " 3" carries the initial value.
    EXP_LOG(name) << name << " 0" << args;
    R r = runBody(name, std::move(initial), std::move(body));
    EXP_LOG(name) << name << " 3 result:" << printable(r);
    return r;
}

template <typename ListFn>
int listCall(const char* name, MedioraDeviceInfo** list, ListFn fn) {
    // The body fills a local ListResult through the member-function pointer, so only the count and
    // the array pointer come back. The array itself stays in the manager's storage.
    const ListResult r = plainCall(name, "", ListResult{}, [fn](MedioraMgr& m) {
        ListResult out;
        out.count = (m.*fn)(&out.list);
        return out;
    });
    // The caller's pointer is written only when it is non-null and the body produced an array. On
    // a timeout r.list is still null, and *list keeps whatever the caller had there.
    if (list && r.list) *list = r.list;
    return r.count;
}

// A registration: " 1" and " 2" in the body, " 3" without a result.
template <typename Body>
void registration(const char* name, Body body) {
    EXP_LOG(name) << name << " 0";
    // No result type is requested, so nothing comes back, and " 3" is logged whether or not the
    // body ran.
    ZelWindowNotify::sendToMainThread(
        [name, body] {
            BODY_LOG(name) << name << " 1";
            Mgr mgr = manager();
            body(*mgr);
            BODY_LOG(name) << name << " 2";
        },
        name);
    EXP_LOG(name) << name << " 3";
}

// logName only labels the caller-side lines. Validation checks projectType, while the manager
// receives passedType: for the Test form, 1000 is checked and 1001 is passed on.
int init(const char* logName, int projectType, int passedType, unsigned int uid,
         const char* logPath, MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    // A null logPath becomes an empty string. The copy lets the body read the path after the
    // caller's buffer is gone.
    const std::string path = logPath ? logPath : "";
    const std::string args = cat(" projectType:", projectType, ", uid:", uid, ", logPath:", path);
    EXP_LOG(logName) << logName << " 0" << args;
    if (projectType != 100 && projectType != 1000 && projectType != 10000) {
        EXP_LOG(logName) << logName << " 3 project not exist" << args;
        return kUnknownProject;
    }
    // This is always false, so every init calls setStreamMgrTestEnv(false), whichever exported
    // form was used.
    const bool test = false;  // the stream manager's own test type stays off
    const int rc = ZelWindowNotify::sendToMainThread<int>(
        [passedType, uid, path, test, success, fail, user] {
            const std::string trail =
                cat(passedType, ", uid:", uid, ", logPath:", path, ", test:", test);
            BODY_LOG("Init") << "Init 1 appid:" << trail;
            setStreamMgrTestEnv(test);
            // The UTF-8 path is converted before the manager sees it, both as the instance
            // argument and through setLogPath.
            const std::string converted = MedioraUtils::utf8ToAnsi(path.c_str());
            Mgr mgr = SingleTon<MedioraMgr>::instance(converted);
            mgr->setLogPath(converted.c_str());
            // The console opens only when a test.log file sits in the module's directory. The
            // function-local static creates it at most once per process, however many inits run.
            if (zel::ZelFile::isExist(zel::ZelFile::getAbsCurrentModulePathA() + "/test.log")) {
                MLOG("[MedioraApi]", "mediora_exports", "Init") << "init with console debug";
                static MedioraConsole* console = new MedioraConsole;  // lives with the process
                (void)console;
            }
            const int r =
                mgr->init(static_cast<unsigned int>(passedType), uid, success, fail, user);
            BODY_LOG("Init") << "Init 2 appid:" << trail << ", result:" << r;
            return r;
        },
        kFailed, "Init");
    EXP_LOG(logName) << logName << " 3" << args << ", result:" << rc;
    return rc;
}

}  // namespace

namespace mediora_detail {

// Runs on the main thread inside the MuteMedia body. Each attempted operation goes through done,
// which overwrites result, so for type 0 the audio answer replaces the video one: video -1
// followed by audio 0 returns 0. A type outside 0 to 2 attempts nothing and returns kFailed.
int muteDispatch(const MuteOps& ops, bool local, unsigned int uid, int type, bool muted,
                 const char* api) {
    int result = kFailed;
    // A started operation (rc 0) is pushed under its callback kind as still awaiting its outcome.
    // Any other code is logged as a finished call carrying that code.
    auto done = [&](int rc, int kind) {
        result = rc;
        if (rc == 0)
            MedioraApiLog::instance()->push("[MedioraApi]", kind, api);
        else
            MedioraApiLog::instance()->call("[MedioraApi]", api, rc);
    };
    const bool video = type == 0 || type == 2;
    const bool audio = type == 0 || type == 1;
    if (video) {
        if (local)
            done(ops.localVideo(muted), LSResultClk_ePublishVideoCallback);
        else
            done(ops.remoteVideo(uid, muted), LSResultClk_eSubscribeVideoCallback);
    }
    if (audio) {
        if (local)
            done(ops.localAudio(muted), LSResultClk_ePublishAudioCallback);
        else
            done(ops.remoteAudio(uid, muted), LSResultClk_eSubscribeAudioCallback);
    }
    return result;
}

// Trace from a fresh counter. Call 1 loads 0, reports count 0 and stores 1. Calls 2 to 999 store 2
// to 999 and report nothing. Call 1000 reaches 1000, reports it and stores 1 again, so the next
// report comes at call 1999.
bool ExternalFrameCounter::next(int& count) {
    int c = m_count.load(std::memory_order_relaxed);
    if (c != 0) {
        ++c;
        if (c != 1000) {
            m_count.store(c, std::memory_order_relaxed);
            return false;
        }
    }
    count = c;
    m_count.store(1, std::memory_order_relaxed);
    return true;
}

ExternalFrameCounter& externalFrameCounter() {
    // The counter is created on first use and never deleted, so it is never destroyed while the
    // process runs.
    static ExternalFrameCounter* counter = new ExternalFrameCounter;
    return *counter;
}

// Reads the manager's engine type and its four atomic flags on whichever thread calls it, and also
// passes the text to MedioraConsole::print. The exported functions call it on the caller's thread.
std::string joinDescription(const std::string& prefix, const MedioraJoinParam& p,
                            const MedioraMgr& mgr) {
    const std::string text =
        cat(prefix, " sid:", p.sid, ", MicIndex:", p.MicIndex, ", PlayerIndex:", p.PlayerIndex,
            ", CameraIndex:", p.CameraIndex, ", isCameraExternal:", p.isCameraExternal,
            ", isLocalMirror:", p.isLocalMirror, ", isRemoteMirror:", p.isRemoteMirror,
            ", isAutoPublishAudio:", p.isAutoPublishAudio,
            ", isAutoPublishVideo:", p.isAutoPublishVideo,
            ", isAutoSubscribeAudio:", p.isAutoSubscribeAudio,
            ", isAutoSubscribeVideo:", p.isAutoSubscribeVideo, " cursdk ",
            static_cast<int>(mgr.getSdkType()), ": m_audioPublished ", mgr.m_audioPublished.load(),
            " m_audioSubscribed ", mgr.m_audioSubscribed.load(), " m_videoPublished ",
            mgr.m_videoPublished.load(), " m_videoSubscribed ", mgr.m_videoSubscribed.load());
    MedioraConsole::print("Ornatek " + text + " \n");
    return text;
}

}  // namespace mediora_detail

using mediora_detail::joinDescription;

// --- initialisation and release ---

int ZelMedia_InitWithProjectType(int projectType, unsigned int uid, const char* logPath,
                                 MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    // The plain form checks and passes the same project type.
    return init("ZelMedia_Init", projectType, projectType, uid, logPath, success, fail, user);
}

int ZelMedia_InitWithProjectTypeTest(int projectType, unsigned int uid, const char* logPath,
                                     MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    // The Test form passes projectType + 1 to the manager (100 becomes 101), after validating the
    // unmodified type.
    return init("ZelMedia_InitTest", projectType, projectType + 1, uid, logPath, success, fail,
                user);
}

int ZelMedia_DeInit(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    return plainCall("ZelMedia_DeInit", "", kFailed,
                     [=](MedioraMgr& m) { return m.unInit(success, fail, user); });
}

bool ZelMedia_IsInit() {
    return plainCall("ZelMedia_IsInit", "", false, [](MedioraMgr& m) { return m.isInited(); });
}

int ZelMedia_GetSdkType() {
    const char* name = "ZelMedia_GetSdkType";
    EXP_LOG(name) << name << " 0";
    const int type = ZelWindowNotify::sendToMainThread<int>(
        [name] {
            BODY_LOG(name) << name << " 1";
            // The engine type is cast to int. The caller sees -1 instead when the body does not
            // run.
            const int t = static_cast<int>(manager()->getSdkType());
            BODY_LOG(name) << name << " 2 type:" << t;
            return t;
        },
        -1, name);
    EXP_LOG(name) << name << " 3 type:" << type;
    return type;
}

// Answered directly on the caller's thread, with no main-thread hand-off.
const char* ZelMedia_GetVersion() {
    EXP_LOG("ZelMedia_GetVersion") << "ZelMedia_GetVersion 0 version:" << kVersion;
    return kVersion;
}

const char* ZelMedia_GetCodeError(int code) {
    // Also answered on the caller's thread. The text returned is static.
    const char* text = medioraErrorText(code);
    EXP_LOG("ZelMedia_GetCodeError")
        << "ZelMedia_GetCodeError code:" << code << ", result:" << text;
    return text;
}

// --- group and session ---

int ZelMedia_JoinGroup(const MedioraJoinParam* param, MedioraSuccessFn success, MedioraFailFn fail,
                       void* user) {
    const char* name = "ZelMedia_JoinGroup";
    // The call is recorded with 0 before the null check, so a rejected null record still leaves an
    // entry.
    MedioraApiLog::instance()->call("[MedioraApi]", name, 0);
    if (!param) {
        EXP_LOG(name) << "ZelMedia_JoinGroup error no param";
        return kMedioraBadParam;
    }
    // The record is copied before anything else and the body captures that copy. joinGroup
    // therefore gets a pointer into the lambda's own storage, never into the caller's struct.
    const MedioraJoinParam record = *param;
    Mgr mgr = manager();
    // joinDescription runs on the caller's thread here and again after the body, showing the
    // manager's flags as read from outside the main thread.
    EXP_LOG(name) << "ZelMedia_JoinGroup 0"
                  << joinDescription("ZelMedia_JoinGroup BEGIN", record, *mgr);
    const int rc = runBody(name, kFailed, [record, success, fail, user](MedioraMgr& m) {
        return m.joinGroup(&record, success, fail, user);
    });
    EXP_LOG(name) << "ZelMedia_JoinGroup 3 result:" << rc << joinDescription(" ", record, *mgr);
    return rc;
}

int ZelMedia_LeaveGroup(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    const char* name = "ZelMedia_LeaveGroup";
    // No record is passed in, so both log lines describe the manager's currentJoinParam, read
    // before and after the leave.
    Mgr mgr = manager();
    EXP_LOG(name) << "ZelMedia_LeaveGroup 0"
                  << joinDescription("ZelMedia_LeaveGroup BEGIN", mgr->currentJoinParam(), *mgr);
    const int rc = runBody(name, kFailed, [success, fail, user](MedioraMgr& m) {
        return m.leaveGroup(success, fail, user);
    });
    EXP_LOG(name) << "ZelMedia_LeaveGroup 3 result:" << rc
                  << joinDescription("ZelMedia_LeaveGroup END", mgr->currentJoinParam(), *mgr);
    return rc;
}

bool ZelMedia_IsInGroup() {
    return plainCall("ZelMedia_IsInGroup", "", false,
                     [](MedioraMgr& m) { return m.m_inGroup.load(); });
}

int ZelMedia_MuteMedia(unsigned int uid, int type, bool bMuted, MedioraSuccessFn success,
                       MedioraFailFn fail, void* user) {
    const char* name = "ZelMedia_MuteMedia";
    Mgr mgr = manager();
    EXP_LOG(name) << "ZelMedia_MuteMedia 0"
                  << cat(" uid:", uid, ", type:", type, ", bMuted:", bMuted)
                  << joinDescription("ZelMedia_MuteMedia BEGIN", mgr->currentJoinParam(), *mgr);
    // local is decided inside the body from the manager's own uid. A uid equal to the local user's
    // mutes publishing; any other uid mutes the subscription to that user.
    const int rc = runBody(name, kFailed, [=](MedioraMgr& m) {
        mediora_detail::MuteOps ops;
        // The [&] captures refer to m and to the outer body's copies of the callbacks. They stay
        // valid because muteDispatch calls every operation before the body returns.
        ops.localVideo = [&](bool mu) { return m.muteLocalVideo(mu, success, fail, user); };
        ops.localAudio = [&](bool mu) { return m.muteLocalAudio(mu, success, fail, user); };
        ops.remoteVideo = [&](unsigned int u, bool mu) {
            return m.muteRemoteVideo(u, mu, success, fail, user);
        };
        ops.remoteAudio = [&](unsigned int u, bool mu) {
            return m.muteRemoteAudio(u, mu, success, fail, user);
        };
        return mediora_detail::muteDispatch(ops, uid == m.getUid(), uid, type, bMuted,
                                            "ZelMedia_MuteMedia::operator()");
    });
    EXP_LOG(name) << "ZelMedia_MuteMedia 3 result:" << rc
                  << joinDescription("ZelMedia_MuteMedia END", mgr->currentJoinParam(), *mgr);
    return rc;
}

int ZelMedia__DetectConnectivity() {
    return plainCall("ZelMedia__DetectConnectivity", "", kFailed,
                     [](MedioraMgr& m) { return m.detectConnectivity(); });
}

// --- camera and video ---

int ZelMedia_GetCameraList(MedioraDeviceInfo** list) {
    return listCall("ZelMedia_GetCameraList", list, &MedioraMgr::getCameraList);
}

int ZelMedia_OpenCamera(int index, bool isExternal, win::HWND window) {
    return plainCall("ZelMedia_OpenCamera", cat(" index:", index, ", isExternal:", isExternal),
                     kFailed,
                     [=](MedioraMgr& m) { return m.openCamera(index, isExternal, window); });
}

int ZelMedia_CloseCamera() {
    return plainCall("ZelMedia_CloseCamera", "", kFailed, [](MedioraMgr& m) {
        // Records a call with 1 on the main thread before closeCamera runs.
        MedioraApiLog::instance()->call("ZelMedia_CloseCamera", "ZelMedia_CloseCamera::operator()",
                                        1);
        return m.closeCamera();
    });
}

bool ZelMedia_GetCurCameraState() {
    return plainCall("ZelMedia_GetCurCameraState", "", false,
                     [](MedioraMgr& m) { return m.getCurCameraState(); });
}

void ZelMedia_SetSubHWND(win::HWND window) {
    const char* name = "ZelMedia_SetSubHWND";
    EXP_LOG(name) << "ZelMedia_SetSubHWND 0 hwnd:" << static_cast<const void*>(window);
    ZelWindowNotify::sendToMainThread(
        [name, window] {
            BODY_LOG(name) << name << " 1";
            manager()->setSubHWND(window);
            BODY_LOG(name) << name << " 2";
        },
        name);
    EXP_LOG(name) << name << " 3";
}

int ZelMedia_FillExternalCaptureFrame(const dUvodCameraFrame* frame) {
    // Runs directly on the calling thread, with no hand-off and no per-call log line. Only the
    // calls the counter selects are recorded, together with the count and this result.
    const int rc = manager()->fillExternalCaptureFrame(frame);
    int count = 0;
    if (mediora_detail::externalFrameCounter().next(count))
        MedioraApiLog::instance()->callResult("[MedioraApi]", "ZelMedia_FillExternalCaptureFrame",
                                              count, rc);
    return rc;
}

int ZelMedia_NotifyVideoFrameDraw(unsigned int uid, std::uint64_t frameId) {
    // The time is taken before the hand-off, so the manager sees when the caller reported the draw
    // rather than when the main thread reached it.
    const std::uint64_t now = MedioraUtils::getCurrentTimeMs();
    return ZelWindowNotify::sendToMainThread<int>(
        [=] { return manager()->notifyVideoFrameDraw(uid, frameId, now); }, kFailed,
        "ZelMedia_NotifyVideoFrameDraw");
}

// --- microphone and playback devices ---

int ZelMedia_GetMicList(MedioraDeviceInfo** list) {
    return listCall("ZelMedia_GetMicList", list, &MedioraMgr::getMicList);
}

int ZelMedia_OpenMic(int index) {
    const char* name = "ZelMedia_OpenMic";
    EXP_LOG(name) << name << " 0 index:" << index;
    const int rc = ZelWindowNotify::sendToMainThread<int>(
        [name, index] {
            int r = kFailed;
            // r is assigned only after this line, so the " 1" line always prints kFailed.
            BODY_LOG(name) << name << " 1 result:" << r;
            r = manager()->openMic(index);
            BODY_LOG(name) << name << " 2 result:" << r;
            return r;
        },
        kFailed, name);
    EXP_LOG(name) << name << " 3 result:" << rc;
    return rc;
}

int ZelMedia_CloseMic() {
    return plainCall("ZelMedia_CloseMic", "", kFailed, [](MedioraMgr& m) { return m.closeMic(); });
}

bool ZelMedia_GetCurMicState() {
    return plainCall("ZelMedia_GetCurMicState", "", false,
                     [](MedioraMgr& m) { return m.getCurMicState(); });
}

int ZelMedia_SetMicVolume(unsigned int value) {
    return plainCall("ZelMedia_SetMicVolume", cat(" value:", value), kFailed,
                     [value](MedioraMgr& m) { return m.setMicVolume(value); });
}

unsigned int ZelMedia_GetMicVolume() {
    return plainCall("ZelMedia_GetMicVolume", "", 0u,
                     [](MedioraMgr& m) { return m.getMicVolume(); });
}

int ZelMedia_GetPlayerList(MedioraDeviceInfo** list) {
    return listCall("ZelMedia_GetPlayerList", list, &MedioraMgr::getPlayerList);
}

int ZelMedia_OpenPlayer(int index) {
    return plainCall("ZelMedia_OpenPlayer", cat(" index:", index), kFailed,
                     [index](MedioraMgr& m) { return m.openPlayer(index); });
}

int ZelMedia_ClosePlayer() {
    return plainCall("ZelMedia_ClosePlayer", "", kFailed,
                     [](MedioraMgr& m) { return m.closePlayer(); });
}

bool ZelMedia_GetCurPlayerState() {
    return plainCall("ZelMedia_GetCurPlayerState", "", false,
                     [](MedioraMgr& m) { return m.getCurPlayerState(); });
}

int ZelMedia_SetPlayerVolume(unsigned int value) {
    return plainCall("ZelMedia_SetPlayerVolume", cat(" value:", value), kFailed,
                     [value](MedioraMgr& m) { return m.setPlayerVolume(value); });
}

unsigned int ZelMedia_GetPlayerVolume() {
    return plainCall("ZelMedia_GetPlayerVolume", "", 0u,
                     [](MedioraMgr& m) { return m.getPlayerVolume(); });
}

// --- MP3 playback and tests ---

std::uint64_t ZelMedia_PlayMP3File(const char* path, bool loop) {
    // The copy turns a null path into an empty string. isNull keeps the difference, so playMP3File
    // still receives null for a null path.
    const std::string file = path ? path : "";
    const bool isNull = path == nullptr;
    // The default is kFailed sign-extended to 64 bits, so the caller reads -98 as 2^64 - 98.
    return plainCall("ZelMedia_PlayMP3File", cat(" szPlayerPath:", file, ", loop:", loop),
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(kFailed)),
                     [file, isNull, loop](MedioraMgr& m) {
                         return m.playMP3File(isNull ? nullptr : file.c_str(), loop);
                     });
}

int ZelMedia_StopMP3File(std::uint64_t handle) {
    return plainCall("ZelMedia_StopMP3File", cat(" handle:", handle), kFailed,
                     [handle](MedioraMgr& m) { return m.stopMP3File(handle); });
}

int ZelMedia_SetMP3Volume(int value) {
    const char* name = "ZelMedia_SetMP3Volume";
    EXP_LOG(name) << name << " 0 val:" << value;
    // Records the call with 0 on the caller's thread before the body is sent.
    MedioraApiLog::instance()->call("[MedioraApi]", name, 0);
    const int rc = runBody(name, kFailed, [value](MedioraMgr& m) { return m.setMP3Volume(value); });
    EXP_LOG(name) << name << " 3 result:" << rc;
    return rc;
}

int ZelMedia_StartMicrophoneTest(int micIndex) {
    return plainCall("ZelMedia_StartMicrophoneTest", cat(" micIndex:", micIndex), kFailed,
                     [micIndex](MedioraMgr& m) { return m.startMicrophoneTest(micIndex); });
}

int ZelMedia_StopMicrophoneTest() {
    return plainCall("ZelMedia_StopMicrophoneTest", "", kFailed,
                     [](MedioraMgr& m) { return m.stopMicrophoneTest(); });
}

int ZelMedia_StartPlayerTest(int playerIndex, const char* audioFileName) {
    // As with PlayMP3File, a null file name becomes an empty copy, and isNull keeps null reaching
    // startPlayerTest.
    const std::string file = audioFileName ? audioFileName : "";
    const bool isNull = audioFileName == nullptr;
    return plainCall("ZelMedia_StartPlayerTest",
                     cat(" playerIndex:", playerIndex, ", audioFileName:", file), kFailed,
                     [playerIndex, file, isNull](MedioraMgr& m) {
                         return m.startPlayerTest(playerIndex, isNull ? nullptr : file.c_str());
                     });
}

int ZelMedia_StopPlayerTest() {
    return plainCall("ZelMedia_StopPlayerTest", "", kFailed,
                     [](MedioraMgr& m) { return m.stopPlayerTest(); });
}

int ZelMedia_StartLastmileProbeTest() {
    return plainCall("ZelMedia_StartLastmileProbeTest", "", kFailed,
                     [](MedioraMgr& m) { return m.startLastmileProbeTest(); });
}

int ZelMedia_StopLastmileProbeTest() {
    return plainCall("ZelMedia_StopLastmileProbeTest", "", kFailed,
                     [](MedioraMgr& m) { return m.stopLastmileProbeTest(); });
}

// --- callback registrations ---

void ZelMedia_SetSdkSwitchCallback(MedioraSdkSwitchFn fn, void* user) {
    // Like any other call, a registration goes through the main thread, with fn and user copied
    // into the body.
    registration("ZelMedia_SetSdkSwitchCallback",
                 [=](MedioraMgr& m) { m.setSdkSwitchCallback(fn, user); });
}

void ZelMedia_SetDeviceDetectCallback(MedioraDeviceDetectFn fn, void* user) {
    registration("ZelMedia_SetDeviceDetectCallback", [=](MedioraMgr& m) {
        m.setDeviceDetectCallback(fn, user);
        // This registration is additionally recorded with 2, after the callback is set.
        MedioraApiLog::instance()->call("ZelMedia_SetDeviceDetectCallback",
                                        "ZelMedia_SetDeviceDetectCallback::operator()", 2);
    });
}

void ZelMedia_SetDeviceOperationCallback(MedioraDeviceOperationFn fn, void* user) {
    registration("ZelMedia_SetDeviceOperationCallback",
                 [=](MedioraMgr& m) { m.setDeviceOperationCallback(fn, user); });
}

void ZelMedia_SetVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) {
    registration("ZelMedia_SetVoiceStatusCallback",
                 [=](MedioraMgr& m) { m.setVoiceStatusCallback(fn, user); });
}

void ZelMedia_SetDeviceTestVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) {
    registration("ZelMedia_SetDeviceTestVoiceStatusCallback",
                 [=](MedioraMgr& m) { m.setTestVoiceStatusCallback(fn, user); });
}

void ZelMedia_SetCameraCallBack(MedioraCameraFrameFn fn, void* user) {
    registration("ZelMedia_SetCameraCallBack",
                 [=](MedioraMgr& m) { m.setCameraCallback(fn, user); });
}

void ZelMedia_SetLocalVideoCallBack(MedioraVideoFrameFn fn, void* user) {
    registration("ZelMedia_SetLocalVideoCallBack",
                 [=](MedioraMgr& m) { m.setLocalVideoCallback(fn, user); });
}

void ZelMedia_SetRemoteVideoCallBack(MedioraVideoFrameFn fn, void* user) {
    registration("ZelMedia_SetRemoteVideoCallBack",
                 [=](MedioraMgr& m) { m.setRemoteVideoCallback(fn, user); });
}

void ZelMedia_SetQualityParamCallback(MedioraQualityParamFn fn, void* user) {
    registration("ZelMedia_SetQualityParamCallback",
                 [=](MedioraMgr& m) { m.setQualityParamCallback(fn, user); });
}

void ZelMedia_SetSdkApiCallExecuted(MedioraApiCallExecutedFn fn, void* user) {
    registration("ZelMedia_SetSdkApiCallExecuted",
                 [=](MedioraMgr& m) { m.setApiCallExecutedCallback(fn, user); });
}

void ZelMedia_SetConectivityStateCallBack(MedioraConectivityStateFn fn, void* user) {
    registration("ZelMedia_SetConectivityStateCallBack",
                 [=](MedioraMgr& m) { m.setConectivityStateCallback(fn, user); });
}

void ZelMedia_SetLastmileProbeResultCallBack(MedioraLastmileProbeFn fn, void* user) {
    registration("ZelMedia_SetLastmileProbeResultCallBack",
                 [=](MedioraMgr& m) { m.setLastmileProbeResultCallback(fn, user); });
}
