// The vendor engine binding over the SDK stand-in: the texts the SDK
// receives, the event tables, the device and join paths, log files and
// frames.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <libyuv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <vector>

#include "media/engine/vendor/ag_engine_event_handler.h"
#include "media/engine/vendor/agora_object.h"
#include "media/engine/vendor/zel_agora_impl.h"
#include "media/session/mediora_mgr.h"
#include "media/stream/stream_mgr.h"
#include "media/tests/media_test_util.h"
#include "media/tests/stream_service.h"
#include "mediakit/tessim/zelfile.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk_script.h"
#include "platform/win/library.h"
#include "testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using agora_sdk_script::calls;
using agora_sdk_script::callsStartingWith;
// Results are tasks posted by tasks: two rounds settle them.
void settle() {
    // The first drain runs the queued tasks. The results they post are queued only then, so the
    // second drain is what calls onSuccess or onFail. With one drain the counters in Seen could
    // still read zero.
    mediatest::drain();
    mediatest::drain();
}
using mediatest::drain;
using mediatest::onMain;
using mediatest::pumpUntil;
using Strings = std::vector<std::string>;

// Start-up passes this id to the SDK. Every captured log line and log file name is then searched
// for it, so it must be a text that cannot turn up there by chance.
constexpr const char* kAppId = "A1b2C3-secret-app-id";
// This uid shows up in the expected joinChannel text as 4242 and in log file names as the "_4242"
// part.
constexpr unsigned int kUid = 4242;

// What the session manager's callbacks received.
struct Seen {
    // The callbacks may run on another thread than the test's. Every write below and every read
    // the test makes holds this lock.
    std::mutex m;
    // Each entry is (operation type, code) as ints. The device tests count type 3 with code 0 or
    // -94, and type 5 with code 0.
    std::vector<std::pair<int, int>> deviceOps;
    // Each entry is (device type, volume) as reported by the voice-status callback.
    std::vector<std::pair<int, int>> voices;
    std::vector<dUvodQualityParam> qualities;
    std::vector<std::pair<int, int>> lastmiles;
    std::vector<dUvodVideoFrame> local, remote;
    // The luma bytes are copied inside the callback, so later checks compare contents rather than
    // following a stored buffer pointer.
    std::vector<std::vector<std::uint8_t>> localY;
    int successes = 0;
    std::vector<std::pair<int, std::string>> failures;

    // Takes the lock so that pumpUntil predicates can poll a length while callbacks append from
    // elsewhere.
    template <typename T>
    std::size_t size(const std::vector<T>& v) {
        std::lock_guard<std::mutex> g(m);
        return v.size();
    }
};
// The callbacks are plain functions registered with a null user pointer, so they reach the
// fixture's Seen only through this global. SetUp sets it before registering them, and TearDown
// clears it last.
Seen* g_seen = nullptr;

void onDeviceOp(EMedioraDeviceOperationType t, int code, void*) {
    std::lock_guard<std::mutex> g(g_seen->m);
    g_seen->deviceOps.emplace_back(t, code);
}
void onVoice(EMedioraDeviceType d, int v, void*) {
    std::lock_guard<std::mutex> g(g_seen->m);
    g_seen->voices.emplace_back(d, v);
}
void onQuality(dUvodQualityParam q, void*) {
    std::lock_guard<std::mutex> g(g_seen->m);
    g_seen->qualities.push_back(q);
}
void onLastmile(MediaQualityEnum tx, MediaQualityEnum rx, void*) {
    std::lock_guard<std::mutex> g(g_seen->m);
    g_seen->lastmiles.emplace_back(tx, rx);
}
void onLocal(const dUvodVideoFrame* f, void*) {
    std::lock_guard<std::mutex> g(g_seen->m);
    g_seen->local.push_back(*f);
    // Copies yStride * height bytes, which is the whole luma plane including any stride padding. A
    // 64x48 frame with stride 64 gives 3072 bytes.
    g_seen->localY.emplace_back(f->yBuffer, f->yBuffer + f->yStride * f->height);
}
void onRemote(const dUvodVideoFrame* f, void*) {
    std::lock_guard<std::mutex> g(g_seen->m);
    g_seen->remote.push_back(*f);
}
void onSuccess(void*) {
    std::lock_guard<std::mutex> g(g_seen->m);
    ++g_seen->successes;
}
void onFail(int code, const char* text, void*) {
    std::lock_guard<std::mutex> g(g_seen->m);
    // A null text is stored as an empty string, so comparisons never read through a null pointer.
    g_seen->failures.emplace_back(code, text ? text : "");
}

// The stream manager holds the local user's streams as published, so that a
// mute is told to the service; the service is the fake login library's.
class LocalStreams {
public:
    // service_ is a member, so the fake service already exists when this runs. The local user's
    // entry gets stream name 77 and status 3, which sets bit 0 (audio) and bit 1 (video). Without
    // it, a mute would change no bit and nothing would be told to the service.
    LocalStreams() {
        onMain([] {
            SingleTon<StreamMgr>::instance()->getParam().updateStream(
                SingleTon<MedioraMgr>::instance()->param().m_uid, 77, 3);
        });
    }
    ~LocalStreams() {
        onMain([] {
            auto stream = SingleTon<StreamMgr>::instance();
            // Pending executor tasks are dropped first, so a queued notify cannot run after the
            // table is cleared or after service_ is destroyed.
            stream->executor().tasks().clear();
            stream->getParam().m_streams.clear();
        });
    }
    // The status last told for a stream type (on the queue's next tick), -1
    // for none.
    int lastStatus(std::uint32_t streamType) {
        // Runs the executor's queue once on the main thread, so that queued notify requests are
        // sent before the scan.
        onMain([] { SingleTon<StreamMgr>::instance()->executor().tasks().run(); });
        int status = -1;
        // Scans every notify request the fake service received. Later matches overwrite earlier
        // ones, so audio sent as 1 and then 0 returns 0. Payloads that are not objects are
        // skipped.
        for (const auto& r : mediatest::StreamService::fake().sentOf(kCmdNotifyRequest))
            if (r.payload.is_object() && r.payload.value("streamType", 0u) == streamType)
                status = r.payload.value("status", -1);
        return status;
    }

private:
    mediatest::StreamService service_;
};

class AgoraBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any callback is registered, so a callback that fires during start-up finds
        // Seen.
        g_seen = &seen;
        agora_sdk_script::reset();
        win::setDllDirectory(orvtest::binDir() + "/agorasdk/");
        logFolder = fs::path(std::getenv("TMPDIR")) / "agora-logs";
        // The manager's setters run on the main thread, as every manager operation must.
        onMain([&] {
            auto mgr = SingleTon<MedioraMgr>::instance();
            mgr->setLogPath(logFolder.string().c_str());
            mgr->setDeviceOperationCallback(onDeviceOp, nullptr);
            mgr->setVoiceStatusCallback(onVoice, nullptr);
            mgr->setQualityParamCallback(onQuality, nullptr);
            mgr->setLastmileProbeResultCallback(onLastmile, nullptr);
            mgr->setLocalVideoCallback(onLocal, nullptr);
            mgr->setRemoteVideoCallback(onRemote, nullptr);
        });
    }
    void TearDown() override {
        // unInit must run before the engineAlive check, because every test has to leave no SDK
        // engine alive.
        if (impl)
            onMain([&] {
                impl->unInit();
                impl.reset();
            });
        EXPECT_FALSE(agora_sdk_script::engineAlive());
        // Callbacks are removed first. The drain then runs any still-queued task while g_seen is
        // still valid, and only then is it cleared.
        onMain([] {
            auto mgr = SingleTon<MedioraMgr>::instance();
            mgr->setLogPath(nullptr);
            mgr->setDeviceOperationCallback(nullptr, nullptr);
            mgr->setVoiceStatusCallback(nullptr, nullptr);
            mgr->setQualityParamCallback(nullptr, nullptr);
            mgr->setLastmileProbeResultCallback(nullptr, nullptr);
            mgr->setLocalVideoCallback(nullptr, nullptr);
            mgr->setRemoteVideoCallback(nullptr, nullptr);
        });
        drain();
        g_seen = nullptr;
    }
    void start(const char* appId = kAppId) {
        // A failed ASSERT here leaves only the lambda. The test goes on with impl possibly
        // uninitialised, and the recorded failure fails it.
        onMain([&] {
            impl = std::make_unique<ZelAgoraImpl>();
            ASSERT_TRUE(impl->init(appId, kUid));
        });
    }
    void join(const MedioraJoinParam& p = MedioraJoinParam{}) {
        // joinGroup answers 0 at once. Its success or fail result comes later as posted tasks, so
        // settle follows.
        onMain([&] { EXPECT_EQ(impl->joinGroup(&p, onSuccess, onFail, nullptr), 0); });
        settle();
    }

    Seen seen;
    fs::path logFolder;
    std::unique_ptr<ZelAgoraImpl> impl;
};

TEST_F(AgoraBindingTest, StartUpSendsTheDesignedSequenceAndKeepsTheAppIdOutOfTheLog) {
    mediatest::LogCapture log;
    start();
    const Strings all = calls();
    // initialize is the one call that may carry the app id in the clear.
    EXPECT_EQ(callsStartingWith("initialize"), Strings{std::string("initialize ") + kAppId});
    EXPECT_EQ(callsStartingWith("setObject che.audio.volume_indication"),
              Strings{"setObject che.audio.volume_indication {\"interval\":1000,\"smooth\":3}"});
    EXPECT_EQ(callsStartingWith("setChannelProfile"), Strings{"setChannelProfile 0"});
    for (const char* c : {"enableVideo", "enableAudio", "enableLastmileTest"})
        EXPECT_EQ(callsStartingWith(c).size(), 1u) << c;
    // The SDK log file is set exactly once during start-up.
    ASSERT_EQ(callsStartingWith("setString rtc.log_file").size(), 1u);
    // "agora sdk init appid:" is itself logged, so this loop shows that the id is left out of the
    // line, not that the line is missing.
    for (const mediatest::LogLine& l : log.lines())
        EXPECT_EQ(l.text.find(kAppId), std::string::npos) << l.text;
    EXPECT_EQ(log.countContaining("agora sdk init appid:"), 1);
    EXPECT_EQ(log.countContaining("initAgoraMediaRtc ok"), 1);

    // Clearing the record here means the next check compares unInit's calls alone.
    agora_sdk_script::clearCalls();
    onMain([&] { impl->unInit(); });
    // The order checked: detach the external source and the frame observer, reset the camera
    // index, release both audio device managers, leave, switch volume indication off with interval
    // 0, disable audio, video and the lastmile test, then release.
    EXPECT_EQ(
        calls(),
        (Strings{"queryInterface 4", "setExternalVideoSource false false",
                 "registerVideoFrameObserver none", "queryInterface 3",
                 "setParameters {\"che.video.local.camera_index\":0}", "releaseAudioDeviceManager",
                 "releaseAudioDeviceManager", "leaveChannel", "queryInterface 3",
                 "setObject che.audio.volume_indication {\"interval\":0,\"smooth\":3}",
                 "disableAudio", "disableVideo", "disableLastmileTest", "release false"}));
    EXPECT_FALSE(agora_sdk_script::engineAlive());
}

TEST_F(AgoraBindingTest, AnEmptyAppIdSkipsStartUpButTheDeviceManagersMakeTheEngine) {
    mediatest::LogCapture log;
    // With an empty id, init skips the SDK's initialize. "create" still comes first, because
    // making the device managers builds an engine.
    start("");
    EXPECT_TRUE(callsStartingWith("initialize").empty());
    EXPECT_EQ(calls().front(), "create");
    EXPECT_TRUE(agora_sdk_script::engineAlive());
    // The engine made for the devices is released with the binding.
    onMain([&] { impl->unInit(); });
    // That engine has to go with unInit even though initialize never ran.
    EXPECT_FALSE(agora_sdk_script::engineAlive());
}

