// The vendor engine binding over the SDK stand-in: the texts the SDK
// receives, the event tables, the device and join paths, log files and
// frames.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "media/engine/vendor/ag_engine_event_handler.h"
#include "media/engine/vendor/agora_object.h"
#include "media/engine/vendor/zel_agora_impl.h"
#include "media/session/mediora_mgr.h"
#include "media/stream/stream_mgr.h"
#include "media/tests/media_test_util.h"
#include "mediakit/tessim/zelfile.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk_script.h"
#include "platform/win/library.h"

namespace {

namespace fs = std::filesystem;
using agora_sdk_script::calls;
using agora_sdk_script::callsStartingWith;
using mediatest::drain;
using mediatest::onMain;
using mediatest::pumpUntil;
using Strings = std::vector<std::string>;

constexpr const char* kAppId = "A1b2C3-secret-app-id";
constexpr unsigned int kUid = 4242;

// What the session manager's callbacks received.
struct Seen {
    std::mutex m;
    std::vector<std::pair<int, int>> deviceOps;
    std::vector<std::pair<int, int>> voices;
    std::vector<dUvodQualityParam> qualities;
    std::vector<std::pair<int, int>> lastmiles;
    std::vector<dUvodVideoFrame> local, remote;
    std::vector<std::vector<std::uint8_t>> localY;
    int successes = 0;
    std::vector<std::pair<int, std::string>> failures;

    template <typename T>
    std::size_t size(const std::vector<T>& v) {
        std::lock_guard<std::mutex> g(m);
        return v.size();
    }
};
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
    g_seen->failures.emplace_back(code, text ? text : "");
}

class AgoraBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = &seen;
        agora_sdk_script::reset();
        win::setDllDirectory(std::string(ORV_BIN_DIR) + "/agorasdk/");
        logFolder = fs::path(std::getenv("TMPDIR")) / "agora-logs";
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
        if (impl)
            onMain([&] {
                impl->unInit();
                impl.reset();
            });
        EXPECT_FALSE(agora_sdk_script::engineAlive());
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
        onMain([&] {
            impl = std::make_unique<ZelAgoraImpl>();
            ASSERT_TRUE(impl->init(appId, kUid));
        });
    }
    void join(const MedioraJoinParam& p = MedioraJoinParam{}) {
        onMain([&] { EXPECT_EQ(impl->joinGroup(&p, onSuccess, onFail, nullptr), 0); });
        drain();
    }

    Seen seen;
    fs::path logFolder;
    std::unique_ptr<ZelAgoraImpl> impl;
};

TEST_F(AgoraBindingTest, StartUpSendsTheDesignedSequenceAndKeepsTheAppIdOutOfTheLog) {
    mediatest::LogCapture log;
    start();
    const Strings all = calls();
    EXPECT_EQ(callsStartingWith("initialize"), Strings{std::string("initialize ") + kAppId});
    EXPECT_EQ(callsStartingWith("setObject che.audio.volume_indication"),
              Strings{"setObject che.audio.volume_indication {\"interval\":1000,\"smooth\":3}"});
    EXPECT_EQ(callsStartingWith("setChannelProfile"), Strings{"setChannelProfile 0"});
    for (const char* c : {"enableVideo", "enableAudio", "enableLastmileTest"})
        EXPECT_EQ(callsStartingWith(c).size(), 1u) << c;
    ASSERT_EQ(callsStartingWith("setString rtc.log_file").size(), 1u);
    for (const mediatest::LogLine& l : log.lines())
        EXPECT_EQ(l.text.find(kAppId), std::string::npos) << l.text;
    EXPECT_EQ(log.countContaining("agora sdk init appid:"), 1);
    EXPECT_EQ(log.countContaining("initAgoraMediaRtc ok"), 1);

    agora_sdk_script::clearCalls();
    onMain([&] { impl->unInit(); });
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
    start("");
    EXPECT_TRUE(callsStartingWith("initialize").empty());
    EXPECT_EQ(calls().front(), "create");
    EXPECT_TRUE(agora_sdk_script::engineAlive());
    // The engine made for the devices is released with the binding.
    onMain([&] { impl->unInit(); });
    onMain([] { CAgoraObject::CloseAgoraObject(); });
}

TEST_F(AgoraBindingTest, ParameterTextsAreByteExact) {
    start();
    agora_sdk_script::clearCalls();
    onMain([] {
        CAgoraObject* o = CAgoraObject::GetAgoraObject();
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->MuteLocalVideo(true));
        EXPECT_TRUE(o->MuteLocalAudio(false));
        EXPECT_TRUE(o->MuteRemoteAudio(4294967295u, true));
        EXPECT_TRUE(o->MuteRemoteVideo(7, false));
        EXPECT_TRUE(o->MuteAllRemoteAudio(true));
        EXPECT_TRUE(o->SetRemoteVideoStreamType(9, 0));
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
    const std::string path = "/music/a \"b\",\"cycle\":99}\t.mp3";
    onMain([&] { EXPECT_EQ(impl->playMP3File(path.c_str(), true), 1u); });
    const Strings sent = callsStartingWith("setObject che.audio.start_file_as_playout ");
    ASSERT_EQ(sent.size(), 1u);
    const auto json = nlohmann::json::parse(sent[0].substr(sent[0].find('{')));
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json["filePath"], path);
    EXPECT_EQ(json["cycle"], -1);
    EXPECT_EQ(json["loopback"], false);

    agora_sdk_script::clearCalls();
    onMain([&] {
        EXPECT_EQ(impl->playMP3File(std::string(480, 'p').c_str(), false), 0u);
        EXPECT_EQ(impl->stopMP3File(2), -1);
    });
    EXPECT_TRUE(callsStartingWith("setObject").empty());
    EXPECT_TRUE(callsStartingWith("setBool").empty());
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
    agora_sdk_script::setCode("setInt", 3);
    onMain([&] { EXPECT_EQ(impl->setMP3Volume(50), -1); });
    EXPECT_EQ(callsStartingWith("setInt"),
              Strings{"setInt che.audio.set_file_as_playout_volume 50"});
}

