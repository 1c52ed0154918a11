#pragma once
// Animations: a value changed over time on the UI thread.
//
// The animation driver advances every running animation on its own timer
// (qvanimationdriver.h); an animation turns the elapsed time into progress,
// shapes it with its easing curve, interpolates between its key values and,
// for a property animation, writes the value into a named property of its
// target item. An animation started with DeleteWhenStopped deletes itself
// (deferred) once it stops, at its end or by stop(). Loops, pausing and
// reverse runs are not offered: one loop, forward.
//
// Callbacks (updateState, updateCurrentValue, property writes) may delete the
// animation; it then touches nothing of itself afterwards.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/core/qvvariant.h"
#include "installer/qvui/core/qvvector.h"
#include "installer/qvui/kernel/qveasingcurve.h"

class QvGraphicsItem;

class QvAbstractAnimation : public QvRttiObject, public QvObject {
    QV_RTTI(QvAbstractAnimation)
public:
    enum State { Stopped = 0, Paused = 1, Running = 2 };
    enum Direction { Forward = 0, Backward = 1 };
    enum DeletionPolicy { KeepWhenStopped = 0, DeleteWhenStopped = 1 };

    explicit QvAbstractAnimation(QvObject* parent = nullptr);
    // Detaches from the target item; a running animation leaves the driver.
    ~QvAbstractAnimation() override;

    State state() const { return state_; }
    Direction direction() const { return direction_; }
    int duration() const { return duration_; }
    // A negative duration never ends by itself; 0 ends on the first step.
    void setDuration(int ms) { duration_ = ms; }
    int currentTime() const { return currentTime_; }
    int currentLoopTime() const { return loopTime_; }
    int loopCount() const { return loopCount_; }
    int currentLoop() const { return currentLoop_; }

    // Nothing while running (the policy stays as it was).
    void start(DeletionPolicy policy = KeepWhenStopped);
    void stop();
    // Clamped to [0, duration]; reaching the duration stops the animation.
    void setCurrentTime(int ms);

    // The item keeps a list of the animations that drive it; it stops and
    // detaches them when asked to and when it is destroyed.
    void setTargetItem(QvGraphicsItem* item);
    QvGraphicsItem* targetItem() const { return target_; }
    // Leaves the target item's list (called by the item, or on a new target).
    void detachTarget();

protected:
    virtual void updateCurrentTime(int loopTime) = 0;
    virtual void updateState(State newState, State oldState);
    virtual void updateDirection(Direction direction);
    // The base stores the item as target.
    virtual void targetAttached(QvGraphicsItem* item);
    virtual void targetDetached(QvGraphicsItem* item);

private:
    friend class QvAnimationDriver;
    void setState(State state);

    State state_ = Stopped;
    Direction direction_ = Forward;
    int duration_ = 0;
    int currentTime_ = 0;
    int loopTime_ = 0;
    int loopCount_ = 1;
    int currentLoop_ = 0;
    bool deleteWhenStopped_ = false;
    bool registered_ = false;  // in the driver's lists
    QvGraphicsItem* target_ = nullptr;
};

class QvVariantAnimation : public QvAbstractAnimation {
    QV_RTTI(QvVariantAnimation)
public:
    using Interpolator = QvVariant (*)(const QvVariant& from, const QvVariant& to, double progress);
    struct KeyValue {
        double step;
        QvVariant value;
    };

    // Duration 250 ms.
    explicit QvVariantAnimation(QvObject* parent = nullptr);

    // Steps outside [0, 1] are ignored; a null value removes the key.
    void setKeyValueAt(double step, const QvVariant& value);
    void setStartValue(const QvVariant& value) { setKeyValueAt(0.0, value); }
    void setEndValue(const QvVariant& value) { setKeyValueAt(1.0, value); }
    const QvVector<KeyValue>& keyValues() const { return keys_; }
    void setEasingCurve(const QvEasingCurve& curve) { easing_ = curve; }
    const QvEasingCurve& easingCurve() const { return easing_; }
    const QvVariant& currentValue() const { return current_; }

    // The interpolation of the value types that animate (ints, doubles,
    // floats, 64-bit ints, rectangles, points and sizes); null for others.
    static Interpolator interpolatorFor(QvVariant::Type type);

protected:
    void updateCurrentTime(int loopTime) override;
    virtual void updateCurrentValue(const QvVariant& value) = 0;
    virtual QvVariant interpolated(const QvVariant& from, const QvVariant& to,
                                   double progress) const;

private:
    void recomputeCurrentInterval(bool force);

    QvVariant current_;
    QvVariant defaultStart_;
    double startStep_ = 0;
    QvVariant startValue_;
    double endStep_ = 0;
    QvVariant endValue_;
    QvEasingCurve easing_;
    Interpolator interpolator_;
    QvVector<KeyValue> keys_;
};

class QvPropertyAnimation : public QvVariantAnimation {
    QV_RTTI(QvPropertyAnimation)
public:
    explicit QvPropertyAnimation(QvObject* parent = nullptr);

    // The item becomes the target.
    void setTargetObject(QvGraphicsItem* item);
    QvGraphicsItem* targetObject() const { return object_.get(); }
    void setPropertyName(const QvString& name) { property_ = name; }
    const QvString& propertyName() const { return property_; }

protected:
    void updateCurrentValue(const QvVariant& value) override;

private:
    QvPointer<QvGraphicsItem> object_;
    QvString property_;
};
