/*
 * Checks that MedioraApiLog writes its begin and code lines to the log, and that once a callback
 * is registered on MedioraMgr each logged call and call result is also reported to it. Calls are
 * made through onMain, then the queue is drained or pumped before the log and the recorded reports
 * are checked.
 */
#include "media/session/mediora_api_log.h"

#include <gtest/gtest.h>

#include "media/session/mediora_mgr.h"
#include "media/tests/media_test_util.h"

namespace {

using mediatest::LogCapture;
using mediatest::onMain;
using mediatest::pumpUntil;

struct Executed {
    std::vector<std::pair<std::string, int>> calls;
    std::vector<std::uint32_t> threads;
};

// Matches the callback signature. The user pointer is the Executed given at registration, so each
// report records the API name, its code and the reporting thread.
void onExecuted(const char* api, int code, void* user) {
    auto* e = static_cast<Executed*>(user);
    e->calls.emplace_back(api, code);
    e->threads.push_back(win::currentThreadId());
}

TEST(ApiLog, LinesAndTheApiCallExecutedCallback) {
    auto mgr = SingleTon<MedioraMgr>::instance();
    LogCapture log;
    MedioraApiLog* api = MedioraApiLog::instance();
    EXPECT_EQ(api, MedioraApiLog::instance());

    // Without a callback only the lines are written.
    onMain([&] {
        api->push("[MedioraApi]", 6, "ZelMedia_MuteMedia");
        api->call("[MedioraApi]", "ZelMedia_OpenMic", 0);
    });
    mediatest::drain();
    EXPECT_EQ(log.count("[MedioraApi]", " begin api:ZelMedia_MuteMedia"), 1);
    EXPECT_EQ(log.count("[MedioraApi]", "api:ZelMedia_OpenMic, code:0"), 1);

    Executed e;
    onMain([&] {
        mgr->setApiCallExecutedCallback(onExecuted, &e);
        api->call("[MedioraApi]", "ZelMedia_OpenMic", 0);
    });
    // Called outside onMain. The callback receives code 1000, while -78 appears only in the log
    // line.
    api->callResult("ZelMedia_FillExternalCaptureFrame", "ZelMedia_FillExternalCaptureFrame", 1000,
                    -78);  // on the caller's own thread, as the external frames come
    ASSERT_TRUE(pumpUntil([&] { return e.calls.size() == 2; }));
    EXPECT_EQ(e.calls[0], (std::pair<std::string, int>{"ZelMedia_OpenMic", 0}));
    EXPECT_EQ(e.calls[1], (std::pair<std::string, int>{"ZelMedia_FillExternalCaptureFrame", 1000}));
    // Both reports, including the one from callResult, arrived on the thread running this test.
    EXPECT_EQ(e.threads, (std::vector<std::uint32_t>(2, win::currentThreadId())));
    EXPECT_EQ(log.count("ZelMedia_FillExternalCaptureFrame",
                        "api:ZelMedia_FillExternalCaptureFrame, code:1000 result:-78"),
              1);
    // Unregisters the callback so later calls do not write into e after it goes out of scope.
    onMain([&] { mgr->setApiCallExecutedCallback(nullptr, nullptr); });
}

}  // namespace
