/*
 * Tests the MedioraMgr singleton against scripted mock engines and a fake login library. Each test
 * drives init and unInit on the SDK main thread through sendToMainThread, and the ok and failed
 * callbacks record into an Outcome that the test thread waits for by pumping its own loop. SetUp
 * resets the fake login and gives the two engines different mic lists. TearDown clears the busy
 * flags and uninitialises, because the manager is a process-wide singleton that outlives each
 * test. The tests cover engine creation and release order, cleanup after failed creation,
 * refusals, mic-list merging and index translation, app-id reading, and parameter reset.
 */
#include "media/session/mediora_mgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "media/device/camera_source.h"
#include "media/stream/stream_mgr.h"
#include "media/tests/manual_timer.h"
#include "media/tests/media_test_util.h"
#include "media/tests/mock_engine.h"
#include "mediakit/tessim/zelfile.h"
#include "platform/win/ini_file.h"
#include "platform/win/library.h"
#include "testing/fake_zelproto.h"
#include "testing/test_paths.h"

namespace {

using mediatest::LogCapture;
using mediatest::mainThreadId;
using mediatest::onMain;
using mediatest::pumpUntil;

// threads records the thread of every callback, so a test can check where results arrived.
struct Outcome {
    int successes = 0;
    std::vector<std::pair<int, std::string>> failures;
    std::vector<std::uint32_t> threads;
};

// Both callbacks receive the Outcome as their user pointer.
void ok(void* u) {
    auto* o = static_cast<Outcome*>(u);
    ++o->successes;
    o->threads.push_back(win::currentThreadId());
}

void failed(int code, const char* desc, void* u) {
    auto* o = static_cast<Outcome*>(u);
    // A null description is stored as an empty string.
    o->failures.emplace_back(code, desc ? desc : "");
    o->threads.push_back(win::currentThreadId());
}

// The ids the library falls back to, as shipped.
std::pair<unsigned, std::string> shippedIds(const std::string& section) {
    // Reads the default ini from the source tree. It returns {0, ""} when either key is missing,
    // so a comparison against that pair fails visibly.
    win::IniFile f(win::kProfileRules);
    EXPECT_TRUE(f.load(orvtest::sourceDir() + "/media/session/sdkconfig.default.ini"));
    const std::string* zq = f.find(section, "zq_appid");
    const std::string* agora = f.find(section, "agora_appid");
    if (!zq || !agora) return {0, ""};
    return {win::profileInt(*zq, 0), *agora};
}

class SessionManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The same singleton instance serves every test, so state it keeps carries over unless
        // TearDown clears it.
        mgr = SingleTon<MedioraMgr>::instance();
        fake_zelproto::FakeLogin::get().reset();
        fake_zelproto::FakeLogin::get().setOn(true);
        // The two engines list the same devices in different orders and counts, so merging has
        // work to do.
        zq->mics = {mockDevice(0, "Mic A", "{a}"), mockDevice(1, "Mic B", "{b}")};
        agora->mics = {mockDevice(0, "Mic B", "{b}"), mockDevice(1, "Mic A", "{a}"),
                       mockDevice(2, "Mic C", "{c}")};
    }
    void TearDown() override {
        // Some tests set these flags directly; clearing them first keeps unInit from being refused
        // with -87 or -90.
        mgr->m_inGroup = false;
        mgr->m_switchingSdk = false;
        unInit();
        fake_zelproto::FakeLogin::get().setOn(false);
    }

    // init on the SDK main thread, then the outcome on the caller's thread.
    int init(unsigned projectType, Outcome& o, unsigned uid = 9001) {
        const int rc = ZelWindowNotify::sendToMainThread<int>(
            [this, projectType, uid, &o] { return mgr->init(projectType, uid, ok, failed, &o); },
            -98, "init");
        // A return of 0 means the outcome arrives later through a callback, so the test pumps
        // until one arrives. Otherwise drain lets any failure callback already posted run before
        // returning.
        if (rc == 0)
            EXPECT_TRUE(pumpUntil([&] { return o.successes + o.failures.size() > 0; }));
        else
            mediatest::drain();
        return rc;
    }
    int unInit() {
        Outcome o;
        const int rc = ZelWindowNotify::sendToMainThread<int>(
            [this, &o] { return mgr->unInit(ok, failed, &o); }, -98, "unInit");
        // The test waits for an outcome even when the manager was never initialised, since unInit
        // still reports one.
        EXPECT_TRUE(pumpUntil([&] { return o.successes + o.failures.size() > 0; }));
        return rc;
    }

    std::shared_ptr<MedioraMgr> mgr;
    std::shared_ptr<MockScript> zq = std::make_shared<MockScript>("zq");
    std::shared_ptr<MockScript> agora = std::make_shared<MockScript>("agora");
    // Declared after zq and agora, so both scripts exist before engines is built from them.
    MockEngines engines{zq, agora};
};

