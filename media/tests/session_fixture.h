/*
 * Sets up the session tests: Outcome with ok and failed gathers the result callbacks of the
 * manager's asynchronous calls, Events gathers its parameter callbacks under a mutex, and the
 * Session fixture inits the MedioraMgr singleton over two MockScript engines and a scripted stream
 * service. Tests run manager calls on the main thread through main or mediatest::onMain, then wait
 * with pumpUntil for a callback or with settle until the engines, the stream fake and the
 * main-thread queue have run out. TearDown answers and releases everything held, leaves, writes
 * the manager's flags and call states back to idle and unInits it.
 */
#pragma once
// A session manager started on two mock engines that answer on the SDK main
// thread, as the engine bindings do, with the stream-manager service (over the
// fake login library) and the capture library scripted to work: the ground of the join, switch,
// mute and device tests. The caller window lives on the test's thread, so result and parameter
// callbacks arrive there while the test pumps.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "media/device/camera_source.h"
#include "media/session/mediora_mgr.h"
#include "media/stream/stream_mgr.h"
#include "media/tests/media_test_util.h"
#include "media/tests/mock_engine.h"
#include "media/tests/stream_service.h"
#include "platform/vistrel/video_input.h"

namespace sessiontest {

// done is true after the first success or failure; threads keeps the thread id of each callback in
// order, for tests that check where results arrive.
struct Outcome {
    int successes = 0;
    std::vector<std::pair<int, std::string>> failures;
    std::vector<std::uint32_t> threads;
    bool done() const { return successes + failures.size() > 0; }
};

// u must point to an Outcome; each call adds one success and records the calling thread.
inline void ok(void* u) {
    auto* o = static_cast<Outcome*>(u);
    ++o->successes;
    o->threads.push_back(win::currentThreadId());
}

inline void failed(int code, const char* desc, void* u) {
    auto* o = static_cast<Outcome*>(u);
    // A null description is stored as an empty string.
    o->failures.emplace_back(code, desc ? desc : "");
    o->threads.push_back(win::currentThreadId());
}

// Parameter callbacks the application would see.
struct Events {
    // Every callback and accessor takes m, and the accessors return copies, so a test reads the
    // lists while callbacks may still append to them.
    std::mutex m;
    std::vector<std::pair<int, int>> deviceOps;               // (operation, code)
    std::vector<std::tuple<int, int, int>> switches;          // (from, to, code)
    std::vector<std::pair<int, std::uint32_t>> cameraFrames;  // (engine type, width)

    static void onDeviceOp(EMedioraDeviceOperationType op, int code, void* u) {
        auto* e = static_cast<Events*>(u);
        std::lock_guard<std::mutex> g(e->m);
        e->deviceOps.emplace_back(op, code);
    }
    static void onSwitch(EMedioraType from, EMedioraType to, int code, void* u) {
        auto* e = static_cast<Events*>(u);
        std::lock_guard<std::mutex> g(e->m);
        e->switches.emplace_back(from, to, code);
    }
    static void onCamera(const dUvodCameraFrame* f, void* u) {
        auto* e = static_cast<Events*>(u);
        std::lock_guard<std::mutex> g(e->m);
        // One entry per frame: the engine type the frame names and its width.
        e->cameraFrames.emplace_back(f->engineType, f->width);
    }
    std::vector<std::pair<int, int>> ops() {
        std::lock_guard<std::mutex> g(m);
        return deviceOps;
    }
    std::vector<std::tuple<int, int, int>> switchCodes() {
        std::lock_guard<std::mutex> g(m);
        return switches;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m);
        deviceOps.clear();
        switches.clear();
        cameraFrames.clear();
    }
};

