// Join, leave and the engine switch of the session manager, on mock engines
// and the scripted stream manager.
#include <atomic>
#include <thread>

#include "media/config/config_manager.h"
#include "media/core/error_codes.h"
#include "media/tests/session_fixture.h"

namespace {

using mediatest::LogCapture;
using mediatest::pumpUntil;
using sessiontest::Outcome;
using sessiontest::Session;
using Switch = std::tuple<int, int, int>;

// Joins with sid 31337; the result must come once, on the test's thread, after one more login, one
// maker joinGroup carrying the sid and MicIndex, one camera start and two device-operation
// callbacks, operations 1 and 3, each with code 0.
TEST_F(Session, JoinOnTheMakersEngineOpensTheDevicesAndPublishes) {
    LogCapture log;
    const int logins = streams->loginCount();
    Outcome o;
    MedioraJoinParam p = sessiontest::joinRecord(31337);
    p.MicIndex = 1;  // "Mic B", the maker's own index 1
    ASSERT_EQ(join(o, p), 0);
    ASSERT_EQ(o.successes, 1);
    EXPECT_EQ(o.threads, (std::vector<std::uint32_t>{win::currentThreadId()}));

    EXPECT_TRUE(mgr->m_inGroup);
    EXPECT_EQ(mgr->getSdkType(), eMedioraType_ZQ);
    EXPECT_EQ(mgr->getSdkImpl(), mgr->getZQSdkImpl());
    EXPECT_EQ(streams->loginCount(), logins + 1);
    EXPECT_EQ(zq->count("joinGroup"), 1);
    EXPECT_EQ(agora->count("joinGroup"), 0);
    EXPECT_EQ(zq->lastJoin().sid, 31337u);
    EXPECT_EQ(zq->lastJoin().MicIndex, 1);
    EXPECT_EQ(zq->count("setCaptureSize"), 1);
    EXPECT_TRUE(mgr->getCameraSource()->isStarted());
    EXPECT_TRUE(mgr->m_audioPublished && mgr->m_videoPublished);
    EXPECT_TRUE(mgr->m_audioSubscribed && mgr->m_videoSubscribed);
    EXPECT_EQ(events.ops(), (std::vector<std::pair<int, int>>{{1, 0}, {3, 0}}));
    EXPECT_EQ(mgr->getCameraName(), "Cam One");
    EXPECT_EQ(log.countContaining("joinGroup sid:31337, MicIndex:1"), 1);
}

TEST_F(Session, AJoinSetsTheMirrorFlagsOfTheVideoConfiguration) {
    const auto mirror = SingleTon<ZelMedia::ConfigManager>::instance()->getMirrorInfo();
    // Each case sets one flag; localMirror and remoteMirror follow the join, while reserved stays
    // false and mirrorLocal true in both.
    for (const auto& [local, remote] : {std::pair{true, false}, std::pair{false, true}}) {
        SCOPED_TRACE(std::to_string(local) + "/" + std::to_string(remote));
        MedioraJoinParam p = sessiontest::joinRecord();
        p.isLocalMirror = local;
        p.isRemoteMirror = remote;
        Outcome o;
        ASSERT_EQ(join(o, p), 0);
        ASSERT_EQ(o.successes, 1);
        EXPECT_FALSE(mirror->reserved);
        EXPECT_EQ(mirror->localMirror, local);
        EXPECT_TRUE(mirror->mirrorLocal);
        EXPECT_EQ(mirror->remoteMirror, remote);
        Outcome left;
        ASSERT_EQ(leave(left), 0);
    }
    // Resets the shared mirror info of the ConfigManager singleton for later tests.
    mirror->setFromJoin(false, false);
}

TEST_F(Session, TheLoginReplyPicksTheEngine) {
    struct Case {
        int liveType;
        bool vendor;
    };
    // liveType 1 picks the vendor's engine; 0 and 2 both pick the maker's, yet getSdkType still
    // reads back the number the reply gave, 2 included.
    for (const Case c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        SCOPED_TRACE(c.liveType);
        joinOn(c.liveType);
        EXPECT_EQ(mgr->getSdkImpl(), c.vendor ? mgr->getAgoraSdkImpl() : mgr->getZQSdkImpl());
        EXPECT_EQ(static_cast<int>(mgr->getSdkType()), c.liveType);
        Outcome left;
        ASSERT_EQ(leave(left), 0);
    }
}

TEST_F(Session, WithoutCameraOrMicrophoneTheJoinGoesOnWithoutPublishing) {
    LogCapture log;
    // With no camera listed and both microphone lists emptied, and the manager's list rebuilt by
    // initMicList, the join still succeeds but publishes neither stream.
    setCameras({});
    mediatest::onMain([&] {
        zq->mics.clear();
        agora->mics.clear();
        mgr->initMicList();
    });
    joinOn(0);
    EXPECT_FALSE(zq->lastJoin().isAutoPublishVideo);
    EXPECT_FALSE(zq->lastJoin().isAutoPublishAudio);
    EXPECT_FALSE(mgr->m_videoPublished);
    EXPECT_FALSE(mgr->m_audioPublished);
    EXPECT_TRUE(mgr->m_audioSubscribed);
    // Both device operations report -94 instead of 0, while audio is still subscribed.
    EXPECT_EQ(events.ops(), (std::vector<std::pair<int, int>>{{1, -94}, {3, -94}}));
    EXPECT_EQ(log.countContaining("joinGroup the camera don't exit"), 1);
    EXPECT_EQ(log.countContaining("joinGroup the microphone don't exist"), 1);
}

// Each refused call returns its code and calls nothing back: o is shared by all of them and must
// still be undone at the end.
TEST_F(Session, JoinRefusalsReturnACodeAndCallNothing) {
    Outcome o;
    EXPECT_EQ(main<int>([&] {
                  return mgr->joinGroup(nullptr, sessiontest::ok, sessiontest::failed, &o);
              }),
              -97);
    // While m_switchingSdk is set, both join and leave return -87.
    mediatest::onMain([&] { mgr->m_switchingSdk = true; });
    MedioraJoinParam p = sessiontest::joinRecord();
    EXPECT_EQ(
        main<int>([&] { return mgr->joinGroup(&p, sessiontest::ok, sessiontest::failed, &o); }),
        -87);
    EXPECT_EQ(main<int>([&] { return mgr->leaveGroup(sessiontest::ok, sessiontest::failed, &o); }),
              -87);
    mediatest::onMain([&] { mgr->m_switchingSdk = false; });

    // With the login held, the first join is accepted and stays running; a second join and a leave
    // both return -85 until the held reply is answered.
    streamOk.holdLogin = true;
    streams->apply(streamOk);
    Outcome first;
    EXPECT_EQ(
        main<int>([&] { return mgr->joinGroup(&p, sessiontest::ok, sessiontest::failed, &first); }),
        0);
    settle();
    EXPECT_EQ(
        main<int>([&] { return mgr->joinGroup(&p, sessiontest::ok, sessiontest::failed, &o); }),
        -85);
    EXPECT_EQ(main<int>([&] { return mgr->leaveGroup(sessiontest::ok, sessiontest::failed, &o); }),
              -85);
    streams->answerHeld();
    ASSERT_TRUE(pumpUntil([&] { return first.done(); }));
    EXPECT_EQ(first.successes, 1);
    settle();
    EXPECT_FALSE(o.done());
}

TEST_F(Session, NotInitialisedJoinIsRefused) {
    Outcome o;
    // After unInit a join returns -90.
    main<int>([&] { return mgr->unInit(sessiontest::ok, sessiontest::failed, &o); });
    pumpUntil([&] { return o.done(); });
    MedioraJoinParam p = sessiontest::joinRecord();
    EXPECT_EQ(
        main<int>([&] { return mgr->joinGroup(&p, sessiontest::ok, sessiontest::failed, &o); }),
        -90);
}

// Each case fails the join at a different step: a login code of -98 gives -77, a liveType of -1
// gives -98, a scripted engine code of -5 gives -76, and a synchronous engine refusal of -98 also
// gives -76, each with its own text.
TEST_F(Session, FailedJoinsReportTheirCodeAndLogTheStreamManagerOut) {
    struct Case {
        const char* name;
        int loginCode;
        int liveType;
        const char* engineCode;  // "code": scripted failure, "refuse": synchronous refusal
        int expected;
        const char* text;
    };
    const Case cases[] = {
        {"login", -98, 0, "", -77,
         "joinGroup streamMgr login failed, ZelProto is not ready code:-98, can not create sdk"},
        {"no type", 0, -1, "", -98, "joinGroup get sdktype failed,can not create sdk"},
        {"engine", 0, 0, "code", -76,
         "m_pSdkImpl joinGroup failed, joinGroup failed code:-5, must logout StreamMgr"},
        {"refused", 0, 0, "refuse", -76,
         "m_pSdkImpl joinGroup failed, joinGroup refused by the sdk code:-98, must logout "
         "StreamMgr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        streamOk.loginCode = c.loginCode;
        streamOk.loginText = "ZelProto is not ready";
        streamOk.liveType = c.liveType;
        streams->apply(streamOk);
        // Both the engine code and the refusal are set on every case, so one case's script does
        // not carry into the next.
        zq->setCode("joinGroup", std::string(c.engineCode) == "code" ? -5 : 0);
        zq->setRefusal("joinGroup", std::string(c.engineCode) == "refuse" ? -98 : 0);
        LogCapture log;
        Outcome o;
        ASSERT_EQ(join(o), 0);
        ASSERT_EQ(o.failures.size(), 1u);
        EXPECT_EQ(o.failures[0], std::make_pair(c.expected, std::string(c.text)));
        // A client that never logged in has nothing to send: its logout is the call.
        EXPECT_EQ(log.count("[StreamMgr]", "stream manager logout begin"), 1);
        EXPECT_FALSE(mgr->m_inGroup);
        // Nothing stays running: leaving answers at once.
        Outcome left;
        EXPECT_EQ(leave(left), 0);
        EXPECT_EQ(left.successes, 1);
    }
}

TEST_F(Session, JoinInASessionAnswersAtOnceWithoutALogin) {
    joinOn(0);
    // The second join must reuse the session: the login count and the maker's single joinGroup
    // from joinOn stay as they were.
    const int logins = streams->loginCount();
    Outcome again;
    ASSERT_EQ(join(again), 0);
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(streams->loginCount(), logins);
    EXPECT_EQ(zq->count("joinGroup"), 1);
}

// Outside a group a leave succeeds at once; later, with the logout held, the leave still reports
// success, the vendor engine has left once, no engine is in use and the camera is stopped.
TEST_F(Session, LeaveAnswersAtOnceAndExcludesAJoinUntilTheLogoutAnswered) {
    Outcome outside;
    ASSERT_EQ(leave(outside), 0);
    EXPECT_EQ(outside.successes, 1);

    joinOn(1);
    streamOk.holdLogout = true;
    streams->apply(streamOk);
    Outcome left;
    ASSERT_EQ(leave(left), 0);
    EXPECT_EQ(left.successes, 1);
    EXPECT_EQ(agora->count("leaveGroup"), 1);
    EXPECT_EQ(mgr->getSdkImpl(), nullptr);
    EXPECT_FALSE(mgr->m_inGroup);
    EXPECT_FALSE(mgr->getCameraSource()->isStarted());
    // No engine in use: the calls that need one answer as without an engine.
    EXPECT_EQ(main<int>([&] { return mgr->setMicVolume(50); }), -90);
    EXPECT_EQ(main<int>([&] { return mgr->getMicVolume(); }), 0);

    // Until the held logout is answered a join returns -85; answerHeld returning true shows a
    // logout was held.
    MedioraJoinParam p = sessiontest::joinRecord();
    Outcome o;
    EXPECT_EQ(
        main<int>([&] { return mgr->joinGroup(&p, sessiontest::ok, sessiontest::failed, &o); }),
        -85);
    ASSERT_TRUE(streams->answerHeld());
    settle();
    // holdLogout is cleared in streamOk so later logouts, including the one in TearDown, are not
    // held again.
    streamOk.holdLogout = false;
    streams->apply(streamOk);
    EXPECT_EQ(join(o), 0);
    EXPECT_EQ(o.successes, 1);
}

// --- engine switch ---

TEST_F(Session, SwitchMovesTheSessionAndRestoresTheFourStates) {
    joinOn(0);
    // Unmuting remote audio of uid 42 before the switch gives that uid a state for the new engine
    // to take over.
    Outcome unmute;
    ASSERT_EQ(mute(1, false, unmute, 42), 0);  // remote audio of uid 42
    ASSERT_TRUE(pumpUntil([&] { return unmute.done(); }));
    events.clear();
    // The maker's camera-start count is taken so the switch can be shown not to restart the camera
    // on the old engine.
    const int cameraStarts = zq->count("setCaptureSize");

    // As the stream manager's order arrives.
    streams->orderSwitch(1);
    settle();
    // The switch callback reports from 0 to 1 with code 1; the maker leaves once, the vendor joins
    // once and starts the camera once.
    EXPECT_EQ(events.switchCodes(), (std::vector<Switch>{{0, 1, 1}}));
    EXPECT_EQ(mgr->getSdkType(), eMedioraType_Agora);
    EXPECT_EQ(mgr->getSdkImpl(), mgr->getAgoraSdkImpl());
    EXPECT_TRUE(mgr->m_inGroup);
    EXPECT_FALSE(mgr->isSwitchingSdk());
    EXPECT_EQ(zq->count("leaveGroup"), 1);
    EXPECT_EQ(agora->count("joinGroup"), 1);
    EXPECT_EQ(zq->count("setCaptureSize"), cameraStarts);
    EXPECT_EQ(agora->count("setCaptureSize"), 1);
    EXPECT_TRUE(mgr->isCameraOpened());
    EXPECT_TRUE(mgr->getCameraSource()->isStarted());
    // Collects the arguments the vendor mock recorded for one slot, in call order.
    auto argsOf = [&](const std::string& slot) {
        std::vector<std::string> out;
        for (const auto& c : agora->calls())
            if (c.slot == slot) out.push_back(c.arg);
        return out;
    };
    // Each of the four states is set on the vendor once: local mutes as "0", remote mutes as
    // "42/0" for uid 42 with the unmuted flag.
    EXPECT_EQ(argsOf("muteLocalAudio"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(argsOf("muteLocalVideo"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(argsOf("muteRemoteAudio"), (std::vector<std::string>{"42/0"}));
    EXPECT_EQ(argsOf("muteRemoteVideo"), (std::vector<std::string>{"42/0"}));
    EXPECT_TRUE(mgr->m_audioPublished && mgr->m_videoPublished);
    EXPECT_TRUE(mgr->m_audioSubscribed && mgr->m_videoSubscribed);
}

TEST_F(Session, SwitchFailuresReportMinusTwo) {
    struct Case {
        const char* name;
        const char* zqSlot;     // fails on the old engine
        const char* agoraSlot;  // fails on the new one
        std::vector<Switch> expected;
        int engineAfter;  // 0 maker, 1 vendor
        bool inGroup;
    };
    // A leave failure on the old engine keeps the maker in use and the session in the group; a
    // join failure on the new one leaves the vendor's impl set, outside the group, with the type
    // still maker; a restore failure first reports code 1, then -2, and ends with video
    // unpublished.
    const Case cases[] = {
        {"leave", "leaveGroup", "", {{0, 1, -2}}, 0, true},
        {"join", "", "joinGroup", {{0, 1, -2}}, 1, false},
        {"restore", "", "muteLocalVideo", {{0, 1, 1}, {0, 1, -2}}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Codes are reset before joinOn so each case's join runs on unscripted slots.
        zq->setCode("leaveGroup", 0);
        agora->setCode("joinGroup", 0);
        agora->setCode("muteLocalVideo", 0);
        joinOn(0);
        // A non-empty slot name gets a -3 code on its engine.
        if (*c.zqSlot) zq->setCode(c.zqSlot, -3);
        if (*c.agoraSlot) agora->setCode(c.agoraSlot, -3);
        events.clear();
        switchTo(0, 1);
        EXPECT_TRUE(pumpUntil([&] { return events.switchCodes().size() >= c.expected.size(); }));
        settle();
        EXPECT_EQ(events.switchCodes(), c.expected);
        EXPECT_FALSE(mgr->isSwitchingSdk());
        EXPECT_EQ(mgr->getSdkImpl(), c.engineAfter ? mgr->getAgoraSdkImpl() : mgr->getZQSdkImpl());
        EXPECT_EQ(mgr->m_inGroup.load(), c.inGroup);
        if (std::string(c.name) == "join") {
            EXPECT_EQ(mgr->getSdkType(), eMedioraType_ZQ);
        }
        if (std::string(c.name) == "restore") {
            EXPECT_FALSE(mgr->m_videoPublished);
        }
        Outcome left;
        leave(left);
        // The type is set back to maker on the main thread so each case starts from the same type.
        mediatest::onMain([&] { mgr->setSdkType(eMedioraType_ZQ); });
    }
}

TEST_F(Session, SwitchOrdersThatChangeNothing) {
    LogCapture log;
    // Not in a group.
    switchTo(0, 1);
    EXPECT_EQ(log.countContaining("switchSdk failed,not joingroup yet ,from 0 to 1"), 1);

    joinOn(1);
    // The call counts taken here show that none of the orders below reaches either engine.
    const int zqCalls = static_cast<int>(zq->calls().size());
    const int agoraCalls = static_cast<int>(agora->calls().size());
    switchTo(0, 1);
    EXPECT_EQ(log.countContaining("---switchSdk Same ,from 0 to 1, do nothing"), 1);
    // Targets 2, 3 and -1 each log an unknown engine and -2 logs its own refusal; after these the
    // type reads maker while the vendor's impl is still in use.
    for (int to : {2, 3, -1}) switchTo(1, to);
    EXPECT_EQ(log.countContaining("---switchSdk to unkown newSdk:"), 3);
    switchTo(1, -2);
    EXPECT_EQ(log.countContaining("---switchSdk can not set the sdk to be -2, do nothing"), 1);
    EXPECT_EQ(mgr->getSdkType(), eMedioraType_ZQ);
    EXPECT_EQ(mgr->getSdkImpl(), mgr->getAgoraSdkImpl());
    EXPECT_EQ(static_cast<int>(zq->calls().size()), zqCalls);
    EXPECT_EQ(static_cast<int>(agora->calls().size()), agoraCalls);

    // The type says maker, the vendor's engine is in use: a switch to the
    // vendor finds it in use and ends silently.
    switchTo(0, 1);
    EXPECT_EQ(log.countContaining("switchSdk it has been in agorasdk,"), 1);
    EXPECT_FALSE(mgr->isSwitchingSdk());
    // No switch callback and no vendor call follow the in-use case.
    EXPECT_TRUE(events.switchCodes().empty());
    EXPECT_EQ(static_cast<int>(agora->calls().size()), agoraCalls);
}

TEST_F(Session, DuringASwitchWaitingResultsFailAndMutesAreRefused) {
    joinOn(0);
    // The held mute keeps a result waiting and the held leave keeps the switch running; the
    // waiting mute is then failed with -87 and the text medioraErrorText gives for it.
    zq->hold("muteLocalAudio");
    Outcome waiting;
    ASSERT_EQ(mute(3, true, waiting), 0);
    zq->hold("leaveGroup");
    switchTo(0, 1);
    ASSERT_TRUE(pumpUntil([&] { return waiting.done(); }));
    ASSERT_EQ(waiting.failures.size(), 1u);
    EXPECT_EQ(waiting.failures[0].first, -87);
    EXPECT_EQ(waiting.failures[0].second, medioraErrorText(-87));
    EXPECT_TRUE(mgr->isSwitchingSdk());

    Outcome refused;
    // Operations 0 to 2, both remote mutes and local video, return -87 while switching and reach
    // no engine; the camera state still reads true.
    for (int op = 0; op < 3; ++op) EXPECT_EQ(mute(op, false, refused), -87);
    EXPECT_EQ(agora->count("muteLocalVideo"), 0);
    EXPECT_TRUE(main<bool>([&] { return mgr->getCurCameraState(); }));
    zq->release("leaveGroup");
    settle();
    EXPECT_FALSE(mgr->isSwitchingSdk());
    EXPECT_EQ(events.switchCodes(), (std::vector<Switch>{{0, 1, 1}}));
    // The held mute is released last, after the switch has ended.
    zq->release("muteLocalAudio");
}

TEST_F(Session, AnOrderDuringASwitchRunsAfterItWhenItStillDiffers) {
    joinOn(0);
    // With the maker's leave held, the first switch stays running while three more orders arrive;
    // only the last, back to the maker, waits, and since it differs from the vendor state the
    // first switch reached, it runs afterwards.
    zq->hold("leaveGroup");
    switchTo(0, 1);
    switchTo(1, 0);  // back again, while the first still runs
    switchTo(0, 1);  // and once more: only the last order waits
    switchTo(1, 0);
    zq->release("leaveGroup");
    settle();
    // The second settle lets the waiting switch, started only after the first ends, run out.
    settle();
    EXPECT_EQ(events.switchCodes(), (std::vector<Switch>{{0, 1, 1}, {1, 0, 1}}));
    EXPECT_EQ(mgr->getSdkType(), eMedioraType_ZQ);
    EXPECT_EQ(mgr->getSdkImpl(), mgr->getZQSdkImpl());
    // The vendor left once and the maker joined twice: once in joinOn and once on the way back.
    EXPECT_EQ(agora->count("leaveGroup"), 1);
    EXPECT_EQ(zq->count("joinGroup"), 2);
}

// Frames from the camera and from the application while the session joins,
// switches, leaves and releases its engines (meant for ThreadSanitizer).
TEST_F(Session, FramesFlowThroughJoinSwitchAndLeave) {
    mediatest::onMain([&] { mgr->setCameraCallback(&sessiontest::Events::onCamera, &events); });
    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    std::vector<std::uint8_t> pixels(64 * 48 * 3, 7);
    vistrel::CameraScript small;
    small.width = 64;
    small.height = 48;
    // One camera at 64 by 48, unpaced, so frames come only from the thread below.
    setCameras({mockDevice(0, "Cam One", "{c1}")}, small);
    // The camera thread asks for one frame every 200 microseconds whatever the session is doing.
    std::thread camera([&] {
        while (!stop) {
            vistrel::deliverFrames(1);                                    // while a camera is open
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // a camera's pace
        }
    });
    std::thread app([&] {
        // Only data and length are set; the other frame fields keep their defaults.
        dUvodCameraFrame frame;
        frame.data = pixels.data();
        frame.length = static_cast<std::uint32_t>(pixels.size());
        while (!stop) {
            if (mgr->fillExternalCaptureFrame(&frame) == 0) ++pushed;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // round % 2 gives 0, 1, 0: each round joins on one engine, switches to the other and leaves,
    // so both directions run while frames flow.
    for (int round = 0; round < 3; ++round) {
        joinOn(round % 2);
        if (round == 0) {
            EXPECT_TRUE(pumpUntil([&] { return pushed.load() > 0; }));
        }
        switchTo(round % 2, 1 - round % 2);
        Outcome left;
        leave(left);
    }
    // Both threads are stopped and joined before the check, and before pixels and the fixture's
    // members go out of reach.
    stop = true;
    camera.join();
    app.join();
    EXPECT_GT(pushed.load(), 0);
}

}  // namespace
