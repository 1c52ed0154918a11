#pragma once
// Mediora: the one interface through which the session manager drives a
// real-time media engine. Two bindings implement it, one over the outside RTC
// vendor's SDK and one over the maker's RTC engine; the session manager owns
// one object of each and keeps the one in use.
//
// Every operation but fillExternalCaptureFrame comes on the SDK main thread,
// so an implementation needs no lock among them; fillExternalCaptureFrame
// comes on the application's capturing thread, one frame at a time. The
// asynchronous operations (mutes, join, leave) return at once whether they
// took the request and report the outcome through onSuccess or onFail, at
// most once per call; an implementation keeps one result pair per operation
// kind, so a second call before the first completed replaces it. Engine
// events (device operations, frames, volumes, quality) go through the session
// manager's parameter callbacks, not through this interface.
//
// Result codes: 0 done or accepted; -1 failed or not supported; -90 no engine
// or device manager; -94 a device cannot be opened; -96 a frame format that
// cannot be converted; -97 a device index out of range; -98 the engine
// refused; -100 a frame without data or too large.
#include <cstdint>

#include "media/core/mediora_types.h"
#include "media/mediora_api.h"

class MEDIORA_API Mediora {
public:
    virtual ~Mediora();
    virtual int reserved1() = 0;
    virtual void reserved2(int) = 0;
    virtual void reserved3(int) = 0;
    // Version text of the engine; stays valid after the call.
    virtual const char* getEngineVersion() = 0;
    // Starts the engine; true when started or started already, false for a
    // null appId.
    virtual bool init(const char* appId, unsigned int uid) = 0;
    virtual bool unInit() = 0;
    virtual int fillExternalCaptureFrame(const dUvodCameraFrame* frame) = 0;
    virtual int muteRemoteAudio(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                                MedioraFailFn onFail, void* user) = 0;
    virtual int muteRemoteVideo(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                                MedioraFailFn onFail, void* user) = 0;
    virtual int muteLocalAudio(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                               void* user) = 0;
    virtual int muteLocalVideo(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                               void* user) = 0;
    virtual int joinGroup(const MedioraJoinParam* param, MedioraSuccessFn onSuccess,
                          MedioraFailFn onFail, void* user) = 0;
    virtual int leaveGroup(MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user) = 0;
    // The lists: the count, and through `list` an array the implementation
    // owns until it releases it or the same list is asked for again.
    virtual int getMicList(MedioraDeviceInfo** list) = 0;
    virtual int getCameraList(MedioraDeviceInfo** list) = 0;
    virtual int getPlayerList(MedioraDeviceInfo** list) = 0;
    virtual bool getCurCameraState() = 0;
    virtual int openCamera(int, int, int) = 0;
    virtual int closeCamera() = 0;
    virtual bool getCurMicState() = 0;
    virtual int openMic(int index) = 0;
    virtual int closeMic() = 0;
    virtual int setMicVolume(int volume) = 0;
    virtual int getMicVolume() = 0;
    virtual bool getCurPlayerState() = 0;
    virtual int openPlayer(int index) = 0;
    virtual int closePlayer() = 0;
    virtual int setPlayerVolume(int volume) = 0;
    virtual int getPlayerVolume() = 0;
    // A play id, 0 on failure.
    virtual std::uint64_t playMP3File(const char* path, bool loop) = 0;
    virtual int stopMP3File(std::uint64_t playId) = 0;
    virtual int setMP3Volume(int volume) = 0;
    virtual int setPcmData(const void* data, int length, int sampleRate, int channels,
                           int bitsPerSample, unsigned int timeStamp) = 0;
    virtual int reserved34(const void*) = 0;
    virtual int setCaptureSize(int width, int height) = 0;
    virtual int startMicrophoneTest(int device, int intervalMs) = 0;
    virtual int stopMicrophoneTest() = 0;
    virtual int startPlayerTest(int device, int intervalMs, const char* filePath) = 0;
    virtual int stopPlayerTest() = 0;
    // The network last-mile probe; not supported unless overridden.
    virtual int startLastmileProbeTest() { return probeNotSupported(); }
    virtual int stopLastmileProbeTest() { return probeNotSupported(); }

protected:
    static int probeNotSupported() { return -1; }
};
