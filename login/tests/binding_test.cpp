// The transport binding: forwarding, the four callback sets and the threads
// their callbacks run on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "login/protocol_manager.h"
#include "login/service/iservice_transpt.h"
#include "login/tests/quirel_fixture.h"
#include "login/zel_proto.h"
#include "testing/test_util.h"

namespace quireltest {
namespace {

using protocol::service::IServiceTranspt;

// What the callbacks below saw, from whichever thread.
struct Seen {
    // One mutex guards both vectors, so each call and the thread it ran on stay paired at the same
    // index.
    std::mutex m;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    void add(std::string s) {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back(std::move(s));
        threads.push_back(std::this_thread::get_id());
    }
    // Returns the calls and empties both vectors; SetUp uses it to drop anything an earlier test
    // left in the global.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m);
        auto c = std::move(calls);
        calls.clear();
        threads.clear();
        return c;
    }
};
// Global because the callbacks are plain function pointers with no user argument to carry a
// context.
Seen g_seen;

// The text is built with the explicit length, so a zero byte in the data stays in the record.
void dataA(int t, const char* d, int n) {
    g_seen.add("A " + std::to_string(t) + " " + std::string(d, n));
}
void dataB(int t, const char* d, int n) {
    g_seen.add("B " + std::to_string(t) + " " + std::string(d, n));
}
void statusA(int s) {
    g_seen.add("status " + std::to_string(s));
}
void readyA() {
    g_seen.add("readyA");
}
void readyB() {
    g_seen.add("readyB");
}
void logoutA() {
    g_seen.add("logoutA");
}
// Cancels itself from inside its own dispatch.
void selfCancelling(int) {
    g_seen.add("once");
    // Cancels through the export while onStatus is still looping over its snapshot.
    ZelProto_CancelStatusCallback(selfCancelling);
}

class Binding : public QuirelTest {
protected:
    void SetUp() override {
        QuirelTest::SetUp();
        g_seen.take();
    }
    // ZelProto_Init creates the manager; the binding taken from it must exist even when linkora
    // failed to load.
    void init() {
        ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
        binding_ = protocol::ProtocolManagerImp::getInstance()->getServiceTranspt();
        ASSERT_NE(binding_, nullptr);
    }
    // Filters the fake transport's recorded calls by operation name, keeping their order.
    std::vector<orvtest::TransptCall> callsOf(const std::string& op) {
        std::vector<orvtest::TransptCall> out;
        for (auto& c : fake()->calls())
            if (c.op == op) out.push_back(c);
        return out;
    }
    IServiceTranspt* binding_ = nullptr;
};

TEST_F(Binding, UnboundAnswersMinusSixAndNeverCallsBack) {
    for (const char* why : {"missing", "without getTranspt", "null transport"}) {
        SCOPED_TRACE(why);
        const std::string w = why;
        makeRoot({w == "missing"              ? Module::missing
                  : w == "without getTranspt" ? Module::bare
                                              : Module::real,
                  Module::real, Module::real});
        // fake() is null when no real module was loaded; otherwise it is told to give no
        // transport.
        if (fake()) fake()->setTransportMissing(true);
        clearStatements();
        init();
        // A status callback registered while unbound must never be called, which the empty g_seen
        // at the end checks.
        ZelProto_SetStatusCallback(statusA);
        const ZelProtoGroup g{1, 2};
        for (int rc :
             {ZelProto_OpenService(1), ZelProto_CloseService(1), ZelProto_Send(1, 0, 0, "x", 1),
              ZelProto_JoinGroup(1, &g, 1), ZelProto_LeaveGroup(1, &g, 1), binding_->send(1, "x"),
              binding_->send_with_sid(1, "x"), binding_->send_with_subsid(1, "x"),
              binding_->login(7), binding_->logout()})
            EXPECT_EQ(rc, -6);
        EXPECT_EQ(ZelProto_GetStatus(), 1);
        const auto texts = takeLogTexts();
        const std::string expect = w == "missing" ? "fail to load linkora module Error=126"
                                   : w == "without getTranspt"
                                       ? "fail to getTranspt module Error=127"
                                       : "";
        if (!expect.empty()) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), expect), texts.end()) << expect;
        }
        ZelProto_Release();
        if (fake()) {
            EXPECT_EQ(fake()->releaseTransptCalls(), 1) << "kept, then released";
        }
        // The module without getTranspt was freed during load, so its releaseTranspt is never
        // reached.
        EXPECT_EQ(bareCalls()->releaseTranspt, 0) << "a module without getTranspt is not kept";
    }
    EXPECT_TRUE(g_seen.take().empty());
}