TEST_F(AgoraBindingTest, ParameterTextsAreByteExact) {
    start();
    agora_sdk_script::clearCalls();
    onMain([] {
        // Calls the object's setters directly, without the binding's task queue, so each produces
        // its parameter text synchronously.
        CAgoraObject* o = CAgoraObject::GetAgoraObject();
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->MuteLocalVideo(true));
        EXPECT_TRUE(o->MuteLocalAudio(false));
        // The uid is written as an unsigned 32-bit value (4294967295), not as -1.
        EXPECT_TRUE(o->MuteRemoteAudio(4294967295u, true));
        EXPECT_TRUE(o->MuteRemoteVideo(7, false));
        EXPECT_TRUE(o->MuteAllRemoteAudio(true));
        EXPECT_TRUE(o->SetRemoteVideoStreamType(9, 0));
        // A negative interval goes out as 0, which matches the text the binding sends to stop
        // indication.
        EXPECT_TRUE(o->EnableAudioVolumeIndication(-5, 3));
        EXPECT_TRUE(o->StopAudioMixing());
    });
    Strings sent;
    for (const std::string& c : calls())
        if (c.rfind("queryInterface", 0) != 0) sent.push_back(c);
    EXPECT_EQ(
        sent,
        (Strings{"setParameters {\"rtc.video.mute_me\":true,\"che.video.local.send\":false}",
                 "setParameters {\"rtc.audio.mute_me\":false,\"che.audio.mute_me\":false}",
                 "setObject rtc.audio.mute_peer {\"uid\":4294967295,\"mute\":true}",
                 "setObject rtc.video.mute_peer {\"uid\":7,\"mute\":false}",
                 "setBool rtc.audio.set_default_mute_peers true",
                 "setParameters {\"rtc.video.set_remote_video_stream\":{\"uid\":9,\"stream\":0}, "
                 "\"che.video.setstream\":{\"uid\":9,\"stream\":0}}",
                 "setObject che.audio.volume_indication {\"interval\":0,\"smooth\":3}",
                 "setBool che.audio.stop_file_as_playout true"}));
}

TEST_F(AgoraBindingTest, AudioMixingEscapesThePathAndRefusesATooLongOne) {
    start();
    // The quote, comma and brace in the path would inject a "cycle":99 key if the path were
    // written unescaped. Parsing the text and finding cycle -1 shows the escaping.
    const std::string path = "/music/a \"b\",\"cycle\":99}\t.mp3";
    onMain([&] { EXPECT_EQ(impl->playMP3File(path.c_str(), true), 1u); });
    const Strings sent = callsStartingWith("setObject che.audio.start_file_as_playout ");
    ASSERT_EQ(sent.size(), 1u);
    const auto json = nlohmann::json::parse(sent[0].substr(sent[0].find('{')));
    // Four keys in all. Any text leaking out of the path would change this count or the values
    // below.
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json["filePath"], path);
    // A looping play (true) is sent as cycle -1.
    EXPECT_EQ(json["cycle"], -1);
    EXPECT_EQ(json["loopback"], false);

    agora_sdk_script::clearCalls();
    onMain([&] {
        // A 480-character path returns 0 and sends nothing. stopMP3File with 2 returns -1, also
        // without a call.
        EXPECT_EQ(impl->playMP3File(std::string(480, 'p').c_str(), false), 0u);
        EXPECT_EQ(impl->stopMP3File(2), -1);
    });
    EXPECT_TRUE(callsStartingWith("setObject").empty());
    EXPECT_TRUE(callsStartingWith("setBool").empty());
    // Only stopMP3File(1) sends its single setBool.
    onMain([&] { EXPECT_EQ(impl->stopMP3File(1), 0); });
    EXPECT_EQ(callsStartingWith("setBool").size(), 1u);
}

TEST_F(AgoraBindingTest, MixingVolumeSetsThePublishVolumeOnlyAfterThePlayoutVolume) {
    start();
    agora_sdk_script::clearCalls();
    onMain([&] { EXPECT_EQ(impl->setMP3Volume(40), 0); });
    EXPECT_EQ(callsStartingWith("setInt"),
              (Strings{"setInt che.audio.set_file_as_playout_volume 40",
                       "setInt che.audio.set_file_as_playout_publish_volume 40"}));
    agora_sdk_script::clearCalls();
    // A nonzero code on the first setInt makes setMP3Volume return -1. The publish volume is then
    // never sent.
    agora_sdk_script::setCode("setInt", 3);
    onMain([&] { EXPECT_EQ(impl->setMP3Volume(50), -1); });
    EXPECT_EQ(callsStartingWith("setInt"),
              Strings{"setInt che.audio.set_file_as_playout_volume 50"});
}

TEST_F(AgoraBindingTest, EventTables) {
    start();
    CAGEngineEventHandler& h = agoraEventHandler();
    // An empty info with count 0, and a null pointer with count 1, must both report nothing:
    // voices ends with only the two entries below.
    agora::rtc::AudioVolumeInfo none{};
    h.onAudioVolumeIndication(&none, 0, 0);
    h.onAudioVolumeIndication(nullptr, 1, 0);
    agora::rtc::AudioVolumeInfo local{0, 255}, remote{42, 128};
    // The local uid 0 at 255 becomes device 1 at 100. Remote uid 42 at 128 becomes device 2 at 50,
    // since 128 * 100 / 255 is about 50.2.
    h.onAudioVolumeIndication(&local, 1, 255);
    h.onAudioVolumeIndication(&remote, 1, 128);
    // A tx rating of 6 is reported as 5, and rx 3 passes as 3.
    h.onNetworkQuality(7, 6, 3);
    agora::rtc::LastmileProbeResult r;
    r.state = 1;
    r.uplinkReport.packetLossRate = 12;
    r.downlinkReport.packetLossRate = 40;
    // State 1 rates the losses: 12 falls in 11..15, giving 3, and 40 is over 30, giving 5, so the
    // pair is (3, 5).
    h.onLastmileProbeResult(r);
    r.state = 3;
    // With state 3 the same losses give (5, 5), so tx no longer follows its loss.
    h.onLastmileProbeResult(r);
    // pumpUntil waits for the last posted result. The drain then settles any task still queued
    // before the lock is taken.
    ASSERT_TRUE(pumpUntil([&] { return seen.size(seen.lastmiles) == 2; }));
    drain();
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.voices, (std::vector<std::pair<int, int>>{{1, 100}, {2, 50}}));
    ASSERT_EQ(seen.qualities.size(), 1u);
    EXPECT_EQ(seen.qualities[0].uid, 7u);
    EXPECT_EQ(seen.qualities[0].txQuality, 5);
    EXPECT_EQ(seen.qualities[0].rxQuality, 3);
    EXPECT_EQ(seen.lastmiles, (std::vector<std::pair<int, int>>{{3, 5}, {5, 5}}));
}

