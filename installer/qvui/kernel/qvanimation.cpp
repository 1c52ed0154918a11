/*
 * setState registers an animation with the shared driver on entering Running and unregisters it on
 * leaving, and setCurrentTime clamps the time, derives the loop time, hands it to
 * updateCurrentTime and stops at the end. QvVariantAnimation keeps key values sorted by step,
 * picks the pair around the eased progress and blends them with an interpolator chosen by their
 * type. QvPropertyAnimation writes each blended value to a named property of a graphics item,
 * linked through attachAnimation and detachAnimation.
 */
#include "installer/qvui/kernel/qvanimation.h"

#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/kernel/qvanimationdriver.h"
#include "installer/qvui/kernel/qvtimer.h"

QV_RTTI_IMPL(QvAbstractAnimation, QvRttiObject, qvFourCC("AANN"))
QV_RTTI_IMPL(QvVariantAnimation, QvAbstractAnimation, qvFourCC("VANN"))
QV_RTTI_IMPL(QvPropertyAnimation, QvVariantAnimation, qvFourCC("PPAN"))

QvAbstractAnimation::QvAbstractAnimation(QvObject* parent) : QvObject(parent) {}

QvAbstractAnimation::~QvAbstractAnimation() {
    detachTarget();
    if (state_ == Running) QvAnimationDriver::instance().unregisterAnimation(this);
}

void QvAbstractAnimation::start(DeletionPolicy policy) {
    // Starting a running animation changes nothing, not even its deletion policy.
    if (state_ == Running) return;
    deleteWhenStopped_ = policy == DeleteWhenStopped;
    setState(Running);
}

void QvAbstractAnimation::stop() {
    setState(Stopped);
}

void QvAbstractAnimation::setState(State state) {
    if (state == state_) return;
    const State old = state_;
    // Leaving Stopped restarts the time from 0.
    if (old == Stopped) currentTime_ = loopTime_ = 0;
    state_ = state;
    QvAnimationDriver& driver = QvAnimationDriver::instance();
    if (old == Running) driver.unregisterAnimation(this);
    if (state == Running) driver.registerAnimation(this, true);

    // updateState may delete the animation or change its state again; the guard and the state
    // check then skip the steps below.
    QvObjectGuard<QvAbstractAnimation> self(this);
    updateState(state, old);
    if (self.isNull()) return;
    if (state_ != state) return;
    if (state == Stopped && deleteWhenStopped_) {
        qvDeleteLater(this);
    } else if (state == Running && old == Stopped) {
        driver.ensureTimerUpdate();
        // Applies the time at once, so the first value is set when the animation starts.
        setCurrentTime(currentTime_);
    }
}

void QvAbstractAnimation::setCurrentTime(int ms) {
    const int total = duration_;
    int t = ms < 0 ? 0 : ms;
    // A negative duration sets no upper bound.
    if (total >= 0 && t > total) t = total;
    currentTime_ = t;
    // The end keeps the full duration instead of wrapping to 0: with 250, time 300 becomes 250 and
    // loop time 250, while 100 stays 100.
    if (duration_ > 0)
        loopTime_ = currentTime_ == duration_ ? duration_ : currentTime_ % duration_;
    else
        loopTime_ = currentTime_;

    QvObjectGuard<QvAbstractAnimation> self(this);
    updateCurrentTime(loopTime_);
    if (self.isNull()) return;
    // Duration 0 stops after one update at time 0; a negative duration never stops here.
    if (currentTime_ == total) setState(Stopped);
}

void QvAbstractAnimation::setTargetItem(QvGraphicsItem* item) {
    // Setting the same item does nothing; a new one first detaches the old, and targetAttached
    // stores it in target_.
    if (item == target_) return;
    detachTarget();
    if (!item) return;
    item->attachAnimation(this);
    targetAttached(item);
}

void QvAbstractAnimation::detachTarget() {
    QvGraphicsItem* item = target_;
    if (!item) return;
    // Cleared before calling the item, so a detach coming back from it finds no target.
    target_ = nullptr;
    item->detachAnimation(this);
    targetDetached(item);
}

void QvAbstractAnimation::updateState(State, State) {}
void QvAbstractAnimation::updateDirection(Direction) {}
void QvAbstractAnimation::targetAttached(QvGraphicsItem* item) {
    target_ = item;
}
void QvAbstractAnimation::targetDetached(QvGraphicsItem*) {}

