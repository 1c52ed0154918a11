/*
 * Implements the fake media library's C entries over the process-wide FakeMediora journal. Each
 * entry appends its name and a text form of its arguments, then returns the result a test scripted
 * under that name. The asynchronous entries also queue their scripted outcome onto the calling
 * thread's Qt event loop. Device lists come from static arrays cut to the scripted counts,
 * callback setters keep their registrations for the test, and the video setters pass theirs on to
 * FakeZelMedia. The journal itself holds no lock.
 */
#include "testing/fake_mediora.h"
#include "testing/fake_zelmedia.h"

#include <QTimer>

#include <array>
#include <string>

#include "media/mediora_api.h"

namespace orvtest {

FakeMediora& FakeMediora::get() {
    // The object is allocated and never destroyed, so entries and queued callbacks that run late
    // in shutdown still find it.
    static FakeMediora* f = new FakeMediora;
    return *f;
}

void FakeMediora::reset() {
    calls_.clear();
    results_.clear();
    outcomes_.clear();
    devices_[0] = devices_[1] = devices_[2] = 0;
    sdkType_ = 0;
    fired_ = 0;
    registrations_ = Registrations();
    answers_.clear();
}

FakeMediora::Answer FakeMediora::lastAnswer(const std::string& fn) const {
    // Searches from the newest entry, so it gives the callbacks of the most recent call of fn, or
    // a default Answer when there was none.
    for (auto it = answers_.rbegin(); it != answers_.rend(); ++it)
        if (it->first == fn) return it->second;
    return {};
}

void FakeMediora::noteAnswer(const std::string& fn, const Answer& a) {
    answers_.emplace_back(fn, a);
}

// Scripted values are appended rather than replaced. call() scans them all and keeps the last
// match, so setResult("X", 1) followed by setResult("X", 2) makes X answer 2.
void FakeMediora::setResult(const std::string& fn, int result) {
    results_.emplace_back(fn, result);
}

void FakeMediora::setOutcome(const std::string& fn, bool success, int code, std::string message) {
    outcomes_.emplace_back(fn, Outcome{success, code, std::move(message)});
}

void FakeMediora::setDeviceCounts(int cameras, int mics, int players) {
    devices_[0] = cameras;
    devices_[1] = mics;
    devices_[2] = players;
}

void FakeMediora::setSdkType(int type) {
    sdkType_ = type;
}

std::vector<FakeMediora::Call> FakeMediora::callsOf(const std::string& fn) const {
    std::vector<Call> r;
    for (const Call& c : calls_)
        if (c.fn == fn) r.push_back(c);
    return r;
}

// A name with no scripted result answers 0.
int FakeMediora::call(const char* fn, std::string args) {
    calls_.push_back({fn, std::move(args)});
    int result = 0;
    for (const auto& [name, value] : results_)
        if (name == fn) result = value;
    return result;
}

FakeMediora::Outcome FakeMediora::outcome(const std::string& fn) const {
    Outcome o;
    for (const auto& [name, value] : outcomes_)
        if (name == fn) o = value;
    return o;
}

}  // namespace orvtest

namespace {

using orvtest::FakeMediora;

std::string text(const char* s) {
    return s ? s : "(null)";
}

template <typename F>
std::string fnText(F f) {
    return f ? "fn" : "0";
}

// The outcome of an accepted asynchronous call, on the calling thread later.
int answer(const char* fn, std::string args, MedioraSuccessFn success, MedioraFailFn fail,
           void* user) {
    FakeMediora& m = FakeMediora::get();
    const int result = m.call(fn, std::move(args));
    m.noteAnswer(fn, {success, fail, user});
    // A nonzero scripted result stands for a rejected call, so no callback is queued. None is
    // queued either when both callbacks are null. The call and its callbacks are journalled first
    // in every case.
    if (result != 0 || (!success && !fail)) return result;
    const FakeMediora::Outcome o = m.outcome(fn);
    // A zero delay runs the lambda from the calling thread's event loop after the entry has
    // returned, so a callback never runs inside the call. The outcome is copied now, so a later
    // setOutcome does not change a call that was already made.
    QTimer::singleShot(0, [o, success, fail, user] {
        // noteFired is counted before the callback runs, including when the matching callback is
        // null.
        FakeMediora::get().noteFired();
        if (o.success) {
            if (success) success(user);
        } else if (fail) {
            fail(o.code, o.message.c_str(), user);
        }
    });
    return 0;
}

std::string asyncArgs(std::string head, MedioraSuccessFn s, MedioraFailFn f, void* user) {
    // For example, asyncArgs("", s, nullptr, &u) gives "fn,0,user", and a head of "7" gives
    // "7,fn,0,user".
    return head + (head.empty() ? "" : ",") + fnText(s) + "," + fnText(f) + "," +
           (user ? "user" : "0");
}

MedioraDeviceInfo* deviceList(int kind) {
    // There are three lists, camera, mic and player, of four entries each. They have static
    // storage, so the pointer handed out stays valid after the call.
    static std::array<std::array<MedioraDeviceInfo, 4>, 3> lists;
    return lists[static_cast<std::size_t>(kind)].data();
}

int listDevices(const char* fn, int kind, MedioraDeviceInfo** list) {
    FakeMediora& m = FakeMediora::get();
    const int result = m.call(fn, list ? "list" : "(null)");
    if (result != 0) return result;
    // The count is capped at the four entries of each list, so setDeviceCounts(6, 0, 0) makes the
    // camera list return 4. The count is returned even when list is null, and a nonzero scripted
    // result replaces it.
    const int n = std::min(m.deviceCount(kind), 4);
    if (list) *list = deviceList(kind);
    return n;
}

}  // namespace