TEST_F(AgoraBindingTest, LossRatingBounds) {
    const std::vector<std::pair<unsigned int, int>> table = {
        {0, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {15, 3}, {16, 4}, {30, 4}, {31, 5}, {100, 5}};
    for (const auto& [loss, rating] : table)
        EXPECT_EQ(CAGEngineEventHandler::rateLoss(loss), rating) << loss;
}

TEST_F(AgoraBindingTest, QualityLinesFollowTheMarkerFile) {
    const std::string marker = zel::ZelFile::getAbsCurrentModulePathA() + "/test.ornatek.quality";
    // A marker left by an earlier run would let the first stats line through, so it is removed
    // first.
    fs::remove(marker);
    mediatest::LogCapture log;
    agoraEventHandler().onRemoteVideoTransportStats(5, 10, 2, 300);
    EXPECT_EQ(log.count("agoraquality", "v,uid:5 delay:10 lost:2 rxKBitRate:300"), 0);
    std::ofstream(marker) << "";
    // Only while the marker file exists beside the module are these events logged under
    // "agoraquality".
    agoraEventHandler().onRemoteVideoTransportStats(5, 10, 2, 300);
    agoraEventHandler().onFirstRemoteAudioFrame(5, 12);
    fs::remove(marker);
    EXPECT_EQ(log.count("agoraquality", "v,uid:5 delay:10 lost:2 rxKBitRate:300"), 1);
    EXPECT_EQ(log.count("agoraquality", "aFirst,uid:5 elapsed:12"), 1);
}

struct ProfileCase {
    int profile;
    const char* config;
};

TEST_F(AgoraBindingTest, JoinSendsTheProfilesEncoderAndTheRoomAsChannel) {
    start();
    // Profiles 1 to 5 map to their own encoder texts. Profile 0 and profile 9 both fall back to
    // profile 2's 640x480 at 15 fps.
    const ProfileCase cases[] = {
        {1, "320 240 15 -1 200 -1 0 0"},    {2, "640 480 15 -1 500 -1 0 0"},
        {3, "960 544 24 -1 1000 -1 0 0"},   {4, "1280 720 24 -1 1600 -1 0 0"},
        {5, "1920 1080 24 -1 4500 -1 0 0"}, {0, "640 480 15 -1 500 -1 0 0"},
        {9, "640 480 15 -1 500 -1 0 0"}};
    // The stream manager's room name is the channel name the join passes to the SDK.
    onMain([] { SingleTon<StreamMgr>::instance()->getParam().m_roomName = 90017; });
    for (const ProfileCase& c : cases) {
        agora_sdk_script::clearCalls();
        MedioraJoinParam p;
        p.profile = c.profile;
        join(p);
        EXPECT_EQ(callsStartingWith("setVideoEncoderConfiguration"),
                  Strings{std::string("setVideoEncoderConfiguration ") + c.config})
            << c.profile;
    }
    // A join over a join leaves first.
    EXPECT_EQ(callsStartingWith("leaveChannel").size(), 1u);
    // Calls are cleared before each join, so only the last join is recorded. Its token and info
    // are null.
    EXPECT_EQ(callsStartingWith("joinChannel"),
              Strings{"joinChannel 90017 4242 token:(null) info:(null)"});
    EXPECT_EQ(callsStartingWith("startPreview").size(), 1u);
    std::lock_guard<std::mutex> g(seen.m);
    // Each of the seven joins, including the ones over a joined channel, reports success once.
    EXPECT_EQ(seen.successes, 7);
    EXPECT_TRUE(seen.failures.empty());
}

TEST_F(AgoraBindingTest, FrameRatesTheEncoderTakes) {
    for (const auto& [in, out] : std::vector<std::pair<int, int>>{
             {10, 10}, {15, 15}, {20, 15}, {24, 24}, {30, 30}, {0, 15}, {60, 15}})
        EXPECT_EQ(ZelAgoraApi::mapFrameRate(in), out) << in;
}

TEST_F(AgoraBindingTest, JoinWithAutoPublishOffMutesAndTellsTheStreamManager) {
    LocalStreams streams;
    start();
    agora_sdk_script::clearCalls();
    MedioraJoinParam p;
    p.isAutoPublishAudio = false;
    p.isAutoPublishVideo = false;
    p.isAutoSubscribeVideo = false;
    join(p);
    // LocalStreams marked both streams published, so turning auto-publish off changes both bits
    // and a status 0 is told for each.
    EXPECT_EQ(streams.lastStatus(StreamMgr::kAudioStream), 0);
    EXPECT_EQ(streams.lastStatus(StreamMgr::kVideoStream), 0);
    const Strings params = callsStartingWith("setParameters {\"r");
    EXPECT_NE(std::find(params.begin(), params.end(),
                        "setParameters {\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}"),
              params.end());
    // Auto-subscribe video off mutes remote video by default.
    EXPECT_EQ(callsStartingWith("setBool rtc.video.set_default_mute_peers"),
              Strings{"setBool rtc.video.set_default_mute_peers true"});
    EXPECT_FALSE(impl->isLocalVideoPublished());
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.successes, 1);
}

TEST_F(AgoraBindingTest, ARefusedJoinFailsWithTheDesignedText) {
    start();
    // Code 2 from joinChannel is logged with its reason text and fails the join with -98 and
    // "joinChannel err".
    agora_sdk_script::setCode("joinChannel", 2);
    mediatest::LogCapture log;
    join();
    EXPECT_EQ(log.countContaining(" reason :invalid argument"), 1);
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.failures, (std::vector<std::pair<int, std::string>>{{-98, "joinChannel err"}}));
}

struct DeviceCase {
    // The microphone index passed in the join parameters.
    int micIndex;
    int mics;
    // Whether enableAudio is scripted to fail with code 5, which makes opening the microphone
    // fail.
    bool enableFails;
    int failures;  // (3, -94) reports
    int successes;
};