// Only sid and the camera window are set; hCameraWnd gets a fixed non-null handle value cast from
// an integer, and the other fields keep their defaults.
inline MedioraJoinParam joinRecord(std::uint32_t sid = 777) {
    MedioraJoinParam p;
    p.sid = sid;
    p.hCameraWnd = reinterpret_cast<win::HWND>(0x1234);
    return p;
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        mgr = SingleTon<MedioraMgr>::instance();
        zq->deliverOnMain = agora->deliverOnMain = true;
        // The two engines list the same microphones in opposite order, so index 1 names "Mic B" on
        // the maker and "Mic A" on the vendor.
        zq->mics = {mockDevice(0, "Mic A", "{a}"), mockDevice(1, "Mic B", "{b}")};
        agora->mics = {mockDevice(0, "Mic B", "{b}"), mockDevice(1, "Mic A", "{a}")};
        streams = std::make_unique<mediatest::StreamService>();
        setCameras({mockDevice(0, "Cam One", "{c1}"), mockDevice(1, "Cam Two", "{c2}")});

        Outcome o;
        ASSERT_EQ(main<int>([&] { return mgr->init(100, 9001, ok, failed, &o); }), 0);
        ASSERT_TRUE(mediatest::pumpUntil([&] { return o.done(); }));
        ASSERT_EQ(o.successes, 1);
        // The device and switch callbacks are set only after init has succeeded, on the main
        // thread; TearDown clears them the same way.
        mediatest::onMain([&] {
            mgr->setDeviceOperationCallback(&Events::onDeviceOp, &events);
            mgr->setSdkSwitchCallback(&Events::onSwitch, &events);
        });
    }

    void TearDown() override {
        // Held stream replies and every holdable mock slot are released first, so the leave below
        // does not wait behind a held call.
        streams->answerHeld();
        for (const char* slot : {"leaveGroup", "joinGroup", "muteLocalAudio", "muteLocalVideo",
                                 "muteRemoteAudio", "muteRemoteVideo"}) {
            zq->release(slot);
            agora->release(slot);
        }
        settle();
        Outcome left;
        main<int>([&] { return mgr->leaveGroup(ok, failed, &left); });
        // The leave can leave a logout held again, so held replies are answered once more before
        // the second settle.
        streams->answerHeld();
        settle();
        // The flags and the four call states are written directly on the main thread, bringing the
        // singleton back to idle whatever the test left, before unInit runs.
        mediatest::onMain([&] {
            mgr->setDeviceOperationCallback(nullptr, nullptr);
            mgr->setSdkSwitchCallback(nullptr, nullptr);
            mgr->setCameraCallback(nullptr, nullptr);
            mgr->m_inGroup = false;
            mgr->m_switchingSdk = false;
            mgr->m_audioPublished = mgr->m_audioSubscribed = false;
            mgr->m_videoSubscribed = false;
            mgr->SetVideoPublished(false, "test end");
            MedioraParam& p = mgr->param();
            p.m_localAudioState = p.m_localVideoState = eMedioraCallIdle;
            p.m_remoteAudioState = p.m_remoteVideoState = eMedioraCallIdle;
        });
        Outcome o;
        main<int>([&] { return mgr->unInit(ok, failed, &o); });
        mediatest::pumpUntil([&] { return o.done(); });
        streams.reset();
        vistrel::setScript({});
    }

    template <typename R>
    R main(std::function<R()> f) {
        return ZelWindowNotify::sendToMainThread<R>(f, R{}, "test");
    }

    // Lets engine completions, main-thread tasks and caller callbacks run
    // out: each can start the next, and a switch takes about ten such hops.
    void settle() {
        // Each round waits on the stream fake, then both mock engines, then the main-thread queue;
        // sixteen rounds leave margin over a switch.
        for (int i = 0; i < 16; ++i) {
            mediatest::StreamService::fake().waitDelivered();
            zq->waitIdle();
            agora->waitIdle();
            mediatest::drain();
        }
    }

    static std::shared_ptr<StreamMgr> stream() { return SingleTon<StreamMgr>::instance(); }

    // Joins and waits for the outcome.
    int join(Outcome& o, MedioraJoinParam p = joinRecord()) {
        const int rc = main<int>([&] { return mgr->joinGroup(&p, ok, failed, &o); });
        if (rc == 0) {
            EXPECT_TRUE(mediatest::pumpUntil([&] { return o.done(); }));
        }
        settle();
        return rc;
    }
    void joinOn(int liveType) {
        // streamOk is a member, so fields an earlier step set, such as a held logout or a login
        // code, go out again with this apply.
        streamOk.liveType = liveType;
        streams->apply(streamOk);
        Outcome o;
        ASSERT_EQ(join(o), 0);
        ASSERT_EQ(o.successes, 1) << (o.failures.empty() ? "" : o.failures[0].second);
    }
    int leave(Outcome& o) {
        const int rc = main<int>([&] { return mgr->leaveGroup(ok, failed, &o); });
        if (rc == 0) {
            EXPECT_TRUE(mediatest::pumpUntil([&] { return o.done(); }));
        }
        settle();
        return rc;
    }
    void switchTo(int from, int to) {
        // Calls switchSdk on the main thread without the stream service, then settles.
        mediatest::onMain([&] { mgr->switchSdk(from, to); });
        settle();
    }
    // A mute operation by number: 0 remote video, 1 remote audio, 2 local
    // video, 3 local audio.
    int mute(int op, bool muted, Outcome& o, unsigned uid = 42) {
        // Any op above 2 falls through to local audio; uid defaults to 42 and is used only by the
        // remote mutes.
        return main<int>([&] {
            switch (op) {
                case 0:
                    return mgr->muteRemoteVideo(uid, muted, ok, failed, &o);
                case 1:
                    return mgr->muteRemoteAudio(uid, muted, ok, failed, &o);
                case 2:
                    return mgr->muteLocalVideo(muted, ok, failed, &o);
                default:
                    return mgr->muteLocalAudio(muted, ok, failed, &o);
            }
        });
    }
    // The cameras the capture library lists; they deliver frames only when
    // the test says (vistrel::deliverFrames).
    static void setCameras(const std::vector<MedioraDeviceInfo>& cams,
                           vistrel::CameraScript s = vistrel::CameraScript{}) {
        // Only the names are taken from the device infos; the other fields of s stay as given, and
        // pacing is turned off.
        s.cameras.clear();
        for (const MedioraDeviceInfo& c : cams) s.cameras.emplace_back(c.name);
        s.paced = false;
        vistrel::setScript(s);
    }
    void detect(bool isAdd = false, int status = 4) {
        mediatest::onMain([&] { mgr->onDeviceDetect("dev", isAdd, "", status); });
        settle();
    }

    std::shared_ptr<MedioraMgr> mgr;
    // Members initialise in declaration order, so zq and agora exist before engines is built from
    // them.
    std::shared_ptr<MockScript> zq = std::make_shared<MockScript>("zq");
    std::shared_ptr<MockScript> agora = std::make_shared<MockScript>("agora");
    MockEngines engines{zq, agora};
    std::unique_ptr<mediatest::StreamService> streams;
    mediatest::StreamOutcomes streamOk;
    Events events;
};

}  // namespace sessiontest
