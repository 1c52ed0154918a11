// The session manager on the two real engine bindings over their stand-ins:
// join and leave on each, and the switch the stream-manager service orders,
// while the camera delivers frames and the application pushes its own.
#include <atomic>
#include <thread>

#include "media/engine/maker/zel_zq_api.h"
#include "media/engine/maker/zel_zq_impl.h"
#include "media/engine/vendor/agora_object.h"
#include "media/engine/vendor/zel_agora_impl.h"
#include "media/session/engine_factory.h"
#include "media/tests/session_fixture.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk_script.h"
#include "platform/cumora/cumora_control.h"
#include "platform/win/library.h"
#include "testing/test_paths.h"

namespace {

using mediatest::pumpUntil;
using sessiontest::Outcome;

// Loads the cumora library once per process through a function-local static set by a lambda, and
// returns the control object its exported "cumoraControl" entry gives; if that entry is not found
// the result stays null, which every SetUp asserts against before using it.
CumoraControl* cumora() {
    static CumoraControl* c = [] {
        void* module = win::loadLibrary(cumoraLibraryPath());
        auto fn = reinterpret_cast<CumoraControlFn>(win::getProcAddress(module, "cumoraControl"));
        return fn ? fn() : nullptr;
    }();
    return c;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(cumora(), nullptr);
        cumora()->reset();
        agora_sdk_script::reset();
        // The vendor's library is loaded once per process, from here.
        win::setDllDirectory(orvtest::binDir() + "/agorasdk/");
        ASSERT_FALSE(CAgoraObject::GetSDKVersion().empty());
        // The maker's engine is registered through its own function; the vendor type gets a lambda
        // that builds a fresh ZelAgoraImpl on each call, and TearDown clears both makers with
        // empty functions.
        registerZQEngineMaker();
        setMedioraEngineMaker(eMedioraType_Agora,
                              [] { return std::unique_ptr<Mediora>(new ZelAgoraImpl); });
        vistrel::CameraScript cams;
        cams.cameras = {"Cam One"};
        cams.width = 160;
        cams.height = 120;
        vistrel::setScript(cams);  // paced: frames at 15 fps while open
        streams = std::make_unique<mediatest::StreamService>();
        // The manager is a process-wide singleton, so TearDown leaves and unInits it before the
        // next test inits it again.
        mgr = SingleTon<MedioraMgr>::instance();
        Outcome o;
        // init returns 0 once accepted on the main thread; its result comes later through ok or
        // failed into o, so the fixture pumps until o is done and needs exactly one success.
        ASSERT_EQ(main<int>([&] {
                      return mgr->init(100, 9001, sessiontest::ok, sessiontest::failed, &o);
                  }),
                  0);
        ASSERT_TRUE(pumpUntil([&] { return o.done(); }));
        ASSERT_EQ(o.successes, 1);
    }
    void TearDown() override {
        Outcome left;
        // A test may end outside a group, so the leave runs only while m_inGroup is set, and the
        // wait covers both its callback and the flag dropping.
        if (mgr->m_inGroup.load()) {
            main<int>([&] { return mgr->leaveGroup(sessiontest::ok, sessiontest::failed, &left); });
            pumpUntil([&] { return left.done() && !mgr->m_inGroup.load(); });
        }
        streams->answerHeld();
        mediatest::drain();
        Outcome o;
        main<int>([&] { return mgr->unInit(sessiontest::ok, sessiontest::failed, &o); });
        pumpUntil([&] { return o.done(); });
        streams.reset();
        vistrel::setScript({});
        setMedioraEngineMaker(eMedioraType_ZQ, {});
        setMedioraEngineMaker(eMedioraType_Agora, {});
        cumora()->reset();
    }

    // Runs f on the main thread through ZelWindowNotify::sendToMainThread and returns its value,
    // passing R{} (0 for int) as the default result and "test" as the last argument.
    template <typename R>
    R main(std::function<R()> f) {
        return ZelWindowNotify::sendToMainThread<R>(f, R{}, "test");
    }

    // Joins on the engine the login reply names.
    void joinOn(int liveType) {
        mediatest::StreamOutcomes s;
        // The login reply carries this liveType, so 0 expects the maker's engine and 1 the
        // vendor's; the final check compares getSdkType with the same number.
        s.liveType = liveType;
        streams->apply(s);
        MedioraJoinParam p = sessiontest::joinRecord();
        Outcome o;
        ASSERT_EQ(
            main<int>([&] { return mgr->joinGroup(&p, sessiontest::ok, sessiontest::failed, &o); }),
            0);
        ASSERT_TRUE(pumpUntil([&] { return o.done(); }));
        ASSERT_EQ(o.successes, 1) << (o.failures.empty() ? "" : o.failures[0].second);
        EXPECT_TRUE(mgr->m_inGroup.load());
        EXPECT_EQ(static_cast<int>(mgr->getSdkType()), liveType);
    }
    void leave() {
        Outcome o;
        ASSERT_EQ(
            main<int>([&] { return mgr->leaveGroup(sessiontest::ok, sessiontest::failed, &o); }),
            0);
        ASSERT_TRUE(pumpUntil([&] { return o.done(); }));
        EXPECT_EQ(o.successes, 1);
        // The stream manager's logout ends the leave.
        ASSERT_TRUE(pumpUntil([&] {
            // Each poll reads m_leaveState through a main-thread call and stops once it is no
            // longer eMedioraCallRunning.
            return main<int>([&] { return mgr->param().m_leaveState; }) != eMedioraCallRunning;
        }));
        EXPECT_FALSE(mgr->m_inGroup.load());
    }