TEST_F(AgoraBindingTest, OpenDeviceReportsMicFailures) {
    const DeviceCase cases[] = {
        {2, 1, true, 3, 0},    // index 2 fails, 0 fails: each openMic, then the device opening
        {0, 1, true, 2, 0},    // no retry for index 0
        {2, 1, false, 1, 1},   // the retry of index 0 opens it
        {-1, 1, false, 1, 0},  // a negative index is reported once, nothing is opened
        {1, 2, false, 0, 1},
    };
    for (const DeviceCase& c : cases) {
        agora_sdk_script::reset();
        std::vector<agora_sdk_script::Device> mics;
        for (int k = 0; k < c.mics; ++k)
            mics.push_back({"Mic " + std::to_string(k), "mic-" + std::to_string(k)});
        agora_sdk_script::setDevices(false, mics);
        start();
        if (c.enableFails) agora_sdk_script::setCode("enableAudio", 5);
        {
            std::lock_guard<std::mutex> g(seen.m);
            seen.deviceOps.clear();
        }
        MedioraJoinParam p;
        p.MicIndex = c.micIndex;
        join(p);
        // The +1 is the player's type 5 report, which every case expects exactly once.
        ASSERT_TRUE(pumpUntil([&] {
            return seen.size(seen.deviceOps) >=
                   static_cast<std::size_t>(c.failures + c.successes + 1);
        }));
        {
            std::lock_guard<std::mutex> g(seen.m);
            int failed = 0, opened = 0, player = 0;
            for (const auto& [type, code] : seen.deviceOps) {
                failed += type == 3 && code == -94;
                opened += type == 3 && code == 0;
                player += type == 5 && code == 0;
            }
            EXPECT_EQ(failed, c.failures) << c.micIndex;
            EXPECT_EQ(opened, c.successes) << c.micIndex;
            EXPECT_EQ(player, 1);
            // A microphone failure never fails the join itself. The count is reset for the next
            // case.
            EXPECT_EQ(seen.successes, 1);  // the join goes on
            seen.successes = 0;
        }
        onMain([&] {
            impl->unInit();
            impl.reset();
        });
    }
}

TEST_F(AgoraBindingTest, LogFileNames) {
    start();
    // The file name ends in a date-time stamp with the "_ago.log" suffix.
    const std::string time = R"(_\d{4}-\d{1,2}-\d{1,2}-\d{1,2}_\d{1,2}_\d{1,2}_\d{1,3}_ago\.log$)";
    std::string first, second, fallback, own;
    onMain([&] {
        first = impl->getLogPath();
        second = impl->getLogPath();
    });
    const std::string sub = (logFolder / "agora").string() + "/";
    EXPECT_TRUE(fs::is_directory(sub));
    std::smatch m1, m2;
    // Regex metacharacters in the folder path are escaped, then a counter, "_4242" and the stamp
    // must follow.
    const std::regex named("^" +
                           std::regex_replace(sub, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           R"((\d+)_4242)" + time);
    ASSERT_TRUE(std::regex_search(first, m1, named)) << first;
    ASSERT_TRUE(std::regex_search(second, m2, named)) << second;
    // Each getLogPath call raises the leading counter by one.
    EXPECT_EQ(std::stoi(m2[1]), std::stoi(m1[1]) + 1);
    EXPECT_EQ(first.find(kAppId), std::string::npos);

    // A folder on a root that does not exist: the current folder instead.
    const fs::path cwd = fs::current_path();
    // The fallback folder is relative, so the working folder is moved to TMPDIR to make the result
    // predictable. It is restored right after the main-thread step.
    fs::current_path(std::getenv("TMPDIR"));
    onMain([&] {
        SingleTon<MedioraMgr>::instance()->setLogPath("/no-such-root-here/logs");
        fallback = impl->getLogPath();
        // With no folder set, the binding uses a "log" folder beside the module.
        SingleTon<MedioraMgr>::instance()->setLogPath(nullptr);
        own = impl->getLogPath();
    });
    fs::current_path(cwd);
    EXPECT_EQ(fallback.rfind(fs::path(std::getenv("TMPDIR")).string() + "/agora/", 0), 0u)
        << fallback;
    // No folder: the library's own "log" folder.
    EXPECT_EQ(own.rfind(zel::ZelFile::getAbsCurrentModulePathA() + "/log/", 0), 0u) << own;
    EXPECT_TRUE(std::regex_search(own, std::regex(R"(/log/\d+_4242)" + time))) << own;
}

TEST_F(AgoraBindingTest, DeviceListsGrowAndCopyBoundedTexts) {
    // The first name holds a two-byte UTF-8 character, which must be copied byte for byte.
    agora_sdk_script::setDevices(false, {{"Mic \xC3\xA9", "m0"}, {"Mic 1", "m1"}});
    start();
    MedioraDeviceInfo* list = nullptr;
    int count = 0;
    onMain([&] { count = impl->getMicList(&list); });
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(list[0].name, "Mic \xC3\xA9");
    EXPECT_STREQ(list[1].guid, "m1");
    std::vector<agora_sdk_script::Device> many;
    for (int k = 0; k < 12; ++k)
        many.push_back({std::string(600, 'n') + std::to_string(k), "id" + std::to_string(k)});
    agora_sdk_script::setDevices(false, many);
    onMain([&] { count = impl->getMicList(&list); });
    ASSERT_EQ(count, 12);
    EXPECT_EQ(std::string(list[11].guid), "id11");
    EXPECT_EQ(std::strlen(list[11].name), 511u);  // the SDK's 512-byte buffer
    EXPECT_EQ(list[11].index, 11);

    agora_sdk_script::setDevices(true, {{"Speaker", "s0"}});
    onMain([&] { count = impl->getPlayerList(&list); });
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0].name, "Speaker");
    EXPECT_STREQ(list[0].guid, "");
    // The binding lists no cameras and returns 0.
    onMain([&] { EXPECT_EQ(impl->getCameraList(&list), 0); });
}

TEST_F(AgoraBindingTest, OpenMicSelectsTheEntryAndOpenPlayerFailsQuietly) {
    agora_sdk_script::setDevices(false, {{"A", "a"}, {"B", "b"}});
    start();
    agora_sdk_script::clearCalls();
    onMain([&] {
        // Index 1 selects the second entry, so the SDK receives device id "b".
        EXPECT_EQ(impl->openMic(1), 0);
        EXPECT_TRUE(impl->getCurMicState());
        // Indexes 2 and -1 are out of range. Each returns -98 and posts a (3, -94) report.
        EXPECT_EQ(impl->openMic(2), -98);
        EXPECT_EQ(impl->openMic(-1), -98);
        // openPlayer with a bad index returns -98 but posts no report, so deviceOps holds only the
        // three microphone entries.
        EXPECT_EQ(impl->openPlayer(3), -98);
        EXPECT_FALSE(impl->getCurPlayerState());
    });
    EXPECT_EQ(callsStartingWith("setRecordingDevice"), Strings{"setRecordingDevice b"});
    ASSERT_TRUE(pumpUntil([&] { return seen.size(seen.deviceOps) == 3; }));
    drain();
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.deviceOps, (std::vector<std::pair<int, int>>{{3, 0}, {3, -94}, {3, -94}}));
}