TEST_F(SessionManager, InitMakesBothEnginesVendorFirstAndReportsOnTheCallersThread) {
    LogCapture log;
    Outcome o;
    ASSERT_EQ(init(100, o), 0);
    EXPECT_EQ(o.successes, 1);
    // Exactly one callback arrived, and it ran on the test's own thread.
    EXPECT_EQ(o.threads, (std::vector<std::uint32_t>{win::currentThreadId()}));
    EXPECT_TRUE(mgr->isInited());

    const auto ids = shippedIds("100");
    const auto agoraInit = agora->calls();
    ASSERT_EQ(zq->count("init"), 1);
    ASSERT_EQ(agora->count("init"), 1);
    const auto zqCalls = zq->calls();
    auto initOf = [](const std::vector<MockScript::Call>& calls) {
        for (const auto& c : calls)
            if (c.slot == "init") return c;
        return MockScript::Call{};
    };
    // seq orders calls across both scripts, so the vendor engine's init ran first.
    EXPECT_LT(initOf(agoraInit).seq, initOf(zqCalls).seq);
    // Each init receives "appid/uid".
    EXPECT_EQ(initOf(agoraInit).arg, ids.second + "/9001");
    EXPECT_EQ(initOf(zqCalls).arg, std::to_string(ids.first) + "/9001");
    EXPECT_EQ(initOf(zqCalls).thread, mainThreadId());
    // The DLL search directory points to the zqsdk folder next to the module.
    EXPECT_EQ(win::dllDirectory(), zel::ZelFile::getAbsCurrentModulePathA() + "/zqsdk/");

    EXPECT_EQ(mgr->getSdkType(), eMedioraType_ZQ);
    EXPECT_EQ(mgr->getSdkImpl(), mgr->getZQSdkImpl());
    EXPECT_EQ(mgr->getUid(), 9001u);
    EXPECT_EQ(mgr->param().m_projectType, 100u);
    EXPECT_EQ(mgr->getMicCount(), 2);  // the maker's two against the vendor's three
    ASSERT_NE(mgr->getCameraSource(), nullptr);
    EXPECT_TRUE(mgr->getCameraSource()->hasCaptureCallback());
    EXPECT_EQ(mgr->getCameraCallback(),
              mgr->getCallbackAs<MedioraCameraFrameFn>(LSParamClk_eCameraCallback));
    // The stream manager is given the same two app ids that were read from the ini.
    EXPECT_EQ(SingleTon<StreamMgr>::instance()->zqliveAppId(), ids.first);
    EXPECT_EQ(SingleTon<StreamMgr>::instance()->agoraliveAppId(), ids.second);
    EXPECT_EQ(log.count("[MedioraMgr]", "init begin,appid:100 uid:9001"), 1);
    EXPECT_EQ(log.count("[ActiveSvr]", "active report disable for appid 100"), 1);
    EXPECT_EQ(log.count("[MedioraMgr]", "StreamMgr init successfully"), 1);
}