TEST_F(Binding, StatusAndDataCallbacksOncePerPointerInAddressOrder) {
    init();
    // Registered in the opposite of address order, and twice.
    const bool aFirst =
        reinterpret_cast<std::uintptr_t>(&dataA) < reinterpret_cast<std::uintptr_t>(&dataB);
    ZelProto_SetDataCallback(aFirst ? dataB : dataA);
    ZelProto_SetDataCallback(aFirst ? dataA : dataB);
    ZelProto_SetDataCallback(dataA);
    ZelProto_SetStatusCallback(statusA);
    ZelProto_SetStatusCallback(statusA);

    // Events fire from a separate thread, standing in for linkora's core thread. Status and data
    // callbacks run there directly, so all three records exist once the thread joins.
    std::thread linkoraThread([&] {
        fake()->fireData(9, std::string("a\0b", 3));
        fake()->fireStatus(0, 1);
    });
    linkoraThread.join();
    const auto calls = g_seen.take();
    ASSERT_EQ(calls.size(), 3u);
    // Expected strings are built with length 7 because each record holds a zero byte: "A 9 " is
    // four characters plus the three data bytes.
    EXPECT_EQ(calls[0], std::string(aFirst ? "A 9 a\0b" : "B 9 a\0b", 7));
    EXPECT_EQ(calls[1], std::string(aFirst ? "B 9 a\0b" : "A 9 a\0b", 7));
    EXPECT_EQ(calls[2], "status 1");
    EXPECT_EQ(ZelProto_GetStatus(), 1) << "broken link";

    // The set holds statusA once, so a single cancel removes it. Status 0 then reaches no
    // callback, yet GetStatus still becomes 0.
    ZelProto_CancelStatusCallback(statusA);  // registered twice, cancelled once
    ZelProto_CancelDataCallback(dataB);
    fake()->fireStatus(0, 0);
    fake()->fireData(9, "x");
    EXPECT_EQ(g_seen.take(), std::vector<std::string>{"A 9 x"});
    EXPECT_EQ(ZelProto_GetStatus(), 0);
}

TEST_F(Binding, CallbacksMayChangeTheirSetWhileItIsDispatched) {
    init();
    ZelProto_SetStatusCallback(selfCancelling);
    // The first event runs selfCancelling, which removes itself; the second event finds the set
    // empty, so only one "once" is recorded.
    fake()->fireStatus(0, 0);
    fake()->fireStatus(0, 0);
    EXPECT_EQ(g_seen.take(), std::vector<std::string>{"once"});
}

TEST_F(Binding, RegistrationWhileAnotherThreadDispatches) {
    init();
    ZelProto_SetDataCallback(dataA);
    std::atomic<bool> stop{false};
    // Dispatches data in a tight loop while this thread adds and removes callbacks. The only check
    // is that every record is one of the two expected texts.
    std::thread linkoraThread([&] {
        while (!stop) fake()->fireData(1, "p");
    });
    for (int i = 0; i < 200; ++i) {
        ZelProto_SetStatusCallback(statusA);
        ZelProto_SetDataCallback(dataB);
        ZelProto_CancelDataCallback(dataB);
        ZelProto_CancelStatusCallback(statusA);
    }
    stop = true;
    linkoraThread.join();
    for (const std::string& c : g_seen.take()) EXPECT_TRUE(c == "A 1 p" || c == "B 1 p") << c;
}