TEST_F(AgoraBindingTest, TestsStartOnceAndThePlayerTestPlaysTheBuiltInSound) {
    start();
    agora_sdk_script::clearCalls();
    const std::string wav = AgoraAudOutputManager::soundTestPath();
    // The sound file is removed first, so the check below shows that startPlayerTest writes it.
    fs::remove(wav);
    onMain([&] {
        EXPECT_EQ(impl->startMicrophoneTest(0, 0), 0);
        // A second start while a test runs sends nothing more. The same holds for the second stop.
        EXPECT_EQ(impl->startMicrophoneTest(0, 0), 0);
        EXPECT_EQ(impl->stopMicrophoneTest(), 0);
        EXPECT_EQ(impl->stopMicrophoneTest(), 0);
        // The given path is ignored. The SDK receives soundTestPath() instead.
        EXPECT_EQ(impl->startPlayerTest(0, 0, "/ignored.wav"), 0);
        EXPECT_EQ(impl->stopPlayerTest(), 0);
    });
    // The microphone test runs at a 300 ms interval, and volume indication is set to that same
    // interval.
    EXPECT_EQ(callsStartingWith("startRecordingDeviceTest"),
              Strings{"startRecordingDeviceTest 300"});
    EXPECT_EQ(callsStartingWith("stopRecordingDeviceTest").size(), 1u);
    EXPECT_EQ(callsStartingWith("setObject che.audio.volume_indication"),
              Strings{"setObject che.audio.volume_indication {\"interval\":300,\"smooth\":3}"});
    EXPECT_EQ(callsStartingWith("startPlaybackDeviceTest"),
              Strings{"startPlaybackDeviceTest " + wav});
    EXPECT_EQ(callsStartingWith("stopPlaybackDeviceTest").size(), 1u);
    // The written file is a sound Python's wave module reads.
    const std::string check =
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "sys.exit(0 if w.getnframes() > 0 and w.getsampwidth() == 2 else 1)\" " +
        wav;
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(AgoraBindingTest, MuteTasksActOnTheLatestRequestAndReportFailures) {
    LocalStreams streams;
    start();
    join();
    agora_sdk_script::clearCalls();
    onMain([&] {
        // Both mutes are queued before either runs. Each queued task acts on the latest request
        // (mute true), so the SDK receives the same text twice but only one success is reported.
        impl->muteLocalAudio(false, onSuccess, onFail, nullptr);
        impl->muteLocalAudio(true, onSuccess, onFail, nullptr);
    });
    settle();
    EXPECT_EQ(callsStartingWith("setParameters"),
              (Strings{"setParameters {\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}",
                       "setParameters {\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}"}));
    EXPECT_EQ(streams.lastStatus(StreamMgr::kAudioStream), 0);
    // Code 4 from setParameters makes muteLocalVideo fail. The video stays published and the
    // failure is reported with -98.
    agora_sdk_script::setCode("setParameters", 4);
    onMain([&] { impl->muteLocalVideo(true, onSuccess, onFail, nullptr); });
    settle();
    EXPECT_TRUE(impl->isLocalVideoPublished());
    // The code is reset so that the remote video mute below succeeds.
    agora_sdk_script::setCode("setParameters", 0);
    onMain([&] { impl->muteRemoteVideo(9, true, onSuccess, onFail, nullptr); });
    settle();
    EXPECT_EQ(callsStartingWith("setObject rtc.video.mute_peer"),
              Strings{"setObject rtc.video.mute_peer {\"uid\":9,\"mute\":true}"});
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.successes, 3);  // join, the later of the two audio mutes, remote video
    EXPECT_EQ(seen.failures,
              (std::vector<std::pair<int, std::string>>{{-98, "muteLocalVideo error for 1"}}));
}

TEST_F(AgoraBindingTest, AMuteQueuedBeforeTheBindingWentDoesNothing) {
    start();
    // The mute task is queued and the binding is destroyed in the same main-thread step. The task
    // must then find no binding and report nothing.
    onMain([&] {
        impl->muteLocalAudio(true, onSuccess, onFail, nullptr);
        impl->unInit();
        impl.reset();
    });
    settle();
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.successes, 0);
    EXPECT_TRUE(seen.failures.empty());
}

TEST_F(AgoraBindingTest, LeaveStopsPreviewLeavesAndClosesTheDevices) {
    start();
    join();
    agora_sdk_script::clearCalls();
    // leaveGroup stops the preview, leaves the channel and clears the joined and published flags.
    onMain([&] { EXPECT_EQ(impl->leaveGroup(onSuccess, onFail, nullptr), 0); });
    drain();
    EXPECT_EQ(callsStartingWith("stopPreview").size(), 1u);
    EXPECT_EQ(callsStartingWith("leaveChannel").size(), 1u);
    EXPECT_FALSE(impl->isJoined());
    EXPECT_FALSE(impl->isLocalVideoPublished());
    // When stopPreview fails, leaveGroup still returns 0, but the result reported is a failure
    // with -98 and "stopPreview error".
    agora_sdk_script::setCode("stopPreview", 1);
    onMain([&] { EXPECT_EQ(impl->leaveGroup(onSuccess, onFail, nullptr), 0); });
    drain();
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.successes, 2);
    EXPECT_EQ(seen.failures,
              (std::vector<std::pair<int, std::string>>{{-98, "stopPreview error"}}));
}