TEST_F(SessionManager, InitUnInitInitMakesFreshEnginesAndReleasesVendorFirst) {
    Outcome first;
    ASSERT_EQ(init(1000, first), 0);
    Outcome again;  // a second init only confirms
    ASSERT_EQ(init(1000, again), 0);
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(zq->made(), 1);

    ASSERT_EQ(unInit(), 0);
    EXPECT_FALSE(mgr->isInited());
    EXPECT_EQ(mgr->getSdkImpl(), nullptr);
    // alive counts engines that have not been destroyed yet.
    EXPECT_EQ(zq->alive(), 0);
    EXPECT_EQ(agora->alive(), 0);
    EXPECT_EQ(mgr->getCameraSource(), nullptr);
    EXPECT_EQ(mgr->param().m_projectType, 0u);
    ASSERT_EQ(agora->count("unInit"), 1);
    // The vendor engine's last call comes before the maker engine's, so the vendor engine is
    // released first.
    EXPECT_LT(agora->calls().back().seq, zq->calls().back().seq);

    Outcome second;
    ASSERT_EQ(init(1000, second), 0);
    EXPECT_EQ(second.successes, 1);
    // made counts every engine ever created, so a fresh pair after unInit makes 2.
    EXPECT_EQ(zq->made(), 2);
    EXPECT_EQ(agora->made(), 2);
    EXPECT_EQ(zq->alive(), 1);
}

TEST_F(SessionManager, QualityFrontByProjectType) {
    const struct {
        unsigned type;
        const char* line;
    } cases[] = {
        {10001, "active report with test env appid 10001"},
        {10000, "active report with offical env 10000"},
        {1001, "active report disable for appid 1001"},
    };
    // Each type is initialised and uninitialised in turn, so the next init starts from scratch.
    for (const auto& c : cases) {
        LogCapture log;
        Outcome o;
        ASSERT_EQ(init(c.type, o), 0);
        EXPECT_EQ(log.count("[ActiveSvr]", c.line), 1) << c.type;
        ASSERT_EQ(unInit(), 0);
    }
}

