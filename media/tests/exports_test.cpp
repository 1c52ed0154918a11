/*
 * Tests the exported ZelMedia_ C functions, which hand their bodies to the SDK main thread, log
 * numbered steps and return a per-function default when the hand-over fails. Steps 0 and 3 carry
 * the Ornatek tag and bracket the call, while steps 1 and 2 carry OrnatekAPI and bracket the body.
 * The tests cover direct running on the main thread, timed-out and abandoned bodies, a stopped
 * main thread and callback registration. They also cover join and mute dispatch, throttled logging
 * of external frames, and initialisation by project type against mock engines and a stream
 * service.
 */
#include "media/mediora_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "media/mediora_exports.h"
#include "media/session/mediora_mgr.h"
#include "media/stream/stream_cmd.h"
#include "media/stream/stream_mgr.h"
#include "media/tests/media_test_util.h"
#include "media/tests/mock_engine.h"
#include "media/tests/stream_service.h"
#include "platform/win/clock.h"
#include "testing/gate.h"

namespace {

using mediatest::LogCapture;
using mediatest::mainThreadId;
using mediatest::onMain;
using mediatest::pumpUntil;

// Counts success callbacks and keeps each failure's code and description, a null description
// becoming empty.
struct Outcome {
    int successes = 0;
    std::vector<std::pair<int, std::string>> failures;
};
void ok(void* u) {
    ++static_cast<Outcome*>(u)->successes;
}
void failed(int code, const char* desc, void* u) {
    static_cast<Outcome*>(u)->failures.emplace_back(code, desc ? desc : "");
}

struct Executed {
    std::vector<std::pair<std::string, int>> calls;
};
// Records each api-executed report as its api name and code, copying the name into a string.
void onExecuted(const char* api, int code, void* u) {
    static_cast<Executed*>(u)->calls.emplace_back(api, code);
}

TEST(Exports, ACallOnTheSdkThreadRunsAtOnceWithTheBodysLines) {
    LogCapture log;
    int type = -5;
    bool inited = true;
    std::uint32_t ranOn = 0;
    // Called from the SDK thread itself, each export runs its body at once instead of posting it
    // and logs the direct-run line once per call; with nothing initialised, the type reads 0 (ZQ)
    // and IsInit gives false.
    onMain([&] {
        type = ZelMedia_GetSdkType();
        inited = ZelMedia_IsInit();
        ranOn = win::currentThreadId();
    });
    EXPECT_EQ(type, eMedioraType_ZQ);
    EXPECT_FALSE(inited);
    EXPECT_EQ(ranOn, mainThreadId());
    EXPECT_EQ(log.count("ZelWindow", "sendMessage2Main run directly"), 2);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_GetSdkType 0"), 1);
    EXPECT_EQ(log.count("OrnatekAPI", "ZelMedia_GetSdkType 1"), 1);
    EXPECT_EQ(log.count("OrnatekAPI", "ZelMedia_GetSdkType 2 type:0"), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_GetSdkType 3 type:0"), 1);
    EXPECT_EQ(log.count("OrnatekAPI", "ZelMedia_IsInit 2 result:0"), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_IsInit 3 result:0"), 1);
}

TEST(Exports, LogTextsOfArgumentsFollowTheirLabels) {
    LogCapture log;
    // Without initialisation these calls are refused with -90 or 0, yet their start lines still
    // label each argument by name, with bools logged as 1 or 0 and a null file name as empty text.
    EXPECT_EQ(ZelMedia_OpenMic(2), -90);
    EXPECT_EQ(ZelMedia_OpenCamera(1, true, nullptr), -90);
    EXPECT_EQ(ZelMedia_PlayMP3File("/tmp/a.mp3", true), 0u);
    EXPECT_EQ(ZelMedia_StartPlayerTest(3, nullptr), -90);  // no engine: refused before the path
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_OpenMic 0 index:2"), 1);
    EXPECT_EQ(log.count("OrnatekAPI", "ZelMedia_OpenMic 1 result:-98"), 1);
    EXPECT_EQ(log.count("OrnatekAPI", "ZelMedia_OpenMic 2 result:-90"), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_OpenMic 3 result:-90"), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_OpenCamera 0 index:1, isExternal:1"), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_PlayMP3File 0 szPlayerPath:/tmp/a.mp3, loop:1"), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_StartPlayerTest 0 playerIndex:3, audioFileName:"), 1);

    // Version and error texts come back as fixed strings, and GetCodeError logs the code with its
    // text, -75 falling to the unknown text.
    EXPECT_STREQ(ZelMedia_GetVersion(), "Ornatek_2.0.2.1");
    EXPECT_STREQ(ZelMedia_GetCodeError(0), "成功");
    EXPECT_STREQ(ZelMedia_GetCodeError(-87), "仍在切换中");
    EXPECT_STREQ(ZelMedia_GetCodeError(-75), "未知错误");
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_GetVersion 0 version:Ornatek_2.0.2.1"), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_GetCodeError code:-75, result:未知错误"), 1);
}