namespace {

// Serves unsupported types and endpoints of different types, giving an invalid variant.
QvVariant nullResult(const QvVariant&, const QvVariant&, double) {
    return QvVariant();
}

double mix(double a, double b, double x) {
    // x 0 gives a and x 1 gives b: mix(10, 20, 0.25) is 12.5.
    return (1 - x) * a + x * b;
}

QvVariant interpolateInt(const QvVariant& a, const QvVariant& b, double x) {
    return QvVariant(qvTruncate(mix(a.toInt(nullptr), b.toInt(nullptr), x)));
}
QvVariant interpolateUInt(const QvVariant& a, const QvVariant& b, double x) {
    const double v = mix(a.toUInt(), b.toUInt(), x);
    // Clamped into the 32-bit unsigned range before the cast.
    return QvVariant(v <= 0 ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<unsigned>(v));
}
QvVariant interpolateDouble(const QvVariant& a, const QvVariant& b, double x) {
    return QvVariant(mix(a.toDouble(), b.toDouble(), x));
}
QvVariant interpolateFloat(const QvVariant& a, const QvVariant& b, double x) {
    // Computed in float rather than double.
    const float fx = static_cast<float>(x);
    return QvVariant((1 - fx) * a.toFloat() + fx * b.toFloat());
}
// Doubles outside the 64-bit range saturate instead of being undefined.
QvVariant interpolateInt64(const QvVariant& a, const QvVariant& b, double x) {
    const double v = mix(static_cast<double>(a.toInt64()), static_cast<double>(b.toInt64()), x);
    const std::int64_t r = v >= 9.2233720368547758e18    ? INT64_MAX
                           : v <= -9.2233720368547758e18 ? INT64_MIN
                                                         : static_cast<std::int64_t>(v);
    return QvVariant(static_cast<long long>(r));
}
QvVariant interpolateUInt64(const QvVariant& a, const QvVariant& b, double x) {
    const double v = mix(static_cast<double>(a.toUInt64()), static_cast<double>(b.toUInt64()), x);
    const std::uint64_t r = v <= 0                       ? 0
                            : v >= 1.8446744073709552e19 ? UINT64_MAX
                                                         : static_cast<std::uint64_t>(v);
    return QvVariant(static_cast<unsigned long long>(r));
}
QvVariant interpolateRectF(const QvVariant& a, const QvVariant& b, double x) {
    const QvRectF p = a.toRectF();
    const QvRectF q = b.toRectF();
    return QvVariant(QvRectF(mix(p.x, q.x, x), mix(p.y, q.y, x), mix(p.width, q.width, x),
                             mix(p.height, q.height, x)));
}
QvVariant interpolateRect(const QvVariant& a, const QvVariant& b, double x) {
    const QvRect p = a.toRect(nullptr);
    const QvRect q = b.toRect(nullptr);
    const int left = qvTruncate(mix(p.left, q.left, x));
    const int top = qvTruncate(mix(p.top, q.top, x));
    const int width = qvTruncate(mix(p.width(), q.width(), x));
    const int height = qvTruncate(mix(p.height(), q.height(), x));
    // Left, top, width and height are blended, then inclusive edges rebuilt: left 5 with width 10
    // gives right 14.
    return QvVariant(QvRect(left, top, left + width - 1, top + height - 1));
}
QvVariant interpolatePointF(const QvVariant& a, const QvVariant& b, double x) {
    const QvPointF p = a.toPointF(nullptr);
    const QvPointF q = b.toPointF(nullptr);
    return QvVariant(QvPointF(mix(p.x, q.x, x), mix(p.y, q.y, x)));
}
QvVariant interpolateSizeF(const QvVariant& a, const QvVariant& b, double x) {
    const QvSizeF p = a.toSizeF(nullptr);
    const QvSizeF q = b.toSizeF(nullptr);
    return QvVariant(QvSizeF(mix(p.width, q.width, x), mix(p.height, q.height, x)));
}
QvVariant interpolatePoint(const QvVariant& a, const QvVariant& b, double x) {
    QvPoint p = a.toPoint(nullptr);
    QvPoint q = b.toPoint(nullptr);
    p *= 1 - x;
    q *= x;
    return QvVariant(p + q);
}
QvVariant interpolateSize(const QvVariant& a, const QvVariant& b, double x) {
    QvSize p = a.toSize(nullptr);
    QvSize q = b.toSize(nullptr);
    p *= 1 - x;
    q *= x;
    p += q;
    return QvVariant(p);
}

}  // namespace

QvVariantAnimation::QvVariantAnimation(QvObject* parent)
    : QvAbstractAnimation(parent), interpolator_(&nullResult) {
    // Until an interval is chosen, interpolation gives an invalid value.
    setDuration(250);
}