    std::unique_ptr<mediatest::StreamService> streams;
    std::shared_ptr<MedioraMgr> mgr;
};

// Joins on liveType 0, checks that a ZelZQImpl is in use, that cumora reports a channel and that
// the paced camera has counted at least one frame, then leaves and expects the channel gone.
TEST_F(EndToEnd, JoinAndLeaveOnTheMakersEngine) {
    joinOn(0);
    EXPECT_NE(dynamic_cast<ZelZQImpl*>(mgr->getSdkImpl()), nullptr);
    EXPECT_TRUE(cumora()->inChannel());
    EXPECT_TRUE(mgr->getCameraSource()->isStarted());
    EXPECT_TRUE(pumpUntil([&] { return mgr->getCameraSource()->getFrameCount() > 0; }));
    leave();
    EXPECT_FALSE(cumora()->inChannel());
}

TEST_F(EndToEnd, JoinAndLeaveOnTheVendorsEngine) {
    joinOn(1);
    EXPECT_NE(dynamic_cast<ZelAgoraImpl*>(mgr->getSdkImpl()), nullptr);
    // The vendor SDK script records calls by name: exactly one joinChannel after the join and one
    // leaveChannel after the leave.
    EXPECT_EQ(agora_sdk_script::callsStartingWith("joinChannel").size(), 1u);
    EXPECT_TRUE(mgr->getCameraSource()->isStarted());
    leave();
    EXPECT_EQ(agora_sdk_script::callsStartingWith("leaveChannel").size(), 1u);
}

// Meant for ThreadSanitizer as much as for the outcome.
TEST_F(EndToEnd, TheServiceSwitchesTheSessionBetweenTheEnginesWhileFramesFlow) {
    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    // 64 by 48 pixels at three bytes each for BGR24 is 9216 bytes, every one set to 7.
    std::vector<std::uint8_t> pixels(64 * 48 * 3, 7);
    // pushed counts only calls to fillExternalCaptureFrame that return 0, which is what the waits
    // below rely on.
    std::thread app([&] {
        dUvodCameraFrame frame;
        frame.data = pixels.data();
        frame.length = static_cast<std::uint32_t>(pixels.size());
        frame.width = 64;
        frame.height = 48;
        frame.pixelFormat = eMedioraPixelFormat_BGR24;
        while (!stop) {
            if (mgr->fillExternalCaptureFrame(&frame) == 0) ++pushed;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    joinOn(0);
    // Frames reach the engine before the first switch, and again after each.
    EXPECT_TRUE(pumpUntil([&] { return pushed.load() > 0; }));
    // The service orders the switch to the vendor's engine; the wait ends once the type reads
    // eMedioraType_Agora and no switch is in progress.
    streams->orderSwitch(1);
    EXPECT_TRUE(pumpUntil(
        [&] { return mgr->getSdkType() == eMedioraType_Agora && !mgr->isSwitchingSdk(); }));
    // The count is taken after the switch, so the next wait proves a push was accepted once the
    // switch had ended.
    const int beforeSecond = pushed.load();
    EXPECT_TRUE(pumpUntil([&] { return pushed.load() > beforeSecond; }));
    EXPECT_TRUE(mgr->m_inGroup.load());
    EXPECT_NE(dynamic_cast<ZelAgoraImpl*>(mgr->getSdkImpl()), nullptr);
    // The maker's channel is left, and the vendor SDK still shows only the one joinChannel of this
    // switch.
    EXPECT_FALSE(cumora()->inChannel());
    EXPECT_EQ(agora_sdk_script::callsStartingWith("joinChannel").size(), 1u);

    streams->orderSwitch(0);
    EXPECT_TRUE(
        pumpUntil([&] { return mgr->getSdkType() == eMedioraType_ZQ && !mgr->isSwitchingSdk(); }));
    EXPECT_TRUE(mgr->m_inGroup.load());
    EXPECT_TRUE(cumora()->inChannel());
    const int afterSecond = pushed.load();
    EXPECT_TRUE(pumpUntil([&] { return pushed.load() > afterSecond; }));
    // Frames keep coming through the leave; the thread is stopped only afterwards, and it must be
    // joined before the lambda's references to pixels and the fixture go out of scope.
    leave();
    stop = true;
    app.join();
}

}  // namespace
