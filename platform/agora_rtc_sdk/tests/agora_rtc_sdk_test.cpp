// The SDK stand-in on its own: one engine per process, the journal and the
// scripted codes, events and frames from its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/agora_rtc_sdk/agora_rtc_sdk.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk_script.h"

namespace {

using namespace agora;

// Counts the three events the tests check. The counters are atomic because the SDK raises events
// on its own thread while the test thread reads them. A probe result counts only when its state is
// 1 (complete).
struct Handler : rtc::IRtcEngineEventHandler {
    std::atomic<int> joined{0};
    std::atomic<int> volumes{0};
    std::atomic<int> probes{0};
    void onJoinChannelSuccess(const char*, rtc::uid_t, int) override { ++joined; }
    void onAudioVolumeIndication(const rtc::AudioVolumeInfo*, unsigned int, int) override {
        ++volumes;
    }
    void onLastmileProbeResult(const rtc::LastmileProbeResult& r) override {
        if (r.state == 1) ++probes;
    }
};

// Keeps the width of the last rendered frame and how many frames arrived, both atomic because
// onRenderVideoFrame runs on the event thread.
struct Observer : media::IVideoFrameObserver {
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    bool onCaptureVideoFrame(VideoFrame&) override { return true; }
    bool onRenderVideoFrame(unsigned int, VideoFrame& f) override {
        width = f.width;
        ++frames;
        return true;
    }
};

class SdkTest : public ::testing::Test {
protected:
    // Each test starts from a reset journal and script and a freshly created engine initialised
    // with this fixture's handler. A failed ASSERT here skips the test body.
    void SetUp() override {
        agora_sdk_script::reset();
        engine = AgoraRtcSdk_CreateEngine();
        ASSERT_NE(engine, nullptr);
        rtc::RtcEngineContext c;
        c.eventHandler = &handler;
        c.appId = "app";
        ASSERT_EQ(engine->initialize(c), 0);
    }
    void TearDown() override {
        // The engine must be gone after release, or the next SetUp's factory call would get null
        // under the one-engine rule.
        if (engine) engine->release(false);
        EXPECT_FALSE(agora_sdk_script::engineAlive());
    }
    // Asks the engine for an interface and expects answer 0. The caller must pick the T that
    // matches the id; a failed query gives null.
    template <typename T>
    T* query(rtc::INTERFACE_ID_TYPE id) {
        void* p = nullptr;
        EXPECT_EQ(engine->queryInterface(id, &p), 0);
        return static_cast<T*>(p);
    }

