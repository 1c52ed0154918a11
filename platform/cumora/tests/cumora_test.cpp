// The engine stand-in on its own: scripted codes, listings capped at 16,
// volumes kept, and no event or frame after deInit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/cumora/cumora_control.h"

// Declared with C linkage so the test binds directly to the library's two exports and drives the
// same engine that the control object reports on.
extern "C" Velmor::IVelmorEngine* createEngine();
extern "C" CumoraControl* cumoraControl();

namespace {

// A single object acts as both event handler and frame observer. Its counters are atomics because
// the engine's event and frame threads bump them while the test thread polls.
struct Counting : Velmor::IVelmorEventHandler, Velmor::IVideoFrameObserver {
    std::atomic<int> joins{0}, volumes{0}, frames{0}, tests{0};
    void onJoinRoomSuccess(const char*, const char*, int) override { ++joins; }
    void onLeaveRoom() override {}
    void onSpeakerVolumes(const Velmor::SpeakerVolume*, unsigned, int) override { ++volumes; }
    // Only levels from 0 to 255 count, so an out-of-range report never adds to the three reports
    // the test waits for.
    void onMicTestVolume(int v) override {
        if (v >= 0 && v <= 255) ++tests;
    }
    void onPlayerTestVolume(int) override {}
    void onEvent6(int, int) override {}
    void onSdkAuthResult(int) override {}
    void onEvent8(int) override {}
    void onEvent9() override {}
    void onEvent10(int) override {}
    void onEvent11(int, int) override {}
    void onEvent12(int, int) override {}
    void onNetworkQuality(const char*, int, int) override {}
    void onEvent14(int) override {}
    void onEvent15(int) override {}
    void onEvent16(int, int) override {}
    void onEvent17(int) override {}
    void onEvent18() override {}
    void onRemoteVideoStopped(const char*, bool) override {}
    void onVideoSizeChanged(const char*, int, int, int) override {}
    void onRemoteVideoPlay(const char*, int, int, int) override {}
    void onNetworkTypeChanged(int) override {}
    void onPublishStreamToCDNStatus(const char*, int) override {}
    void onRoomStats(Velmor::RoomStats) override {}
    bool onCaptureVideoFrame(Velmor::VideoFrame& f) override {
        // Only frames 640 wide that carry a Y plane are counted.
        if (f.width == 640 && f.yBuffer) ++frames;
        return true;
    }
    bool onRenderVideoFrame(const char*, Velmor::VideoFrame&) override { return true; }
};

// Polls every millisecond and gives up after 20 seconds, so a stalled engine fails the expectation
// instead of hanging the run.
template <typename F>
bool waitFor(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(CumoraStandIn, ScriptsListsAndThreads) {
    CumoraControl& c = *cumoraControl();
    Velmor::IVelmorEngine& e = *createEngine();
    // reset only applies while the engine is uninitialised, so it runs before init. Frames and
    // reports then come every 5 ms.
    c.reset();
    c.setIntervals(5, 5);
    Counting h;
    c.scriptCode("init", -3);
    EXPECT_EQ(e.init("1", 1, &h), -3);  // one scripted code, then the default
    EXPECT_EQ(e.init("1", 1, &h), 0);
    e.registerVideoFrameObserver(&h);

    // Twenty records go in, but enumeration stops at kMaxDeviceRecords, so the count is 16 and
    // `out` is large enough.
    std::vector<Velmor::AudioDeviceInfo> many(20);
    c.setInputDevices(many);
    Velmor::AudioDeviceInfo out[Velmor::kMaxDeviceRecords];
    EXPECT_EQ(e.getAudioDeviceManager()->enumInputDevices(out), 16);
    EXPECT_EQ(e.getAudioDeviceManager()->setInputtingVolume(77), 0);
    int v = 0;
    EXPECT_EQ(e.getAudioDeviceManager()->getInputtingVolume(&v), 0);
    EXPECT_EQ(v, 77);

    // While in the channel, the 5 ms intervals drive the synthetic frames and volume reports.
    EXPECT_EQ(e.joinChannel("", 0, "5", "6"), 0);
    e.startPreview();
    e.enableVideo();
    e.getAudioDeviceManager()->startInputDeviceTest(5);
    EXPECT_TRUE(
        waitFor([&] { return h.joins == 1 && h.volumes >= 3 && h.frames >= 3 && h.tests >= 3; }));

    EXPECT_EQ(e.deInit(), 0);
    // The 30 ms sleep spans six 5 ms periods, so any frame or report delivered after deInit would
    // change these snapshots.
    const int frames = h.frames, volumes = h.volumes;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // would have brought more
    EXPECT_EQ(h.frames, frames);
    EXPECT_EQ(h.volumes, volumes);
    EXPECT_FALSE(c.isInited());
    // Restores the defaults for the tests that follow, which is allowed now that the engine is
    // uninitialised.
    c.reset();
}

}  // namespace
