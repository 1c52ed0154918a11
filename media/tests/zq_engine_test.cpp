// The maker's engine binding over the libcumora stand-in, loaded as in
// production from zqsdk/ beside the library: the calls the engine sees, the
// lists, volumes and tests, the PCM feed, external and engine frames, and the
// events that reach the session manager's callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "media/engine/common/frame_convert.h"
#include "media/engine/maker/zel_zq_impl.h"
#include "media/engine/maker/zq_video_config.h"
#include "media/session/engine_factory.h"
#include "media/session/mediora_mgr.h"
#include "media/stream/stream_mgr.h"
#include "media/tests/media_test_util.h"
#include "media/tests/mock_engine.h"
#include "media/tests/stream_service.h"
#include "platform/audio/audio_output.h"
#include "platform/cumora/cumora_control.h"
#include "platform/win/clock.h"
#include "platform/win/device_notify.h"
#include "platform/win/library.h"
#include "testing/test_paths.h"

namespace {

using mediatest::LogCapture;
using mediatest::pumpUntil;

// Loads the library from cumoraLibraryPath() once, on first use, and calls its exported
// cumoraControl to get the control object. If no such export is found, the result is null. The
// static means every test shares this one object.
CumoraControl* control() {
    static CumoraControl* c = [] {
        void* module = win::loadLibrary(cumoraLibraryPath());
        auto fn = reinterpret_cast<CumoraControlFn>(win::getProcAddress(module, "cumoraControl"));
        return fn ? fn() : nullptr;
    }();
    return c;
}

// Everything the callbacks received, from whichever thread.
struct Recorder {
    // One lock for all fields, because the callbacks arrive from the engine's threads, the SDK
    // main thread and the pumping thread.
    std::mutex m;
    int successes = 0;
    std::vector<std::pair<int, std::string>> failures;
    // Pairs of (device type or operation, value or code) in the order they arrived.
    std::vector<std::pair<int, int>> voices, testVoices, deviceOps;
    std::vector<dUvodQualityParam> qualities;
    int detects = 0;
    // Copies of the frame headers. Their buffer pointers still point into memory owned by whoever
    // sent the frame.
    std::vector<dUvodVideoFrame> local, remote;
    // The first row of Y is copied at callback time, so the test can compare pixels after the
    // source buffer has changed.
    std::vector<std::vector<std::uint8_t>> localY;  // first row of Y

    // Reads one field through a pointer to member and returns a copy taken under the lock, e.g.
    // rec.get(&Recorder::successes).
    template <typename T>
    T get(T Recorder::*field) {
        std::lock_guard<std::mutex> g(m);
        return this->*field;
    }
    // Every callback's user pointer is the Recorder that SetUp registered.
    static Recorder& of(void* u) { return *static_cast<Recorder*>(u); }
    static void ok(void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        ++of(u).successes;
    }
    static void fail(int code, const char* text, void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        // A null text is stored as an empty string, so comparisons never touch a null pointer.
        of(u).failures.emplace_back(code, text ? text : "");
    }
    static void voice(EMedioraDeviceType d, int v, void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        of(u).voices.emplace_back(d, v);
    }
    static void testVoice(EMedioraDeviceType d, int v, void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        of(u).testVoices.emplace_back(d, v);
    }
    static void deviceOp(EMedioraDeviceOperationType op, int code, void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        of(u).deviceOps.emplace_back(op, code);
    }
    static void quality(dUvodQualityParam q, void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        of(u).qualities.push_back(q);
    }
    static void detect(void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        ++of(u).detects;
    }
    static void localFrame(const dUvodVideoFrame* f, void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        of(u).local.push_back(*f);
        // Copies width bytes starting at yBuffer, which is the first row of the Y plane.
        of(u).localY.emplace_back(f->yBuffer, f->yBuffer + f->width);
    }
    static void remoteFrame(const dUvodVideoFrame* f, void* u) {
        std::lock_guard<std::mutex> g(of(u).m);
        of(u).remote.push_back(*f);
    }
};

std::vector<std::string> names(const std::vector<CumoraControl::Call>& calls) {
    std::vector<std::string> n;
    for (const auto& c : calls) n.push_back(c.name);
    return n;
}

// Returns the arguments of the first call with that name, or "<not called>" if there was none.
std::string argsOf(const std::vector<CumoraControl::Call>& calls, const std::string& name) {
    for (const auto& c : calls)
        if (c.name == name) return c.args;
    return "<not called>";
}

int countOf(const std::vector<CumoraControl::Call>& calls, const std::string& name) {
    int n = 0;
    for (const auto& c : calls) n += c.name == name;
    return n;
}

// Builds an audio device entry whose guid Data1 is n. snprintf cuts id and name to their fields
// and always terminates them.
Velmor::AudioDeviceInfo audio(std::uint32_t n, const std::string& id, const std::string& name) {
    Velmor::AudioDeviceInfo d{};
    d.guid.Data1 = n;
    std::snprintf(d.id, sizeof d.id, "%s", id.c_str());
    std::snprintf(d.name, sizeof d.name, "%s", name.c_str());
    return d;
}

// Stands in as the mp3 player. It records every stop, hands out ids 1, 2, 3 and so on, and keeps
// the PCM callback so a test can feed samples as though a file were playing.
class FakeMp3 : public ZQMp3Player {
public:
    struct State {
        std::vector<std::uint64_t> stops;
        std::uint64_t nextId = 1;
        bool refuse = false;
        ZQPcmCallback pcm;
    };
    explicit FakeMp3(std::shared_ptr<State> s) : m_s(std::move(s)) {}
    std::uint64_t play(const std::string&, bool, ZQPcmCallback pcm) override {
        // With refuse set, play returns 0 and keeps the previous callback. Otherwise it stores the
        // callback and returns nextId before incrementing it.
        if (m_s->refuse) return 0;
        m_s->pcm = std::move(pcm);
        return m_s->nextId++;
    }
    int simpleStop(std::uint64_t id, int) override {
        m_s->stops.push_back(id);
        return 0;
    }
    // Accepts 0 to 100 and returns -1 outside that range, e.g. 101 gives -1.
    int volume(int v) override { return v < 0 || v > 100 ? -1 : 0; }

private:
    std::shared_ptr<State> m_s;
};

class ZQEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(control(), nullptr) << "libcumora.so not found at " << cumoraLibraryPath();
        // Clears recorded calls, scripted codes and state left by the previous test.
        control()->reset();
        control()->setIntervals(0, 0);  // frames and reports only where a test asks
        ZelZQVideoConfig::reset();
        // The manager is a shared singleton. Every callback is pointed at this fixture's rec, and
        // TearDown sets them all back to null.
        mgr = SingleTon<MedioraMgr>::instance();
        mgr->setVoiceStatusCallback(Recorder::voice, &rec);
        mgr->setTestVoiceStatusCallback(Recorder::testVoice, &rec);
        mgr->setDeviceOperationCallback(Recorder::deviceOp, &rec);
        mgr->setQualityParamCallback(Recorder::quality, &rec);
        mgr->setDeviceDetectCallback(Recorder::detect, &rec);
        mgr->setLocalVideoCallback(Recorder::localFrame, &rec);
        mgr->setRemoteVideoCallback(Recorder::remoteFrame, &rec);
        // Room 4242 shows up as the third argument of joinChannel.
        SingleTon<StreamMgr>::instance()->getParam().m_roomName = 4242;
        zq = std::make_unique<ZelZQImpl>();
    }
    void TearDown() override {
        zq->unInit();  // the engine's threads end here
        mediatest::drain();
        zq.reset();
        // Clears the two volume callbacks through member-function pointers, then the others one by
        // one.
        for (auto set :
             {&MedioraMgr::setVoiceStatusCallback, &MedioraMgr::setTestVoiceStatusCallback})
            (mgr.get()->*set)(nullptr, nullptr);
        mgr->setDeviceOperationCallback(nullptr, nullptr);
        mgr->setQualityParamCallback(nullptr, nullptr);
        mgr->setDeviceDetectCallback(nullptr, nullptr);
        mgr->setLocalVideoCallback(nullptr, nullptr);
        mgr->setRemoteVideoCallback(nullptr, nullptr);
        SingleTon<StreamMgr>::instance()->getParam().m_roomName = 0;
        control()->reset();
    }

    // Inits with app id "12345" and uid 77, then joins. The success callback only arrives through
    // the pumped message queue, so it waits for exactly one success.
    void initAndJoin(MedioraJoinParam p = MedioraJoinParam()) {
        ASSERT_TRUE(zq->init("12345", 77));
        ASSERT_EQ(zq->joinGroup(&p, Recorder::ok, Recorder::fail, &rec), 0);
        ASSERT_TRUE(pumpUntil([&] { return rec.get(&Recorder::successes) == 1; }));
    }
    // Runs the engine's mute tasks and the caller's outcome.
    void settle(int outcomes) {
        // Pumps until successes plus failures reach the cumulative total passed in. For example,
        // settle(2) after initAndJoin waits for one outcome beyond the join's success.
        ASSERT_TRUE(pumpUntil([&] {
            return rec.get(&Recorder::successes) + int(rec.get(&Recorder::failures).size()) >=
                   outcomes;
        }));
    }

    std::shared_ptr<MedioraMgr> mgr;
    Recorder rec;
    std::unique_ptr<ZelZQImpl> zq;
};

