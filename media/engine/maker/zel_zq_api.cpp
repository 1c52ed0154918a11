/*
 * Loads the engine library once per process and resolves its createEngine export. ZelZQApi wraps
 * the engine that export produces. The wrapper itself tracks only whether init happened and with
 * which app id. Every other call is forwarded unchanged, with -1 or null standing in when there is
 * no engine. The loader result is cached, so a library that fails to load is not retried within
 * the process.
 */
#include "media/engine/maker/zel_zq_api.h"

#include <mutex>

#include "media/core/media_log.h"
#include "mediakit/tessim/zelfile.h"
#include "platform/win/library.h"

#define API_LOG(function) MLOG("[ZelZQImpl]", "ZelZQApi", "ZelZQApi::" function)

std::string cumoraLibraryPath() {
    // The library is looked up relative to the folder of the module containing this code, not the
    // working directory.
    return zel::ZelFile::getAbsCurrentModulePathA() + "/zqsdk/libcumora.so";
}

CreateEngineFn loadCumora(const std::string& absolutePath) {
    void* module = win::loadLibrary(absolutePath);
    if (!module) {
        API_LOG("loadCumora") << "cannot load " << absolutePath << ": "
                              << win::lastLibraryErrorText();
        return nullptr;
    }
    auto fn = reinterpret_cast<CreateEngineFn>(win::getProcAddress(module, "createEngine"));
    // When the export is missing, the module is freed again and null is returned. When the export
    // is found, the handle is kept for the life of the process.
    if (!fn) {
        API_LOG("loadCumora") << "no createEngine in " << absolutePath;
        win::freeLibrary(module);
    }
    // Loaded modules stay: the engine's threads run inside it.
    return fn;
}

CreateEngineFn cumoraCreateEngine() {
    // The function-local static runs loadCumora at most once, and the language guarantees that
    // first initialisation is thread-safe. A null result is cached too.
    static CreateEngineFn fn = loadCumora(cumoraLibraryPath());
    return fn;
}

namespace {
Velmor::IVelmorEngine* createEngine() {
    CreateEngineFn fn = cumoraCreateEngine();
    // Without the export, the engine pointer is null and every ZelZQApi method takes its "no
    // engine" path.
    return fn ? fn() : nullptr;
}
}  // namespace

ZelZQApi::ZelZQApi() : ZelZQApi(createEngine()) {}

ZelZQApi::ZelZQApi(Velmor::IVelmorEngine* engine) : m_engine(engine) {}

// The destructor only clears the wrapper's own state; deInit must be called explicitly before
// destruction if the engine should be shut down.
ZelZQApi::~ZelZQApi() {
    // The engine is the library's; it is not de-initialised here.
    m_inited = false;
    m_appid.clear();
}

// A null appId is compared as an empty string, but the engine still receives the original pointer.
int ZelZQApi::init(const char* appId, int mode, Velmor::IVelmorEventHandler* handler) {
    if (!m_engine) return -1;
    const std::string id = appId ? appId : "";
    if (!m_inited) {
        // m_inited and m_appid are set before the engine answers, so a failed first init still
        // counts as inited. ZelZQImpl::init undoes this by calling unInit, which reaches deInit
        // below.
        m_appid = id;
        m_inited = true;
        return m_engine->init(appId, mode, handler);
    }
    // Re-initialising with the same id is refused without touching the engine; only a different id
    // triggers deInit and then init.
    if (id == m_appid) return -1;
    m_engine->deInit();
    m_appid = id;
    // m_inited stays true across this re-init whatever the engine returns.
    return m_engine->init(appId, mode, handler);
}

int ZelZQApi::deInit() {
    if (!m_engine) return -1;
    // When not inited, the engine is not called and 0 is returned.
    if (!m_inited) return 0;
    m_engine->deInit();
    m_inited = false;
    return 0;
}

// Expands to a return of the engine's own result, or of -1 when no engine was obtained.
#define ZQ_FORWARD(call) return m_engine ? m_engine->call : -1

