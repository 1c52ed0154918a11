/*
 * Tests the UI kernel's timing pieces (timers, deferred deletion, easing curves, value
 * interpolation, animations and the animation driver) against a fake clock that the tests advance
 * by hand. Each test makes its own QvFakeClock, and callbacks fire only inside advance(),
 * runOnePosted(), runPosted() or settle(), so the times they record are exact. Numeric curves are
 * checked against values computed by a Python helper from the same formulas. Several tests delete
 * objects from inside their own callbacks to check that the timer service and the driver keep
 * walking their lists without touching the freed object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/core/qvelapsedtimer.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/kernel/qvanimation.h"
#include "installer/qvui/kernel/qvanimationdriver.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/python_ref.h"
#include "installer/qvui/tests/qv_printers.h"

namespace {

// Callback target that records the fake clock time of each timeout, and on demand stops one timer
// or deletes one timer from inside the callback.
struct Ticks : QvTrackable {
    std::vector<std::int64_t> at;
    QvTimer* stopAfterFirst = nullptr;
    QvTimer* deleteOnFirst = nullptr;
    void tick() {
        at.push_back(qvClockMs());
        if (stopAfterFirst) stopAfterFirst->stop();
        // deleteOnFirst is cleared before the delete, so a later tick can never delete the same
        // timer a second time.
        if (deleteOnFirst) {
            QvTimer* t = deleteOnFirst;
            deleteOnFirst = nullptr;
            delete t;
        }
    }
};

// The clock starts at 1000 and advances 350 ms to 1350: the 100 ms timer fires at 1100, 1200 and
// 1300, and the 30 ms one fires once at 1030 because its callback stops it.
TEST(QvTimer, RepeatingAndSingleShotOnTheFakeClock) {
    QvFakeClock clock(1000);
    QvTimer repeating, once;
    Ticks r, o;
    repeating.timeout().connect(&r, &Ticks::tick);
    once.timeout().connect(&o, &Ticks::tick);
    o.stopAfterFirst = &once;  // a single shot stops itself in its callback
    repeating.start(100);
    once.start(30);
    EXPECT_TRUE(repeating.isActive());
    EXPECT_EQ(repeating.interval(), 100);
    clock.advance(350);
    EXPECT_EQ(r.at, (std::vector<std::int64_t>{1100, 1200, 1300}));
    EXPECT_EQ(o.at, std::vector<std::int64_t>{1030});
    EXPECT_FALSE(once.isActive());
    EXPECT_EQ(once.interval(), -1);

    // Started again with the same interval: same id, the period runs on.
    const int id = repeating.timerId();
    // Restarting with the same interval keeps the schedule: the clock is at 1350, and 50 ms more
    // brings the next period end at 1400.
    repeating.start(100);
    EXPECT_EQ(repeating.timerId(), id);
    clock.advance(50);
    EXPECT_EQ(r.at.back(), 1400);
    // Another interval: a new timer.
    repeating.start(40);
    EXPECT_NE(repeating.timerId(), id);
    clock.advance(40);
    EXPECT_EQ(r.at.back(), 1440);
    repeating.stop();
    clock.advance(500);
    EXPECT_EQ(r.at.back(), 1440);
}

// Both timers share the service's window, which exists only while at least one timer is active and
// goes away when the last one stops.
TEST(QvTimer, TheServiceWindowLivesWhileTimersRun) {
    QvFakeClock clock;
    QvTimerService& service = QvTimerService::instance();
    EXPECT_FALSE(service.hasWindow());
    QvTimer a, b;
    a.start(10);
    b.start(20);
    EXPECT_TRUE(service.hasWindow());
    // The id the next timer will get is read before the window is torn down, to show that ids are
    // not reused after the service empties.
    const int next = service.nextId();
    a.stop();
    EXPECT_TRUE(service.hasWindow());
    b.stop();
    EXPECT_FALSE(service.hasWindow());
    a.start(10);
    EXPECT_TRUE(service.hasWindow());
    EXPECT_EQ(a.timerId(), next);  // the counter goes on
    {
        QvTimer scoped;
        scoped.start(5);
    }  // a timer stops itself when it goes
    EXPECT_EQ(service.activeCount(), 1);
    a.stop();
}

// The timer is deleted in its first callback at 10 ms; the other timer still fires at 10, 20 and
// 30 within 35 ms, so the service's walk survives the deletion.
TEST(QvTimer, DeletedInsideItsOwnTimeout) {
    QvFakeClock clock;
    auto* timer = new QvTimer;
    QvTimer other;
    Ticks t, u;
    timer->timeout().connect(&t, &Ticks::tick);
    t.deleteOnFirst = timer;
    other.timeout().connect(&u, &Ticks::tick);
    timer->start(10);
    other.start(10);
    clock.advance(35);
    EXPECT_EQ(t.at.size(), 1u);
    EXPECT_EQ(u.at.size(), 3u);
    other.stop();
}

std::vector<int> g_deletedIds;

// Records its id in g_deletedIds when destroyed, and can queue another item for deferred deletion
// from inside its own destructor.
struct Doomed : QvGraphicsItem {
    explicit Doomed(int id, QvGraphicsItem* parent = nullptr) : QvGraphicsItem(parent), id_(id) {}
    ~Doomed() override {
        g_deletedIds.push_back(id_);
        if (alsoQueue) alsoQueue->deleteLater();
    }
    int id_;
    QvGraphicsItem* alsoQueue = nullptr;
};

// Only c is destroyed before any flush, because it was deleted directly. The many deleteLater
// calls post a single flush.
TEST(QvDeferredDelete, OnceEachInOrderSkippingTheDead) {
    QvFakeClock clock;
    g_deletedIds.clear();
    auto* a = new Doomed(1);
    auto* b = new Doomed(2);
    auto* c = new Doomed(3);
    auto* d = new Doomed(4);
    a->deleteLater();
    b->deleteLater();
    a->deleteLater();  // queued twice: deleted once
    c->deleteLater();
    delete c;          // deleted directly after being queued: skipped
    b->alsoQueue = d;  // queued while a flush deletes b: waits for the next one
    EXPECT_EQ(g_deletedIds, std::vector<int>{3});
    EXPECT_EQ(clock.postedFlushes(), 1);
    // The first flush deletes a and then b in queue order, each once, and skips c; b's destructor
    // queues d, which stays pending for the next flush instead of running in this one.
    EXPECT_TRUE(clock.runOnePosted());
    EXPECT_EQ(g_deletedIds, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(QvDeferredDelete::instance().pendingCount(), 1);
    EXPECT_TRUE(clock.runOnePosted());
    EXPECT_EQ(g_deletedIds, (std::vector<int>{3, 1, 2, 4}));
    EXPECT_FALSE(clock.runOnePosted());
    // At exit everything pending goes at once.
    (new Doomed(5))->deleteLater();
    // flushAll deletes pending items at once without a posted flush; runPosted then runs whatever
    // is still posted before the fake clock goes.
    QvDeferredDelete::instance().flushAll();
    EXPECT_EQ(g_deletedIds.back(), 5);
    clock.runPosted();
}

// Types 0 to 4 are compared with the Python formulas at nine points, so the reference list must
// hold 5 × 9 = 45 values, laid out one type after another.
TEST(QvEasingCurve, FormulasAgainstPython) {
    const std::vector<double> ts = {0, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 1};
    const std::vector<double> ref = qvtest::pythonValues(
        "ts=[0,0.1,0.25,0.4,0.5,0.6,0.75,0.9,1]\n"
        "def q3(t):\n u=2*t\n return 0.5*u*u if u<1 else -0.5*((u-1)*(u-3)-1)\n"
        "def q4(t):\n u=2*t\n return -0.5*(u-2)*u if t<0.5 else 0.5*(u-1)*(u-1)+0.5\n"
        "fs=[lambda t:t, lambda t:t*t, lambda t:-(t-2)*t, q3, q4]\n"
        "print(\" \".join(repr(f(t)) for f in fs for t in ts))");
    ASSERT_EQ(ref.size(), 5 * ts.size());
    for (int type = 0; type < 5; ++type) {
        const QvEasingCurve curve(type);
        for (std::size_t i = 0; i < ts.size(); ++i)
            EXPECT_DOUBLE_EQ(curve.valueForProgress(ts[i]), ref[type * ts.size() + i])
                << "type " << type << " at " << ts[i];
    }
    // For type 3 at 0.25: u = 0.5 and 0.5·u² = 0.125. At 0.75: u = 1.5 and −0.5·((0.5)(−1.5) − 1)
    // = 0.875.
    const QvEasingCurve inOut(3);
    EXPECT_EQ(inOut.valueForProgress(0.25), 0.125);
    EXPECT_EQ(inOut.valueForProgress(0.75), 0.875);
    EXPECT_EQ(inOut.valueForProgress(-1), 0);  // clamped
    EXPECT_EQ(inOut.valueForProgress(2), 1);
    // Parameter types keep their defaults and evaluate as t; copies clone them.
    QvEasingCurve elastic(30);
    EXPECT_TRUE(elastic.hasParameters());
    EXPECT_EQ(elastic.period(), 0.3);
    EXPECT_EQ(elastic.overshoot(), 1.70158);
    EXPECT_EQ(elastic.valueForProgress(0.3), 0.3);
    const QvEasingCurve copy = elastic;
    EXPECT_TRUE(copy.hasParameters());
    EXPECT_EQ(QvEasingCurve(77).valueForProgress(0.3), 0.3);
}

// Each case looks up the interpolator for the start value's type and evaluates it at the given
// fraction.
TEST(QvVariantAnimation, Interpolation) {
    using V = QvVariant;
    const auto at = [](const V& a, const V& b, double x) {
        return QvVariantAnimation::interpolatorFor(a.type())(a, b, x);
    };
    EXPECT_EQ(at(V(0), V(3), 0.5).toInt(), 1);  // 1.5 truncated
    // Unsigned 10 to 20 at 0.25 is 12.5, truncated to 12. Int64 0 to 10 at 0.55 is 5.5, truncated
    // to 5.
    EXPECT_EQ(at(V(10u), V(20u), 0.25).toUInt(), 12u);
    EXPECT_EQ(at(V(1.0), V(2.0), 0.25).toDouble(), 1.25);
    EXPECT_EQ(at(V(1.0f), V(3.0f), 0.5).toFloat(), 2.0f);
    EXPECT_EQ(at(V(0LL), V(10LL), 0.55).toInt64(), 5);
    EXPECT_EQ(at(V(QvRectF(0, 0, 10, 10)), V(QvRectF(10, 20, 30, 40)), 0.5).toRectF(),
              QvRectF(5, 10, 20, 25));
    // Left, top, width and height truncated; right and bottom from them.
    EXPECT_EQ(at(V(QvRect(0, 0, 9, 9)), V(QvRect(5, 5, 24, 34)), 0.5).toRect(nullptr),
              QvRect(2, 2, 16, 21));
    // Point coordinates do not truncate like the int case: 0 to 5 at 0.5 gives 3, not 2.
    EXPECT_EQ(at(V(QvPoint(0, 10)), V(QvPoint(5, 20)), 0.5).toPoint(nullptr), QvPoint(3, 15));
    EXPECT_EQ(at(V(QvSizeF(2, 4)), V(QvSizeF(4, 8)), 0.5).toSizeF(nullptr), QvSizeF(3, 6));
    // Strings have no interpolation, so the result is a null variant.
    EXPECT_TRUE(at(V(QvString(u"a")), V(QvString(u"b")), 0.5).isNull());
}

// Counts its state changes and the values it is given.
struct Probe : QvVariantAnimation {
    using QvVariantAnimation::QvVariantAnimation;
    // Records each (new, old) state pair and, if asked, deletes itself when it reaches Stopped.
    void updateState(State now, State old) override {
        states.push_back({now, old});
        if (now == Stopped && deleteWhenStopping) delete this;
    }
    // Records each value and the time it was given. Once currentTime reaches deleteAt it deletes
    // itself, which the driver test uses to delete an animation in the middle of a tick.
    void updateCurrentValue(const QvVariant& v) override {
        values.push_back(v.toReal());
        times.push_back(currentTime());
        if (deleteAt >= 0 && currentTime() >= deleteAt) delete this;
    }
    std::vector<std::pair<State, State>> states;
    std::vector<double> values;
    std::vector<int> times;
    // -1 turns the self-deletion off.
    int deleteAt = -1;
    bool deleteWhenStopping = false;
};

// Setting a start value twice replaces the key at 0, and a key outside [0, 1] is dropped. Once
// both ends exist, the value is written at once.
TEST(QvVariantAnimation, KeyValues) {
    Probe p;
    p.setStartValue(QvVariant(0.0));
    p.setStartValue(QvVariant(5.0));  // replaces the key at 0
    p.setEndValue(QvVariant(10.0));
    p.setKeyValueAt(1.5, QvVariant(1.0));  // outside [0, 1]: ignored
    ASSERT_EQ(p.keyValues().size(), 2);
    EXPECT_EQ(p.keyValues().at(0).value.toDouble(), 5.0);
    EXPECT_EQ(p.values.back(), 5.0);  // a complete interval writes the value at once
    p.setKeyValueAt(0.5, QvVariant(0.0));
    p.setDuration(100);
    // Key 0.5 holds 0. At 75 of 100 ms the progress is 0.75, halfway through the 0.5 to 1 segment
    // from 0 to 10, so the value is 5. At 25 ms it is halfway from 5 to 0, so 2.5.
    p.setCurrentTime(75);  // inside the second half: 0 -> 10
    EXPECT_EQ(p.values.back(), 5.0);
    p.setCurrentTime(25);
    EXPECT_EQ(p.values.back(), 2.5);
    p.setEndValue(QvVariant());  // a null value removes the end key
    EXPECT_EQ(p.keyValues().size(), 2);
    EXPECT_EQ(p.keyValues().at(1).step, 0.5);
}

// Setting the target registers the animation on the item. At 75 of 150 ms with type 3, u = 1 gives
// exactly 0.5 opacity.
TEST(QvPropertyAnimation, OpacityOverSixteenMillisecondTicks) {
    QvFakeClock clock;
    QvGraphicsItem item;
    auto* fade = new QvPropertyAnimation;
    fade->setTargetObject(&item);
    fade->setPropertyName(QvString(u"opacity"));
    fade->setDuration(150);
    fade->setEasingCurve(QvEasingCurve(3));
    fade->setStartValue(QvVariant(0.0));
    fade->setEndValue(QvVariant(1.0));
    EXPECT_EQ(item.animationCount(), 1);
    fade->setCurrentTime(75);
    EXPECT_EQ(item.opacity(), 0.5);
    fade->setCurrentTime(0);

    QvPointer<QvPropertyAnimation> alive(fade);
    fade->start(QvAbstractAnimation::DeleteWhenStopped);
    EXPECT_EQ(fade->state(), QvAbstractAnimation::Running);
    EXPECT_EQ(item.opacity(), 0.0);  // the start value at once
    std::vector<double> seen;
    // The joining tick leaves the time at 0. Each later 16 ms step adds 16, matching q3(16k/150).
    // The tenth step reaches 160, clamped to 150, which gives 1.0 and stops the animation. Its
    // deferred deletion runs within that same advance, so alive is null and the loop ends with ten
    // values.
    clock.advance(16);  // the start tick joins it to the running set
    for (int i = 0; i < 12 && alive; ++i) {
        clock.advance(16);
        seen.push_back(item.opacity());
    }
    const std::vector<double> ref = qvtest::pythonValues(
        "def q3(t):\n u=2*t\n return 0.5*u*u if u<1 else -0.5*((u-1)*(u-3)-1)\n"
        "print(\" \".join(repr(q3(min(16*k,150)/150)) for k in range(1,11)))");
    ASSERT_EQ(ref.size(), 10u);
    ASSERT_EQ(seen.size(), 10u);
    for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_DOUBLE_EQ(seen[i], ref[i]) << i;
    EXPECT_EQ(seen.back(), 1.0);
    // Stopped at its end and deleted on the deferred tick.
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(item.animationCount(), 0);
}

// A second start while running is ignored, including its deletion policy. Duration 40: one 0 comes
// from setEndValue completing the interval and one from start, then the joining tick, 16, 32 and
// 48 clamped to 40, where it stops.
TEST(QvAbstractAnimation, StopsOnceAndRestartsCleanly) {
    QvFakeClock clock;
    Probe p;
    p.setStartValue(QvVariant(0.0));
    p.setEndValue(QvVariant(1.0));
    p.setDuration(40);
    p.start(QvAbstractAnimation::KeepWhenStopped);
    p.start(QvAbstractAnimation::DeleteWhenStopped);  // running: changes nothing
    clock.advance(16 * 6);
    using S = QvAbstractAnimation::State;
    EXPECT_EQ(p.states, (std::vector<std::pair<S, S>>{
                            {QvAbstractAnimation::Running, QvAbstractAnimation::Stopped},
                            {QvAbstractAnimation::Stopped, QvAbstractAnimation::Running}}));
    EXPECT_EQ(p.times, (std::vector<int>{0, 0, 16, 32, 40}));
    p.stop();  // stopped already: no second notice
    EXPECT_EQ(p.states.size(), 2u);
    // Once nothing runs, settling lets the driver drop its timer and its clock, so a restart
    // measures from 0 again: start gives 0 and, after the joining tick, 16.
    clock.settle();
    EXPECT_FALSE(QvAnimationDriver::instance().isAnimationTimerActive());
    EXPECT_FALSE(QvAnimationDriver::instance().isClockValid());
    // Again from the start; the driver's clock starts again from 0.
    p.times.clear();
    p.start();
    clock.advance(32);
    EXPECT_EQ(p.times, (std::vector<int>{0, 16}));
    p.stop();
}

// All three probes run for 1000 ms; first deletes itself once its time reaches 16.
TEST(QvAnimationDriver, BatchesAndWalksSafely) {
    QvFakeClock clock;
    auto* first = new Probe;
    auto* second = new Probe;
    auto* third = new Probe;
    for (Probe* p : {first, second, third}) {
        p->setStartValue(QvVariant(0.0));
        p->setEndValue(QvVariant(1.0));
        p->setDuration(1000);
    }
    QvPointer<Probe> alive(first);
    first->deleteAt = 16;  // deletes itself inside its first advance
    first->start();
    second->start();
    clock.advance(8);
    // third starts 8 ms after the others but before the next tick, so all three join the running
    // set together.
    third->start();  // within the same 16 ms window: the same batch
    EXPECT_EQ(QvAnimationDriver::instance().startingCount(), 3);
    clock.advance(8);
    EXPECT_EQ(QvAnimationDriver::instance().runningCount(), 3);
    // At 32 ms on the fake clock each member of the batch gets time 16. first deletes itself
    // during the walk, yet second and third are still updated with the same value.
    clock.advance(16);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(second->times.back(), 16);  // not skipped after the deletion
    EXPECT_EQ(third->times.back(), 16);   // the same delta for the whole batch
    EXPECT_EQ(QvAnimationDriver::instance().runningCount(), 2);
    // A slow tick skips ahead by the real time.
    clock.advance(40);
    EXPECT_EQ(second->times.back(), 48);
    // Deleting the target item stops its animations; one made to delete
    // itself goes on the next deferred tick.
    auto* item = new QvGraphicsItem;
    second->setTargetItem(item);
    third->setTargetItem(item);
    QvPointer<Probe> thirdAlive(third);
    third->stop();
    third->start(QvAbstractAnimation::DeleteWhenStopped);
    // Deleting the item stops second at once and clears its target. third was restarted with
    // DeleteWhenStopped, so it is only freed when the posted deferred deletion runs.
    delete item;
    EXPECT_EQ(second->state(), QvAbstractAnimation::Stopped);
    EXPECT_EQ(second->targetItem(), nullptr);
    EXPECT_FALSE(thirdAlive.isNull());
    clock.runPosted();
    EXPECT_TRUE(thirdAlive.isNull());
    delete second;
    EXPECT_EQ(QvAnimationDriver::instance().runningCount(), 0);
}

// The elapsed timer reads the fake clock: invalid until started, then exactly the advanced 1234
// ms.
TEST(QvElapsedTimer, OnTheFakeClock) {
    QvFakeClock clock(5000);
    QvElapsedTimer t;
    EXPECT_FALSE(t.isValid());
    t.start();
    EXPECT_TRUE(t.isValid());
    clock.advance(1234);
    EXPECT_EQ(t.elapsed(), 1234);
    t.invalidate();
    EXPECT_FALSE(t.isValid());
}

}  // namespace