TEST_F(ZQEngine, InitCallsTheEngineInOrderOnceAndUnInitDeInitialises) {
    ASSERT_TRUE(zq->init("12345", 77));
    EXPECT_TRUE(zq->isInited());
    const auto calls = control()->calls();
    // The exact order of engine calls made by one init.
    EXPECT_EQ(names(calls),
              (std::vector<std::string>{"registerVideoFrameObserver", "init", "setLogPath",
                                        "setChannelProfile", "setReportOption",
                                        "getVideoDeviceManager", "getAudioDeviceManager"}));
    // The app id text followed by ",1".
    EXPECT_EQ(argsOf(calls, "init"), "12345,1");
    EXPECT_EQ(argsOf(calls, "setChannelProfile"), "0,1");
    EXPECT_EQ(argsOf(calls, "setReportOption"), "500,0");
    EXPECT_EQ(argsOf(calls, "setLogPath"), ZelZQImpl::engineLogFolder());

    control()->clearCalls();
    EXPECT_TRUE(zq->init("12345", 77));  // already inited: nothing reaches the engine
    EXPECT_TRUE(control()->calls().empty());

    EXPECT_TRUE(zq->unInit());
    EXPECT_FALSE(zq->isInited());
    EXPECT_EQ(names(control()->calls()), std::vector<std::string>{"deInit"});
    EXPECT_FALSE(control()->isInited());
    // unInit drops the device managers, so listing players gives -90.
    EXPECT_EQ(zq->getPlayerList(nullptr), -90);  // managers dropped
}

TEST_F(ZQEngine, InitRefusals) {
    // A null app id is refused before any engine call is made.
    EXPECT_FALSE(zq->init(nullptr, 1));
    EXPECT_FALSE(zq->isInited());
    EXPECT_TRUE(control()->calls().empty());

    LogCapture log;
    // scriptCode makes the named engine call return the given code.
    control()->scriptCode("init", -5);
    EXPECT_FALSE(zq->init("999", 1));
    EXPECT_FALSE(zq->isInited());
    EXPECT_EQ(countOf(control()->calls(), "deInit"), 1);  // the wrapper was inited: undone
    EXPECT_EQ(log.count("[ZelZQImpl]", "ZelZQApi init failed,m_appid:999"), 1);
    // After a failed init, a later init runs the whole sequence again and succeeds.
    EXPECT_TRUE(zq->init("999", 1));  // a later init starts over
}