// A log tap that holds the SDK main thread inside one body's first line.
std::atomic<orvtest::Gate*> g_holdAt{nullptr};
// Counts how many times the tap blocked on the gate.
std::atomic<int> g_held{0};
// Log filter installed with ZelSetLogFilter: it waits on the gate only for the OrnatekAPI line
// that opens GetCameraList's body, so the main thread stalls there until the gate opens, while
// every other line returns at once.
void holdingTap(unsigned short, const char*, const char* module, const unsigned short* text) {
    if (!module || std::strcmp(module, "OrnatekAPI") != 0 || !text) return;
    if (win::utf16ToUtf8(win::asU16(text)) != "ZelMedia_GetCameraList 1") return;
    if (orvtest::Gate* g = g_holdAt.load()) {
        ++g_held;
        g->wait();
    }
}

TEST(Exports, ATimedOutCallReturnsItsDefaultAndALateBodyNeverTouchesTheCaller) {
    ZelMedia_IsInit();  // the manager and the caller window exist before the clock stops
    win::ManualClock clock;
    orvtest::Gate gate;
    g_holdAt = &gate;
    ZelSetLogFilter(holdingTap);

    // Started, then abandoned: the body finishes after the caller's frame is gone.
    std::atomic<int> result{0};
    // The list pointer is preset to a marker value; after the timeout the caller gets -98 and the
    // pointer is unchanged, showing that the late body never writes into the caller's frame.
    std::thread caller([&result] {
        MedioraDeviceInfo* list = reinterpret_cast<MedioraDeviceInfo*>(0x1);
        const int r = ZelMedia_GetCameraList(&list);
        EXPECT_EQ(list, reinterpret_cast<MedioraDeviceInfo*>(0x1));
        result = r;
    });
    // waitEntered confirms the main thread is blocked inside the body before the clock moves.
    ASSERT_TRUE(gate.waitEntered());
    // Queued behind it and withdrawn unstarted.
    std::atomic<int> queued{0};
    std::thread second([&queued] { queued = ZelMedia_CloseMic(); });
    // The manual clock moves in 100 ms steps until both calls have returned, capped at 2000 steps,
    // or 200 seconds of clock time.
    for (int step = 0; step < 2000 && (result == 0 || queued == 0); ++step) {
        clock.advanceMs(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // pacing, not a wait
    }
    caller.join();
    second.join();
    EXPECT_EQ(result, -98);
    EXPECT_EQ(queued, -98);
    // Opening the gate lets the abandoned body finish; it must have blocked exactly once, and the
    // withdrawn CloseMic leaves no main-thread task pending.
    gate.open();
    mediatest::drain();
    ZelSetLogFilter(nullptr);
    g_holdAt = nullptr;
    EXPECT_EQ(g_held, 1);
    EXPECT_EQ(ZelWindowNotifyMgr::instance()->pendingMainTasks(), 0u);
}

TEST(Exports, WithoutTheSdkThreadEveryHandOverGivesItsDefault) {
    ZelWindowNotifyMgr* w = ZelWindowNotifyMgr::instance();
    // With the main thread stopped, every hand-over fails and each export returns its own default:
    // false, -1, 0 or -98. PlayMP3File gives -98 cast to an unsigned 64-bit value, and output
    // lists stay null.
    ASSERT_TRUE(w->stopMainThread());
    Executed e;
    MedioraDeviceInfo* list = nullptr;
    EXPECT_FALSE(ZelMedia_IsInit());
    EXPECT_FALSE(ZelMedia_GetCurCameraState());
    EXPECT_EQ(ZelMedia_GetSdkType(), -1);
    EXPECT_EQ(ZelMedia_GetMicVolume(), 0u);
    EXPECT_EQ(ZelMedia_OpenMic(0), -98);
    EXPECT_EQ(ZelMedia_MuteMedia(1, 0, true, ok, failed, nullptr), -98);
    EXPECT_EQ(ZelMedia_InitWithProjectType(100, 1, "", ok, failed, nullptr), -98);
    EXPECT_EQ(ZelMedia_PlayMP3File("x.mp3", false), static_cast<std::uint64_t>(-98));
    EXPECT_EQ(ZelMedia_GetMicList(&list), -98);
    EXPECT_EQ(list, nullptr);
    ZelMedia_SetSdkApiCallExecuted(onExecuted, &e);  // no effect
    ASSERT_TRUE(w->startMainThread());

    // The registration attempted while stopped never took effect, so the callback slot is still
    // empty after the restart.
    auto mgr = SingleTon<MedioraMgr>::instance();
    EXPECT_FALSE(
        mgr->getCallbackAs<MedioraApiCallExecutedFn>(LSParamClk_eApiCallExecutedCallback)->isSet());
    EXPECT_EQ(ZelMedia_GetSdkType(), eMedioraType_ZQ);  // back in service
}

TEST(Exports, ARegistrationKeepsOnlyTheLastFunctionAndPostedApiTextsAreCopies) {
    auto mgr = SingleTon<MedioraMgr>::instance();
    Executed first, second;
    // Registering twice replaces the first function and user pointer, so every report goes to
    // second.
    ZelMedia_SetSdkApiCallExecuted(onExecuted, &first);
    ZelMedia_SetSdkApiCallExecuted(onExecuted, &second);
    ZelMedia_SetDeviceDetectCallback(nullptr, nullptr);  // reports code 2 from its body

    char api[32] = "ZelMedia_Transient";
    // The callback is invoked on the main thread and the api text is overwritten in the same task,
    // yet the report later shows the original name, so the text is copied before the call is
    // posted.
    onMain([&] {
        mgr->getCallbackAs<MedioraApiCallExecutedFn>(LSParamClk_eApiCallExecutedCallback)
            ->callback(static_cast<const char*>(api), 5);
        std::memset(api, 'x', sizeof api - 1);  // gone before the task runs
    });
    // Two reports arrive: first the one from SetDeviceDetectCallback, named after its body's call
    // operator, then the transient name.
    ASSERT_TRUE(pumpUntil([&] { return second.calls.size() == 2; }));
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls[0],
              (std::pair<std::string, int>{"ZelMedia_SetDeviceDetectCallback::operator()", 2}));
    EXPECT_EQ(second.calls[1], (std::pair<std::string, int>{"ZelMedia_Transient", 5}));
    // Clearing the registration keeps later reports from reaching this test's locals once they are
    // gone.
    ZelMedia_SetSdkApiCallExecuted(nullptr, nullptr);
}

