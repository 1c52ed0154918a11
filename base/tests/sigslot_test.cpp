#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/commgr/unk.h"
#include "base/sigslot/qvqueuedfunc.h"
#include "base/sigslot/xsignals.h"
#include "platform/win/clock.h"

namespace {

struct Counter : sigslot::has_slots {
    int calls = 0;
    int last = 0;
    void onInt(int v) {
        ++calls;
        last = v;
    }
    void onOther(int) { calls += 100; }
};

TEST(Sigslot, SameReceiverAndSlotConnectOnce) {
    xsignals::signal<void(int)> sig;
    Counter c;
    sig.connect(&c, &Counter::onInt);
    sig.connect(&c, &Counter::onInt);
    sig.connect(&c, &Counter::onOther);  // another slot is another connection
    EXPECT_EQ(sig.connection_count(), 2u);
    sig.emit(7);
    EXPECT_EQ(c.calls, 101);
    EXPECT_EQ(c.last, 7);
}

TEST(Sigslot, DestroyedReceiverIsSkippedAndItsConnectionDropped) {
    xsignals::signal<void(int)> sig;
    Counter keep;
    sig.connect(&keep, &Counter::onInt);
    std::unique_ptr<sigslot::_connection_base> copy;
    {
        Counter gone;
        sig.connect(&gone, &Counter::onInt);
        // A connection made the way the signal makes it, kept past the receiver.
        sigslot::_connection<Counter, void (Counter::*)(int), int> conn(gone.get_receiver(),
                                                                        &Counter::onInt);
        copy.reset(conn.clone());
        EXPECT_EQ(copy->getdest(), &gone);
        EXPECT_TRUE(copy->equals(&conn));
    }
    EXPECT_EQ(copy->getdest(), nullptr);
    sig.emit(1);
    EXPECT_EQ(keep.calls, 1);
    EXPECT_EQ(sig.connection_count(), 1u);
}

TEST(Sigslot, DisconnectAllKillsOldConnectionsOnly) {
    xsignals::signal<void(int)> sig;
    Counter c;
    sig.connect(&c, &Counter::onInt);
    c.disconnect_all();
    sig.emit(1);
    EXPECT_EQ(c.calls, 0);
    sig.connect(&c, &Counter::onInt);
    sig.emit(2);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.last, 2);
}

TEST(Sigslot, SlotDestroyingALaterReceiverStopsItsInvocation) {
    xsignals::signal<void(int)> sig;
    auto victim = std::make_unique<Counter>();
    struct Killer : sigslot::has_slots {
        std::unique_ptr<Counter>* target = nullptr;
        void onInt(int) { target->reset(); }
    } killer;
    killer.target = &victim;
    sig.connect(&killer, &Killer::onInt);
    sig.connect(victim.get(), &Counter::onInt);
    sig.emit(3);  // ASan would catch a call into the freed receiver
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(sig.connection_count(), 1u);
}

TEST(Sigslot, CopiesShareTheWrapperAndAssignmentRetiresTheOldOne) {
    xsignals::signal<void(int)> sig;
    auto original = std::make_unique<Counter>();
    sig.connect(original.get(), &Counter::onInt);
    {
        Counter copy(*original);
        EXPECT_EQ(copy.get_receiver().get(), original->get_receiver().get());
    }
    sig.emit(1);  // the copy's end cleared the shared back pointer
    EXPECT_EQ(original->calls, 0);

    // An assigned receiver's earlier connections must not reach it any more.
    xsignals::signal<void(int)> sig2;
    auto assigned = std::make_unique<Counter>();
    Counter source;
    sig2.connect(assigned.get(), &Counter::onInt);
    *assigned = source;
    assigned.reset();
    sig2.emit(1);  // would call into the freed object without the retirement
    EXPECT_EQ(sig2.connection_count(), 0u);
}

// A counted object that frees itself, with a live flag the slots look at.
struct Obj final : IUnk {
    std::atomic<long> refs{1};
    bool* alive;
    explicit Obj(bool* a) : alive(a) { *alive = true; }
    void AddRef() override { ++refs; }
    void Release() override {
        if (--refs == 0) {
            *alive = false;
            delete this;
        }
    }
    bool QueryInterface(const char* const&, void** out) override {
        *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }
};

struct PtrSlots : sigslot::has_slots {
    comptr<IUnk>* outside = nullptr;
    bool* alive = nullptr;
    std::vector<bool> sawAlive;
    void drop(comptr<IUnk> p) {
        sawAlive.push_back(*alive && p);
        *outside = nullptr;
    }
    void look(comptr<IUnk> p) { sawAlive.push_back(*alive && p); }
    void pair(comptr<IUnk> a, comptr<IUnk> b) { sawAlive.push_back(a && !b); }
};