TEST_F(ZQEngine, WithoutTheLibraryEveryOperationGivesItsFailureAnswer) {
    LogCapture log;
    // Loading from a missing path gives null and logs the path once.
    EXPECT_EQ(loadCumora("/nonexistent/zqsdk/libcumora.so"), nullptr);
    EXPECT_EQ(log.countContaining("cannot load /nonexistent/zqsdk/libcumora.so"), 1);

    // A binding over an API that holds no library.
    ZelZQImpl none(std::make_unique<ZelZQApi>(nullptr));
    EXPECT_FALSE(none.init("12345", 1));
    EXPECT_EQ(log.countContaining("ZelZQApi init failed,m_appid:12345"), 1);
    MedioraJoinParam p;
    EXPECT_EQ(none.joinGroup(&p, Recorder::ok, Recorder::fail, &rec), -90);
    EXPECT_EQ(none.leaveGroup(Recorder::ok, Recorder::fail, &rec), -90);
    EXPECT_EQ(none.muteLocalAudio(true, Recorder::ok, Recorder::fail, &rec), -90);
    // Each operation gives its own failure answer: 0 for the microphone list and for stopping the
    // mic test, null for the version, -1 for the probe tests, and -90 for the others.
    EXPECT_EQ(none.getMicList(nullptr), 0);
    EXPECT_EQ(none.getPlayerList(nullptr), -90);
    EXPECT_EQ(none.getCameraList(nullptr), -90);
    EXPECT_EQ(none.openMic(0), -90);
    EXPECT_EQ(none.getMicVolume(), -90);
    EXPECT_EQ(none.stopMicrophoneTest(), 0);
    EXPECT_EQ(none.getEngineVersion(), nullptr);
    EXPECT_EQ(none.startLastmileProbeTest(), -1);
    EXPECT_EQ(none.stopLastmileProbeTest(), -1);
    mediatest::drain();
    // None of the refused operations fires a callback.
    EXPECT_EQ(rec.get(&Recorder::successes), 0);
    EXPECT_TRUE(rec.get(&Recorder::failures).empty());
}

TEST_F(ZQEngine, JoinCallsTheEngineInOrderWithTheRoomAndFlags) {
    ASSERT_TRUE(zq->init("12345", 77));
    control()->clearCalls();
    MedioraJoinParam p;
    p.isAutoSubscribeVideo = false;
    p.isAutoPublishAudio = false;
    // The handle value is checked verbatim in setupLocalVideo's arguments.
    p.hCameraWnd = reinterpret_cast<win::HWND>(0x1234);
    // initAndJoin calls init again, which is already done and reaches no engine call, so only the
    // join's calls are recorded.
    initAndJoin(p);
    const auto calls = control()->calls();
    EXPECT_EQ(
        names(calls),
        (std::vector<std::string>{
            "configureJoin", "setDefaultMuteAllRemoteAudioStreams",
            "setDefaultMuteAllRemoteVideoStreams", "prepareJoin", "joinChannel", "enumInputDevices",
            "openInputDevice", "enumOutputDevices", "openOutputDevice", "enableAudio",
            "setupLocalVideo", "setExternalVideoSource", "startPreview", "enableVideo",
            "setVideoEncoderConfiguration", "muteLocalAudioStream", "muteLocalVideoStream"}));
    EXPECT_EQ(argsOf(calls, "configureJoin"), "0");
    EXPECT_EQ(argsOf(calls, "setDefaultMuteAllRemoteAudioStreams"), "0");
    // isAutoSubscribeVideo false appears as default-muting remote video ("1"), while remote audio
    // stays unmuted ("0").
    EXPECT_EQ(argsOf(calls, "setDefaultMuteAllRemoteVideoStreams"), "1");
    // An empty first argument, then 0, room 4242 and uid 77.
    EXPECT_EQ(argsOf(calls, "joinChannel"), ",0,4242,77");
    EXPECT_EQ(argsOf(calls, "setupLocalVideo"), "0x1234,0,77");
    EXPECT_EQ(argsOf(calls, "setExternalVideoSource"), "1,0,0,640,480,500,0");
    EXPECT_EQ(argsOf(calls, "setVideoEncoderConfiguration"), "1,2");
    // isAutoPublishAudio false leads to muting the local audio stream at the end of the join.
    EXPECT_EQ(argsOf(calls, "muteLocalAudioStream"), "1");
    EXPECT_EQ(argsOf(calls, "muteLocalVideoStream"), "0");
    // After the join, video is published and both microphone and player are open.
    EXPECT_TRUE(zq->isVideoPublished());
    EXPECT_TRUE(zq->getCurMicState());
    EXPECT_TRUE(zq->getCurPlayerState());
    EXPECT_TRUE(control()->inChannel());
}

TEST_F(ZQEngine, RefusedJoinFailsAndLaterStepsOnlyLog) {
    ASSERT_TRUE(zq->init("12345", 77));
    MedioraJoinParam p;
    control()->scriptCode("joinChannel", -3);
    // A refused joinChannel returns -98 to the caller and also reports the failure through fail.
    EXPECT_EQ(zq->joinGroup(&p, Recorder::ok, Recorder::fail, &rec), -98);
    settle(1);
    EXPECT_EQ(rec.get(&Recorder::failures),
              (std::vector<std::pair<int, std::string>>{{-98, "joinChannel err"}}));

    // Steps after an accepted join only log.
    control()->scriptCode("enableAudio", -1);
    control()->scriptCode("startPreview", -1);
    control()->scriptCode("setVideoEncoderConfiguration", -1);
    LogCapture log;
    // These failures do not fail the join. Each one only logs its own error line.
    EXPECT_EQ(zq->joinGroup(&p, Recorder::ok, Recorder::fail, &rec), 0);
    settle(2);
    EXPECT_EQ(log.count("[ZelZQImpl]", "enableAudio error"), 1);
    EXPECT_EQ(log.count("[ZelZQImpl]", "startPreview error"), 1);
    EXPECT_EQ(log.count("[ZelZQImpl]", "setVideoEncoderConfiguration error"), 1);
}

TEST_F(ZQEngine, JoinRetriesTheMicrophoneAtZeroOnlyFromAHigherIndex) {
    ASSERT_TRUE(zq->init("12345", 77));
    LogCapture log;
    MedioraJoinParam p;
    p.MicIndex = 2;  // two microphones: one past the end
    EXPECT_EQ(zq->joinGroup(&p, Recorder::ok, Recorder::fail, &rec), 0);
    settle(1);
    // Index 2 with two microphones is past the end, so the binding logs the index and retries
    // index 0, which succeeds.
    EXPECT_EQ(log.count("[ZelZQImpl]", "index:2 is too large"), 1);
    EXPECT_EQ(log.count("[ZelZQImpl]", "try to open the default mic again, nMicIndex:0"), 1);
    EXPECT_TRUE(zq->getCurMicState());
    EXPECT_EQ(rec.get(&Recorder::successes), 1);

    // From index 0 there is no retry; the failure is reported as device
    // operation 3 with -94, and the join still succeeds.
    ASSERT_EQ(zq->leaveGroup(Recorder::ok, Recorder::fail, &rec), 0);
    // Cumulative total: two joins plus one leave gives three outcomes at 575, and here two.
    settle(2);
    log.clear();
    control()->clearCalls();
    control()->scriptCode("openInputDevice", -7);
    p.MicIndex = 0;
    // Player index -1 is logged as a speaker index error and reported as the second device
    // operation.
    p.PlayerIndex = -1;
    EXPECT_EQ(zq->joinGroup(&p, Recorder::ok, Recorder::fail, &rec), 0);
    settle(3);
    // One attempt only: from index 0 there is nothing lower to retry.
    EXPECT_EQ(countOf(control()->calls(), "openInputDevice"), 1);
    EXPECT_EQ(log.count("[ZelZQImpl]", "open microphone error:-7"), 1);
    EXPECT_EQ(log.count("[ZelZQImpl]", "speaker index error:-1"), 1);
    ASSERT_TRUE(pumpUntil([&] { return rec.get(&Recorder::deviceOps).size() == 2; }));
    EXPECT_EQ(rec.get(&Recorder::deviceOps),
              (std::vector<std::pair<int, int>>{{3, -94}, {5, -94}}));
    EXPECT_FALSE(zq->getCurMicState());
}

