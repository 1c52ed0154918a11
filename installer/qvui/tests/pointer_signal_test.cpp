/*
 * Tests guarded pointers, the registry of their records, signals and the thread wrapper. A
 * QvPointer shares its object's record from QvPointerRegistry; forget nulls that record, a record
 * with no guards left retires, and retired records are either reused by recordFor or deleted by
 * compaction once their count passes the threshold. Signals call slots in connection order and are
 * expected to keep going when a receiver, a slot or the signal itself goes away during emit. The
 * Worker test checks how QvThread's start and stop pair up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/core/qvthread.h"

namespace {

// Stands for a framework object: its destructor makes the registry forget
// it, as the root object's destructor does.
struct Guarded {
    // Guarded is not a framework object, so its destructor calls forget itself; the guards reading
    // null after a delete depend on this call.
    ~Guarded() { QvPointerRegistry::instance().forget(this); }
    int value = 7;
};

TEST(QvPointer, ReadsNullAfterDelete) {
    auto* item = new Guarded;
    QvPointer<Guarded> a(item);
    QvPointer<Guarded> b = a;
    EXPECT_EQ(a.get(), item);
    EXPECT_EQ(b->value, 7);
    delete item;
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(b.get(), nullptr);

    QvPointer<Guarded> none(nullptr);
    EXPECT_TRUE(none.isNull());
    QvPointer<Guarded> later;
    Guarded other;
    later = &other;
    EXPECT_EQ(later.get(), &other);
    later = nullptr;
    EXPECT_TRUE(later.isNull());
}

TEST(QvPointer, RecordsRetireAndComeBack) {
    auto& registry = QvPointerRegistry::instance();
    // The count is read as a baseline because the process-wide registry may already hold records
    // from other tests.
    const int tracked = registry.trackedCount();
    Guarded live;
    {
        QvPointer<Guarded> p(&live);
        EXPECT_EQ(registry.trackedCount(), tracked + 1);
    }
    // The last guard of a live object retires its record; a new guard gets one again.
    EXPECT_EQ(registry.trackedCount(), tracked);
    QvPointer<Guarded> again(&live);
    EXPECT_EQ(again.get(), &live);
    EXPECT_EQ(registry.trackedCount(), tracked + 1);
}

// The bookkeeping on a registry of its own; a record's use count is what
// the guards of its object would hold.
TEST(QvPointer, CompactionThreshold) {
    // The ints serve only as distinct addresses to register; each block below uses a registry of
    // its own and leaves the shared instance alone.
    std::vector<int> objects(3000);
    {
        // 1001 unused retired records: the retirement that passes the
        // threshold deletes them all, and the threshold stays 1000.
        QvPointerRegistry r;
        for (int i = 0; i < 1001; ++i) r.recordFor(&objects[i]);
        // The first 1000 forgets retire 1000 records, which does not pass the threshold; the
        // 1001st passes it, and compaction removes them all, since none has uses.
        for (int i = 0; i < 1000; ++i) r.forget(&objects[i]);
        EXPECT_EQ(r.retiredCount(), 1000);
        r.forget(&objects[1000]);
        EXPECT_EQ(r.retiredCount(), 0);
        EXPECT_EQ(r.threshold(), 1000);
    }
    {
        // All still in use: nothing goes and the threshold doubles. Once
        // those are unused, the pass past 2000 deletes exactly them.
        QvPointerRegistry r;
        std::vector<QvPointerRecord*> old;
        for (int i = 0; i < 1001; ++i) old.push_back(r.recordFor(&objects[i]));
        for (auto* rec : old) ++rec->uses;
        for (int i = 0; i < 1001; ++i) r.forget(&objects[i]);
        EXPECT_EQ(r.retiredCount(), 1001);
        // Compaction found every retired record in use, so none was deleted and the threshold
        // doubled from 1000 to 2000.
        EXPECT_EQ(r.threshold(), 2000);
        EXPECT_EQ(r.trackedCount(), 0);
        EXPECT_EQ(old[0]->object, nullptr);

        for (int i = 1001; i < 2001; ++i) ++r.recordFor(&objects[i])->uses;  // fresh records
        for (auto* rec : old) --rec->uses;
        // These 999 forgets bring the retired count to 1001 + 999 = 2000, which does not pass
        // 2000. The next forget passes it, and only the 1001 old records, now at zero uses, are
        // deleted; that leaves the 1000 fresh ones and puts the threshold back to 1000.
        for (int i = 1001; i < 2000; ++i) r.forget(&objects[i]);
        EXPECT_EQ(r.retiredCount(), 2000);
        r.forget(&objects[2000]);
        EXPECT_EQ(r.retiredCount(), 1000);
        EXPECT_EQ(r.threshold(), 1000);
    }
    {
        // A retired record whose guards are gone is taken back for a new object.
        QvPointerRegistry r;
        QvPointerRecord* first = r.recordFor(&objects[0]);
        r.forget(&objects[0]);
        EXPECT_EQ(first->object, nullptr);
        // recordFor hands back the retired, unused record and takes it off the retired list.
        EXPECT_EQ(r.recordFor(&objects[1]), first);
        EXPECT_EQ(first->object, &objects[1]);
        EXPECT_EQ(r.retiredCount(), 0);
    }
}

// QvTrackable supplies weakRef, whose count SlotsCompareAndClone reads; log_ and name_ record
// which slot ran.
struct Receiver : QvTrackable {
    explicit Receiver(std::vector<std::string>* log, std::string name)
        : log_(log), name_(std::move(name)) {}
    void onPlain() { log_->push_back(name_); }
    void onInt(int v) { log_->push_back(name_ + ":" + std::to_string(v)); }
    void onBoth(int v, void* p) {
        log_->push_back(name_ + ":" + std::to_string(v) + ":" + static_cast<const char*>(p));
    }
    // A static slot gets the receiver, the signal's int and pointer, and the data given at
    // connect, so connecting with 100 and emitting 5 logs "b#105".
    static void onFunction(Receiver* r, int v, void*, std::uintptr_t data) {
        r->log_->push_back(r->name_ + "#" + std::to_string(v + static_cast<int>(data)));
    }

    std::vector<std::string>* log_;
    std::string name_;
    std::function<void()> hook;
    void onHook() {
        log_->push_back(name_);
        if (hook) hook();
    }
};

TEST(QvSignal, CallsSlotsInOrder) {
    std::vector<std::string> log;
    Receiver a(&log, "a"), b(&log, "b");
    QvSignal s;
    s.connect(&a, &Receiver::onPlain);
    s.connect(&b, &Receiver::onInt);
    s.connect(&a, &Receiver::onBoth);
    s.connect(&b, &Receiver::onFunction, 100);
    char text[] = "p";
    // Each slot takes as many leading emit arguments as it declares: onPlain none, onInt the 5,
    // onBoth 5 and "p".
    s.emit(5, text);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b:5", "a:5:p", "b#105"}));
    // Disconnecting a receiver removes both of its slots, which leaves b's two.
    s.disconnect(&a);
    log.clear();
    s.emit(1, text);
    EXPECT_EQ(log, (std::vector<std::string>{"b:1", "b#101"}));
    EXPECT_EQ(s.slotCount(), 2);
}

TEST(QvSignal, ReceiverGoneOrDeletedDuringEmit) {
    std::vector<std::string> log;
    QvSignal s;
    auto* doomed = new Receiver(&log, "doomed");
    Receiver killer(&log, "killer"), last(&log, "last");
    s.connect(&killer, &Receiver::onHook);
    s.connect(doomed, &Receiver::onPlain);
    s.connect(&last, &Receiver::onPlain);
    // doomed's slot sits between killer's and last's, so the emit reaches it only after it is
    // deleted; the test expects that slot to be skipped and last still to be called.
    killer.hook = [&] { delete doomed; };
    s.emit();
    EXPECT_EQ(log, (std::vector<std::string>{"killer", "last"}));
    killer.hook = nullptr;
    log.clear();
    s.emit();  // the dead slot goes first
    EXPECT_EQ(s.slotCount(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"killer", "last"}));

    {
        Receiver shortLived(&log, "short");
        s.connect(&shortLived, &Receiver::onPlain);
    }
    // shortLived is gone, so its slot is dead; connect removing it leaves 2 + 1 = 3 slots rather
    // than 4.
    s.connect(&last, &Receiver::onInt);  // connect drops the dead slot
    EXPECT_EQ(s.slotCount(), 3);
}

TEST(QvSignal, SlotThatDisconnectsItselfOrConnects) {
    std::vector<std::string> log;
    QvSignal s;
    Receiver first(&log, "first"), self(&log, "self"), third(&log, "third"), added(&log, "added");
    s.connect(&first, &Receiver::onPlain);
    s.connect(&self, &Receiver::onHook);
    s.connect(&third, &Receiver::onPlain);
    self.hook = [&] {
        s.disconnect(&self);
        s.connect(&added, &Receiver::onPlain);
    };
    // A slot added during an emit is not called in that emit; on the next emit it runs last, after
    // the slots already there.
    s.emit();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "self", "third"}));
    log.clear();
    s.emit();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third", "added"}));
}

TEST(QvSignal, OwnerDeletedDuringEmit) {
    std::vector<std::string> log;
    auto* s = new QvSignal;
    Receiver a(&log, "a"), b(&log, "b");
    s->connect(&a, &Receiver::onHook);
    s->connect(&b, &Receiver::onPlain);
    // The slot deletes the signal itself, and the emit is still expected to reach b.
    a.hook = [&] { delete s; };
    s->emit();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(QvSignal, SlotsCompareAndClone) {
    std::vector<std::string> log;
    Receiver a(&log, "a"), b(&log, "b");
    using PlainSlot = QvSlotOf<Receiver, void (Receiver::*)()>;
    // The third argument takes part in equals: the same receiver and method with 2 compare
    // unequal.
    const PlainSlot one(&a, &Receiver::onPlain, 1);
    std::unique_ptr<QvSlot> copy(one.clone());
    EXPECT_TRUE(copy->equals(one));
    EXPECT_FALSE(PlainSlot(&b, &Receiver::onPlain, 1).equals(one));
    EXPECT_FALSE(PlainSlot(&a, &Receiver::onPlain, 2).equals(one));
    EXPECT_EQ(copy->receiver(), static_cast<QvTrackable*>(&a));
    EXPECT_EQ(a.weakRef()->count.load(), 3);  // the receiver, one and its copy
}

class Worker : public QvThread {
public:
    // Calling stop in the destructor ends the thread before loops and began are destroyed.
    ~Worker() override { stop(); }
    std::promise<void*> began;
    std::atomic<int> loops{0};

protected:
    void run() override {
        began.set_value(argument());
        while (!stopRequested()) ++loops;
    }
};

TEST(QvThread, StartAndStop) {
    Worker never;
    EXPECT_FALSE(never.stop());  // never started: nothing to do

    Worker w;
    int arg = 0;
    auto began = w.began.get_future();
    ASSERT_TRUE(w.start(&arg));
    EXPECT_FALSE(w.start(&arg));  // one thread at a time
    // began.get waits until run has started, so the checks after it see a running thread.
    EXPECT_EQ(began.get(), &arg);
    EXPECT_TRUE(w.isStarted());
    EXPECT_TRUE(w.stop());
    EXPECT_FALSE(w.isStarted());
    EXPECT_FALSE(w.stopRequested());
    EXPECT_FALSE(w.stop());
}

}  // namespace