TEST_F(AgoraBindingTest, VersionAndSynchronousAnswersWithoutManagers) {
    // Called from the test thread without init. Calls that need the device managers return -90,
    // and the rest return 0 or false.
    ZelAgoraImpl bare;  // never initialised: no device managers
    EXPECT_EQ(bare.startMicrophoneTest(0, 0), -90);
    EXPECT_EQ(bare.startPlayerTest(0, 0, nullptr), -90);
    EXPECT_EQ(bare.startLastmileProbeTest(), -90);
    EXPECT_EQ(bare.openMic(0), 0);
    EXPECT_EQ(bare.getMicVolume(), 0);
    EXPECT_FALSE(bare.getCurMicState());
    EXPECT_EQ(bare.setPcmData(nullptr, 0, 0, 0, 0, 0), 0);
    const char* v = bare.getEngineVersion();
    EXPECT_NE(std::string(v), "");
}

// A picture whose bytes differ along the row.
std::vector<std::uint8_t> picture(int width, int height, int bpp) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(width) * height * bpp);
    // The bytes vary along the row and do not repeat every 256. At k = 13 the byte is 91 + 1 = 92.
    // The result is cut to 8 bits.
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<std::uint8_t>(k * 7 + k / 13);
    return p;
}

dUvodCameraFrame cameraFrame(const std::vector<std::uint8_t>& data, int format, int w, int h) {
    dUvodCameraFrame f;
    f.pixelFormat = format;
    // The frame points into the vector, so the vector must outlive every use of the frame.
    f.data = data.data();
    f.length = static_cast<std::uint32_t>(data.size());
    f.width = static_cast<std::uint32_t>(w);
    f.height = static_cast<std::uint32_t>(h);
    f.timeStampMs = 123456789;
    return f;
}

TEST_F(AgoraBindingTest, ExternalFramesArePushedOnlyWhilePublished) {
    start();
    const auto rgb = picture(64, 48, 3);
    const dUvodCameraFrame f = cameraFrame(rgb, 1, 64, 48);
    // Before a join the frame is taken, returning 0, but nothing reaches the SDK.
    EXPECT_EQ(impl->fillExternalCaptureFrame(&f), 0);
    EXPECT_EQ(agora_sdk_script::pushedFrameCount(), 0);
    join();
    EXPECT_EQ(impl->fillExternalCaptureFrame(&f), 0);
    ASSERT_EQ(agora_sdk_script::pushedFrameCount(), 1);
    const agora_sdk_script::PushedFrame pushed = agora_sdk_script::lastPushedFrame();
    EXPECT_EQ(pushed.stride, 64);
    EXPECT_EQ(pushed.height, 48);
    EXPECT_EQ(pushed.timestamp, 123456789);
    // The rows are read bottom-up: libyuv's conversion with a negative height.
    std::vector<std::uint8_t> want(64 * 48 * 3 / 2);
    // The expected I420 layout for 64x48: Y is 3072 bytes, U starts at offset 3072 with stride 32,
    // and V at 3072 + 32 * 24 = 3840, for 4608 bytes in all.
    libyuv::RGB24ToI420(rgb.data(), 64 * 3, want.data(), 64, want.data() + 64 * 48, 32,
                        want.data() + 64 * 48 + 32 * 24, 32, 64, -48);
    EXPECT_EQ(pushed.bytes, want);
    std::lock_guard<std::mutex> g(seen.m);
    ASSERT_EQ(seen.local.size(), 1u);
    const dUvodVideoFrame& l = seen.local[0];
    EXPECT_EQ(l.type, 1);
    EXPECT_EQ(l.subType, 1);
    EXPECT_EQ(l.format, 5);
    // The local preview is delivered with uid 0, whatever the joined uid.
    EXPECT_EQ(l.uid, 0u);
    EXPECT_EQ(l.width, 64);
    EXPECT_EQ(l.yStride, 64);
    EXPECT_EQ(l.uStride, 32);
    EXPECT_EQ(l.flag, 1);
    EXPECT_EQ(seen.localY[0], std::vector<std::uint8_t>(want.begin(), want.begin() + 64 * 48));
}

struct BadFrame {
    int format;
    int width, height;
    std::size_t length;  // 0: as the picture's
    int result;
    const char* log;
};

TEST_F(AgoraBindingTest, BadExternalFramesAreRefused) {
    start();
    join();
    // Height 1082 is refused while 1080 is accepted below. A length one byte short of 64 * 48 * 4
    // is refused, and so is width 0. Format 2 fails conversion with -96.
    const BadFrame cases[] = {
        {1, 1920, 1082, 0, -100, "frame size is bad,frame->width:1920 frame->height:1082"},
        {2, 64, 48, 0, -96, "cannot trans filled rgb to yuv "},
        {4, 64, 48, 64 * 48 * 4 - 1, -100, "frame data is bad "},
        {1, 0, 48, 0, -100, "frame size is bad,frame->width:0 frame->height:48"},
    };
    for (const BadFrame& c : cases) {
        mediatest::LogCapture log;
        // The width is raised to at least 1, so the zero-width case still has a buffer to point
        // at.
        auto data = picture(std::max(c.width, 1), c.height, 4);
        dUvodCameraFrame f = cameraFrame(data, c.format, c.width, c.height);
        if (c.length) f.length = static_cast<std::uint32_t>(c.length);
        EXPECT_EQ(impl->pushAppVideoFrame(&f), c.result) << c.log;
        EXPECT_EQ(log.count("[ZelAgoraImpl]", c.log), 1) << c.log;
    }
    EXPECT_EQ(agora_sdk_script::pushedFrameCount(), 0);
    // The largest frame that fits.
    auto full = picture(1920, 1080, 4);
    // 1920x1080 at 4 bytes a pixel is the largest frame accepted.
    const dUvodCameraFrame f = cameraFrame(full, 4, 1920, 1080);
    EXPECT_EQ(impl->pushAppVideoFrame(&f), 0);
    EXPECT_EQ(agora_sdk_script::pushedFrameCount(), 1);
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.local.size(), 1u);
}

TEST_F(AgoraBindingTest, LocalMirrorMirrorsThePreviewNotThePushedPicture) {
    start();
    MedioraJoinParam p;
    p.isLocalMirror = true;
    join(p);
    const auto rgb = picture(16, 4, 3);
    const dUvodCameraFrame f = cameraFrame(rgb, 1, 16, 4);
    EXPECT_EQ(impl->pushAppVideoFrame(&f), 0);
    const std::vector<std::uint8_t> pushed = agora_sdk_script::lastPushedFrame().bytes;
    std::lock_guard<std::mutex> g(seen.m);
    ASSERT_EQ(seen.localY.size(), 1u);
    // Each preview luma row is the reverse of the pushed row: column c matches pushed column 15 -
    // c.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(seen.localY[0][r * 16 + c], pushed[r * 16 + 15 - c]) << r << "," << c;
}