TEST_F(ZQEngine, LeaveReportsRefusalThroughFailAndClosesDevices) {
    initAndJoin();
    control()->scriptCode("leaveChannel", -2);
    // leaveGroup returns 0 even when the engine refuses. The refusal arrives through fail with
    // -98.
    EXPECT_EQ(zq->leaveGroup(Recorder::ok, Recorder::fail, &rec), 0);
    settle(2);
    EXPECT_EQ(rec.get(&Recorder::failures),
              (std::vector<std::pair<int, std::string>>{{-98, "leaveChannel error"}}));
    // A refused leave leaves the publish state untouched.
    EXPECT_TRUE(zq->isVideoPublished());

    // The second leave succeeds, closes both devices and ends publishing.
    EXPECT_EQ(zq->leaveGroup(Recorder::ok, Recorder::fail, &rec), 0);
    settle(3);
    EXPECT_EQ(rec.get(&Recorder::successes), 2);
    EXPECT_FALSE(zq->isVideoPublished());
    EXPECT_FALSE(zq->getCurMicState());
    EXPECT_FALSE(zq->getCurPlayerState());
    EXPECT_FALSE(control()->inChannel());
}

TEST_F(ZQEngine, MutesRunOnTheMainThreadAndReportTheirOutcome) {
    initAndJoin();
    control()->clearCalls();
    ASSERT_EQ(zq->muteLocalVideo(true, Recorder::ok, Recorder::fail, &rec), 0);
    // One success from the join plus this mute makes two outcomes.
    settle(2);
    EXPECT_FALSE(zq->isVideoPublished());
    ASSERT_EQ(zq->muteRemoteVideo(555, true, Recorder::ok, Recorder::fail, &rec), 0);
    settle(3);
    ASSERT_EQ(zq->muteRemoteAudio(556, false, Recorder::ok, Recorder::fail, &rec), 0);
    settle(4);
    const auto calls = control()->calls();
    // Muting remote video for uid 555 first sets up that user's remote view.
    EXPECT_EQ(names(calls),
              (std::vector<std::string>{"muteLocalVideoStream", "setupRemoteVideo",
                                        "muteRemoteVideoStream", "muteRemoteAudioStream"}));
    EXPECT_EQ(argsOf(calls, "muteRemoteVideoStream"), "555,1");
    EXPECT_EQ(argsOf(calls, "muteRemoteAudioStream"), "556,0");
    // Only the last six characters, ",0,555", of setupRemoteVideo's arguments are compared.
    EXPECT_EQ(
        argsOf(calls, "setupRemoteVideo").substr(argsOf(calls, "setupRemoteVideo").size() - 6),
        ",0,555");

    control()->scriptCode("muteLocalAudioStream", -1);
    control()->scriptCode("muteLocalVideoStream", -1);
    ASSERT_EQ(zq->muteLocalAudio(true, Recorder::ok, Recorder::fail, &rec), 0);
    settle(5);
    ASSERT_EQ(zq->muteLocalVideo(false, Recorder::ok, Recorder::fail, &rec), 0);
    settle(6);
    // Each refused mute reports -98 with text that includes the flag it was given.
    EXPECT_EQ(rec.get(&Recorder::failures),
              (std::vector<std::pair<int, std::string>>{{-98, "muteLocalAudio error for bMuted:1"},
                                                        {-98, "muteLocalVideo error for 0"}}));
    EXPECT_FALSE(zq->isVideoPublished());  // the refused unmute changed nothing
}

TEST_F(ZQEngine, DeviceListsFollowTheirRules) {
    ASSERT_TRUE(zq->init("12345", 77));
    // The device with an empty id is left out, so three devices give two entries, renumbered 0 and
    // 1.
    control()->setOutputDevices(
        {audio(1, "{spk-a}", "A"), audio(2, "", "no id"), audio(3, "{spk-c}", "C")});
    MedioraDeviceInfo* list = nullptr;
    ASSERT_EQ(zq->getPlayerList(&list), 2);
    EXPECT_EQ(list[0].index, 0);
    EXPECT_STREQ(list[0].guid, "{spk-a}");
    EXPECT_EQ(list[1].index, 1);
    EXPECT_STREQ(list[1].name, "C");

    control()->setVideoDevices({{"Cam 7", 7}});
    // Cameras keep the index reported by the engine, not a position in the list.
    ASSERT_EQ(zq->getCameraList(&list), 1);
    EXPECT_EQ(list[0].index, 7);  // the engine's own index
    EXPECT_STREQ(list[0].name, "Cam 7");

    // More microphones than the first listing made room for: the array grows,
    // and a name that fills its field keeps its terminator.
    ASSERT_EQ(zq->getMicList(&list), 2);
    std::vector<Velmor::AudioDeviceInfo> many;
    for (int i = 0; i < 16; ++i) many.push_back(audio(i, "{m" + std::to_string(i) + "}", "m"));
    std::memset(many[15].name, 'x', sizeof many[15].name);  // no terminator at all
    control()->setInputDevices(many);
    ASSERT_EQ(zq->getMicList(&list), 16);
    EXPECT_EQ(list[15].index, 15);
    EXPECT_STREQ(list[15].guid, "{m15}");
    // A name that fills its whole field is cut one character short, so it still ends in a
    // terminator.
    EXPECT_EQ(std::strlen(list[15].name), 511u);

    // -97 at the count and below 0; the engine is not asked to open.
    control()->clearCalls();
    // 16 equals the count and -1 is below 0, so both give -97.
    EXPECT_EQ(zq->openMic(16), -97);
    EXPECT_EQ(zq->openMic(-1), -97);
    EXPECT_EQ(zq->openPlayer(3), -97);
    EXPECT_EQ(countOf(control()->calls(), "openInputDevice"), 0);
    EXPECT_EQ(zq->openPlayer(1), 0);
    EXPECT_EQ(argsOf(control()->calls(), "openOutputDevice"), "00000002-00");
    control()->scriptCode("openOutputDevice", -12);
    // An engine failure on open is passed through as the engine's code.
    EXPECT_EQ(zq->openPlayer(0), -12);  // the engine's own code
}