int ZelZQApi::registerVideoFrameObserver(Velmor::IVideoFrameObserver* o) {
    ZQ_FORWARD(registerVideoFrameObserver(o));
}
int ZelZQApi::setLogPath(const char* folder) {
    ZQ_FORWARD(setLogPath(folder));
}
int ZelZQApi::setChannelProfile(int profile, int role) {
    ZQ_FORWARD(setChannelProfile(profile, role));
}
int ZelZQApi::setReportOption(int intervalMs, int option) {
    ZQ_FORWARD(setReportOption(intervalMs, option));
}
Velmor::IVelmorAudioDeviceManager* ZelZQApi::getAudioDeviceManager() {
    // The device manager getters return null instead of -1 when there is no engine.
    return m_engine ? m_engine->getAudioDeviceManager() : nullptr;
}
Velmor::IVelmorVideoDeviceManager* ZelZQApi::getVideoDeviceManager() {
    return m_engine ? m_engine->getVideoDeviceManager() : nullptr;
}
int ZelZQApi::configureJoin(int option) {
    ZQ_FORWARD(configureJoin(option));
}
int ZelZQApi::setDefaultMuteAllRemoteAudioStreams(bool muted) {
    ZQ_FORWARD(setDefaultMuteAllRemoteAudioStreams(muted));
}
int ZelZQApi::setDefaultMuteAllRemoteVideoStreams(bool muted) {
    ZQ_FORWARD(setDefaultMuteAllRemoteVideoStreams(muted));
}
int ZelZQApi::prepareJoin(int option) {
    ZQ_FORWARD(prepareJoin(option));
}
int ZelZQApi::joinChannel(const char* token, int info, const char* room, const char* uid) {
    ZQ_FORWARD(joinChannel(token, info, room, uid));
}
int ZelZQApi::leaveChannel() {
    ZQ_FORWARD(leaveChannel());
}
int ZelZQApi::enableAudio() {
    ZQ_FORWARD(enableAudio());
}
int ZelZQApi::enableVideo() {
    ZQ_FORWARD(enableVideo());
}
int ZelZQApi::startPreview() {
    ZQ_FORWARD(startPreview());
}
int ZelZQApi::stopPreview() {
    ZQ_FORWARD(stopPreview());
}
int ZelZQApi::setupLocalVideo(const Velmor::VideoCanvas& canvas) {
    ZQ_FORWARD(setupLocalVideo(canvas));
}
int ZelZQApi::setupRemoteVideo(const Velmor::VideoCanvas& canvas) {
    ZQ_FORWARD(setupRemoteVideo(canvas));
}
int ZelZQApi::setExternalVideoSource(bool enable, const Velmor::ExternalVideoSource& source) {
    ZQ_FORWARD(setExternalVideoSource(enable, source));
}
int ZelZQApi::pushVideoFrame(std::uint8_t* const planes[3], const int strides[3],
                             std::uint32_t timeStamp) {
    // The plane and stride arrays are passed through as given, so their lifetime is the caller's
    // concern.
    ZQ_FORWARD(pushVideoFrame(planes, strides, timeStamp));
}
int ZelZQApi::setExternalAudioSource(bool enable, const Velmor::ExternalAudioSource& source) {
    ZQ_FORWARD(setExternalAudioSource(enable, source));
}
int ZelZQApi::pushAudioFrame(const void* data, int length, std::uint32_t timeStamp) {
    ZQ_FORWARD(pushAudioFrame(data, length, timeStamp));
}
int ZelZQApi::setVideoEncoderConfiguration(const Velmor::VideoEncoderConfiguration& config) {
    ZQ_FORWARD(setVideoEncoderConfiguration(config));
}
int ZelZQApi::muteLocalAudioStream(bool muted) {
    ZQ_FORWARD(muteLocalAudioStream(muted));
}
int ZelZQApi::muteLocalVideoStream(bool muted) {
    ZQ_FORWARD(muteLocalVideoStream(muted));
}
int ZelZQApi::muteRemoteAudioStream(const char* uid, bool muted) {
    ZQ_FORWARD(muteRemoteAudioStream(uid, muted));
}
int ZelZQApi::muteRemoteVideoStream(const char* uid, bool muted) {
    ZQ_FORWARD(muteRemoteVideoStream(uid, muted));
}