TEST(Sigslot, ComptrArgumentOutlivesSlotsThatDropIt) {
    bool alive = false;
    comptr<IUnk> outside;
    outside.attach(new Obj(&alive));
    PtrSlots first, later;
    first.outside = std::addressof(outside);
    first.alive = later.alive = &alive;
    xsignals::signal<void(comptr<IUnk>)> sig;
    sig.connect(&first, &PtrSlots::drop);
    sig.connect(&later, &PtrSlots::look);
    {
        auto dead = std::make_unique<PtrSlots>();
        sig.connect(dead.get(), &PtrSlots::look);
    }
    IUnk* raw = outside.get();
    sig.emit(comptr<IUnk>(raw));
    EXPECT_EQ(first.sawAlive, std::vector<bool>{true});
    EXPECT_EQ(later.sawAlive, std::vector<bool>{true});
    EXPECT_FALSE(alive);  // the emission's own copy was the last

    // Null passes through as null; counts come back as they were.
    xsignals::signal<void(comptr<IUnk>, comptr<IUnk>)> sig2;
    sig2.connect(&later, &PtrSlots::pair);
    comptr<IUnk> held;
    held.attach(new Obj(&alive));
    sig2.emit(held, nullptr);
    EXPECT_EQ(later.sawAlive.back(), true);
    EXPECT_EQ(static_cast<Obj*>(held.get())->refs.load(), 1);
}

TEST(Sigslot, ConcurrentEmitAndReceiverTurnover) {
    xsignals::signal<void(int)> sig;
    Counter stable;
    sig.connect(&stable, &Counter::onInt);
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; i < 300; ++i) {
            Counter c;
            c.disconnect_all();  // retire before another thread can reach it mid-destruction
            sig.connect(&c, &Counter::onInt);
            c.disconnect_all();
        }
        stop = true;
    });
    int emits = 0;
    while (!stop) {
        sig.emit(1);
        ++emits;
    }
    churn.join();
    EXPECT_EQ(stable.calls, emits);
}

// A receiver retired on one thread while its slot runs on another: the
// retirement returns only after the slot has, so the receiver may then go.
// A slot may still retire its own receiver without waiting for itself.
TEST(Sigslot, DisconnectAllWaitsForSlotsOfOtherThreads) {
    struct Slow : sigslot::has_slots {
        std::atomic<bool> entered{false}, retired{false}, done{false};
        void onInt(int) {
            entered = true;
            // Held until the retirement returns, or long enough to show it
            // did not return while this ran.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!retired && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            done = true;
        }
        void onSelf(int) { disconnect_all(); }
    } slow;
    xsignals::signal<void(int)> sig;
    sig.connect(&slow, &Slow::onInt);
    std::thread emitter([&] { sig.emit(1); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!slow.entered && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(slow.entered);
    slow.disconnect_all();
    const bool doneAtReturn = slow.done;
    slow.retired = true;
    emitter.join();
    EXPECT_TRUE(doneAtReturn);

    sig.connect(&slow, &Slow::onSelf);
    sig.emit(2);  // returns: no wait for its own delivery
    EXPECT_EQ(sig.connection_count(), 0u);
}

// --- QvQueuedFunc ---

struct QueueFixture : ::testing::Test, sigslot::has_slots {
    int polls = 0;
    void onPoll() { ++polls; }
    QvQueuedFunc* q = QvQueuedFunc::instance();
    void SetUp() override {
        q->clear();
        q->poll();  // leave nothing behind from earlier tests
        q->getSigPoll().connect(this, &QueueFixture::onPoll);
    }
    void TearDown() override { disconnect_all(); }
};

void countCall(void* p) {
    ++*static_cast<int*>(p);
}

TEST_F(QueueFixture, BatchesOf200) {
    win::ManualClock clock;
    int ran = 0;
    for (int i = 0; i < 250; ++i) q->post(&countCall, &ran);
    EXPECT_EQ(polls, 250);  // one announcement per post
    polls = 0;
    q->poll();
    EXPECT_EQ(ran, 200);
    EXPECT_EQ(polls, 1);
    q->poll();
    EXPECT_EQ(ran, 250);
    EXPECT_EQ(polls, 1);
}

struct Slow {
    win::ManualClock* clock;
    std::vector<int>* order;
    int id;
};
void slowCall(void* p) {
    auto* s = static_cast<Slow*>(p);
    s->order->push_back(s->id);
    if (s->id == 1) s->clock->advanceMs(301);
}

TEST_F(QueueFixture, LongCallEndsTheBatchAndClearSparesTheTakenBatch) {
    win::ManualClock clock;
    std::vector<int> order;
    Slow s[4] = {
        {&clock, &order, 0}, {&clock, &order, 1}, {&clock, &order, 2}, {&clock, &order, 3}};
    for (int i = 0; i < 3; ++i) q->post(&slowCall, &s[i]);
    polls = 0;
    q->poll();
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(polls, 1);
    q->post(&slowCall, &s[3]);  // waits behind the batch under way
    q->clear();                 // drops only the not yet taken call
    q->poll();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    q->poll();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(QvQueuedFuncInstance, OneObjectAcrossRacingThreads) {
    std::vector<QvQueuedFunc*> got(8);
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i) ts.emplace_back([&got, i] { got[i] = QvQueuedFunc::instance(); });
    for (auto& t : ts) t.join();
    for (auto* p : got) EXPECT_EQ(p, got[0]);
}

}  // namespace