TEST_F(ZQEngine, VolumesAndDeviceTests) {
    ASSERT_TRUE(zq->init("12345", 77));
    // 120 is accepted and read back unchanged.
    EXPECT_EQ(zq->setMicVolume(120), 0);
    EXPECT_EQ(zq->getMicVolume(), 120);
    EXPECT_EQ(zq->setPlayerVolume(30), 0);
    EXPECT_EQ(zq->getPlayerVolume(), 30);
    // A scripted failure of the volume getter is returned in place of a volume.
    control()->scriptCode("getOuttingVolume", -4);
    EXPECT_EQ(zq->getPlayerVolume(), -4);
    control()->scriptCode("setInputtingVolume", -6);
    EXPECT_EQ(zq->setMicVolume(1), -6);

    control()->clearCalls();
    EXPECT_EQ(zq->startMicrophoneTest(1, 20), 0);
    // Starting the microphone test marks the microphone as open.
    EXPECT_TRUE(zq->getCurMicState());
    EXPECT_EQ(argsOf(control()->calls(), "startInputDeviceTest"), "20");
    EXPECT_EQ(zq->startPlayerTest(0, 20, "/tmp/t.mp3"), 0);
    EXPECT_EQ(argsOf(control()->calls(), "startOutputDeviceTest"), "20,/tmp/t.mp3");
    // The engine's tone comes back as test volumes, microphone as 1, player as 2.
    ASSERT_TRUE(pumpUntil([&] {
        bool mic = false, player = false;
        // Side 1 counts as the microphone, and any other side counts as the player.
        for (auto [side, v] : rec.get(&Recorder::testVoices)) (side == 1 ? mic : player) = true;
        return mic && player;
    }));
    EXPECT_EQ(zq->stopMicrophoneTest(), 0);
    EXPECT_EQ(zq->stopPlayerTest(), 0);

    ASSERT_TRUE(zq->unInit());
    // After unInit, stopping the test still returns 0.
    EXPECT_EQ(zq->stopMicrophoneTest(), 0);
    EXPECT_FALSE(zq->getCurMicState());  // without a manager the flag is just closed
}

TEST_F(ZQEngine, PcmFeedsTheEngineWhileAFilePlaysReconfiguringOncePerFormat) {
    auto state = std::make_shared<FakeMp3::State>();
    zq->setMp3Player(std::make_unique<FakeMp3>(state));
    ASSERT_TRUE(zq->init("12345", 77));
    control()->clearCalls();
    const std::uint8_t pcm[256] = {};
    // With no file playing, setPcmData pushes nothing and makes no engine call.
    EXPECT_EQ(zq->setPcmData(pcm, 256, 48000, 2, 16, 1), 0);  // nothing plays
    EXPECT_TRUE(control()->calls().empty());
    EXPECT_EQ(control()->counters().audioFramesPushed, 0u);

    // The first play gets id 1 from FakeMp3.
    ASSERT_EQ(zq->playMP3File("/tmp/a.mp3", false), 1u);
    // Three frames in the same format configure the external source once.
    for (int i = 0; i < 3; ++i) state->pcm(pcm, 256, 44100, 2, 16, 10u + i);
    state->pcm(pcm, 256, 44100, 1, 16, 20);  // one value changes: once more
    state->pcm(pcm, 256, 44100, 1, 16, 21);
    // Two configurations in all. argsOf shows the first one, for the stereo format.
    EXPECT_EQ(countOf(control()->calls(), "setExternalAudioSource"), 2);
    EXPECT_EQ(argsOf(control()->calls(), "setExternalAudioSource"), "1,44100,2,16,1");
    // All five frames are pushed.
    EXPECT_EQ(control()->counters().audioFramesPushed, 5u);
    control()->scriptCode("pushAudioFrame", -9);
    // A push failure returns the engine's code, and the frame still counts as pushed.
    EXPECT_EQ(zq->setPcmData(pcm, 256, 44100, 1, 16, 22), -9);
    EXPECT_EQ(control()->counters().audioFramesPushed, 6u);

    // A new play stops the running one first.
    EXPECT_EQ(zq->playMP3File("/tmp/b.mp3", true), 2u);
    EXPECT_EQ(state->stops, std::vector<std::uint64_t>{1});
    // A play that fails after stopping the previous leaves nothing playing.
    state->refuse = true;
    EXPECT_EQ(zq->playMP3File("/tmp/c.mp3", false), 0u);
    EXPECT_EQ(state->stops, (std::vector<std::uint64_t>{1, 2}));
    // With nothing playing, PCM is ignored and the push count stays at 6.
    EXPECT_EQ(zq->setPcmData(pcm, 256, 44100, 1, 16, 23), 0);
    EXPECT_EQ(control()->counters().audioFramesPushed, 6u);
    LogCapture log;
    // Stopping an id that has already been stopped returns 0 and logs that nothing plays.
    EXPECT_EQ(zq->stopMP3File(2), 0);
    EXPECT_EQ(log.count("[ZelZQImpl]", "no mp3 playing  ,please PlayMP3File"), 1);
    // The volume goes through FakeMp3's range check, so 101 gives -1.
    EXPECT_EQ(zq->setMP3Volume(101), -1);
    EXPECT_EQ(zq->setMP3Volume(50), 0);
}

// ---- external frames ----

struct FrameCase {
    const char* name;
    std::uint32_t width, height;
    int format;
    std::uint64_t length;  // 0: width x height x bytes per pixel
    bool nullData;
    int expected;
};