extern "C" {

int ZelMedia_InitWithProjectType(int projectType, unsigned int uid, const char* logPath,
                                 MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    return answer("ZelMedia_InitWithProjectType",
                  std::to_string(projectType) + "," + std::to_string(uid) + "," + text(logPath),
                  success, fail, user);
}

int ZelMedia_InitWithProjectTypeTest(int projectType, unsigned int uid, const char* logPath,
                                     MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    return answer("ZelMedia_InitWithProjectTypeTest",
                  std::to_string(projectType) + "," + std::to_string(uid) + "," + text(logPath),
                  success, fail, user);
}

int ZelMedia_DeInit(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    // DeInit and LeaveGroup only journal their arguments and return the scripted result. They
    // never queue an outcome, whatever callbacks are passed.
    return FakeMediora::get().call("ZelMedia_DeInit", asyncArgs("", success, fail, user));
}

int ZelMedia_JoinGroup(const MedioraJoinParam* param, MedioraSuccessFn success, MedioraFailFn fail,
                       void* user) {
    return answer("ZelMedia_JoinGroup",
                  param ? "sid " + std::to_string(param->sid) : std::string("(null)"), success,
                  fail, user);
}

int ZelMedia_LeaveGroup(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    return FakeMediora::get().call("ZelMedia_LeaveGroup", asyncArgs("", success, fail, user));
}

int ZelMedia_MuteMedia(unsigned int uid, int type, bool muted, MedioraSuccessFn success,
                       MedioraFailFn fail, void* user) {
    return answer("ZelMedia_MuteMedia",
                  std::to_string(uid) + "," + std::to_string(type) + "," + (muted ? "1" : "0"),
                  success, fail, user);
}

bool ZelMedia_IsInit() {
    // True only when a nonzero result was scripted for the name, and false by default.
    return FakeMediora::get().call("ZelMedia_IsInit", "") != 0;
}

bool ZelMedia_IsInGroup() {
    return FakeMediora::get().call("ZelMedia_IsInGroup", "") != 0;
}

int ZelMedia_GetSdkType() {
    // The scripted result is journalled but ignored, and the answer comes from setSdkType.
    FakeMediora::get().call("ZelMedia_GetSdkType", "");
    return FakeMediora::get().sdkType();
}

int ZelMedia_GetCameraList(MedioraDeviceInfo** list) {
    return listDevices("ZelMedia_GetCameraList", 0, list);
}

int ZelMedia_GetMicList(MedioraDeviceInfo** list) {
    return listDevices("ZelMedia_GetMicList", 1, list);
}

int ZelMedia_GetPlayerList(MedioraDeviceInfo** list) {
    return listDevices("ZelMedia_GetPlayerList", 2, list);
}

int ZelMedia_FillExternalCaptureFrame(const dUvodCameraFrame* frame) {
    // A frame is journalled as width x height, for example "640x480".
    return FakeMediora::get().call(
        "ZelMedia_FillExternalCaptureFrame",
        frame ? std::to_string(frame->width) + "x" + std::to_string(frame->height) : "(null)");
}

// #name makes the journalled name the entry's own name. These setters keep no registration, unlike
// the quality and voice-status setters below.
#define ORV_FAKE_SETTER(name, type)                                                            \
    void name(type fn, void* user) {                                                           \
        FakeMediora::get().call(#name, fnText(fn) + std::string(",") + (user ? "user" : "0")); \
    }
ORV_FAKE_SETTER(ZelMedia_SetCameraCallBack, MedioraCameraFrameFn)
ORV_FAKE_SETTER(ZelMedia_SetDeviceOperationCallback, MedioraDeviceOperationFn)
#undef ORV_FAKE_SETTER

void ZelMedia_SetQualityParamCallback(MedioraQualityParamFn fn, void* user) {
    FakeMediora& m = FakeMediora::get();
    m.call("ZelMedia_SetQualityParamCallback",
           fnText(fn) + std::string(",") + (user ? "user" : "0"));
    // Works on a copy of the whole Registrations and writes it back, so the other callbacks
    // already registered are kept.
    FakeMediora::Registrations r = m.registrations();
    r.quality = fn;
    r.qualityUser = user;
    m.setRegistrations(r);
}

void ZelMedia_SetVoiceStatusCallback(MedioraVoiceStatusFn fn, void* user) {
    FakeMediora& m = FakeMediora::get();
    m.call("ZelMedia_SetVoiceStatusCallback",
           fnText(fn) + std::string(",") + (user ? "user" : "0"));
    FakeMediora::Registrations r = m.registrations();
    r.voiceStatus = fn;
    r.voiceStatusUser = user;
    m.setRegistrations(r);
}

// The video registrations are journalled and handed to the frame source,
// which delivers pushed frames from its own media thread.
void ZelMedia_SetLocalVideoCallBack(MedioraVideoFrameFn fn, void* user) {
    // The journal keeps only "fn" or "0"; the pointer itself goes to FakeZelMedia.
    FakeMediora::get().call("ZelMedia_SetLocalVideoCallBack",
                            fnText(fn) + std::string(",") + (user ? "user" : "0"));
    orvtest::FakeZelMedia::get().setVideoCallback(orvtest::FakeZelMedia::Target::localVideo, fn,
                                                  user);
}

void ZelMedia_SetRemoteVideoCallBack(MedioraVideoFrameFn fn, void* user) {
    FakeMediora::get().call("ZelMedia_SetRemoteVideoCallBack",
                            fnText(fn) + std::string(",") + (user ? "user" : "0"));
    orvtest::FakeZelMedia::get().setVideoCallback(orvtest::FakeZelMedia::Target::remoteVideo, fn,
                                                  user);
}

}  // extern "C"
