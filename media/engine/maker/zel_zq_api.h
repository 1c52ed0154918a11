#pragma once
// ZelZQApi: the thin wrapper through which the maker's binding calls its RTC
// engine. The engine comes from libcumora.so's `createEngine`, the library
// being loaded once per process by absolute path from the "zqsdk" folder
// beside this library. Without the library (or the export) the engine is
// null and every forwarding call answers -1 (the device managers null), so
// the binding's init fails as with an engine that refuses.
//
// Not thread-safe beyond what the engine is: the binding calls it from the
// SDK main thread, the frame push from the capturing thread.
#include <cstdint>
#include <string>

#include "media/mediora_api.h"
#include "platform/cumora/velmor_engine.h"

// The library's createEngine, or null (logged once) when it cannot be
// loaded from `<module folder>/zqsdk/libcumora.so`.
MEDIORA_API CreateEngineFn cumoraCreateEngine();
// The path cumoraCreateEngine loads.
MEDIORA_API std::string cumoraLibraryPath();
// createEngine of the library at `absolutePath`; null and a log line naming
// the loader's error when it or the export is missing.
MEDIORA_API CreateEngineFn loadCumora(const std::string& absolutePath);

class MEDIORA_API ZelZQApi {
public:
    // Takes the engine of cumoraCreateEngine (null when it cannot be had).
    ZelZQApi();
    // Takes this engine (null: the engine is missing).
    explicit ZelZQApi(Velmor::IVelmorEngine* engine);
    ~ZelZQApi();
    ZelZQApi(const ZelZQApi&) = delete;
    ZelZQApi& operator=(const ZelZQApi&) = delete;

    // First call: stores the id and answers the engine's init. Again with
    // another id: de-initialises the engine and initialises it anew. Again
    // with the same id: -1 without calling the engine.
    int init(const char* appId, int mode, Velmor::IVelmorEventHandler* handler);
    // -1 without an engine, 0 when not inited, else de-initialises: 0.
    int deInit();
    bool isInited() const { return m_inited; }
    Velmor::IVelmorEngine* engine() const { return m_engine; }

    int registerVideoFrameObserver(Velmor::IVideoFrameObserver* observer);
    int setLogPath(const char* folder);
    int setChannelProfile(int profile, int role);
    int setReportOption(int intervalMs, int option);
    Velmor::IVelmorAudioDeviceManager* getAudioDeviceManager();
    Velmor::IVelmorVideoDeviceManager* getVideoDeviceManager();
    int configureJoin(int option);
    int setDefaultMuteAllRemoteAudioStreams(bool muted);
    int setDefaultMuteAllRemoteVideoStreams(bool muted);
    int prepareJoin(int option);
    int joinChannel(const char* token, int info, const char* room, const char* uid);
    int leaveChannel();
    int enableAudio();
    int enableVideo();
    int startPreview();
    int stopPreview();
    int setupLocalVideo(const Velmor::VideoCanvas& canvas);
    int setupRemoteVideo(const Velmor::VideoCanvas& canvas);
    int setExternalVideoSource(bool enable, const Velmor::ExternalVideoSource& source);
    int pushVideoFrame(std::uint8_t* const planes[3], const int strides[3],
                       std::uint32_t timeStamp);
    int setExternalAudioSource(bool enable, const Velmor::ExternalAudioSource& source);
    int pushAudioFrame(const void* data, int length, std::uint32_t timeStamp);
    int setVideoEncoderConfiguration(const Velmor::VideoEncoderConfiguration& config);
    int muteLocalAudioStream(bool muted);
    int muteLocalVideoStream(bool muted);
    int muteRemoteAudioStream(const char* uid, bool muted);
    int muteRemoteVideoStream(const char* uid, bool muted);

private:
    Velmor::IVelmorEngine* m_engine = nullptr;
    bool m_inited = false;
    std::string m_appid;
};