TEST_F(ZQEngine, ExternalFramesAreCheckedThenConvertedAndPushed) {
    initAndJoin();
    // Large enough for 1920 by 1082 at four bytes per pixel, the largest picture any case reads.
    // It is filled with a nonzero byte.
    std::vector<std::uint8_t> data(1920 * 1082 * 4, 0x40);
    const FrameCase cases[] = {
        {"full HD BGR", 1920, 1080, 1, 0, false, 0},
        {"full HD ABGR", 1920, 1080, 3, 0, false, 0},
        {"VGA BGRA", 640, 480, 4, 0, false, 0},
        {"odd size", 641, 481, 1, 0, false, 0},
        {"two rows too many", 1920, 1082, 1, 0, false, -100},
        {"1920 x 1088", 1920, 1088, 4, 0, false, -100},
        {"huge sizes do not wrap", 0x80000000u, 0x80000000u, 1, 0, false, -100},
        {"unknown format", 640, 480, 2, 0, false, -96},
        {"no data", 640, 480, 1, 0, true, -100},
        {"length short of the picture", 640, 480, 1, 640 * 480 * 3 - 1, false, -100},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = control()->counters().videoFramesPushed;
        dUvodCameraFrame f;
        f.pixelFormat = c.format;
        f.width = c.width;
        f.height = c.height;
        f.data = c.nullData ? nullptr : data.data();
        // The max keeps the bytes per pixel at least 1 when the format is unknown, so the default
        // length is never zero.
        const int bpp = std::max(zelframe::bytesPerPixel(c.format), 1);
        // Computed in 64 bits and capped at the buffer size. For the 0x80000000 by 0x80000000 case
        // the product is 2^62, which is capped to the buffer size and so is short of the picture.
        f.length = static_cast<std::uint32_t>(
            c.length
                ? c.length
                : std::min<std::uint64_t>(data.size(), std::uint64_t(c.width) * c.height * bpp));
        // The timestamp has bits above 32. Only the low 32 bits, 0x42, should reach the engine.
        f.timeStampMs = 0x1'0000'0042ull;
        EXPECT_EQ(zq->fillExternalCaptureFrame(&f), c.expected);
        // An accepted frame pushes exactly one video frame. A refused frame pushes none.
        EXPECT_EQ(control()->counters().videoFramesPushed, before + (c.expected == 0 ? 1 : 0));
        if (c.expected == 0) {
            const auto k = control()->counters();
            EXPECT_EQ(k.lastVideoTimeStamp, 0x42u);  // the low 32 bits
            EXPECT_EQ(k.lastVideoStrides[0], int(c.width));
            // The chroma stride is half the width rounded up, e.g. 641 gives 321.
            EXPECT_EQ(k.lastVideoStrides[1], int((c.width + 1) / 2));
            int w = 0, h = 0;
            // The size of the last pushed frame is recorded in the video config.
            ZelZQVideoConfig::pushVideoSize(&w, &h);
            EXPECT_EQ(w, int(c.width));
            EXPECT_EQ(h, int(c.height));
        }
    }

    // Unpublished: 1, nothing pushed.
    ASSERT_EQ(zq->muteLocalVideo(true, Recorder::ok, Recorder::fail, &rec), 0);
    settle(2);
    dUvodCameraFrame f;
    f.pixelFormat = 1;
    f.width = 64;
    f.height = 64;
    f.data = data.data();
    f.length = 64 * 64 * 3;
    const auto before = control()->counters().videoFramesPushed;
    LogCapture log;
    // While unpublished, the frame returns 1, nothing is pushed, and the flag change is logged.
    EXPECT_EQ(zq->fillExternalCaptureFrame(&f), 1);
    EXPECT_EQ(control()->counters().videoFramesPushed, before);
    EXPECT_EQ(log.count("[ZelZQImpl]", "s_videoPublished changed ! from true to false"), 1);
}

// ---- engine frames and events ----

TEST_F(ZQEngine, LocalFramesReachTheCallbackMirroredWhenAskedAndOnlyWhilePublished) {
    initAndJoin();
    LogCapture log;
    // One buffer holding the Y, U and V planes back to back. U starts after 640*480 bytes and V at
    // five quarters of that.
    std::vector<std::uint8_t> pic(640 * 480 * 3 / 2);
    // Width 640, height 480, strides 640, 320 and 320, and the three plane pointers.
    Velmor::VideoFrame f{0,
                         640,
                         480,
                         640,
                         320,
                         320,
                         pic.data(),
                         pic.data() + 640 * 480,
                         pic.data() + 640 * 480 * 5 / 4};
    control()->fillPattern(f, 3);
    // Runs the lambda on the frame thread with the registered observer, as the engine delivers
    // capture frames.
    control()->runOnFrameThread(
        [&](Velmor::IVideoFrameObserver& o) { EXPECT_TRUE(o.onCaptureVideoFrame(f)); });
    // With mirroring turned on, the second frame arrives flipped left to right.
    ZelZQVideoConfig::setMirror(true, false);
    control()->runOnFrameThread(
        [&](Velmor::IVideoFrameObserver& o) { EXPECT_TRUE(o.onCaptureVideoFrame(f)); });

    const auto frames = rec.get(&Recorder::local);
    ASSERT_EQ(frames.size(), 2u);
    const dUvodVideoFrame& plain = frames[0];
    // The local frame carries the uid given at init, 77.
    EXPECT_EQ(plain.uid, 77u);
    EXPECT_EQ(plain.format, 5);
    EXPECT_EQ(plain.flag, 1);
    EXPECT_EQ(plain.width, 640);
    EXPECT_EQ(plain.bufferSize, 640u * 480 * 3 / 2);
    EXPECT_EQ(plain.yBuffer, pic.data());
    const dUvodVideoFrame& mirrored = frames[1];
    EXPECT_EQ(mirrored.buffer, pic.data());  // the data address stays the engine's
    // The mirrored Y plane is a separate copy, not the engine's buffer.
    EXPECT_NE(mirrored.yBuffer, pic.data());
    const auto rows = rec.get(&Recorder::localY);
    // Pixel x of the first row equals source pixel 639 - x. For example, x 0 holds source pixel
    // 639.
    for (int x = 0; x < 640; ++x) ASSERT_EQ(rows[1][x], pic[639 - x]) << x;
    // Only the first frame, at count 0, logs its size.
    EXPECT_EQ(log.count("OrnatekCallback", "LocalVideoCallback zq count:0, w:640, h:480"), 1);
    EXPECT_EQ(ZelZQVideoConfig::previewChanges(), 1);  // the first size counts, the same not

    ASSERT_EQ(zq->muteLocalVideo(true, Recorder::ok, Recorder::fail, &rec), 0);
    settle(2);
    control()->runOnFrameThread(
        [&](Velmor::IVideoFrameObserver& o) { EXPECT_TRUE(o.onCaptureVideoFrame(f)); });
    EXPECT_EQ(rec.get(&Recorder::local).size(), 2u);

    // Oversized: refused to the engine.
    Velmor::VideoFrame big = f;
    // A 2560 by 2176 frame is refused: the observer returns false.
    big.width = 2560;
    big.height = 2176;
    ASSERT_EQ(zq->muteLocalVideo(false, Recorder::ok, Recorder::fail, &rec), 0);
    settle(3);
    control()->runOnFrameThread(
        [&](Velmor::IVideoFrameObserver& o) { EXPECT_FALSE(o.onCaptureVideoFrame(big)); });
}

