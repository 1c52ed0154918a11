// Mutes, devices, one-call operations and device changes of the session
// manager, on mock engines and the scripted camera.
#include "media/tests/session_fixture.h"

namespace {

using mediatest::LogCapture;
using mediatest::pumpUntil;
using sessiontest::Outcome;
using sessiontest::Session;
using Ops = std::vector<std::pair<int, int>>;

// Maps an op index to the manager's current state: 0 remote video subscribed, 1 remote audio
// subscribed, 2 local video published, and any other value local audio published. The order
// matches kSlots.
bool flagOf(MedioraMgr& m, int op) {
    switch (op) {
        case 0:
            return m.m_videoSubscribed;
        case 1:
            return m.m_audioSubscribed;
        case 2:
            return m.m_videoPublished;
        default:
            return m.m_audioPublished;
    }
}

// Uses the same index order, but reads the parameter flags that the next join uses.
bool autoFlagOf(MedioraParam& p, int op) {
    switch (op) {
        case 0:
            return p.m_autoSubscribeVideo;
        case 1:
            return p.m_autoSubscribeAudio;
        case 2:
            return p.m_autoPublishVideo;
        default:
            return p.m_autoPublishAudio;
    }
}

const char* kSlots[4] = {"muteRemoteVideo", "muteRemoteAudio", "muteLocalVideo", "muteLocalAudio"};

TEST_F(Session, EachMuteFollowsTheEnginesAnswerAndExcludesItself) {
    for (int op = 0; op < 4; ++op) {
        SCOPED_TRACE(kSlots[op]);
        // Holding the slot keeps the first engine call pending. The second mute of the same kind
        // then arrives while the first is running and is refused with -85.
        zq->hold(kSlots[op]);
        Outcome first, second;
        ASSERT_EQ(mute(op, false, first), 0);
        EXPECT_EQ(mute(op, true, second), -85);
        zq->release(kSlots[op]);
        // The callback is delivered on the test's thread, and only one engine call was made, so
        // the refused mute never reached the engine.
        ASSERT_TRUE(pumpUntil([&] { return first.done(); }));
        EXPECT_EQ(first.successes, 1);
        EXPECT_EQ(first.threads[0], win::currentThreadId());
        EXPECT_TRUE(flagOf(*mgr, op));
        EXPECT_EQ(zq->count(kSlots[op]), 1);

        // A failed mute keeps the flag, but the next join follows the wish.
        zq->setCode(kSlots[op], -9);
        Outcome third;
        ASSERT_EQ(mute(op, true, third), 0);
        ASSERT_TRUE(pumpUntil([&] { return third.done(); }));
        ASSERT_EQ(third.failures.size(), 1u);
        EXPECT_EQ(third.failures[0].first, -9);
        EXPECT_TRUE(flagOf(*mgr, op));
        EXPECT_FALSE(main<bool>([&] { return autoFlagOf(mgr->param(), op); }));
    }
    EXPECT_EQ(mgr->getRemoteUid(), 42u);
}

TEST_F(Session, MuteRefusals) {
    LogCapture log;
    Outcome o;
    // A synchronous refusal does not leave the operation running.
    zq->setRefusal("muteLocalAudio", -98);
    EXPECT_EQ(mute(3, false, o), -98);
    zq->setRefusal("muteLocalAudio", 0);
    EXPECT_EQ(mute(3, false, o), 0);
    ASSERT_TRUE(pumpUntil([&] { return o.done(); }));

    // While m_switchingSdk is set every mute is refused with -87; the flag is changed on the main
    // thread.
    mediatest::onMain([&] { mgr->m_switchingSdk = true; });
    Outcome none;
    for (int op = 0; op < 4; ++op) EXPECT_EQ(mute(op, true, none), -87);
    mediatest::onMain([&] { mgr->m_switchingSdk = false; });

    joinOn(0);
    Outcome left;
    leave(left);
    // After leaving, mutes return -90, and settle then shows that no callback ever arrives for
    // them.
    for (int op = 0; op < 4; ++op) EXPECT_EQ(mute(op, true, none), -90);
    settle();
    EXPECT_FALSE(none.done());

    // The success line is logged only once the engine has accepted the local video unmute.
    EXPECT_EQ(log.count("[MedioraMgr]", "muteLocalVideo ok SetVideoPublished true"), 0);
    zq->setCode("muteLocalVideo", 0);
    joinOn(0);
    Outcome video;
    ASSERT_EQ(mute(2, false, video), 0);
    ASSERT_TRUE(pumpUntil([&] { return video.done(); }));
    EXPECT_EQ(log.count("[MedioraMgr]", "muteLocalVideo ok SetVideoPublished true"), 1);
}

TEST_F(Session, OneCallOperationsOutsideAndInsideASession) {
    // After init the maker's engine is in use until a join picks one.
    EXPECT_EQ(main<int>([&] { return mgr->setMicVolume(30); }), 0);
    EXPECT_EQ(main<int>([&] { return mgr->param().m_micVolume; }), 30);
    EXPECT_EQ(main<int>([&] { return mgr->openPlayer(2); }), 0);
    EXPECT_EQ(main<int>([&] { return mgr->param().m_playerIndex; }), 2);
    joinOn(1);
    Outcome left;
    leave(left);

    // After a leave the states read false and the volumes 0, while the setters and closes return
    // -90.
    EXPECT_FALSE(main<bool>([&] { return mgr->getCurMicState(); }));
    EXPECT_FALSE(main<bool>([&] { return mgr->getCurPlayerState(); }));
    EXPECT_EQ(main<int>([&] { return mgr->getMicVolume(); }), 0);
    EXPECT_EQ(main<int>([&] { return mgr->getPlayerVolume(); }), 0);
    for (auto call :
         {&MedioraMgr::setMicVolume, &MedioraMgr::setPlayerVolume, &MedioraMgr::openPlayer})
        EXPECT_EQ(main<int>([&] { return (mgr.get()->*call)(10); }), -90);
    EXPECT_EQ(main<int>([&] { return mgr->closeMic(); }), -90);
    EXPECT_EQ(main<int>([&] { return mgr->closePlayer(); }), -90);
    // The MP3 calls report failure their own way: a 0 id, then -1.
    EXPECT_EQ(main<std::uint64_t>([&] { return mgr->playMP3File("/x.mp3", false); }), 0u);
    EXPECT_EQ(main<int>([&] { return mgr->stopMP3File(1); }), -1);
    EXPECT_EQ(main<int>([&] { return mgr->setMP3Volume(5); }), -1);

    // The tests run on the maker's engine, the probe on the vendor's.
    EXPECT_EQ(main<int>([&] { return mgr->startMicrophoneTest(1); }), 0);
    EXPECT_EQ(main<int>([&] { return mgr->stopMicrophoneTest(); }), 0);
    // A null file path is refused with -97; with a path the call reaches the maker's engine and is
    // counted once on zq.
    EXPECT_EQ(main<int>([&] { return mgr->startPlayerTest(0, nullptr); }), -97);
    EXPECT_EQ(main<int>([&] { return mgr->startPlayerTest(0, "/ring.wav"); }), 0);
    EXPECT_EQ(zq->count("startMicrophoneTest"), 1);
    EXPECT_EQ(zq->count("startPlayerTest"), 1);
    EXPECT_EQ(main<int>([&] { return mgr->startLastmileProbeTest(); }), 0);
    EXPECT_EQ(agora->count("startLastmileProbeTest"), 1);
    const int detections = streams->connectivityCount();
    EXPECT_EQ(main<int>([&] { return mgr->detectConnectivity(); }), 0);
    EXPECT_EQ(streams->connectivityCount(), detections + 1);
    EXPECT_EQ(main<int>([&] { return mgr->notifyVideoFrameDraw(5, 100, 200); }), 0);

    // The player list picks the vendor's engine when none is in use.
    agora->players = {mockDevice(0, "Speaker", "{s}")};
    // getPlayerList returns the vendor's one device and leaves that engine in use, so
    // setPlayerVolume now succeeds there instead of returning -90.
    EXPECT_EQ(main<int>([&] { return mgr->getPlayerList(nullptr); }), 1);
    EXPECT_EQ(mgr->getSdkImpl(), mgr->getAgoraSdkImpl());
    EXPECT_EQ(main<int>([&] { return mgr->setPlayerVolume(70); }), 0);
    EXPECT_EQ(agora->count("setPlayerVolume"), 1);
}

TEST_F(Session, CameraStateAndLookups) {
    setCameras(
        {mockDevice(0, "Cam", "{1}"), mockDevice(1, "cam", "{2}"), mockDevice(2, "Cam", "{3}")});
    // Lookup is case-sensitive and takes the first match: Cam gives 0, not 2, and CAM gives -1.
    EXPECT_EQ(main<int>([&] { return mgr->cameraIndexOf("cam"); }), 1);
    EXPECT_EQ(main<int>([&] { return mgr->cameraIndexOf("Cam"); }), 0);
    EXPECT_EQ(main<int>([&] { return mgr->cameraIndexOf("CAM"); }), -1);
    EXPECT_TRUE(main<bool>([&] { return mgr->hasCamera("Cam"); }));
    EXPECT_FALSE(main<bool>([&] { return mgr->hasCamera(""); }));
    // Indexes out of range, whether negative or past the end, give an empty name.
    for (int i : {-1, 3, 100})
        EXPECT_EQ(main<std::string>([&] { return mgr->cameraNameAt(i); }), "");
    EXPECT_EQ(main<std::string>([&] { return mgr->cameraNameAt(1); }), "cam");

    EXPECT_FALSE(main<bool>([&] { return mgr->getCurCameraState(); }));
    LogCapture log;
    EXPECT_EQ(main<int>([&] { return mgr->openCamera(1, false, nullptr); }), 0);
    EXPECT_TRUE(main<bool>([&] { return mgr->getCurCameraState(); }));
    EXPECT_EQ(main<std::string>([&] { return mgr->getCameraName(); }), "cam");
    // Both opens pass no window and log that each time. Across the two opens the camera logs
    // openCamera isStart once, and m_cameraIndex follows the second open.
    EXPECT_EQ(main<int>([&] { return mgr->openCamera(2, true, nullptr); }), 0);
    EXPECT_EQ(log.count("Camera", "openCamera isStart"), 1);
    EXPECT_EQ(log.count("[MedioraMgr]", "openCamera with no window"), 2);
    EXPECT_EQ(main<int>([&] { return mgr->param().m_cameraIndex; }), 2);
    EXPECT_EQ(main<int>([&] { return mgr->closeCamera(); }), 1);
    EXPECT_FALSE(mgr->getCameraSource()->isStarted());
    // Index 7 is past the three cameras, so the call returns -94 and the camera stays closed.
    EXPECT_EQ(main<int>([&] { return mgr->openCamera(7, true, nullptr); }), -94);
    EXPECT_FALSE(main<bool>([&] { return mgr->getCurCameraState(); }));
    EXPECT_TRUE(pumpUntil([&] { return events.ops().size() == 3; }));
    // Each open reports a pair to the events sink, with 1 first: 0 for the two opens and -94 for
    // the failed one.
    EXPECT_EQ(events.ops(), (Ops{{1, 0}, {1, 0}, {1, -94}}));
}

TEST_F(Session, OpenMicMatchesTheEnginesOwnListByIdentifier) {
    // Merged list: the maker's (Mic A, Mic B); the vendor lists B, A.
    joinOn(1);
    // Opening maker index 0, Mic A, makes the vendor open its own index for A, which is 1 in its
    // B, A list.
    EXPECT_EQ(main<int>([&] { return mgr->openMic(0); }), 0);
    ASSERT_EQ(agora->count("openMic"), 1);
    EXPECT_EQ(agora->calls().back().arg, "1");
    agora->setCode("openMic", -97);
    EXPECT_EQ(main<int>([&] { return mgr->openMic(1); }), -97);
    // An index with no match (or out of range) opens nothing and says 0.
    EXPECT_EQ(main<int>([&] { return mgr->openMic(9); }), 0);
    EXPECT_EQ(agora->count("openMic"), 2);
    // The requested index is still stored in m_micIndex.
    EXPECT_EQ(main<int>([&] { return mgr->param().m_micIndex; }), 9);
}

TEST_F(Session, ExternalFramesNeedASession) {
    dUvodCameraFrame frame;
    // Without a session the frame is refused with -78. Inside one, the engine's code is passed
    // back and the call runs on the caller's thread.
    EXPECT_EQ(mgr->fillExternalCaptureFrame(&frame), -78);
    joinOn(0);
    EXPECT_EQ(mgr->fillExternalCaptureFrame(&frame), 0);
    zq->setCode("fillExternalCaptureFrame", -100);
    EXPECT_EQ(mgr->fillExternalCaptureFrame(&frame), -100);
    EXPECT_EQ(zq->threadsOf("fillExternalCaptureFrame")[0], win::currentThreadId());
}

TEST_F(Session, CameraFramesReachTheCameraCallback) {
    LogCapture log;
    // A camera that delivers 4-byte pixels at 320x240 whatever is asked.
    vistrel::CameraScript small;
    small.width = 320;
    small.height = 240;
    small.outputFormat = 2;
    setCameras({mockDevice(0, "Cam One", "{c1}")}, small);
    ASSERT_EQ(main<int>([&] { return mgr->openCamera(0, true, nullptr); }), 0);
    // No callback: nothing delivered, nothing counted.
    ASSERT_EQ(vistrel::deliverFrames(1), 1);
    EXPECT_EQ(log.countContaining("CameraCallback count:"), 0);

    // The callback is set on the main thread. Of the two frames delivered after it, only the
    // first, with count 0 and pushTimeStamp 1, writes a count log line.
    mediatest::onMain([&] { mgr->setCameraCallback(&sessiontest::Events::onCamera, &events); });
    ASSERT_EQ(vistrel::deliverFrames(2), 2);  // sequence numbers 1 and 2
    EXPECT_EQ(log.count("OrnatekCallback",
                        "CameraCallback count:0, w:320, h:240, pushTimeStamp:1, bufLen:307200"),
              1);
    EXPECT_EQ(log.countContaining("CameraCallback count:"), 1);
    // The capture size is the one the camera reported when it started: no
    // frame differs from it, so none sets the format again.
    EXPECT_EQ(log.countContaining("SetVideoFormat again"), 0);
    EXPECT_EQ(mgr->getCaptureWidth(), 320);
    std::lock_guard<std::mutex> g(events.m);
    // Both frames reached the callback with width 320, the size reported at start.
    EXPECT_EQ(events.cameraFrames,
              (std::vector<std::pair<int, std::uint32_t>>{{0, 320}, {0, 320}}));
}

// --- device changes ---

TEST_F(Session, CameraUnpluggedAndBackOnTheVendorsEngine) {
    LogCapture log;
    joinOn(1);
    events.clear();
    setCameras({});
    // On the vendor's engine a dropped camera is muted with arg 1 and m_videoPublished is cleared.
    // A second detect with the camera still gone makes no new call.
    detect();
    EXPECT_EQ(log.count("DeviceDetect", "the camera is dropped"), 1);
    EXPECT_FALSE(mgr->isCameraOpened());
    EXPECT_EQ(agora->calls().back().slot, "muteLocalVideo");
    EXPECT_EQ(agora->calls().back().arg, "1");
    EXPECT_FALSE(mgr->m_videoPublished);
    detect();  // still unplugged: handled once
    EXPECT_EQ(agora->count("muteLocalVideo"), 1);

    setCameras({mockDevice(0, "Other", "{o}"), mockDevice(1, "Cam One", "{c1}")});
    // The camera returns at index 1, behind another device. It is reopened there, m_cameraIndex
    // becomes 1, and the unmute goes out with arg 0.
    detect(true, 1);
    EXPECT_TRUE(mgr->isCameraOpened());
    EXPECT_EQ(main<int>([&] { return mgr->param().m_cameraIndex; }), 1);
    EXPECT_EQ(agora->count("muteLocalVideo"), 2);
    EXPECT_EQ(agora->calls().back().arg, "0");
    EXPECT_TRUE(mgr->m_videoPublished);
    EXPECT_TRUE(pumpUntil([&] { return events.ops().size() == 2; }));
    EXPECT_EQ(events.ops(), (Ops{{1, -94}, {1, 0}}));
    EXPECT_EQ(
        log.countContaining("muteLocalVideo(false) successfully because the camera is re-inserted"),
        2);  // the reason line and the log line
}

TEST_F(Session, CameraBackOnTheMakersEngineRejoinsWithTheStatesKept) {
    LogCapture log;
    joinOn(0);
    Outcome muted;
    // Remote audio is muted first so the rejoin can show that the wish is kept.
    ASSERT_EQ(mute(1, true, muted), 0);  // remote audio off
    ASSERT_TRUE(pumpUntil([&] { return muted.done(); }));
    setCameras({});
    detect();
    setCameras({mockDevice(0, "Cam One", "{c1}")});
    detect(true, 1);
    // On the maker's engine a reopen leaves the group, uninits, inits and joins again, so there is
    // one leaveGroup and one unInit but a second init and joinGroup.
    EXPECT_EQ(zq->count("leaveGroup"), 1);
    EXPECT_EQ(zq->count("unInit"), 1);
    EXPECT_EQ(zq->count("init"), 2);
    EXPECT_EQ(zq->count("joinGroup"), 2);
    const MedioraJoinParam p = zq->lastJoin();
    EXPECT_TRUE(p.isAutoPublishVideo);  // the session's wish, kept in the record
    EXPECT_TRUE(p.isAutoPublishAudio);
    EXPECT_FALSE(p.isAutoSubscribeAudio);
    EXPECT_TRUE(p.isAutoSubscribeVideo);
    EXPECT_EQ(p.MicIndex, 0);
    EXPECT_TRUE(mgr->m_inGroup);
    EXPECT_EQ(log.count("DeviceDetect", "leaveGroup successfully to reopen the camera"), 1);
    EXPECT_EQ(log.count("DeviceDetect", "joinGroup successfully to reopen the camera"), 1);
}

TEST_F(Session, MicrophonesGoneAndBack) {
    struct Case {
        int liveType;
        const char* engine;
    };
    // The same drop and return runs on both engines. Only the maker's list is cleared, yet both
    // engines count the microphone as gone.
    for (const Case c : {Case{1, "agora"}, Case{0, "zq"}}) {
        SCOPED_TRACE(c.engine);
        LogCapture log;
        joinOn(c.liveType);
        MockScript& s = c.liveType ? *agora : *zq;
        events.clear();
        // These copies restore the lists later; the lists themselves are changed on the main
        // thread.
        const auto zqMics = zq->mics;
        const auto agoraMics = agora->mics;
        mediatest::onMain([&] { zq->mics.clear(); });
        detect();
        EXPECT_EQ(log.count("DeviceDetect", "the microphone is dropped"), 1);
        EXPECT_FALSE(mgr->isMicExisting());
        EXPECT_EQ(s.calls().back().slot, "muteLocalAudio");
        EXPECT_FALSE(mgr->m_audioPublished);

        mediatest::onMain([&] { zq->mics = zqMics; });
        detect();
        EXPECT_TRUE(mgr->isMicExisting());
        // The vendor's engine is simply unmuted with arg 0, while the maker's engine is rejoined
        // with CameraIndex 0.
        if (c.liveType == 1) {
            EXPECT_EQ(agora->calls().back().arg, "0");
            EXPECT_TRUE(mgr->m_audioPublished);
        } else {
            EXPECT_EQ(log.count("DeviceDetect", "joinGroup successfully to reopen the microphone"),
                      1);
            EXPECT_EQ(zq->lastJoin().CameraIndex, 0);
        }
        EXPECT_TRUE(pumpUntil([&] { return events.ops().size() >= 2; }));
        // Microphone events carry 3 first: -94 when the device is dropped, 0 when it is back.
        EXPECT_EQ(events.ops()[0], std::make_pair(3, -94));
        EXPECT_EQ(events.ops()[1], std::make_pair(3, 0));
        Outcome left;
        // Leaving here lets the next case join on the other engine.
        leave(left);
    }
}

TEST_F(Session, ReportsDuringASwitchOrOutsideAGroupChangeNothing) {
    LogCapture log;
    setCameras({});
    detect();
    // Outside a group the detect is only logged with the counts; no drop is handled.
    EXPECT_EQ(
        log.countContaining("MedioraMgr::onDeviceDetect,m_micCount:2,m_camCount:0,m_inGroup:false"),
        1);
    EXPECT_EQ(log.count("DeviceDetect", "the camera is dropped"), 0);

    setCameras({mockDevice(0, "Cam One", "{c1}")});
    joinOn(0);
    // During an engine switch a camera removal is ignored: the camera stays open and no mute is
    // sent.
    mediatest::onMain([&] { mgr->m_switchingSdk = true; });
    setCameras({});
    detect();
    mediatest::onMain([&] { mgr->m_switchingSdk = false; });
    EXPECT_TRUE(mgr->isCameraOpened());
    EXPECT_EQ(zq->count("muteLocalVideo"), 0);
}

TEST_F(Session, ACameraWithoutFramesIsReopenedWhenAnEndpointComesUp) {
    LogCapture log;
    joinOn(0);
    const int before = log.count("Camera", "openCamera isStart");
    // No frame has arrived since the join, so detect(true, 1) reopens the camera once.
    detect(true, 1);
    EXPECT_EQ(log.count("DeviceDetectTest", "  isCameraOpened noFram reopen camera"), 1);
    EXPECT_EQ(log.count("Camera", "openCamera isStart"), before + 1);
    ASSERT_EQ(vistrel::deliverFrames(1), 1);
    // After a frame has arrived, the same detect reopens nothing more.
    detect(true, 1);
    EXPECT_EQ(log.count("DeviceDetectTest", "  isCameraOpened noFram reopen camera"), 1);
}

}  // namespace