TEST(Exports, JoinChecksItsRecordAndDescribesIt) {
    LogCapture log;
    Outcome o;
    // A null record is refused with -97 before the body runs, so no body line is logged, yet an
    // api report with code 0 is still made.
    EXPECT_EQ(ZelMedia_JoinGroup(nullptr, ok, failed, &o), -97);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_JoinGroup error no param"), 1);
    EXPECT_EQ(log.count("OrnatekAPI", "ZelMedia_JoinGroup 1"), 0);
    EXPECT_EQ(log.count("[MedioraApi]", "api:ZelMedia_JoinGroup, code:0"), 1);

    MedioraJoinParam p;
    p.sid = 77;
    p.MicIndex = 1;
    p.isLocalMirror = true;
    p.isAutoPublishVideo = false;
    // A filled record reaches the initialisation check and returns -90; its description lists
    // every field, defaults included, followed by the current publish and subscribe state, and
    // appears in both the start line and the step 3 line.
    EXPECT_EQ(ZelMedia_JoinGroup(&p, ok, failed, &o), -90);  // not initialised
    const std::string desc =
        " sid:77, MicIndex:1, PlayerIndex:0, CameraIndex:0, isCameraExternal:1, "
        "isLocalMirror:1, isRemoteMirror:0, isAutoPublishAudio:1, isAutoPublishVideo:0, "
        "isAutoSubscribeAudio:1, isAutoSubscribeVideo:1 cursdk 0: m_audioPublished 0 "
        "m_audioSubscribed 0 m_videoPublished 0 m_videoSubscribed 0";
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_JoinGroup 0ZelMedia_JoinGroup BEGIN" + desc), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_JoinGroup 3 result:-90 " + desc), 1);
    mediatest::drain();
    // Neither refused join calls ok or failed, even after draining.
    EXPECT_EQ(o.successes + o.failures.size(), 0u);
}