TEST_F(Binding, ReadyCallbacksRunOnTheLibraryThreadWhenItPumps) {
    init();
    // Ready callbacks are posted, not called. After the firing thread joins, nothing is recorded
    // until pump() runs the tasks on this thread.
    binding_->setReadyCallback(readyA);
    binding_->setReadyCallback(readyA);  // the login registers it at every login
    binding_->setReadyCallback(readyB);
    std::thread linkoraThread([&] { fake()->fireReady(); });
    linkoraThread.join();
    EXPECT_EQ(ZelProto_GetStatus(), 0);
    EXPECT_TRUE(g_seen.take().empty()) << "posted, not called";
    // Polls until two tasks ran; the sorted comparison below then shows the duplicate readyA
    // registration did not add a third call.
    ASSERT_TRUE(orvtest::waitFor([&] {
        pump();
        std::lock_guard<std::mutex> lock(g_seen.m);
        return g_seen.calls.size() >= 2;
    }));
    {
        std::lock_guard<std::mutex> lock(g_seen.m);
        for (auto id : g_seen.threads) EXPECT_EQ(id, std::this_thread::get_id());
    }
    auto calls = g_seen.take();
    // Tasks may run in any order, so the records are sorted before comparing.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"readyA", "readyB"})) << "one task per callback";
    const auto texts = takeLogTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "onReadyCallback"), 2);
}

TEST_F(Binding, ReadyAtWatchAndReadyAgainAtLogin) {
    // The fake reports ready while being watched, so onReady runs inside init with no callback yet
    // and only logs.
    fake()->setReady(true);
    init();
    EXPECT_EQ(ZelProto_GetStatus(), 0) << "watch reported ready inside the binding";
    const auto texts = takeLogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "readyset_ no callback"), texts.end());
    binding_->setReadyCallback(readyA);
    // login finds m_ready still true and calls onReady itself, posting readyA although the
    // transport sends no new ready.
    EXPECT_EQ(binding_->login(42), 0);
    EXPECT_EQ(callsOf("login").at(0).uid, 42u);
    ASSERT_TRUE(orvtest::waitFor([&] {
        pump();
        return !g_seen.take().empty();
    })) << "still ready from before: ready once more";
}

TEST_F(Binding, LogoutOnceUntilTheNextLogin) {
    init();
    binding_->setLogoutCallback(logoutA);
    // The first logout is effective because m_ready and m_loggedOut both start false; the second
    // hits the repeated-logout early return.
    EXPECT_EQ(binding_->logout(), 0);
    EXPECT_EQ(binding_->logout(), 0);
    EXPECT_EQ(callsOf("logout").size(), 1u) << "a repeated logout does nothing";
    // login clears m_loggedOut, so the next logout reaches the transport again and posts a second
    // logoutA task.
    EXPECT_EQ(binding_->login(1), 0);
    EXPECT_EQ(binding_->logout(), 0);
    EXPECT_EQ(callsOf("logout").size(), 2u);
    EXPECT_EQ(ZelProto_GetStatus(), 1);
    ASSERT_TRUE(orvtest::waitFor([&] {
        pump();
        std::lock_guard<std::mutex> lock(g_seen.m);
        return g_seen.calls.size() == 2;
    }));
    EXPECT_EQ(g_seen.take(), (std::vector<std::string>{"logoutA", "logoutA"}));
}

TEST_F(Binding, ReleaseDropsPendingTasksAndItsOwnLogoutTasks) {
    init();
    binding_->setReadyCallback(readyA);
    binding_->setLogoutCallback(logoutA);
    fake()->fireReady();
    ZelProto_Release();  // the ready task has not run; the release's logout posts one more
    // Nothing runs after pump: the pending ready task and the release's logout task are both gone,
    // and the watcher count shows the binding revoked itself.
    pump();
    EXPECT_TRUE(g_seen.take().empty());
    EXPECT_EQ(fake()->watcherCount(), 0);
    EXPECT_EQ(fake()->releaseTransptCalls(), 1);
}