TEST_F(ZQEngine, RemoteFramesCarryTheParsedUidAndLogOncePerPeriod) {
    win::ManualClock clock;
    initAndJoin();
    LogCapture log;
    // Sized for 1280 by 720, so the frame can later grow to that size in the same buffer.
    std::vector<std::uint8_t> pic(1280 * 720 * 3 / 2);
    Velmor::VideoFrame f{0,
                         640,
                         360,
                         640,
                         320,
                         320,
                         pic.data(),
                         pic.data() + 640 * 360,
                         pic.data() + 640 * 360 * 5 / 4};
    auto render = [&](const char* uid) {
        control()->runOnFrameThread(
            [&](Velmor::IVideoFrameObserver& o) { EXPECT_TRUE(o.onRenderVideoFrame(uid, f)); });
    };
    // "10001" parses to 10001. A null uid and text that is not a number both give uid 0.
    render("10001");
    render(nullptr);
    render("not a number");
    // The 5001 ms step passes the logging period, so the fourth frame logs again with count 3.
    clock.advanceMs(5001);
    render("10001");
    f.width = 1280;
    f.height = 720;
    f.yStride = 1280;
    f.uStride = f.vStride = 640;
    // The larger frame logs a width change and updates remoteVideo.
    render("10001");
    const auto frames = rec.get(&Recorder::remote);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].uid, 10001u);
    EXPECT_EQ(frames[1].uid, 0u);
    EXPECT_EQ(frames[2].uid, 0u);
    EXPECT_EQ(
        log.count("OrnatekCallback", "RemoteVideoCallback zq count:0, uid:10001, w:640, h:360"), 1);
    EXPECT_EQ(
        log.count("OrnatekCallback", "RemoteVideoCallback zq count:3, uid:10001, w:640, h:360"), 1);
    EXPECT_EQ(log.countContaining("RemoteVideoCallback zq count:"), 2);
    EXPECT_EQ(log.countContaining("SetZQRemoteVideo width changed from 640 to 1280"), 1);
    EXPECT_EQ(log.countContaining("===>SetZQRemoteVideo Changed ! from "),
              2);  // 640x480 start, then 1280
    EXPECT_EQ(ZelZQVideoConfig::remoteVideo().width, 1280);
}

TEST_F(ZQEngine, VolumeAndQualityEventsReachTheCallbacksThroughTheMainThread) {
    initAndJoin();
    LogCapture log;
    // Queues handler calls on the engine's event path. flushEvents then delivers them, and the
    // callbacks run through the main thread.
    control()->postEvent([](Velmor::IVelmorEventHandler& h) {
        Velmor::SpeakerVolume none[1] = {};
        // An empty list with a zero total.
        h.onSpeakerVolumes(none, 0, 0);
        Velmor::SpeakerVolume two[2] = {};
        std::strcpy(two[0].uid, "0");
        two[0].volume = 99;
        std::strcpy(two[1].uid, "555");
        two[1].volume = 12;
        h.onSpeakerVolumes(two, 2, 111);
        std::strcpy(two[0].uid, "555");
        h.onSpeakerVolumes(two, 2, 111);
        std::memset(two[0].uid, '9', sizeof two[0].uid);  // unterminated, far beyond 64 bits
        h.onSpeakerVolumes(two, 1, 0);
        h.onNetworkQuality("555", 3, 1);
        h.onNetworkQuality("556", 2, 2);
        // A null uid is logged but not passed on as a quality report.
        h.onNetworkQuality(nullptr, 4, 4);
    });
    control()->flushEvents();
    ASSERT_TRUE(pumpUntil([&] {
        return rec.get(&Recorder::voices).size() == 3 && rec.get(&Recorder::qualities).size() == 2;
    }));
    EXPECT_EQ(rec.get(&Recorder::voices),
              (std::vector<std::pair<int, int>>{{1, 99}, {2, 99}, {1, 99}}));
    const auto q = rec.get(&Recorder::qualities);
    EXPECT_EQ(q[0].uid, 555u);
    EXPECT_EQ(q[0].txQuality, 3);
    EXPECT_EQ(q[0].rxQuality, 1);
    EXPECT_EQ(q[1].uid, 556u);
    EXPECT_EQ(log.count("[ZelZQImpl]", "onNetworkQuality,uid:555 txQuality:3 rxQuality:1"), 1);
    // The report for uid 556 is delivered without a log line.
    EXPECT_EQ(log.countContaining("onNetworkQuality,uid:556"), 0);
    EXPECT_EQ(log.countContaining("txQuality:4"), 1);  // logged, then dropped for its null uid
}

TEST_F(ZQEngine, TheStandInDeliversMediaAtRateWhileInAChannel) {
    control()->setRemoteUsers({"10001"});
    // Makes the control deliver frames and reports periodically while the binding is in a channel.
    control()->setIntervals(10, 20);
    initAndJoin();
    ASSERT_TRUE(pumpUntil([&] {
        return rec.get(&Recorder::local).size() >= 5 && rec.get(&Recorder::remote).size() >= 5 &&
               !rec.get(&Recorder::voices).empty() && rec.get(&Recorder::qualities).size() >= 2;
    }));
    const auto local = rec.get(&Recorder::localY);
    // Consecutive local frames differ in their first row.
    EXPECT_NE(local[0], local[1]);  // the pattern moves
    EXPECT_EQ(rec.get(&Recorder::remote)[0].uid, 10001u);
    ASSERT_TRUE(zq->unInit());
    const auto after = control()->counters();
    mediatest::drain();
    // A snapshot taken after unInit, compared after draining: no capture frame was delivered in
    // between.
    EXPECT_EQ(control()->counters().captureFramesDelivered, after.captureFramesDelivered);
}