// The mute dispatch against recording operations.
TEST(Exports, MuteDispatchByTargetAndType) {
    struct Case {
        bool local;
        int type;
        std::vector<std::string> calls;
        int result;
    };
    // Type 0 runs video then audio, 1 only audio and 2 only video, while 3 makes no call and gives
    // -98; when both run, the audio code is the result, as -6 or -12 shows here.
    const Case cases[] = {
        {true, 0, {"localVideo", "localAudio"}, -6},
        {true, 1, {"localAudio"}, -6},
        {true, 2, {"localVideo"}, 0},
        {true, 3, {}, -98},
        {false, 0, {"remoteVideo", "remoteAudio"}, -12},
        {false, 1, {"remoteAudio"}, -12},
        {false, 2, {"remoteVideo"}, 0},
        {false, 3, {}, -98},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::vector<std::string> calls;
        mediora_detail::MuteOps ops;
        // Video starts (0), audio fails with a code of its own.
        ops.localVideo = [&](bool m) {
            EXPECT_TRUE(m);
            calls.push_back("localVideo");
            return 0;
        };
        ops.localAudio = [&](bool) {
            calls.push_back("localAudio");
            return -6;
        };
        ops.remoteVideo = [&](unsigned u, bool) {
            EXPECT_EQ(u, 42u);
            calls.push_back("remoteVideo");
            return 0;
        };
        ops.remoteAudio = [&](unsigned, bool) {
            calls.push_back("remoteAudio");
            return -12;
        };
        EXPECT_EQ(mediora_detail::muteDispatch(ops, c.local, 42, c.type, true, "api"), c.result)
            << c.local << c.type;
        EXPECT_EQ(calls, c.calls) << c.local << c.type;
        // Each video operation logs a begin line and each audio one logs its code, so the expected
        // counts follow the type.
        const bool video = c.type == 0 || c.type == 2;
        const bool audio = c.type == 0 || c.type == 1;
        EXPECT_EQ(log.count("[MedioraApi]", " begin api:api"), video ? 1 : 0);
        EXPECT_EQ(log.count("[MedioraApi]", c.local ? "api:api, code:-6" : "api:api, code:-12"),
                  audio ? 1 : 0);
    }
}

TEST(Exports, MuteMediaThroughTheExport) {
    LogCapture log;
    // Type 3 is refused with -98 before any api report, while type 0 without initialisation gives
    // -90, reported twice, once for each medium.
    EXPECT_EQ(ZelMedia_MuteMedia(5, 3, true, ok, failed, nullptr), -98);
    EXPECT_EQ(log.countContaining("api:ZelMedia_MuteMedia::operator()"), 0);
    EXPECT_EQ(ZelMedia_MuteMedia(5, 0, false, ok, failed, nullptr), -90);
    EXPECT_EQ(log.count("[MedioraApi]", "api:ZelMedia_MuteMedia::operator(), code:-90"), 2);
    EXPECT_EQ(log.countContaining("ZelMedia_MuteMedia 0 uid:5, type:0, bMuted:0ZelMedia_MuteMedia "
                                  "BEGIN sid:0"),
              1);
}

TEST(Exports, ExternalFramesAreRecordedFirstThenEvery999th) {
    // next returns true on call 1 with a count of 0, then every 999 calls after it (1000, 1999,
    // 2998, 3997), each time setting n to 1000.
    mediora_detail::ExternalFrameCounter c;
    std::vector<int> recorded, counts;
    for (int call = 1; call <= 4000; ++call) {
        int n = -1;
        if (c.next(n)) {
            recorded.push_back(call);
            counts.push_back(n);
        }
    }
    EXPECT_EQ(recorded, (std::vector<int>{1, 1000, 1999, 2998, 3997}));
    EXPECT_EQ(counts, (std::vector<int>{0, 1000, 1000, 1000, 1000}));

    LogCapture log;
    // The shared counter is reset so this run starts at call 1; 2000 calls then give one line with
    // count 0 and two with 1000, all with result -78, and the export writes no Ornatek lines of
    // its own.
    mediora_detail::externalFrameCounter().reset();
    dUvodCameraFrame frame;
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(ZelMedia_FillExternalCaptureFrame(&frame), -78);
    EXPECT_EQ(log.count("[MedioraApi]", "api:ZelMedia_FillExternalCaptureFrame, code:0 result:-78"),
              1);
    EXPECT_EQ(
        log.count("[MedioraApi]", "api:ZelMedia_FillExternalCaptureFrame, code:1000 result:-78"),
        2);
    EXPECT_EQ(log.countContaining("Ornatek"), 0);  // no lines of its own
}

