#pragma once
// Scripted engines for the session manager's tests, in place of the two
// engine bindings.
//
// A MockScript is shared by the test and every engine made from it (the
// session manager owns and deletes its engines, the script outlives them). It
// holds the scripted answers and records every call with the thread it came
// on. Each engine runs a thread of its own ("MockEngine"), as a real engine's
// callback thread: its asynchronous operations (mutes, join, leave) complete
// there in call order with the scripted code (0: onSuccess(user), otherwise
// onFail(code, "<slot> failed", user)), and emit() runs engine events there.
//
//   auto zq = std::make_shared<MockScript>("zq");
//   auto agora = std::make_shared<MockScript>("agora");
//   zq->mics = {mockDevice(0, "Mic", "{guid-1}")};
//   zq->setCode("openMic", -97);          // int slots return it, bool slots
//                                         // answer code == 0
//   MockEngines engines(zq, agora);       // the engine factory makes mocks
//   ... MedioraMgr::init ...
//   zq->waitIdle();                       // completions and events have run
//   EXPECT_EQ(zq->count("init"), 1);
//   zq->emit([] { /* an engine event, on the engine's thread */ });
//
// A slot without a scripted code answers as a working engine does: 0, true,
// the list's size, play id 1.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/session/engine_factory.h"
#include "media/session/mediora.h"
#include "platform/win/msgloop.h"

class MockMediora;

MedioraDeviceInfo mockDevice(int index, const std::string& name, const std::string& guid);

class MockScript {
public:
    struct Call {
        std::string slot;
        std::string arg;  // the first argument as text, where one is kept
        std::uint32_t thread = 0;
        std::uint64_t seq = 0;  // order among the calls of every script
    };

    explicit MockScript(std::string name) : name(std::move(name)) {}

    const std::string name;
    // Read when an engine is made and when a list is asked for.
    std::vector<MedioraDeviceInfo> mics, cameras, players;
    bool refuseCreate = false;  // the factory makes no engine
    // Completions handed to the SDK main thread, as the engine bindings do;
    // otherwise they run on the engine's thread. Set before engines are made.
    bool deliverOnMain = false;

    // A refused asynchronous slot returns the code at once and calls no
    // handler.
    void setRefusal(const std::string& slot, int code);
    // A held slot keeps its completions until release() sends them (in order).
    void hold(const std::string& slot);
    int release(const std::string& slot);
    // The join record of the last joinGroup.
    MedioraJoinParam lastJoin() const;

    void setCode(const std::string& slot, int code);
    int code(const std::string& slot) const;

    std::vector<Call> calls() const;
    int count(const std::string& slot) const;
    // Threads the calls of a slot came on.
    std::vector<std::uint32_t> threadsOf(const std::string& slot) const;
    int made() const;   // engines made from the script
    int alive() const;  // engines not yet destroyed
    // The live engine's thread; 0 without one.
    std::uint32_t engineThread() const;

    // Runs the event on the live engine's thread; false without an engine.
    bool emit(std::function<void()> event);
    // Waits until every completion and event queued so far has run.
    bool waitIdle();

private:
    friend class MockMediora;
    void record(const std::string& slot, const std::string& arg = std::string());
    void attach(MockMediora* engine);
    void detach(MockMediora* engine);
    void jobQueued();
    void jobDone();

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, int> codes_;
    std::map<std::string, int> refusals_;
    std::map<std::string, std::vector<std::function<void()>>> held_;
    MedioraJoinParam lastJoin_;
    std::vector<Call> calls_;
    int made_ = 0;
    int alive_ = 0;
    int pending_ = 0;
    MockMediora* engine_ = nullptr;
};

class MockMediora : public Mediora {
public:
    explicit MockMediora(std::shared_ptr<MockScript> script);
    ~MockMediora() override;

    // Queues a job for the engine's thread.
    bool run(std::function<void()> job);
    std::uint32_t threadId() const { return thread_.threadId(); }

    int reserved1() override;
    void reserved2(int) override;
    void reserved3(int) override;
    const char* getEngineVersion() override;
    bool init(const char* appId, unsigned int uid) override;
    bool unInit() override;
    int fillExternalCaptureFrame(const dUvodCameraFrame* frame) override;
    int muteRemoteAudio(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                        MedioraFailFn onFail, void* user) override;
    int muteRemoteVideo(unsigned int uid, bool muted, MedioraSuccessFn onSuccess,
                        MedioraFailFn onFail, void* user) override;
    int muteLocalAudio(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                       void* user) override;
    int muteLocalVideo(bool muted, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                       void* user) override;
    int joinGroup(const MedioraJoinParam* param, MedioraSuccessFn onSuccess, MedioraFailFn onFail,
                  void* user) override;
    int leaveGroup(MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user) override;
    int getMicList(MedioraDeviceInfo** list) override;
    int getCameraList(MedioraDeviceInfo** list) override;
    int getPlayerList(MedioraDeviceInfo** list) override;
    bool getCurCameraState() override;
    int openCamera(int, int, int) override;
    int closeCamera() override;
    bool getCurMicState() override;
    int openMic(int index) override;
    int closeMic() override;
    int setMicVolume(int volume) override;
    int getMicVolume() override;
    bool getCurPlayerState() override;
    int openPlayer(int index) override;
    int closePlayer() override;
    int setPlayerVolume(int volume) override;
    int getPlayerVolume() override;
    std::uint64_t playMP3File(const char* path, bool loop) override;
    int stopMP3File(std::uint64_t playId) override;
    int setMP3Volume(int volume) override;
    int setPcmData(const void* data, int length, int sampleRate, int channels, int bitsPerSample,
                   unsigned int timeStamp) override;
    int reserved34(const void*) override;
    int setCaptureSize(int width, int height) override;
    int startMicrophoneTest(int device, int intervalMs) override;
    int stopMicrophoneTest() override;
    int startPlayerTest(int device, int intervalMs, const char* filePath) override;
    int stopPlayerTest() override;
    int startLastmileProbeTest() override;
    int stopLastmileProbeTest() override;

private:
    friend class MockScript;
    bool post(std::function<void()> job);
    int answer(const std::string& slot, const std::string& arg = std::string());
    int async(const std::string& slot, MedioraSuccessFn onSuccess, MedioraFailFn onFail, void* user,
              const std::string& arg = std::string());
    int list(const std::string& slot, const std::vector<MedioraDeviceInfo>& from,
             std::vector<MedioraDeviceInfo>& held, MedioraDeviceInfo** out);

    std::shared_ptr<MockScript> script_;
    std::string version_;
    std::vector<MedioraDeviceInfo> mics_, cameras_, players_;
    win::LoopThread thread_;
};

// Installs makers of mock engines for both engine types while it lives.
class MockEngines {
public:
    MockEngines(std::shared_ptr<MockScript> zq, std::shared_ptr<MockScript> agora);
    ~MockEngines();
    MockEngines(const MockEngines&) = delete;
    MockEngines& operator=(const MockEngines&) = delete;
};