TEST_F(AgoraBindingTest, EventTables) {
    start();
    CAGEngineEventHandler& h = agoraEventHandler();
    agora::rtc::AudioVolumeInfo none{};
    h.onAudioVolumeIndication(&none, 0, 0);
    h.onAudioVolumeIndication(nullptr, 1, 0);
    agora::rtc::AudioVolumeInfo local{0, 255}, remote{42, 128};
    h.onAudioVolumeIndication(&local, 1, 255);
    h.onAudioVolumeIndication(&remote, 1, 128);
    h.onNetworkQuality(7, 6, 3);
    agora::rtc::LastmileProbeResult r;
    r.state = 1;
    r.uplinkReport.packetLossRate = 12;
    r.downlinkReport.packetLossRate = 40;
    h.onLastmileProbeResult(r);
    r.state = 3;
    h.onLastmileProbeResult(r);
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
    fs::remove(marker);
    mediatest::LogCapture log;
    agoraEventHandler().onRemoteVideoTransportStats(5, 10, 2, 300);
    EXPECT_EQ(log.count("agoraquality", "v,uid:5 delay:10 lost:2 rxKBitRate:300"), 0);
    std::ofstream(marker) << "";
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
    const ProfileCase cases[] = {
        {1, "320 240 15 -1 200 -1 0 0"},    {2, "640 480 15 -1 500 -1 0 0"},
        {3, "960 544 24 -1 1000 -1 0 0"},   {4, "1280 720 24 -1 1600 -1 0 0"},
        {5, "1920 1080 24 -1 4500 -1 0 0"}, {0, "640 480 15 -1 500 -1 0 0"},
        {9, "640 480 15 -1 500 -1 0 0"}};
    onMain([] { SingleTon<StreamMgr>::instance()->m_param.m_roomName = 90017; });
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
    EXPECT_EQ(callsStartingWith("joinChannel"),
              Strings{"joinChannel 90017 4242 token:(null) info:(null)"});
    EXPECT_EQ(callsStartingWith("startPreview").size(), 1u);
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.successes, 7);
    EXPECT_TRUE(seen.failures.empty());
}

TEST_F(AgoraBindingTest, FrameRatesTheEncoderTakes) {
    for (const auto& [in, out] : std::vector<std::pair<int, int>>{
             {10, 10}, {15, 15}, {20, 15}, {24, 24}, {30, 30}, {0, 15}, {60, 15}})
        EXPECT_EQ(ZelAgoraApi::mapFrameRate(in), out) << in;
}

TEST_F(AgoraBindingTest, JoinWithAutoPublishOffMutesAndTellsTheStreamManager) {
    start();
    agora_sdk_script::clearCalls();
    MedioraJoinParam p;
    p.isAutoPublishAudio = false;
    p.isAutoPublishVideo = false;
    p.isAutoSubscribeVideo = false;
    join(p);
    EXPECT_EQ(SingleTon<StreamMgr>::instance()->lastAudioStreamStatus(), 0);
    EXPECT_EQ(SingleTon<StreamMgr>::instance()->lastVideoStreamStatus(), 0);
    const Strings params = callsStartingWith("setParameters {\"r");
    EXPECT_NE(std::find(params.begin(), params.end(),
                        "setParameters {\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}"),
              params.end());
    EXPECT_EQ(callsStartingWith("setBool rtc.video.set_default_mute_peers"),
              Strings{"setBool rtc.video.set_default_mute_peers true"});
    EXPECT_FALSE(impl->isLocalVideoPublished());
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.successes, 1);
}

TEST_F(AgoraBindingTest, ARefusedJoinFailsWithTheDesignedText) {
    start();
    agora_sdk_script::setCode("joinChannel", 2);
    mediatest::LogCapture log;
    join();
    EXPECT_EQ(log.countContaining(" reason :invalid argument"), 1);
    std::lock_guard<std::mutex> g(seen.m);
    EXPECT_EQ(seen.failures, (std::vector<std::pair<int, std::string>>{{-98, "joinChannel err"}}));
}

struct DeviceCase {
    int micIndex;
    int mics;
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
            EXPECT_EQ(seen.successes, 1);  // the join goes on
            seen.successes = 0;
        }
        onMain([&] {
            impl->unInit();
            impl.reset();
        });
    }
}

}  // namespace
