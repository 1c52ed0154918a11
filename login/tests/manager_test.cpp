// The manager and its wrapper: what one initialisation loads and builds, on
// which thread, what a missing library or entry leaves, and the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "login/ithread.h"
#include "login/proto_task.h"
#include "login/protocol_manager.h"
#include "login/protocol_wrapper.h"
#include "login/service/iservice_transpt.h"
#include "login/tests/quirel_fixture.h"
#include "login/zel_proto.h"
#include "testing/test_util.h"

namespace quireltest {
namespace {

// Both are atomics because onReady runs on the library's task thread while the test thread reads
// them; they are namespace globals, so they keep their values from earlier tests until reset.
std::atomic<std::thread::id> g_readyThread;
std::atomic<int> g_readyCalls{0};
void onReady() {
    g_readyThread = std::this_thread::get_id();
    ++g_readyCalls;
}

// Matches a whole log text exactly, not a substring, so expected lines must be written in full,
// including leading spaces.
bool contains(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

using Manager = QuirelTest;

// Re-initialises with different arguments, so the journal can show they were ignored. The second
// ZelProto_Init returns 2 and keeps the same manager. The transport is bound once, and one core is
// created and configured once with 0. The core keeps the first call's "app", "key" and version 3.
TEST_F(Manager, ASecondInitReusesEverything) {
    ASSERT_EQ(ZelProto_Init("app", "key", 2052, 3, "1.0"), 0);
    auto* manager = protocol::ProtocolManagerImp::getInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(ZelProto_Init("other", "k2", 1, 1, "2.0"), 2);
    EXPECT_EQ(protocol::ProtocolManagerImp::getInstance(), manager);
    EXPECT_EQ(fake()->getTransptCalls(), 1) << "linkora bound once";
    const morvane::Journal j = script().journal();
    EXPECT_EQ(j.coresCreated, 1);
    EXPECT_EQ(j.configureCalls, std::vector<int>{0});
    EXPECT_EQ(j.appId, "app") << "a repeated init leaves the login core alone";
    EXPECT_EQ(j.appKey, "key");
    EXPECT_EQ(j.verNum, 3u);
    EXPECT_EQ(script().watcherCount(), 1) << "the login event handler watches the core";
}

// Release clears the singleton, removes the watcher and releases the transport once. The fake's
// last two calls are logout then revoke, and the core's last request is its logout, kind 90003. A
// second release finds nothing and still returns 0.
TEST_F(Manager, TeardownOrderAndWhatIsLeft) {
    ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
    EXPECT_EQ(fake()->watcherCount(), 1);
    ZelProto_Release();
    EXPECT_EQ(protocol::ProtocolManagerImp::getInstance(), nullptr);
    EXPECT_EQ(fake()->watcherCount(), 0);
    EXPECT_EQ(fake()->releaseTransptCalls(), 1);
    const auto calls = fake()->calls();
    ASSERT_GE(calls.size(), 2u);
    // Indexing size()-2 relies on the ASSERT_GE above; with fewer than two calls the test stops
    // before this line.
    EXPECT_EQ(calls[calls.size() - 2].op, "logout") << "logged out, then revoked";
    EXPECT_EQ(calls.back().op, "revoke");
    const morvane::Journal j = script().journal();
    EXPECT_EQ(j.coresReleased, 1);
    ASSERT_FALSE(j.requests.empty());
    EXPECT_EQ(j.requests.back()->kind, 90003u) << "the login implementation's logout, first";
    EXPECT_EQ(ZelProto_Release(), 0) << "nothing to release";
}

// The first thread's init and release must leave nothing tied to it. After a second init on a new
// thread, a ready signal raised on a third thread must be delivered on the second thread.
TEST_F(Manager, InitReleaseInitOnANewThread) {
    std::thread first([] {
        ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
        ZelProto_Release();
    });
    first.join();
    // Reset because earlier tests in the same process may have run onReady.
    g_readyCalls = 0;
    std::thread::id secondId;
    std::thread second([&] {
        secondId = std::this_thread::get_id();
        ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
        protocol::ProtocolManagerImp::getInstance()->getServiceTranspt()->setReadyCallback(onReady);
        // fireReady runs on its own thread, so onReady reaching secondId shows the callback was
        // posted to the second thread's loop. Pumping inside waitFor then dispatches it there.
        std::thread linkora([&] { fake()->fireReady(); });
        linkora.join();
        EXPECT_TRUE(orvtest::waitFor([] {
            pump();
            return g_readyCalls.load() == 1;
        }));
        ZelProto_Release();
    });
    second.join();
    EXPECT_EQ(g_readyThread.load(), secondId) << "the task thread of the second initialisation";
    // Two binds from one fake: makeRoot runs once in SetUp, so the fake's counters are not reset
    // between the two inits.
    EXPECT_EQ(fake()->getTransptCalls(), 2);
    EXPECT_EQ(fake()->getTransptThread(), secondId);
    EXPECT_EQ(script().journal().coresCreated, 2) << "the login core loaded again";
}

// Each case builds a root with one library missing or bare. Init and OpenService still return 0,
// and the expected failure line is logged. Without a real morvane, no core is configured or
// created, and requests to it are logged as dropped.
TEST_F(Manager, ALibraryOrEntryThatIsMissingIsLoggedAndLeftOut) {
    const struct {
        const char* what;
        RootLayout layout;
        const char* line;
    } cases[] = {
        {"nerrit missing",
         {Module::real, Module::real, Module::missing},
         "fail to load nerrit module"},
        {"nerrit without NerritStart",
         {Module::real, Module::real, Module::bare},
         "fail to start nerrit"},
        {"morvane missing",
         {Module::real, Module::missing, Module::real},
         "fail to load morvane module Error=126"},
        {"morvane without getMorvane",
         {Module::real, Module::bare, Module::real},
         "fail to start morvane module Error=127"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The script, root and statements are reset on every pass, so journal, fake and log checks
        // see only this case. makeRoot closes the previous pass's handles first.
        script().reset();
        makeRoot(c.layout);
        clearStatements();
        ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0) << "the library works on";
        EXPECT_EQ(ZelProto_OpenService(1), 0);
        ZelProto_Release();
        const auto texts = takeLogTexts();
        EXPECT_TRUE(contains(texts, c.line));
        // makeRoot zeroed the bare module's counters, so any non-default value means a release
        // entry was called on it.
        EXPECT_EQ(*bareCalls(), (orvtest::BareModuleCalls{})) << "no release entry of a module "
                                                                 "that was left out";
        if (c.layout.morvane != Module::real) {
            EXPECT_TRUE(script().journal().configureCalls.empty());
            EXPECT_EQ(script().journal().coresCreated, 0);
            EXPECT_TRUE(contains(texts, "no login core, request dropped, kind:90017"));
        }
    }
}

// Each load line holds root() plus the file name, showing the path is built from
// APPLICATION_ROOT_PATH rather than a bare name.
TEST_F(Manager, EveryLibraryIsLoadedFromTheRootByFullPath) {
    ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
    const auto texts = takeLogTexts();
    for (const char* lib : {"libnerrit.so", "libmorvane.so"})
        EXPECT_TRUE(contains(texts, "load module " + root() + lib)) << lib;
    EXPECT_TRUE(contains(texts, "load linkora module " + root() + "liblinkora.so"));
}

// An event raised on the core must reach the login event handler. Only libquirel.so's statements
// are searched, for the handler's line with type 90010.
TEST_F(Manager, LoginCoreEventsReachTheEventHandler) {
    ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
    ASSERT_TRUE(script().raise(std::make_shared<MorvaneKxbResponseEvent>()));
    ASSERT_TRUE(script().waitIdle());
    bool seen = false;
    for (const Logged& l : logged())
        seen |= l.module == "QuirelLoginEvent" &&
                l.text == "LoginEventHandler::onKxbResponse, type=90010";
    EXPECT_TRUE(seen);
}

TEST_F(Manager, LogoutTaskLogsTheTransportAndTheCoreOutOnTheLibraryThread) {
    ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
    auto* wrapper = protocol::ProtocolWrapperImp::getInstance();
    const std::size_t requestsBefore = script().journal().requests.size();
    // Posted from another thread, but run only once this thread pumps its loop. This shows the
    // task runs on the thread that initialised the library.
    std::thread other([&] { (new protocol::LogoutProtoTask(wrapper))->post(); });
    other.join();
    ASSERT_TRUE(orvtest::waitFor([&] {
        pump();
        return script().journal().requests.size() > requestsBefore;
    }));
    const auto calls = fake()->calls();
    EXPECT_EQ(calls.back().op, "logout");
    EXPECT_EQ(calls.back().thread, std::this_thread::get_id());
    EXPECT_EQ(script().journal().requests.back()->kind, 90003u);
}

// No ZelProto_Init happens here; a task whose owner is null is discarded when dispatched, so
// onReady never runs.
TEST_F(Manager, ATaskWithoutAnOwnerIsDroppedUnrun) {
    g_readyCalls = 0;
    (new protocol::SvcReadyCallbackProtoTask(nullptr, onReady))->post();
    pump();
    EXPECT_EQ(g_readyCalls.load(), 0);
}

// run counts overlapping runs in running, their peak in maxRunning and finished runs in runs. It
// sleeps 30 ms so that two overlapping runs would push maxRunning to 2. The destructor joins so no
// run outlives the counters.
class CountingThread : public protocol::Ithread {
public:
    ~CountingThread() override { join(); }
    void stop() override {}
    void run() override {
        const int now = ++running;
        maxRunning = std::max(maxRunning.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --running;
        ++runs;
    }
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> runs{0};
};

// A second start while the first run sleeps joins the former thread before starting anew, logging
// both lines. runs reaches 2 with maxRunning 1, so the runs never overlapped.
TEST_F(Manager, ThreadStartWaitsForTheFormerRun) {
    CountingThread t;
    t.start();
    t.start();  // blocks until the first run returned
    EXPECT_GE(t.runs.load(), 1);
    t.join();
    EXPECT_EQ(t.runs.load(), 2);
    EXPECT_EQ(t.maxRunning.load(), 1);
    const auto texts = takeLogTexts();
    EXPECT_TRUE(contains(texts, " thread already set ,join former thread"));
    EXPECT_TRUE(contains(texts, " thread reset a new one "));
}

}  // namespace
}  // namespace quireltest