    Handler handler;
    rtc::IRtcEngine* engine = nullptr;
};

TEST_F(SdkTest, OneEngineAndScriptedCodes) {
    // A second factory call while SetUp's engine lives gives null.
    EXPECT_EQ(AgoraRtcSdk_CreateEngine(), nullptr);
    // The scripted -7 holds for every later enableVideo until setCode 0 clears it. Both calls are
    // journalled, hence the count of 2.
    agora_sdk_script::setCode("enableVideo", -7);
    EXPECT_EQ(engine->enableVideo(), -7);
    agora_sdk_script::setCode("enableVideo", 0);
    EXPECT_EQ(engine->enableVideo(), 0);
    int build = 0;
    EXPECT_NE(std::string(AgoraRtcSdk_GetVersion(&build)), "");
    EXPECT_GT(build, 0);
    EXPECT_EQ(agora_sdk_script::callsStartingWith("enableVideo").size(), 2u);
    // After reset, SetUp's factory call is the journal's first entry.
    EXPECT_EQ(agora_sdk_script::calls().front(), "create");
}

TEST_F(SdkTest, ParametersAreJournalledAndPathsConverted) {
    auto* p = query<rtc::IRtcEngineParameter>(rtc::AGORA_IID_RTC_ENGINE_PARAMETER);
    ASSERT_NE(p, nullptr);
    p->setObject("k", "{\"a\":1}");
    p->setBool("b", true);
    char out[16];
    // The backslash becomes a slash; the 7 characters plus NUL fit in 16 bytes.
    EXPECT_EQ(p->convertPath("a\\b.mp3", out, sizeof out), 0);
    EXPECT_STREQ(out, "a/b.mp3");
    // 21 characters plus NUL need 22 bytes, more than the 16 given, so the conversion fails.
    EXPECT_NE(p->convertPath("a-path-longer-than-16", out, sizeof out), 0);
    p->release();
    EXPECT_EQ(agora_sdk_script::callsStartingWith("setObject"),
              std::vector<std::string>{"setObject k {\"a\":1}"});
    EXPECT_EQ(agora_sdk_script::callsStartingWith("setBool"),
              std::vector<std::string>{"setBool b true"});
}

TEST_F(SdkTest, JoinAndProbeRaiseEventsOnTheEventThread) {
    EXPECT_EQ(engine->joinChannel(nullptr, "42", nullptr, 7), 0);
    rtc::LastmileProbeConfig c;
    EXPECT_EQ(engine->startLastmileProbeTest(c), 0);
    // Waits until the event thread has run the join and probe events; without it the counts below
    // would race.
    ASSERT_TRUE(agora_sdk_script::flush());
    EXPECT_EQ(handler.joined.load(), 1);
    EXPECT_EQ(handler.probes.load(), 1);
    // An empty channel name is refused.
    EXPECT_NE(engine->joinChannel(nullptr, "", nullptr, 7), 0);
}

TEST_F(SdkTest, RecordingTestIndicatesPeriodically) {
    auto* adm = query<rtc::IAudioDeviceManager>(rtc::AGORA_IID_AUDIO_DEVICE_MANAGER);
    ASSERT_NE(adm, nullptr);
    // Indications come every 10 ms; the loop below polls for up to 10 s until three have arrived.
    ASSERT_EQ(adm->startRecordingDeviceTest(10), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handler.volumes.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(handler.volumes.load(), 3);
    EXPECT_EQ(adm->stopRecordingDeviceTest(), 0);
    adm->release();
}

TEST_F(SdkTest, DevicesVolumesAndPlaybackTestFile) {
    agora_sdk_script::setDevices(false, {{"Mic A", "a"}, {"Mic B", "b"}});
    auto* adm = query<rtc::IAudioDeviceManager>(rtc::AGORA_IID_AUDIO_DEVICE_MANAGER);
    ASSERT_NE(adm, nullptr);
    rtc::IAudioDeviceCollection* c = adm->enumerateRecordingDevices();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->getCount(), 2);
    // Both buffers are zeroed and kMaxDeviceIdLength bytes long, as getDevice requires.
    char name[rtc::kMaxDeviceIdLength] = {}, id[rtc::kMaxDeviceIdLength] = {};
    EXPECT_EQ(c->getDevice(1, name, id), 0);
    EXPECT_STREQ(name, "Mic B");
    EXPECT_STREQ(id, "b");
    // Index 2 is past the two scripted devices.
    EXPECT_NE(c->getDevice(2, name, id), 0);
    c->release();
    EXPECT_EQ(adm->setRecordingDevice("b"), 0);
    // Only ids from the device list are accepted.
    EXPECT_NE(adm->setRecordingDevice("zz"), 0);
    EXPECT_EQ(adm->setRecordingDeviceVolume(77), 0);
    int v = 0;
    EXPECT_EQ(adm->getRecordingDeviceVolume(&v), 0);
    EXPECT_EQ(v, 77);

    const std::string notWav = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/x.txt";
    std::ofstream(notWav) << "hello, not a sound";
    // A file that holds plain text is refused as a playback test sound.
    EXPECT_NE(adm->startPlaybackDeviceTest(notWav.c_str()), 0);
    adm->release();
}

TEST_F(SdkTest, RenderedFramesReachTheObserver) {
    Observer o;
    auto* m = query<media::IMediaEngine>(rtc::AGORA_IID_MEDIA_ENGINE);
    ASSERT_NE(m, nullptr);
    // With no observer registered, no frame is rendered and the call answers false.
    EXPECT_FALSE(agora_sdk_script::renderFrame(5, 64, 48, 0));
    ASSERT_EQ(m->registerVideoFrameObserver(&o), 0);
    EXPECT_TRUE(agora_sdk_script::renderFrame(5, 64, 48, 90));
    // The frame is delivered on the event thread, so the counts are read only after flush.
    ASSERT_TRUE(agora_sdk_script::flush());
    EXPECT_EQ(o.frames.load(), 1);
    EXPECT_EQ(o.width.load(), 64);
    // Unregisters before the local observer goes out of scope, so the engine keeps no dangling
    // pointer.
    m->registerVideoFrameObserver(nullptr);
    m->release();
}

}  // namespace