class ExportedInit : public ::testing::Test {
protected:
    // Each test gets a fresh stream service and fresh mock engines; TearDown de-initialises and,
    // when that call is accepted, waits for its outcome before the service is destroyed.
    void SetUp() override { streams = std::make_unique<mediatest::StreamService>(); }
    void TearDown() override {
        Outcome o;
        if (ZelMedia_DeInit(ok, failed, &o) == 0) {
            EXPECT_TRUE(pumpUntil([&] { return o.successes + o.failures.size() > 0; }));
        }
        streams.reset();
    }
    std::unique_ptr<mediatest::StreamService> streams;
    std::shared_ptr<MockScript> zq = std::make_shared<MockScript>("zq");
    std::shared_ptr<MockScript> agora = std::make_shared<MockScript>("agora");
    MockEngines engines{zq, agora};
};

TEST_F(ExportedInit, OnlyKnownProjectTypesInitialise) {
    LogCapture log;
    // Project types 0, 101, -1 and 1001 are refused with -75 by both forms without reaching the
    // engine; only 100 succeeds, logging its steps with test:0 and leaving the stream manager
    // outside its test environment.
    for (int type : {0, 101, -1, 1001}) {
        EXPECT_EQ(ZelMedia_InitWithProjectType(type, 7, "", ok, failed, nullptr), -75) << type;
        EXPECT_EQ(ZelMedia_InitWithProjectTypeTest(type, 7, "", ok, failed, nullptr), -75) << type;
    }
    EXPECT_EQ(log.count("Ornatek",
                        "ZelMedia_Init 3 project not exist projectType:101, uid:7, "
                        "logPath:"),
              1);
    EXPECT_EQ(log.count("Ornatek",
                        "ZelMedia_InitTest 3 project not exist projectType:0, uid:7, "
                        "logPath:"),
              1);
    EXPECT_EQ(log.countContaining("Init 1 appid:"), 0);
    EXPECT_EQ(zq->count("init"), 0);

    Outcome o;
    ASSERT_EQ(ZelMedia_InitWithProjectType(100, 7, "", ok, failed, &o), 0);
    ASSERT_TRUE(pumpUntil([&] { return o.successes == 1; }));
    EXPECT_TRUE(ZelMedia_IsInit());
    EXPECT_EQ(log.count("OrnatekAPI", "Init 1 appid:100, uid:7, logPath:, test:0"), 1);
    EXPECT_EQ(log.count("OrnatekAPI", "Init 2 appid:100, uid:7, logPath:, test:0, result:0"), 1);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_Init 3 projectType:100, uid:7, logPath:, result:0"),
              1);
    EXPECT_FALSE(streamMgrTestEnv());
}

TEST_F(ExportedInit, TheTestFormHandsTheNextTypeToTheManager) {
    LogCapture log;
    Outcome o;
    // The test form is given 1000 while the manager records and logs appid 1001, and a log path
    // with non-ASCII characters is kept in the parameters as given.
    const std::string path = std::string(std::getenv("TMPDIR")) + "/日志";
    ASSERT_EQ(ZelMedia_InitWithProjectTypeTest(1000, 8, path.c_str(), ok, failed, &o), 0);
    ASSERT_TRUE(pumpUntil([&] { return o.successes == 1; }));
    auto mgr = SingleTon<MedioraMgr>::instance();
    EXPECT_EQ(mgr->getProjectType(), 1001u);
    EXPECT_EQ(log.count("Ornatek", "ZelMedia_InitTest 0 projectType:1000, uid:8, logPath:" + path),
              1);
    EXPECT_EQ(log.count("OrnatekAPI", "Init 1 appid:1001, uid:8, logPath:" + path + ", test:0"), 1);
    EXPECT_EQ(mgr->param().m_logPath, path);
}

}  // namespace
