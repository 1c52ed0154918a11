/*
 * Wraps one process-wide SDK engine. sdk() loads the library once and resolves its create and
 * version entry points. GetEngine creates the engine lazily, and GetAgoraObject creates the
 * wrapper only once an engine exists. CloseAgoraObject releases both so that a later call starts
 * over. Most setters go through withParameter, which queries the engine's parameter interface,
 * runs a lambda on it and releases it each time. The rest call the engine or its media-engine
 * interface directly. setAppid must run before joining, because it initialises the engine with the
 * process handler.
 */
#include "media/engine/vendor/agora_object.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "media/core/media_log.h"
#include "media/engine/vendor/ag_engine_event_handler.h"
#include "mediakit/tessim/zelfile.h"
#include "platform/win/library.h"

#define AGO_LOG(function) MLOG("[ZelAgoraImpl]", "AgoraObject", "CAgoraObject::" function)

namespace {

using agora::rtc::IRtcEngine;

// Both pointers stay null if the library fails to load or a symbol is missing, and every caller
// tests them before calling.
struct Sdk {
    IRtcEngine* (*create)() = nullptr;
    const char* (*version)(int*) = nullptr;
};

// Loaded once and never unloaded: the SDK's threads may outlive any owner.
const Sdk& sdk() {
    // Runs once under the local-static rule. The folder comes from win::dllDirectory, or else from
    // the module path plus "/agorasdk/". A trailing slash is added if absent, for example
    // "C:/app/sdk" becomes "C:/app/sdk/" followed by kSdkFile.
    static const Sdk s = [] {
        Sdk r;
        std::string folder = win::dllDirectory();
        if (folder.empty()) folder = zel::ZelFile::getAbsCurrentModulePathA() + "/agorasdk/";
        if (folder.back() != '/') folder += '/';
        const std::string path = folder + CAgoraObject::kSdkFile;
        void* module = win::loadLibrary(path);
        if (!module) {
            MLOG("[ZelAgoraImpl]", "AgoraObject", "CAgoraObject::GetEngine")
                << "load " << path << " failed: " << win::lastLibraryErrorText();
            return r;
        }
        r.create = reinterpret_cast<IRtcEngine* (*)()>(
            win::getProcAddress(module, kAgoraRtcSdkCreateEngine));
        r.version = reinterpret_cast<const char* (*)(int*)>(
            win::getProcAddress(module, kAgoraRtcSdkGetVersion));
        return r;
    }();
    return s;
}

// Shared by every CAgoraObject call; the instance members hold only the wrapper's own recorded
// state.
IRtcEngine* g_engine = nullptr;
CAgoraObject* g_object = nullptr;

const char* b(bool v) {
    return v ? "true" : "false";
}

// A JSON text from a template with fixed-width values: it always fits the
// 512-byte buffer of the design.
template <typename... A>
std::string jsonText(const char* format, A... args) {
    // One byte beyond kMaxParameterText for the terminator; snprintf stops at the buffer size and
    // always NUL-terminates.
    char buffer[CAgoraObject::kMaxParameterText + 1];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

std::string agoraJsonEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", c);
                    out += u;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// Returns null when no engine can be made; the engine is not initialised here, since that is left
// to setAppid.
CAgoraObject* CAgoraObject::GetAgoraObject() {
    if (!g_object) {
        if (!GetEngine()) return nullptr;
        g_object = new CAgoraObject;
    }
    return g_object;
}

// If create returns null, the next call tries again; nothing here initialises or configures the
// engine.
IRtcEngine* CAgoraObject::GetEngine() {
    if (!g_engine && sdk().create) g_engine = sdk().create();
    return g_engine;
}

// Resets both globals, so the next GetAgoraObject makes a fresh engine from the same library,
// which stays loaded.
void CAgoraObject::CloseAgoraObject() {
    if (g_engine) g_engine->release(false);
    g_engine = nullptr;
    delete g_object;
    g_object = nullptr;
}

// The build number is read into a local and discarded; the result is empty when the entry point is
// missing or returns null.
std::string CAgoraObject::GetSDKVersion() {
    if (!sdk().version) return std::string();
    int build = 0;
    const char* v = sdk().version(&build);
    return v ? v : "";
}

// Returns false without an engine (it never creates one) or when the query fails, and otherwise
// the lambda's result. The interface is released after each use, so no parameter handle is held
// between calls.
template <typename F>
bool CAgoraObject::withParameter(F f) {
    if (!g_engine) return false;
    void* p = nullptr;
    if (g_engine->queryInterface(agora::rtc::AGORA_IID_RTC_ENGINE_PARAMETER, &p) != 0 || !p)
        return false;
    auto* parameter = static_cast<agora::rtc::IRtcEngineParameter*>(p);
    const bool ok = f(*parameter);
    parameter->release();
    return ok;
}

bool CAgoraObject::setAppid(const std::string& appId) {
    m_appId = appId;
    // The id is a credential of the deployment: it stays out of the log.
    AGO_LOG("setAppid") << "agora sdk init appid:";
    if (!g_engine) return false;
    agora::rtc::RtcEngineContext context;
    context.eventHandler = &agoraEventHandler();
    context.appId = m_appId.c_str();
    if (g_engine->initialize(context) != 0) {
        AGO_LOG("setAppid") << "agora sdk init failed";
        return false;
    }
    return true;
}

bool CAgoraObject::SetLogFilePath(const std::string& path) {
    // The system code page is UTF-8 here, so the path needs no re-encoding.
    return withParameter([&](agora::rtc::IRtcEngineParameter& p) {
        // The buffer is twice the path plus 64 bytes; if conversion fails, the unconverted path is
        // set instead.
        std::vector<char> converted(path.size() * 2 + 64);
        const bool ok = p.convertPath(path.c_str(), converted.data(), converted.size()) == 0;
        return p.setString("rtc.log_file", ok ? converted.data() : path.c_str()) == 0;
    });
}

bool CAgoraObject::EnableVideo(bool on) {
    if (!g_engine) return false;
    const bool ok = (on ? g_engine->enableVideo() : g_engine->disableVideo()) == 0;
    // The recorded state changes only when the SDK call succeeds.
    if (ok) m_videoEnabled = on;
    return ok;
}

bool CAgoraObject::EnableAudio(bool on) {
    if (!g_engine) return false;
    const bool ok = (on ? g_engine->enableAudio() : g_engine->disableAudio()) == 0;
    m_audioEnabled = on;
    return ok;
}

bool CAgoraObject::EnableLastmileTest(bool on) {
    if (!g_engine) return false;
    return (on ? g_engine->enableLastmileTest() : g_engine->disableLastmileTest()) == 0;
}

bool CAgoraObject::EnableAudioVolumeIndication(int interval, int smooth) {
    const std::string json =
        jsonText("{\"interval\":%d,\"smooth\":%d}", interval < 0 ? 0 : interval, smooth);
    return withParameter([&](agora::rtc::IRtcEngineParameter& p) {
        return p.setObject("che.audio.volume_indication", json.c_str()) == 0;
    });
}

bool CAgoraObject::SetChannelProfile(int profile) {
    // Any nonzero profile is treated as 1, for example 2 gives 1, and it is recorded before the
    // engine check.
    m_broadcastMode = profile == 0 ? 0 : 1;
    if (!g_engine) return false;
    return g_engine->setChannelProfile(profile == 0 ? 0 : 1) == 0;
}

bool CAgoraObject::JoinChannel(const char* token, const char* channel, const char* info,
                               unsigned int uid) {
    if (!g_engine) return false;
    // The preview is started before joining, and its result is not read; a failed join logs the
    // SDK's text for the code.
    g_engine->startPreview();
    const int code = g_engine->joinChannel(token, channel, info, uid);
    if (code != 0) {
        const char* reason = g_engine->getErrorDescription(code);
        AGO_LOG("JoinChannel") << " reason :" << (reason ? reason : "");
    }
    return code == 0;
}

bool CAgoraObject::LeaveCahnnel() {
    const bool ok = g_engine && g_engine->leaveChannel() == 0;
    // The uid is cleared even without an engine or when leaving fails.
    m_selfUid = 0;
    return ok;
}

bool CAgoraObject::EnableExtendVideoCapture(bool on, agora::media::IVideoFrameObserver* observer) {
    if (!g_engine) return false;
    void* m = nullptr;
    // The media-engine interface is queried and released on each call. The result reflects only
    // the observer registration; the camera-index parameter results are not read. If setting the
    // external source fails, nothing is registered and false is returned.
    if (g_engine->queryInterface(agora::rtc::AGORA_IID_MEDIA_ENGINE, &m) != 0 || !m) return false;
    auto* media = static_cast<agora::media::IMediaEngine*>(m);
    bool ok = false;
    if (media->setExternalVideoSource(on, false) >= 0) {
        if (on && observer) {
            withParameter([](agora::rtc::IRtcEngineParameter& p) {
                return p.setParameters("{\"che.video.local.camera_index\":1024}") == 0;
            });
            ok = media->registerVideoFrameObserver(observer) == 0;
        } else {
            ok = media->registerVideoFrameObserver(nullptr) == 0;
            withParameter([](agora::rtc::IRtcEngineParameter& p) {
                return p.setParameters("{\"che.video.local.camera_index\":0}") == 0;
            });
        }
    }
    media->release();
    return ok;
}

bool CAgoraObject::PushVideoFrame(agora::media::ExternalVideoFrame* frame) {
    if (!g_engine) return false;
    void* m = nullptr;
    // The media engine is queried and released for every pushed frame; the frame stays the
    // caller's.
    if (g_engine->queryInterface(agora::rtc::AGORA_IID_MEDIA_ENGINE, &m) != 0 || !m) return false;
    auto* media = static_cast<agora::media::IMediaEngine*>(m);
    const bool ok = media->pushVideoFrame(frame) == 0;
    media->release();
    return ok;
}

bool CAgoraObject::SetVideoEncoderConfiguration(
    const agora::rtc::VideoEncoderConfiguration& config) {
    return g_engine && g_engine->setVideoEncoderConfiguration(config) == 0;
}

bool CAgoraObject::StopPreview() {
    return g_engine && g_engine->stopPreview() == 0;
}

// Both arguments are ignored, and the result is always true.
bool CAgoraObject::SetupRemoteVideo(void*, unsigned int) {
    return true;
}

bool CAgoraObject::MuteLocalAudio(bool muted) {
    const std::string json =
        jsonText("{\"rtc.audio.mute_me\":%s,\"che.audio.mute_me\":%s}", b(muted), b(muted));
    const bool ok = withParameter(
        [&](agora::rtc::IRtcEngineParameter& p) { return p.setParameters(json.c_str()) == 0; });
    if (ok) m_localAudioMuted = muted;
    return ok;
}

bool CAgoraObject::MuteLocalVideo(bool muted) {
    const std::string json =
        jsonText("{\"rtc.video.mute_me\":%s,\"che.video.local.send\":%s}", b(muted), b(!muted));
    const bool ok = withParameter(
        [&](agora::rtc::IRtcEngineParameter& p) { return p.setParameters(json.c_str()) == 0; });
    if (ok) m_localVideoMuted = muted;
    return ok;
}

bool CAgoraObject::MuteRemoteAudio(unsigned int uid, bool muted) {
    // The uid is printed with %u, so the full unsigned range fits the fixed template.
    const std::string json = jsonText("{\"uid\":%u,\"mute\":%s}", uid, b(muted));
    return withParameter([&](agora::rtc::IRtcEngineParameter& p) {
        return p.setObject("rtc.audio.mute_peer", json.c_str()) == 0;
    });
}

bool CAgoraObject::MuteRemoteVideo(unsigned int uid, bool muted) {
    const std::string json = jsonText("{\"uid\":%u,\"mute\":%s}", uid, b(muted));
    return withParameter([&](agora::rtc::IRtcEngineParameter& p) {
        return p.setObject("rtc.video.mute_peer", json.c_str()) == 0;
    });
}

bool CAgoraObject::MuteAllRemoteAudio(bool muted) {
    return withParameter([&](agora::rtc::IRtcEngineParameter& p) {
        // Sets the default mute for peers rather than for one uid.
        return p.setBool("rtc.audio.set_default_mute_peers", muted) == 0;
    });
}

bool CAgoraObject::MuteAllRemoteVideo(bool muted) {
    return withParameter([&](agora::rtc::IRtcEngineParameter& p) {
        return p.setBool("rtc.video.set_default_mute_peers", muted) == 0;
    });
}

bool CAgoraObject::SetRemoteVideoStreamType(unsigned int uid, int type) {
    // The uid and type are written twice, once under each key.
    const std::string json = jsonText(
        "{\"rtc.video.set_remote_video_stream\":{\"uid\":%u,\"stream\":%d}, "
        "\"che.video.setstream\":{\"uid\":%u,\"stream\":%d}}",
        uid, type, uid, type);
    return withParameter(
        [&](agora::rtc::IRtcEngineParameter& p) { return p.setParameters(json.c_str()) == 0; });
}

bool CAgoraObject::StartAudioMixing(const char* path, bool loopback, bool replace, int cycle) {
    if (!path) return false;
    return withParameter([&](agora::rtc::IRtcEngineParameter& p) {
        // Same sizing as SetLogFilePath, but here a failed conversion returns false before any
        // JSON is built.
        std::vector<char> converted(std::string_view(path).size() * 2 + 64);
        if (p.convertPath(path, converted.data(), converted.size()) != 0) return false;
        // The path is escaped so that a quote in it cannot add keys; a text
        // over the designed 511 characters is refused rather than cut.
        const std::string json = "{\"filePath\":\"" + agoraJsonEscape(converted.data()) +
                                 "\",\"loopback\":" + b(loopback) + ",\"replace\":" + b(replace) +
                                 ",\"cycle\":" + std::to_string(cycle) + "}";
        if (json.size() > kMaxParameterText) {
            AGO_LOG("StartAudioMixing") << "file path too long: " << json.size();
            return false;
        }
        return p.setObject("che.audio.start_file_as_playout", json.c_str()) == 0;
    });
}

bool CAgoraObject::StopAudioMixing() {
    return withParameter([](agora::rtc::IRtcEngineParameter& p) {
        return p.setBool("che.audio.stop_file_as_playout", true) == 0;
    });
}

bool CAgoraObject::AdjustAudioMixingVolume(int volume) {
    return withParameter([&](agora::rtc::IRtcEngineParameter& p) {
        // Only the first key decides the result; the publish-volume call's status is not read.
        if (p.setInt("che.audio.set_file_as_playout_volume", volume) != 0) return false;
        p.setInt("che.audio.set_file_as_playout_publish_volume", volume);
        return true;
    });
}

int CAgoraObject::StartLastmileProbeTest() {
    if (!g_engine) return -1;
    // Probes both directions with an expected bitrate of 1000 each and returns the SDK's code, or
    // -1 without an engine.
    agora::rtc::LastmileProbeConfig config;
    config.probeUplink = true;
    config.probeDownlink = true;
    config.expectedUplinkBitrate = 1000;
    config.expectedDownlinkBitrate = 1000;
    return g_engine->startLastmileProbeTest(config);
}

int CAgoraObject::StopLastmileProbeTest() {
    if (!g_engine) return -1;
    // Returns -1 without an engine, otherwise the SDK's code.
    return g_engine->stopLastmileProbeTest();
}
