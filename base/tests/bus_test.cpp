/*
 * Tests QvBus with Rec, a bus object that records each call's method and argument plus the thread
 * it ran on, and answers "re:" followed by the argument. The tests cover synchronous calls that
 * succeed only on the owning thread, and asynchronous calls that queue in order and run when the
 * owner's message loop pumps. They also cover names that stay with the first object registered
 * under them, and signals delivered by exact name to slots, either directly or through another
 * thread's queue.
 */
#include "base/bus/qvbus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/msgloop.h"

namespace {

struct Rec : QvBusObject {
    explicit Rec(const char* n) : QvBusObject(n) {}
    std::vector<std::string> got;
    std::vector<std::uint32_t> threads;
    std::string onCall(const std::string& m, const std::string& a) override {
        got.push_back(m + "(" + a + ")");
        threads.push_back(win::currentThreadId());
        return "re:" + a;
    }
    bool raise(const std::string& s, const std::string& a) { return emitSignal(s, a); }
};

// A loop on the test thread with asynchronous calls enabled.
struct BusFixture : ::testing::Test {
    // Members are built before the constructor body runs, so the loop exists by the time
    // enableAsyncCall() is called.
    win::MessageLoop loop;
    BusFixture() { QvBus::enableAsyncCall(); }
};

TEST_F(BusFixture, CallRunsOnlyOnTheOwningThread) {
    Rec obj("bus.t.call");
    EXPECT_EQ(QvBus::call("bus.t.call", "m", "x"), "re:x");
    EXPECT_EQ(QvBus::call("bus.t.unknown", "m", "x"), "");
    std::string fromOther = "unset";
    std::thread([&] { fromOther = QvBus::call("bus.t.call", "m", "y"); }).join();
    // A call from a thread other than the owner's returns "" and never reaches onCall, which
    // leaves got holding only "m(x)".
    EXPECT_EQ(fromOther, "");
    EXPECT_EQ(obj.got, std::vector<std::string>{"m(x)"});
}

TEST_F(BusFixture, AsyncCallsQueueInOrderForOneDrain) {
    Rec obj("bus.t.async");
    EXPECT_TRUE(QvBus::asyncCall("bus.t.async", "now", "0"));  // own thread: still queued
    EXPECT_TRUE(obj.got.empty());
    std::thread([] {
        for (const char* a : {"1", "2", "3"}) EXPECT_TRUE(QvBus::asyncCall("bus.t.async", "m", a));
    }).join();
    EXPECT_TRUE(obj.got.empty());
    EXPECT_EQ(loop.pump(), 4);  // the first wake-up drains all; the rest find nothing
    EXPECT_EQ(obj.got, (std::vector<std::string>{"now(0)", "m(1)", "m(2)", "m(3)"}));
    for (auto t : obj.threads) EXPECT_EQ(t, win::currentThreadId());
    EXPECT_FALSE(QvBus::asyncCall("bus.t.unknown", "m", ""));
}

TEST(Bus, AsyncCallNeedsTheTargetThreadEnabled) {
    std::atomic<int> phase{0};
    std::unique_ptr<Rec> obj;
    std::uint32_t workerTid = 0;
    std::thread worker([&] {
        win::MessageLoop loop;
        obj = std::make_unique<Rec>("bus.t.worker");
        workerTid = win::currentThreadId();
        phase = 1;
        while (phase != 2) std::this_thread::yield();
        QvBus::enableAsyncCall();
        phase = 3;
        loop.run();
        // The object is destroyed on the thread that owns it, after the loop has ended.
        obj.reset();
    });
    while (phase != 1) std::this_thread::yield();
    EXPECT_FALSE(QvBus::asyncCall("bus.t.worker", "m", "a"));
    phase = 2;
    while (phase != 3) std::this_thread::yield();
    EXPECT_TRUE(QvBus::asyncCall("bus.t.worker", "m", "b"));
    EXPECT_TRUE(win::postThreadMessage(workerTid, win::WM_QUIT, 0, 0));
    worker.join();
}

TEST_F(BusFixture, NamesStayWithTheFirstObjectAndCopiesAreNotRegistered) {
    Rec first("bus.t.name");
    {
        Rec second("bus.t.name");
        EXPECT_EQ(QvBus::call("bus.t.name", "m", "1"), "re:1");
        // The second object's name is ignored while the first holds it, so both calls land on
        // first and first.got reaches size 2.
        EXPECT_EQ(second.got.size(), 0u);
    }
    EXPECT_EQ(QvBus::call("bus.t.name", "m", "2"), "re:2");
    EXPECT_EQ(first.got.size(), 2u);
    {
        Rec copy(first);
        EXPECT_EQ(copy.name(), "bus.t.name");
        EXPECT_FALSE(QvBus::connectSignal("bus.t.none", "s", &copy, "slot"));
    }
    EXPECT_EQ(QvBus::call("bus.t.name", "m", "3"), "re:3");  // the copy's end took nothing away

    // After an assignment the object's entries still go with it.
    {
        Rec a("bus.t.assigned");
        Rec b("bus.t.other");
        a = b;
    }
    // Once a is gone, calls to its name return "", so the name went away with the object it was
    // assigned from.
    EXPECT_EQ(QvBus::call("bus.t.assigned", "m", ""), "");
}

TEST_F(BusFixture, SignalsReachConnectedSlots) {
    Rec emitter("bus.t.emitter");
    Rec here(nullptr);
    ASSERT_TRUE(QvBus::connectSignal("bus.t.emitter", "changed", &here, "onChanged"));
    // Connecting twice succeeds both times, and one raise delivers twice. The raises of "change"
    // and "changed!" return true but reach no slot, so names must match exactly.
    ASSERT_TRUE(QvBus::connectSignal("bus.t.emitter", "changed", &here, "onChanged"));
    EXPECT_TRUE(emitter.raise("changed", "v"));
    EXPECT_TRUE(emitter.raise("change", "prefix"));
    EXPECT_TRUE(emitter.raise("changed!", "longer"));
    EXPECT_EQ(here.got, (std::vector<std::string>{"onChanged(v)", "onChanged(v)"}));

    // A receiver on another thread gets it through that thread's queue.
    std::vector<std::string> remoteGot;
    std::atomic<bool> ready{false};
    std::uint32_t tid = 0;
    std::thread worker([&] {
        win::MessageLoop loop;
        QvBus::enableAsyncCall();
        Rec remote(nullptr);
        QvBus::connectSignal("bus.t.emitter", "changed", &remote, "onRemote");
        tid = win::currentThreadId();
        ready = true;
        loop.run();
        remoteGot = remote.got;
        for (auto t : remote.threads) EXPECT_EQ(t, tid);
    });
    while (!ready) std::this_thread::yield();
    emitter.raise("changed", "w");
    // The test expects the queued onRemote call to run before the quit message ends the worker's
    // loop.
    win::postThreadMessage(tid, win::WM_QUIT, 0, 0);
    worker.join();
    EXPECT_EQ(remoteGot, std::vector<std::string>{"onRemote(w)"});
}

TEST_F(BusFixture, DestroyedReceiverGetsNothingAndItsQueuedCallIsFreed) {
    Rec emitter("bus.t.emitter2");
    auto gone = std::make_unique<Rec>("bus.t.gone");
    QvBus::connectSignal("bus.t.emitter2", "s", gone.get(), "slot");
    EXPECT_TRUE(QvBus::asyncCall("bus.t.gone", "late", ""));
    gone.reset();
    emitter.raise("s", "x");  // ASan would flag a call into the freed receiver
    // One pump is expected, for the queued "late" call, whose receiver is gone by then.
    EXPECT_EQ(loop.pump(), 1);
}

}  // namespace