TEST_F(AgoraBindingTest, RemoteFramesCarryRotationAndRespectTheBufferSize) {
    start();
    MedioraJoinParam p;
    p.isRemoteMirror = true;
    join(p);
    ASSERT_TRUE(agora_sdk_script::renderFrame(5, 64, 48, 90));
    ASSERT_TRUE(agora_sdk_script::renderFrame(6, 64, 48, 45));
    // 3841 * 2160 = 8296560 luma bytes, just over 3840 * 2160 = 8294400. This frame is dropped, so
    // only two remote frames arrive.
    ASSERT_TRUE(agora_sdk_script::renderFrame(7, 3841, 2160, 0));  // over 8294400 bytes
    ASSERT_TRUE(agora_sdk_script::flush());
    std::lock_guard<std::mutex> g(seen.m);
    ASSERT_EQ(seen.remote.size(), 2u);
    EXPECT_EQ(seen.remote[0].uid, 5u);
    // Rotation 90 is delivered as 1. The 45 below is not a quarter turn and becomes 0.
    EXPECT_EQ(seen.remote[0].rotation, 1);
    EXPECT_EQ(seen.remote[0].format, 0);
    EXPECT_EQ(seen.remote[0].width, 64);
    EXPECT_EQ(seen.remote[0].uStride, 32);
    EXPECT_EQ(seen.remote[1].rotation, 0);
}

TEST_F(AgoraBindingTest, RemoteMirrorFlipsEachRow) {
    start();
    MedioraJoinParam p;
    p.isRemoteMirror = true;
    join(p);
    std::vector<std::uint8_t> row;
    // A static pointer is used because the callback must be a plain function pointer, so the
    // lambda cannot capture row.
    static std::vector<std::uint8_t>* s_row = nullptr;
    s_row = &row;
    onMain([] {
        SingleTon<MedioraMgr>::instance()->setRemoteVideoCallback(
            [](const dUvodVideoFrame* f, void*) {
                // Copies row 1 of the luma plane, skipping the first yStride bytes.
                s_row->assign(f->yBuffer + f->yStride, f->yBuffer + f->yStride + f->width);
            },
            nullptr);
    });
    ASSERT_TRUE(agora_sdk_script::renderFrame(5, 8, 4, 0));
    ASSERT_TRUE(agora_sdk_script::flush());
    // The stand-in's luma is column + row: row 1 mirrored runs 8 down to 1.
    EXPECT_EQ(row, (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(AgoraBindingTest, WithoutAnEngineNothingReachesTheSdk) {
    // With create failing there is no engine. Leave still returns true, join returns false, and
    // the device managers exist but report not created.
    agora_sdk_script::setCode("create", 1);  // the factory gives no engine
    onMain([] {
        ZelAgoraApi api;
        EXPECT_TRUE(api.LeaveChannel_Agora());
        EXPECT_FALSE(api.JoinChannel_Agora(AgoraChannelParam{}));
        AgoraDeviceManager devices;
        DeviceManagerParam* pair = devices.CreateDeviceManager();
        ASSERT_NE(pair, nullptr);
        EXPECT_FALSE(pair->mic->isCreated());
        EXPECT_FALSE(pair->speaker->isCreated());
        EXPECT_EQ(pair->mic->getVolume(), 0);
        std::string id;
        EXPECT_FALSE(pair->mic->openMic(0, id));
    });
    // Apart from the failed create attempts, no call reaches the SDK.
    for (const std::string& c : calls()) EXPECT_EQ(c, "create");
    EXPECT_FALSE(agora_sdk_script::engineAlive());
}

TEST_F(AgoraBindingTest, RefusedStartUpStepsAreLoggedAndStartUpGoesOn) {
    // The three refused calls are each logged, and start-up goes on to the steps after them.
    agora_sdk_script::setCode("enableVideo", 1);
    agora_sdk_script::setCode("setString", 1);
    agora_sdk_script::setCode("setChannelProfile", 1);
    mediatest::LogCapture log;
    start();
    EXPECT_EQ(log.count("[ZelAgoraImpl]", "initAgoraMediaRtc fail retV:0 retA:1"), 1);
    EXPECT_EQ(log.count("[ZelAgoraImpl]", "SetChannelProfile failed "), 1);
    // Only the log path's setString and the channel profile log " failed ". The enableVideo
    // refusal is logged in the initAgoraMediaRtc line instead.
    EXPECT_EQ(log.countContaining(" failed "), 2);  // the log path and the profile
    // The steps after the refusals are still sent once each.
    EXPECT_EQ(callsStartingWith("enableLastmileTest").size(), 1u);
    EXPECT_EQ(callsStartingWith("setObject che.audio.volume_indication").size(), 1u);
}

TEST_F(AgoraBindingTest, LoggedEventTexts) {
    mediatest::LogCapture log;
    CAGEngineEventHandler& h = agoraEventHandler();
    // Handler events are called directly. Each must log its exact text once under
    // "[ZelAgoraImpl]".
    h.onWarning(104, "lookup");
    h.onUserEnableVideo(9, false);
    h.onAudioDeviceStateChanged("dev-1", 1, 8);
    h.onRejoinChannelSuccess("77", 3, 12);
    h.onConnectionLost();
    agora::rtc::RtcStats stats;
    stats.duration = 61;
    stats.lastmileDelay = 25;
    // Of the leave statistics, only duration and lastmileDelay go into the logged text.
    h.onLeaveChannel(stats);
    const Strings want = {"onWarning,warn:104 msg:lookup",
                          " onUserEnableVideo,uid:9 enable:false",
                          "onAudioDeviceStateChanged,deviceId:dev-1,type:1,state:8",
                          "onRejoinChannelSuccess channel:77 uid:3 elapsed:12",
                          " onConnectionLost",
                          "onLeaveChannel,duration:61 lastmileDelay:25"};
    for (const std::string& text : want) EXPECT_EQ(log.count("[ZelAgoraImpl]", text), 1) << text;
}

}  // namespace
