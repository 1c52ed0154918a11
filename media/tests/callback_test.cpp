/*
 * Tests how MedioraMgr hands listener events and result callbacks to the application. It checks
 * which kinds are queued for the registering caller's pump and which run on the delivering thread,
 * what each writes to the log, and how a running engine switch silences them. Each KindCase row
 * pairs one slot's registration with one engine-style delivery. Tests also index these rows by
 * position (0 switch, 1 voice status, 3 device operation, 8 quality, 10 connectivity), so
 * reordering kindCases breaks them. Registration runs through onMain, and delivery comes from
 * another thread or the test thread, followed by pumpUntil or drain.
 */
#include "media/core/mediora_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "media/core/error_codes.h"
#include "media/session/mediora_mgr.h"
#include "media/tests/media_test_util.h"
#include "platform/win/strings.h"

namespace {

using mediatest::LogCapture;
using mediatest::mainThreadId;
using mediatest::onMain;
using mediatest::pumpUntil;

// What a callback saw; written on whichever thread delivered it.
struct Seen {
    // Guards both vectors, since callbacks can run on an engine thread while the test polls
    // size().
    std::mutex m;
    // threads and notes grow together, so index i of each comes from the same add call; tests read
    // element 0 unlocked only after size() has shown it exists.
    std::vector<std::uint32_t> threads;
    std::vector<std::string> notes;
    void add(std::string note = {}) {
        std::lock_guard<std::mutex> g(m);
        threads.push_back(win::currentThreadId());
        notes.push_back(std::move(note));
    }
    std::size_t size() {
        std::lock_guard<std::mutex> g(m);
        return threads.size();
    }
};

// Only valid for user pointers that were a Seen when the recording lambda was registered.
Seen* seenOf(void* user) {
    return static_cast<Seen*>(user);
}

class Callbacks : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager is a process-wide singleton, so drain runs any work still queued by an
        // earlier test before this one starts.
        mgr = SingleTon<MedioraMgr>::instance();
        mediatest::drain();
    }
    void TearDown() override {
        // Cleared before anything else, because a test that stops between setting and clearing it
        // would leave every later delivery silenced.
        mgr->m_switchingSdk = false;
        onMain([this] {
            mgr->setSdkSwitchCallback(nullptr, nullptr);
            mgr->setVoiceStatusCallback(nullptr, nullptr);
            mgr->setTestVoiceStatusCallback(nullptr, nullptr);
            mgr->setDeviceOperationCallback(nullptr, nullptr);
            mgr->setDeviceDetectCallback(nullptr, nullptr);
            mgr->setCameraCallback(nullptr, nullptr);
            mgr->setLocalVideoCallback(nullptr, nullptr);
            mgr->setRemoteVideoCallback(nullptr, nullptr);
            mgr->setQualityParamCallback(nullptr, nullptr);
            mgr->setApiCallExecutedCallback(nullptr, nullptr);
            mgr->setConectivityStateCallback(nullptr, nullptr);
            mgr->setLastmileProbeResultCallback(nullptr, nullptr);
            // Result records are reset by index over the table's own count, so every record is
            // covered. The drain that follows runs any still-queued reports against the cleared
            // slots rather than against a Seen that has gone out of scope.
            for (int k = 0; k < mgr->resultCallbacks().count(); ++k)
                mgr->resultCallbacks().getResultCallback(k).reset();
        });
        mediatest::drain();
    }
    std::shared_ptr<MedioraMgr> mgr;
};

// One row per listener slot: how to register a recording callback and how an
// engine delivers one event of that kind.
struct KindCase {
    const char* name;
    // True when the event must wait for the registering caller to pump; false when the callback
    // runs inside the delivering call.
    bool posted;
    // Whether delivery writes a "<name> AppClk" line to the ResultCallBack log.
    bool logged;
    // Registers a recording callback that gets the Seen back as its user pointer.
    std::function<void(MedioraMgr&, Seen*)> set;
    // Fetches the slot's typed record with getCallbackAs and invokes it as an engine would; the
    // pointer is used unchecked because set has already run.
    std::function<void(MedioraMgr&)> deliver;
};