TEST_F(SessionManager, AStreamManagerStartFailureLeavesTheManagerInitialised) {
    // As without the login library: every open answers 1, retried 20 times a second apart.
    fake_zelproto::FakeLogin::get().setOpenResults({}, 1);
    win::ManualClock clock;
    mediatest::ManualTimer& timer = mediatest::sharedTimer();
    // Installing the manual timer means retries happen only when advance moves time.
    MediaTimer::install(&timer);
    Outcome o;
    ASSERT_EQ(ZelWindowNotify::sendToMainThread<int>(
                  [this, &o] { return mgr->init(100, 9001, ok, failed, &o); }, -98, "init"),
              0);
    // At 19,999 ms no failure has arrived yet. The last 1 ms reaches 20 s and brings it. drain
    // runs after each firing so that main-thread work posted by the timer callback completes
    // before time moves on.
    timer.advance(19'999, clock, [] { mediatest::drain(); });
    EXPECT_TRUE(o.failures.empty());
    timer.advance(1, clock, [] { mediatest::drain(); });
    EXPECT_TRUE(pumpUntil([&] { return o.successes + o.failures.size() > 0; }));
    MediaTimer::install(nullptr);
    // 21 opens: the first attempt plus 20 retries.
    EXPECT_EQ(fake_zelproto::FakeLogin::get().opens().size(), 21u);
    // Restoring open result 0 lets the later init succeed.
    fake_zelproto::FakeLogin::get().setOpenResults({}, 0);
    ASSERT_EQ(o.failures.size(), 1u);
    EXPECT_EQ(o.failures[0], (std::pair<int, std::string>{-98, "ZelProto_OpenService failed"}));
    EXPECT_EQ(o.threads[0], win::currentThreadId());
    EXPECT_TRUE(mgr->isInited());

    Outcome later;
    ASSERT_EQ(init(100, later), 0);
    EXPECT_EQ(later.successes, 1);
    // The manager stayed initialised, so the later init only confirms and makes no new maker
    // engine.
    EXPECT_EQ(zq->made(), 1);
    ASSERT_EQ(unInit(), 0);
    EXPECT_EQ(zq->alive() + agora->alive(), 0);
}

TEST_F(SessionManager, AFailedCreateSdkReleasesWhatItMade) {
    struct Case {
        const char* name;
        std::function<void(MockScript& zq, MockScript& agora)> script;
        int zqMade;
        // zqMade is 1 only when the maker engine was created and its own init failed. In the
        // vendor cases creation stops before the maker engine is made.
        const char* line;
    } cases[] = {
        {"no vendor engine", [](MockScript&, MockScript& a) { a.refuseCreate = true; }, 0,
         "create ZelAgoraImpl fail"},
        {"vendor init fails", [](MockScript&, MockScript& a) { a.setCode("init", -1); }, 0,
         "m_pAgoraSdkImpl init fail"},
        {"no maker's engine", [](MockScript& z, MockScript&) { z.refuseCreate = true; }, 0,
         "create MedioraZQImpl fail"},
        {"maker's init fails", [](MockScript& z, MockScript&) { z.setCode("init", -1); }, 1,
         "m_pZQSdkImpl init fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto z = std::make_shared<MockScript>("zq");
        auto a = std::make_shared<MockScript>("agora");
        c.script(*z, *a);
        // Fresh scripts for each case, so made and alive counts start at zero.
        MockEngines scripted(z, a);
        LogCapture log;
        Outcome o;
        // init returns -98 directly and also reports the failure through the callback.
        EXPECT_EQ(init(100, o), -98);
        ASSERT_TRUE(pumpUntil([&] { return !o.failures.empty(); }));
        EXPECT_EQ(o.failures[0], (std::pair<int, std::string>{-98, "createSdk failed"}));
        EXPECT_EQ(log.count("[MedioraMgr]", c.line), 1);
        EXPECT_FALSE(mgr->isInited());
        EXPECT_EQ(z->made(), c.zqMade);
        EXPECT_EQ(z->alive() + a->alive(), 0);  // one vendor engine per process
        EXPECT_EQ(mgr->getAgoraSdkImpl(), nullptr);
        EXPECT_EQ(unInit(), 0);  // not initialised: success at once
    }
}

TEST_F(SessionManager, RefusalsWhileSwitchingWhileRunningAndInsideASession) {
    // While switching, both init and unInit are refused with -87.
    mgr->m_switchingSdk = true;
    Outcome o;
    EXPECT_EQ(init(100, o), -87);
    EXPECT_EQ(ZelWindowNotify::sendToMainThread<int>(
                  [this] { return mgr->unInit(nullptr, nullptr, nullptr); }, -98, "unInit"),
              -87);
    mgr->m_switchingSdk = false;

    // A second init or an unInit while the first init still waits for the
    // stream manager is excluded.
    Outcome first;
    std::vector<int> rcs;
    // All three calls run in one main-thread task, so the second and third happen while the first
    // init is still pending and get -85.
    onMain([&] {
        rcs.push_back(mgr->init(100, 1, ok, failed, &first));
        rcs.push_back(mgr->init(100, 1, nullptr, nullptr, nullptr));
        rcs.push_back(mgr->unInit(nullptr, nullptr, nullptr));
    });
    EXPECT_EQ(rcs, (std::vector<int>{0, -85, -85}));
    ASSERT_TRUE(pumpUntil([&] { return first.successes == 1; }));

    // Inside a group, unInit returns -90, reports the failure through the callback, and leaves the
    // manager initialised.
    mgr->m_inGroup = true;
    Outcome refused;
    EXPECT_EQ(ZelWindowNotify::sendToMainThread<int>(
                  [this, &refused] { return mgr->unInit(ok, failed, &refused); }, -98, "unInit"),
              -90);
    ASSERT_TRUE(pumpUntil([&] { return !refused.failures.empty(); }));
    EXPECT_EQ(refused.failures[0],
              (std::pair<int, std::string>{-90, "it has not leaved group,can not unInit"}));
    EXPECT_TRUE(mgr->isInited());
}

TEST_F(SessionManager, UnInitBeforeInitSucceedsAtOnce) {
    EXPECT_EQ(unInit(), 0);
    EXPECT_EQ(zq->made(), 0);
}

// Names are prefix plus index, and identifiers are the same text in braces.
std::vector<MedioraDeviceInfo> mics(int n, const std::string& prefix) {
    std::vector<MedioraDeviceInfo> v;
    for (int i = 0; i < n; ++i)
        v.push_back(
            mockDevice(i, prefix + std::to_string(i), "{" + prefix + std::to_string(i) + "}"));
    return v;
}

TEST_F(SessionManager, TheMergedMicListIsTheShorterOneAtMostTwenty) {
    const struct {
        int vendor, maker;
        const char* from;
        int count;
    } cases[] = {
        {3, 5, "v", 3}, {4, 4, "m", 4}, {25, 30, "m", 20}, {25, 3, "m", 3}, {0, 2, "v", 0}};
    // Before init there are no engines, and merging returns -1.
    EXPECT_EQ(mgr->initMicList(), -1);  // no engines yet
    Outcome o;
    ASSERT_EQ(init(100, o), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vendor) + "/" + std::to_string(c.maker));
        agora->mics = mics(c.vendor, "v");
        zq->mics = mics(c.maker, "m");
        int rc = 1;
        onMain([&] { rc = mgr->initMicList(); });
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(mgr->getMicCount(), c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(std::string(mgr->getMergedMicList()[i].name), c.from + std::to_string(i));
    }
}

// The maker's list is now C, A, B, D, while the merged list is the vendor's B, A, C.
TEST_F(SessionManager, AMergedIndexIsTranslatedByIdentifier) {
    zq->mics = {mockDevice(0, "Mic C", "{c}"), mockDevice(1, "Mic A", "{a}"),
                mockDevice(2, "Mic B", "{b}"), mockDevice(3, "Mic D", "{d}")};
    Outcome o;
    ASSERT_EQ(init(100, o), 0);  // merged: the vendor's {b}, {a}, {c}
    std::vector<int> got;
    onMain([&] {
        for (int i : {0, 1, 2, 3, -1}) got.push_back(mgr->updateMicIndex(i));
    });
    // Translation goes by identifier: merged 0 ({b}) becomes 2, 1 ({a}) stays 1, 2 ({c}) becomes
    // 0. Index 3 lies past the merged list and -1 is negative; both give 0.
    EXPECT_EQ(got, (std::vector<int>{2, 1, 0, 0, 0}));
}

class AppIds : public SessionManager {
protected:
    // Every call overwrites the same file under TMPDIR.
    std::string write(const std::string& text) {
        const std::string path = std::string(std::getenv("TMPDIR")) + "/sdkconfig.ini";
        std::ofstream(path) << text;
        return path;
    }
    std::pair<unsigned, std::string> read(unsigned type, const std::string& path) {
        std::pair<unsigned, std::string> ids;
        onMain([&] {
            // readAppIds returns true here even when it falls back to the shipped ids.
            EXPECT_TRUE(mgr->readAppIds(type, path));
            ids = {mgr->getZQAppId(), mgr->getAgoraAppId()};
        });
        return ids;
    }
};

TEST_F(AppIds, BothKeysOfTheSectionOrTheShippedDefaults) {
    const std::string agoraId = "00112233445566778899aabbccddeeff";
    const std::string tooLong(260, 'a');
    const struct {
        const char* name;
        unsigned type;
        std::string text;
        bool fromFile;
        const char* defaults;
    } cases[] = {
        {"both keys", 1000, "[1000]\nzq_appid=77\nagora_appid=" + agoraId + "\n", true, ""},
        {"names without case, quotes", 1000,
         "[1000]\n ZQ_APPID = 77 \nAgora_AppId = \"" + agoraId + "\"\n", true, ""},
        {"only zq_appid", 1000, "[1000]\nzq_appid=77\n", false, "1000"},
        {"only agora_appid", 1000, "[1000]\nagora_appid=" + agoraId + "\n", false, "1000"},
        {"zq_appid 0", 1000, "[1000]\nzq_appid=0\nagora_appid=" + agoraId + "\n", false, "1000"},
        {"agora_appid too long", 1000, "[1000]\nzq_appid=77\nagora_appid=" + tooLong + "\n", false,
         "1000"},
        {"another section", 100, "[1000]\nzq_appid=77\nagora_appid=" + agoraId + "\n", false,
         "100"},
        {"test environment", 10001, "", false, "10000"},
        {"1001 as 1000", 1001, "", false, "1000"},
        {"unknown type", 55, "", false, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = read(c.type, write(c.text));
        if (c.fromFile)
            EXPECT_EQ(got, (std::pair<unsigned, std::string>{77, agoraId}));
        else
            EXPECT_EQ(got, shippedIds(c.defaults));
    }
    // A file that cannot be read falls back to section 100's ids.
    EXPECT_EQ(read(100, "/nonexistent/sdkconfig.ini"), shippedIds("100"));
    // The shipped pairs are real: a maker's number and 32 lowercase hex digits.
    for (const char* s : {"100", "1000", "10000"}) {
        const auto ids = shippedIds(s);
        EXPECT_NE(ids.first, 0u) << s;
        EXPECT_EQ(ids.second.size(), 32u) << s;
        EXPECT_EQ(ids.second.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    }
}

TEST(SessionParam, ResetKeepsMuteStatesAndTextsAndTheJoinRecordRoundTrips) {
    LogCapture log;
    MedioraParam p;
    p.m_localAudioState = eMedioraCallRunning;
    p.m_logPath = "/logs";
    MedioraJoinParam in;
    in.sid = 77;
    in.MicIndex = 2;
    in.PlayerIndex = 3;
    in.CameraIndex = 9;  // no such camera: no name
    in.isCameraExternal = false;
    in.hCameraWnd = reinterpret_cast<win::HWND>(0x1234);
    in.isLocalMirror = true;
    in.isAutoPublishVideo = false;
    in.profile = 5;
    CameraSource cameras;
    p.setJoinParam(in, &cameras, "join");
    EXPECT_EQ(p.m_cameraName, "");
    MedioraJoinParam out;
    // Set to false beforehand so the test can show that getJoinParam overwrites it with the stored
    // true.
    out.isAutoSubscribeVideo = false;
    p.getJoinParam(out, "out");
    // Compares every byte from sid up to isCameraExternal, padding included, in one memcmp.
    EXPECT_EQ(std::memcmp(&in.sid, &out.sid, offsetof(MedioraJoinParam, isCameraExternal)), 0);
    EXPECT_EQ(out.isCameraExternal, false);
    EXPECT_EQ(out.hCameraWnd, in.hCameraWnd);
    EXPECT_TRUE(out.isLocalMirror);
    EXPECT_FALSE(out.isRemoteMirror);
    EXPECT_FALSE(out.isAutoPublishVideo);
    EXPECT_TRUE(out.isAutoSubscribeVideo);
    EXPECT_EQ(out.profile, 5);
    // The expected text matches the logged line character for character, spelling included.
    EXPECT_EQ(log.count("[MedioraMgr]",
                        " SdkParamShow  join mic:2 player 3 camera 9 pulishAudio "
                        "true publishVideo false subscribeAudio true "
                        "subscribeVideo true"),
              1);

    p.m_initState = eMedioraCallRunning;
    // Setting the init state to running is enough to make m_initPair report busy.
    EXPECT_TRUE(p.m_initPair.isBusy());
    // reset clears the sid, camera window and init state, but keeps the local audio state and the
    // log path.
    p.reset("test");
    EXPECT_FALSE(p.m_initPair.isBusy());
    EXPECT_EQ(p.m_sid, 0u);
    EXPECT_EQ(p.m_cameraWnd, nullptr);
    EXPECT_EQ(p.m_localAudioState, eMedioraCallRunning);
    EXPECT_EQ(p.m_logPath, "/logs");
    EXPECT_EQ(log.count("[MedioraMgr]", " reset sdkparam test"), 1);
}

}  // namespace