QvVariantAnimation::Interpolator QvVariantAnimation::interpolatorFor(QvVariant::Type type) {
    switch (type) {
        case QvVariant::Int:
            return &interpolateInt;
        case QvVariant::UInt:
            return &interpolateUInt;
        case QvVariant::Double:
            return &interpolateDouble;
        case QvVariant::Float:
            return &interpolateFloat;
        case QvVariant::Int64:
            return &interpolateInt64;
        case QvVariant::UInt64:
            return &interpolateUInt64;
        case QvVariant::RectF:
            return &interpolateRectF;
        case QvVariant::Rect:
            return &interpolateRect;
        case QvVariant::PointF:
            return &interpolatePointF;
        case QvVariant::SizeF:
            return &interpolateSizeF;
        case QvVariant::Point:
            return &interpolatePoint;
        case QvVariant::Size:
            return &interpolateSize;
        default:
            return &nullResult;
    }
}

void QvVariantAnimation::setKeyValueAt(double step, const QvVariant& value) {
    // Steps outside [0, 1] are ignored. Keys stay sorted by step: a new step is inserted in place,
    // an existing one takes the value, or is removed when the value is null.
    if (step < 0 || step > 1) return;
    int i = 0;
    while (i < keys_.size() && keys_.at(i).step < step) ++i;
    if (i == keys_.size() || keys_.at(i).step != step) {
        keys_.insert(i, KeyValue{step, value});
    } else if (value.isNull()) {
        keys_.remove(i);
    } else {
        keys_[i].value = value;
    }
    // Forced, since the chosen interval may no longer match the keys.
    recomputeCurrentInterval(true);
}

void QvVariantAnimation::updateCurrentTime(int) {
    // The time argument is ignored; progress is read back from currentLoopTime().
    recomputeCurrentInterval(false);
}

QvVariant QvVariantAnimation::interpolated(const QvVariant& from, const QvVariant& to,
                                           double progress) const {
    return interpolator_(from, to, progress);
}

void QvVariantAnimation::recomputeCurrentInterval(bool force) {
    const int n = keys_.size();
    // Needs two keys, or one when defaultStart_ supplies the missing end.
    if (n < (defaultStart_.isNull() ? 2 : 1)) return;
    // Duration 0 counts as complete.
    const double progress = duration() == 0 ? 1.0 : double(currentLoopTime()) / duration();
    const double eased = easingCurve().valueForProgress(progress);

    // The interval is kept while the eased progress stays inside it; past the outer edges 0 and 1
    // it is also kept, so easing that overshoots extrapolates from the last pair.
    if (force || (eased < startStep_ && startStep_ > 0) || (eased > endStep_ && endStep_ < 1)) {
        int i = 0;
        while (i < n && keys_.at(i).step < eased) ++i;
        // Progress at or before the first key: with one key at 0.5 and eased 0.2 the interval runs
        // from defaultStart_ at 0 to that key, local progress 0.4.
        if (i == 0) {
            if (keys_.at(0).step == 0 && n >= 2) {
                startStep_ = keys_.at(0).step;
                startValue_ = keys_.at(0).value;
                endStep_ = keys_.at(1).step;
                endValue_ = keys_.at(1).value;
            } else {
                startStep_ = 0;
                startValue_ = defaultStart_;
                endStep_ = keys_.at(0).step;
                endValue_ = keys_.at(0).value;
            }
        } else if (i == n) {
            // Past the last key: a key at 1 pairs with the one before; otherwise the interval runs
            // on to defaultStart_ at step 1.
            if (keys_.at(n - 1).step == 1 && n >= 2) {
                startStep_ = keys_.at(n - 2).step;
                startValue_ = keys_.at(n - 2).value;
                endStep_ = keys_.at(n - 1).step;
                endValue_ = keys_.at(n - 1).value;
            } else {
                startStep_ = keys_.at(n - 1).step;
                startValue_ = keys_.at(n - 1).value;
                endStep_ = 1;
                endValue_ = defaultStart_;
            }
        } else {
            startStep_ = keys_.at(i - 1).step;
            startValue_ = keys_.at(i - 1).value;
            endStep_ = keys_.at(i).step;
            endValue_ = keys_.at(i).value;
        }
        // Endpoints of different types give the invalid result.
        interpolator_ = startValue_.type() == endValue_.type() ? interpolatorFor(startValue_.type())
                                                               : &nullResult;
    }
    const double span = endStep_ - startStep_;
    // A zero-wide interval yields its end value.
    const double local = span != 0 ? (eased - startStep_) / span : 1.0;
    current_ = interpolated(startValue_, endValue_, local);
    updateCurrentValue(current_);
}

QvPropertyAnimation::QvPropertyAnimation(QvObject* parent) : QvVariantAnimation(parent) {}

void QvPropertyAnimation::setTargetObject(QvGraphicsItem* item) {
    object_ = item;
    setTargetItem(item);
}

void QvPropertyAnimation::updateCurrentValue(const QvVariant& value) {
    // Nothing is written while object_ holds no item.
    if (QvGraphicsItem* item = object_.get()) item->setProperty(property_, value);
}