TEST_F(Binding, BinaryAndTextSends) {
    init();
    // Four bytes including two zeros, to check that the binary send keeps them.
    const std::string bytes("x\0y\0", 4);
    EXPECT_EQ(ZelProto_Send(3, 5, 6, bytes.data(), 4), 0);
    EXPECT_EQ(binding_->send(3, "te\0xt"), 0);
    EXPECT_EQ(ZelProto_Send(3, 5, 6, nullptr, 0), 0) << "an empty message";
    EXPECT_EQ(ZelProto_Send(3, 5, 6, bytes.data(), -1), -7);
    EXPECT_EQ(ZelProto_Send(3, 5, 6, nullptr, 2), -7);
    EXPECT_EQ(binding_->send_with_sid(4, nullptr), 0);
    // Only the two accepted binary sends reach the fake as "send": the -7 calls stop before
    // forwarding, and text sends are recorded under other names.
    const auto sends = callsOf("send");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].data, bytes) << "every byte, zeros too";
    EXPECT_EQ(sends[0].svcType, 3);
    EXPECT_EQ(sends[0].sid, 5u);
    EXPECT_EQ(sends[0].subsid, 6u);
    EXPECT_EQ(sends[1].data, "");
    EXPECT_EQ(callsOf("sendText").at(0).data, "te") << "a text ends at its zero";
    EXPECT_EQ(callsOf("send_with_sid").at(0).data, "");
}

TEST_F(Binding, GroupsArePassedInOrderWithOneLinePerGroup) {
    init();
    // The second group's type is the top of the unsigned 64-bit range and must arrive unchanged.
    const ZelProtoGroup groups[] = {{1, 2}, {18446744073709551615ull, 4}};
    // Cleared after init, so text index 0 is the join's entry statement and each group line
    // follows it, numbered from 1.
    clearStatements();
    EXPECT_EQ(ZelProto_JoinGroup(7, groups, 2), 0);
    EXPECT_EQ(ZelProto_LeaveGroup(7, groups, 0), 0);
    EXPECT_EQ(ZelProto_JoinGroup(7, nullptr, 3), -7);
    const auto joins = callsOf("joinGroup");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].groups, (std::vector<protocol::service::UserGroupIdType>{
                                   {1, 2}, {18446744073709551615ull, 4}}));
    EXPECT_TRUE(callsOf("leaveGroup").at(0).groups.empty()) << "count 0: an empty vector";
    const auto texts = takeLogTexts();
    EXPECT_EQ(texts.at(1), "ZelProto_JoinGroup groupId1 groupType:1, groupId:2");
    EXPECT_EQ(texts.at(2), "ZelProto_JoinGroup groupId2 groupType:18446744073709551615, groupId:4");
    EXPECT_EQ(texts.at(3), "ZelProto_JoinGroup return code:0");
    EXPECT_EQ(texts.at(4), "ZelProto_LeaveGroup svcType:7, groupLen:0");
    EXPECT_EQ(texts.at(5), "ZelProto_LeaveGroup return code:0");
}

TEST_F(Binding, CancelOfAnUnknownKindChangesNothing) {
    init();
    ZelProto_SetStatusCallback(statusA);
    clearStatements();
    // Kind 7 matches no case, so statusA stays registered and the next status event still reaches
    // it.
    binding_->cancelUserCallback(7, reinterpret_cast<void*>(&statusA));
    const auto texts = takeLogTexts();
    EXPECT_EQ(texts, (std::vector<std::string>{"cancelUserCallback CB_UNKOWN",
                                               "cancelUserCallback:CB_UNKOWN"}));
    fake()->fireStatus(0, 0);
    EXPECT_EQ(g_seen.take(), std::vector<std::string>{"status 0"});
    EXPECT_STREQ(protocol::service::userCallbackKindName(-1), "CB_UNKOWN");
    EXPECT_STREQ(protocol::service::userCallbackKindName(1), "CB_LOGOUT");
}

}  // namespace
}  // namespace quireltest