TEST_F(ZQEngine, DeviceChangesReachTheDeviceDetectCallback) {
    LogCapture log;
    // Called directly on the binding. The detect callback fires only once the message queue is
    // pumped.
    zq->onDeviceDetect("{mic-9}", false, "UNPLUGGED", 8);
    ASSERT_TRUE(pumpUntil([&] { return rec.get(&Recorder::detects) == 1; }));
    EXPECT_EQ(
        log.count("DeviceDetectTest",
                  "ZelZQImpl::onDeviceDetect,devId:{mic-9} isAdd:false detail:UNPLUGGED status:8"),
        1);
}

TEST_F(ZQEngine, TheBindingListensToTheDeviceDetector) {
    // A device arrival broadcast, as the detector's window receives it.
    win::DEV_BROADCAST_HDR arrival{sizeof(win::DEV_BROADCAST_HDR), 5, 0};
    // Delivers a device-change message with code 0x8000, carrying the header, as the detector's
    // window would receive it.
    win::injectDeviceChange(0x8000, &arrival);
    ASSERT_TRUE(pumpUntil([&] { return rec.get(&Recorder::detects) >= 1; }));
    // Gone with the binding: a later change reaches nobody.
    zq.reset();
    const int before = rec.get(&Recorder::detects);
    win::injectDeviceChange(0x8000, &arrival);
    mediatest::drain();
    EXPECT_EQ(rec.get(&Recorder::detects), before);
    // A fresh binding, so TearDown has an object to uninit.
    zq = std::make_unique<ZelZQImpl>();
}

TEST_F(ZQEngine, TheDefaultPlayerIsTheLibrarysMp3Playback) {
    audio::NullOutput::Options quiet;
    quiet.paced = false;
    // Playback goes to a NullOutput with pacing off, so the test does not use a real output
    // device.
    audio::setOutputFactory([quiet] { return std::make_unique<audio::NullOutput>(quiet); });
    const std::uint64_t id = zq->playMP3File(
        (orvtest::sourceDir() + "/media/tests/data/mp3/stereo_48k.mp3").c_str(), false);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(zq->stopMP3File(id), 0);
    EXPECT_EQ(zq->playMP3File("/no/such.mp3", false), 0u);
    EXPECT_EQ(zq->setMP3Volume(101), -1);
    // Restores the default output factory for later tests.
    audio::setOutputFactory(nullptr);
}

TEST(ZQEngineUid, ParsesDecimalTextsAndNeverThrows) {
    // Values past 4294967295 give 0. Parsing stops at the first non-digit, so "12ab" gives 12. A
    // sign, empty text or null gives 0.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"0", 0},          {"10001", 10001}, {"4294967295", 4294967295u},
        {"4294967296", 0}, {"abc", 0},       {"", 0},
        {"12ab", 12},      {"-5", 0},        {nullptr, 0},
    };
    for (auto [text, uid] : cases)
        EXPECT_EQ(ZelZQImpl::parseUid(text), uid) << (text ? text : "null");
}

void noteOk(void* u) {
    // Adds 1 per success. noteFail subtracts 100, so an outcome of 1 means exactly one success and
    // no failure.
    ++*static_cast<int*>(u);
}
void noteFail(int, const char*, void* u) {
    *static_cast<int*>(u) -= 100;
}

// The session manager makes the maker's binding through the factory, which
// then starts the stand-in's engine with the application id as text.
TEST(ZQEngineSession, TheSessionManagerStartsTheMakersEngine) {
    ASSERT_NE(control(), nullptr);
    control()->reset();
    // A scripted mock engine with three microphones. The loaded library lists two.
    auto agora = std::make_shared<MockScript>("agora");
    agora->mics = {mockDevice(0, "Mic B", "{b}"), mockDevice(1, "Mic A", "{a}"),
                   mockDevice(2, "Mic C", "{c}")};
    MockEngines engines{std::make_shared<MockScript>("zq"), agora};
    // Registers the maker that builds the ZQ binding through the factory.
    registerZQEngineMaker();
    auto mgr = SingleTon<MedioraMgr>::instance();
    mediatest::StreamService streams;

    int outcome = 0;
    // Runs init on the SDK main thread through a send. The 0 is init's immediate answer, and the
    // outcome arrives later through the pump.
    ASSERT_EQ(ZelWindowNotify::sendToMainThread<int>(
                  [&] { return mgr->init(100, 31, noteOk, noteFail, &outcome); }, -98, "init"),
              0);
    ASSERT_TRUE(pumpUntil([&] { return outcome != 0; }));
    EXPECT_EQ(outcome, 1);
    EXPECT_NE(dynamic_cast<ZelZQImpl*>(mgr->getZQSdkImpl()), nullptr);
    // The engine's init gets the manager's app id as decimal text followed by ",1".
    EXPECT_EQ(argsOf(control()->calls(), "init"), std::to_string(mgr->getZQAppId()) + ",1");
    // The microphone count comes from the loaded library, which lists two.
    EXPECT_EQ(mgr->getMicCount(), 2);  // the stand-in's two microphones against three

    outcome = 0;
    ASSERT_EQ(ZelWindowNotify::sendToMainThread<int>(
                  [&] { return mgr->unInit(noteOk, noteFail, &outcome); }, -98, "unInit"),
              0);
    ASSERT_TRUE(pumpUntil([&] { return outcome != 0; }));
    // unInit through the manager de-initialises the engine.
    EXPECT_FALSE(control()->isInited());
    control()->reset();
}

TEST(ZQEngineFactory, MakesTheMakersBinding) {
    registerZQEngineMaker();
    // The factory gives the ZQ binding for eMedioraType_ZQ.
    std::unique_ptr<Mediora> engine = makeMedioraEngine(eMedioraType_ZQ);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(dynamic_cast<ZelZQImpl*>(engine.get()), nullptr);
    // These three calls return 0 on a binding that was never inited.
    EXPECT_EQ(engine->reserved1(), 0);
    EXPECT_EQ(engine->setCaptureSize(1280, 720), 0);
    EXPECT_EQ(engine->openCamera(0, 0, 0), 0);
}

}  // namespace