std::vector<KindCase> kindCases() {
    // Static, so the frame pointers handed to the callbacks stay valid after kindCases returns;
    // their contents are never inspected.
    static const dUvodCameraFrame camera{};
    static const dUvodVideoFrame video{};
    return {
        {"LSParamClk_eSdkSwitchCallback", true, true,
         [](MedioraMgr& m, Seen* s) {
             m.setSdkSwitchCallback(
                 [](EMedioraType, EMedioraType, int, void* u) { seenOf(u)->add(); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraSdkSwitchFn>(LSParamClk_eSdkSwitchCallback)
                 ->callback(eMedioraType_ZQ, eMedioraType_Agora, 1);
         }},
        {"LSParamClk_eVoiceStatusCallback", true, false,
         [](MedioraMgr& m, Seen* s) {
             m.setVoiceStatusCallback([](EMedioraDeviceType, int, void* u) { seenOf(u)->add(); },
                                      s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraVoiceStatusFn>(LSParamClk_eVoiceStatusCallback)
                 ->callback(eMedioraDeviceType_Local, 30);
         }},
        {"LSParamClk_eTestVoiceStatusCallback", true, true,
         [](MedioraMgr& m, Seen* s) {
             m.setTestVoiceStatusCallback(
                 [](EMedioraDeviceType, int, void* u) { seenOf(u)->add(); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraVoiceStatusFn>(LSParamClk_eTestVoiceStatusCallback)
                 ->callback(eMedioraDeviceType_Local, 30);
         }},
        {"LSParamClk_eDeviceOperationCallback", true, true,
         [](MedioraMgr& m, Seen* s) {
             m.setDeviceOperationCallback(
                 [](EMedioraDeviceOperationType, int, void* u) { seenOf(u)->add(); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraDeviceOperationFn>(LSParamClk_eDeviceOperationCallback)
                 ->callback(eMedioraDeviceOperation_MicOpened, 0);
         }},
        {"LSParamClk_eDeviceDetectCallback", true, true,
         [](MedioraMgr& m, Seen* s) {
             m.setDeviceDetectCallback([](void* u) { seenOf(u)->add(); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraDeviceDetectFn>(LSParamClk_eDeviceDetectCallback)->callback();
         }},
        {"LSParamClk_eCameraCallback", false, false,
         [](MedioraMgr& m, Seen* s) {
             m.setCameraCallback([](const dUvodCameraFrame*, void* u) { seenOf(u)->add(); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraCameraFrameFn>(LSParamClk_eCameraCallback)->callback(&camera);
         }},
        {"LSParamClk_eLocalVideoCallback", false, false,
         [](MedioraMgr& m, Seen* s) {
             m.setLocalVideoCallback([](const dUvodVideoFrame*, void* u) { seenOf(u)->add(); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraVideoFrameFn>(LSParamClk_eLocalVideoCallback)->callback(&video);
         }},
        {"LSParamClk_eRemoteVideoCallback", false, false,
         [](MedioraMgr& m, Seen* s) {
             m.setRemoteVideoCallback([](const dUvodVideoFrame*, void* u) { seenOf(u)->add(); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraVideoFrameFn>(LSParamClk_eRemoteVideoCallback)
                 ->callback(&video);
         }},
        {"LSParamClk_eQualityParamCallback", true, false,
         [](MedioraMgr& m, Seen* s) {
             m.setQualityParamCallback(
                 [](dUvodQualityParam q, void* u) {
                     // Records uid and txQuality so a test can see the struct cross the post
                     // intact: delivering {42, 2, 3} gives "42/2".
                     seenOf(u)->add(std::to_string(q.uid) + "/" + std::to_string(q.txQuality));
                 },
                 s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraQualityParamFn>(LSParamClk_eQualityParamCallback)
                 ->callback(dUvodQualityParam{42, 2, 3});
         }},
        {"LSParamClk_eApiCallExecutedCallback", true, false,
         [](MedioraMgr& m, Seen* s) {
             m.setApiCallExecutedCallback(
                 [](const char* api, int, void* u) { seenOf(u)->add(api); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraApiCallExecutedFn>(LSParamClk_eApiCallExecutedCallback)
                 ->callback("ZelMedia_X", 0);
         }},
        {"LSParamClk_eConectivityStateCallback", true, true,
         [](MedioraMgr& m, Seen* s) {
             m.setConectivityStateCallback(
                 [](bool, std::uint64_t rtt, void* u) { seenOf(u)->add(std::to_string(rtt)); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraConectivityStateFn>(LSParamClk_eConectivityStateCallback)
                 ->callback(true, std::uint64_t{1} << 40);
         }},
        {"LSParamClk_eLastmileProbeResultCallback", true, true,
         [](MedioraMgr& m, Seen* s) {
             m.setLastmileProbeResultCallback(
                 [](MediaQualityEnum, MediaQualityEnum, void* u) { seenOf(u)->add(); }, s);
         },
         [](MedioraMgr& m) {
             m.getCallbackAs<MedioraLastmileProbeFn>(LSParamClk_eLastmileProbeResultCallback)
                 ->callback(eMediaQuality_Good, eMediaQuality_Poor);
         }},
    };
}

TEST_F(Callbacks, EachKindIsPostedToTheCallerOrCalledOnTheDeliveringThread) {
    // For each row: register once (one setCallback line), deliver on a fresh thread and join it,
    // then check where and when the callback ran.
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Seen seen;
        onMain([&] { c.set(*mgr, &seen); });
        EXPECT_EQ(log.count("[ResultCallBack]", std::string("setCallback paramclk:") + c.name), 1);

        std::uint32_t engine = 0;
        std::thread([&] {
            engine = win::currentThreadId();
            c.deliver(*mgr);
        }).join();
        if (c.posted) {
            // The join guarantees the delivery call has finished, so zero here shows the callback
            // was queued rather than run.
            EXPECT_EQ(seen.size(), 0u);  // waits for the caller's pump
            ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
            EXPECT_EQ(seen.threads[0], win::currentThreadId());
        } else {
            // Direct kinds have already run before join returned, on the engine thread recorded
            // above.
            ASSERT_EQ(seen.size(), 1u);  // during the producer's call
            EXPECT_EQ(seen.threads[0], engine);
        }
        EXPECT_EQ(log.count("[ResultCallBack]", std::string(c.name) + " AppClk"), c.logged ? 1 : 0);
    }
}

TEST_F(Callbacks, ArgumentsArriveAsDelivered) {
    Seen quality, conn;
    onMain([&] {
        // Rows 8 and 10 are quality and connectivity; both are delivered from the test thread and
        // arrive after pumping.
        kindCases()[8].set(*mgr, &quality);
        kindCases()[10].set(*mgr, &conn);
    });
    kindCases()[8].deliver(*mgr);
    kindCases()[10].deliver(*mgr);
    ASSERT_TRUE(pumpUntil([&] { return quality.size() == 1 && conn.size() == 1; }));
    EXPECT_EQ(quality.notes[0], "42/2");
    EXPECT_EQ(conn.notes[0], std::to_string(std::uint64_t{1} << 40));
}

TEST_F(Callbacks, WhileAnEngineSwitchRunsEveryKindIsSilent) {
    // Sized once so the Seen addresses handed to set never move.
    std::vector<Seen> seen(kindCases().size());
    onMain([&] {
        for (std::size_t i = 0; i < seen.size(); ++i) kindCases()[i].set(*mgr, &seen[i]);
    });
    LogCapture log;
    mgr->m_switchingSdk = true;
    // Every kind is delivered with the switch flag up. The drain after clearing the flag would run
    // anything that had been queued, so zero counts show nothing was queued either.
    for (const KindCase& c : kindCases()) c.deliver(*mgr);
    mgr->m_switchingSdk = false;
    mediatest::drain();
    for (Seen& s : seen) EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(log.countContaining("AppClk"), 0);
}

TEST_F(Callbacks, APostedReportReadsTheCallbackWhenItRuns) {
    Seen first, second;
    onMain([&] { kindCases()[1].set(*mgr, &first); });  // voice status
    // The report is queued here, then the slot is replaced before any pump; only the second Seen
    // is called, so a posted report looks up the slot when it runs, not when it is delivered.
    kindCases()[1].deliver(*mgr);
    onMain([&] { kindCases()[1].set(*mgr, &second); });  // replaced before the caller pumps
    mediatest::drain();
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.size(), 1u);

    Seen op;
    onMain([&] { kindCases()[3].set(*mgr, &op); });  // device operation
    kindCases()[3].deliver(*mgr);
    // Clearing the slot before the pump drops the already-queued report.
    onMain([&] { mgr->setDeviceOperationCallback(nullptr, nullptr); });
    mediatest::drain();
    EXPECT_EQ(op.size(), 0u);
}

TEST_F(Callbacks, TheTableHoldsRecordsOnlyForRegistrableKinds) {
    // These slots hold no record once TearDown has cleared them, while the last-mile probe slot
    // keeps a record. Indices at the end marker or below zero throw, and asking for the wrong
    // function type yields null.
    for (int k : {0, 1, 7, 8, 9, 10}) EXPECT_EQ(mgr->getCallback(k), nullptr) << k;
    EXPECT_NE(mgr->getCallback(LSParamClk_eLastmileProbeResultCallback), nullptr);
    EXPECT_THROW(mgr->getCallback(LSParamClk_eUnKownEndCallback), std::out_of_range);
    EXPECT_THROW(mgr->getCallback(-1), std::out_of_range);
    EXPECT_EQ(mgr->getCallbackAs<MedioraDeviceDetectFn>(LSParamClk_eCameraCallback), nullptr);
    // Index 20 lies outside the manager's result table, while 19 is the end marker's name.
    EXPECT_THROW(mgr->resultCallbacks().getResultCallback(20), std::out_of_range);
    EXPECT_STREQ(paramClkName(LSParamClk_eConectivityStateCallback),
                 "LSParamClk_eConectivityStateCallback");
    EXPECT_STREQ(resultClkName(19), "LSResultClk_eUnKownEndCallback");
}

// --- result callbacks ---

struct ResultSeen {
    std::mutex m;
    int successes = 0;
    // Each failure keeps its code and description.
    std::vector<std::pair<int, std::string>> failures;
    std::vector<std::uint32_t> threads;
};

void onOk(void* u) {
    auto* r = static_cast<ResultSeen*>(u);
    std::lock_guard<std::mutex> g(r->m);
    ++r->successes;
    r->threads.push_back(win::currentThreadId());
}

void onFailed(int code, const char* desc, void* u) {
    auto* r = static_cast<ResultSeen*>(u);
    std::lock_guard<std::mutex> g(r->m);
    r->failures.emplace_back(code, desc);
    r->threads.push_back(win::currentThreadId());
}

// Shows that an exception from the application's success function is caught and logged, not
// propagated.
void onOkThrows(void*) {
    throw std::runtime_error("from the application");
}

TEST_F(Callbacks, AResultReachesItsThreadOnceAndResetsTheRecord) {
    LogCapture log;
    ResultSeen posted, internal;
    MedioraResultCallbackImpl& table = mgr->resultCallbacks();
    onMain([&] {
        // The last argument picks delivery: true posts to the caller's pump, false runs the
        // function on the main thread.
        table.setCallback(LSResultClk_eJoinGroupCallback, onOk, onFailed, &posted, true);
        table.setCallback(LSResultClk_eLeaveGroupCallback, onOk, onFailed, &internal, false);
        table.success(LSResultClk_eJoinGroupCallback);
        // A second success while the first is still queued is logged by the manager (count 2), but
        // the application sees only one, since the record is reset once it fires.
        table.success(LSResultClk_eJoinGroupCallback);  // before the first ran
        table.success(LSResultClk_eLeaveGroupCallback);
    });
    // Pump until the first success lands, then drain so that a duplicate would have had its chance
    // to run.
    ASSERT_TRUE(pumpUntil([&] { return posted.successes > 0; }));
    mediatest::drain();
    EXPECT_EQ(posted.successes, 1);
    EXPECT_EQ(posted.threads, (std::vector<std::uint32_t>{win::currentThreadId()}));
    EXPECT_EQ(internal.successes, 1);
    EXPECT_EQ(internal.threads, (std::vector<std::uint32_t>{mainThreadId()}));
    EXPECT_FALSE(table.getResultCallback(LSResultClk_eJoinGroupCallback).hasSuccess());
    EXPECT_EQ(log.count("[ResultCallBack]", "setCallback resultclk:LSResultClk_eJoinGroupCallback"),
              1);
    EXPECT_EQ(log.count("[MedioraMgr]", "LSResultClk_eJoinGroupCallback callbackType:2 success"),
              2);
    // The join record logs each of steps 0, 1 and 2 exactly once.
    for (const char* step : {" 0", " 1", " 2"})
        EXPECT_EQ(
            log.count("[ResultCallBack]", std::string("LSResultClk_eJoinGroupCallback") + step), 1);
}

TEST_F(Callbacks, AFailureWithoutAFunctionIsLoggedAndAThrowingSuccessStillResets) {
    LogCapture log;
    MedioraResultCallbackImpl& table = mgr->resultCallbacks();
    ResultSeen r;
    onMain([&] {
        // A fail with no fail function only logs the code and description. The record is not
        // reset, so Init still reports hasSuccess afterwards.
        table.setCallback(LSResultClk_eInitCallback, onOk, nullptr, &r, true);
        table.fail(LSResultClk_eInitCallback, -98, "no engine");
        // A throwing success still reaches step 2 and resets its record.
        table.setCallback(LSResultClk_eReleaseCallback, onOkThrows, nullptr, &r, true);
        table.success(LSResultClk_eReleaseCallback);
    });
    mediatest::drain();
    EXPECT_EQ(log.count("[ResultCallBack]",
                        "LSResultClk_eInitCallbackclk fail: error code:-98,error desc:no engine"),
              1);
    EXPECT_EQ(log.count("[ResultCallBack]", "suc clk exception from the application"), 1);
    EXPECT_EQ(log.count("[ResultCallBack]", "LSResultClk_eReleaseCallback 2"), 1);
    EXPECT_FALSE(table.getResultCallback(LSResultClk_eReleaseCallback).hasSuccess());
    EXPECT_TRUE(table.getResultCallback(LSResultClk_eInitCallback).hasSuccess());
}

TEST_F(Callbacks, ASwitchStartFailsEveryWaitingResultOnTheCallersThreadAndStaysSilent) {
    ResultSeen join, mute;
    Seen switched;
    onMain([&] {
        mgr->resultCallbacks().setCallback(LSResultClk_eJoinGroupCallback, onOk, onFailed, &join,
                                           true);
        mgr->resultCallbacks().setCallback(LSResultClk_ePublishAudioCallback, onOk, onFailed, &mute,
                                           true);
        kindCases()[0].set(*mgr, &switched);
        // With the flag up, a switch start (status 0) fails each waiting result record with -87 on
        // the pumping thread and does not call the switch listener.
        mgr->m_switchingSdk = true;  // as the switch sets it before it reports
        mgr->notifySdkSwitch(0, eMedioraType_ZQ, eMedioraType_Agora);
    });
    ASSERT_TRUE(pumpUntil([&] { return join.failures.size() == 1 && mute.failures.size() == 1; }));
    EXPECT_EQ(join.failures[0].first, -87);
    // The description is UTF-8; comparing through UTF-16 checks it against the error table's text
    // for -87.
    EXPECT_EQ(win::toUtf16(join.failures[0].second, win::CP_UTF8), u"仍在切换中");
    EXPECT_EQ(join.threads[0], win::currentThreadId());
    mediatest::drain();
    EXPECT_EQ(switched.size(), 0u);  // the start report met the running switch

    mgr->m_switchingSdk = false;
    // Once the flag is down, status 1 reaches the switch listener. Join does not fail again,
    // because the first failure reset its record.
    onMain([&] { mgr->notifySdkSwitch(1, eMedioraType_ZQ, eMedioraType_Agora); });
    ASSERT_TRUE(pumpUntil([&] { return switched.size() == 1; }));
    EXPECT_EQ(switched.threads[0], win::currentThreadId());
    EXPECT_EQ(join.failures.size(), 1u);
}

TEST(ErrorCodes, TextsOfTheTableInUtf8AndUnknownForTheRest) {
    // medioraErrorText returns UTF-8, and codes outside its table, including neighbours of listed
    // ones, share one fallback text.
    EXPECT_EQ(win::toUtf16(medioraErrorText(0), win::CP_UTF8), u"成功");
    EXPECT_EQ(win::toUtf16(medioraErrorText(-87), win::CP_UTF8), u"仍在切换中");
    EXPECT_EQ(win::toUtf16(medioraErrorText(-79), win::CP_UTF8), u"调用出错,时机不对");
    for (int code : {1, -75, -78, -101})
        EXPECT_EQ(win::toUtf16(medioraErrorText(code), win::CP_UTF8), u"未知错误") << code;
}

TEST_F(Callbacks, FailAllWalksOnlyTheRecordsATableHas) {
    // A table of the stream manager's size (12): every record fails once,
    // nothing beyond it is touched.
    MedioraResultCallbackCountImpl table(12);
    std::vector<ResultSeen> seen(12);
    onMain([&] {
        for (int k = 0; k < 12; ++k) table.setCallback(k, onOk, onFailed, &seen[k], true);
        // failAll fails each of the 12 records once and leaves each reset afterwards; the last
        // record is checked below.
        table.failAll(-87, medioraErrorText(-87));
    });
    ASSERT_TRUE(pumpUntil([&] {
        for (const ResultSeen& r : seen)
            if (r.failures.size() != 1) return false;
        return true;
    }));
    for (const ResultSeen& r : seen) EXPECT_EQ(r.failures[0].first, -87);
    EXPECT_FALSE(table.getResultCallback(11).hasFail());
}

}  // namespace
