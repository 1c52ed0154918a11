/*
 * Checks the mock engine on its own. Completions and events must run on the engine thread,
 * scripted codes and lists must come back as set, calls must be recorded with their arguments and
 * threads, and the script's engine counts must follow construction and destruction.
 */
#include "media/tests/mock_engine.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Atomics, because the handlers write on the engine thread while the test thread reads.
struct Done {
    std::atomic<int> ok{0};
    std::atomic<int> failCode{0};
    std::atomic<std::uint32_t> thread{0};
};

void onOk(void* u) {
    auto* d = static_cast<Done*>(u);
    d->thread = win::currentThreadId();
    ++d->ok;
}

void onFail(int code, const char*, void* u) {
    auto* d = static_cast<Done*>(u);
    d->thread = win::currentThreadId();
    d->failCode = code;
}

// The mock is the later issues' engine too: its script, thread and
// completions must hold.
TEST(MockEngine, CompletesAsynchronousCallsAndEventsOnItsOwnThread) {
    auto script = std::make_shared<MockScript>("zq");
    script->mics = {mockDevice(0, "Mic", "{m}")};
    script->setCode("leaveGroup", -98);
    script->setCode("getPlayerList", -90);
    {
        MockMediora engine(script);
        EXPECT_EQ(script->alive(), 1);
        EXPECT_NE(engine.threadId(), win::currentThreadId());
        EXPECT_EQ(script->engineThread(), engine.threadId());

        Done join, leave;
        // Both calls return 0 at once. A null param records "null" and leaves lastJoin() as it
        // was.
        EXPECT_EQ(engine.joinGroup(nullptr, onOk, onFail, &join), 0);
        EXPECT_EQ(engine.leaveGroup(onOk, onFail, &leave), 0);
        std::atomic<std::uint32_t> eventThread{0};
        EXPECT_TRUE(script->emit([&] { eventThread = win::currentThreadId(); }));
        ASSERT_TRUE(script->waitIdle());
        EXPECT_EQ(join.ok, 1);
        EXPECT_EQ(join.thread, engine.threadId());
        EXPECT_EQ(leave.failCode, -98);
        EXPECT_EQ(eventThread, engine.threadId());

        MedioraDeviceInfo* list = nullptr;
        EXPECT_EQ(engine.getMicList(&list), 1);
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list[0].guid, "{m}");
        MedioraDeviceInfo* untouched = nullptr;
        // The scripted failure returns the code and does not write the out pointer.
        EXPECT_EQ(engine.getPlayerList(&untouched), -90);
        EXPECT_EQ(untouched, nullptr);
        EXPECT_EQ(engine.stopLastmileProbeTest(), 0);
        EXPECT_FALSE(engine.init(nullptr, 1));
        EXPECT_TRUE(engine.init("app", 1));
        EXPECT_EQ(script->calls().back().arg, "app/1");
        EXPECT_EQ(script->threadsOf("getMicList"),
                  (std::vector<std::uint32_t>{win::currentThreadId()}));
    }
    // After destruction the script has no live engine, so emit() refuses.
    EXPECT_EQ(script->alive(), 0);
    EXPECT_EQ(script->made(), 1);
    EXPECT_FALSE(script->emit([] {}));
}

}  // namespace
