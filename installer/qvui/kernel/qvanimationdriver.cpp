/*
 * Schedules every running animation from two framework timers. registerAnimation queues a
 * top-level animation and arms the start timer. The start timer's tick moves the queue into the
 * running list and starts the animation timer and the clock. Each animation-timer tick then
 * advances every running animation by the clock time since the previous tick. unregisterAnimation
 * takes an animation out of either list and keeps the walk index of an advance in progress on the
 * right entry.
 */
#include "installer/qvui/kernel/qvanimationdriver.h"

#include "installer/qvui/kernel/qvanimation.h"
#include "installer/qvui/kernel/qvtimer.h"

namespace {
// These tags are bound at connect time and come back to onTimeout as which, so one handler can
// tell the two timers apart.
constexpr std::uintptr_t kAnimationTimer = 0;
constexpr std::uintptr_t kStartTimer = 1;
}  // namespace

QvAnimationDriver& QvAnimationDriver::instance() {
    static QvAnimationDriver* const driver = new QvAnimationDriver;
    return *driver;
}

QvAnimationDriver::QvAnimationDriver()
    : animationTimer_(new QvTimer(this)), startTimer_(new QvTimer(this)) {
    animationTimer_->timeout().connect(this, &QvAnimationDriver::onTimeout, kAnimationTimer);
    startTimer_->timeout().connect(this, &QvAnimationDriver::onTimeout, kStartTimer);
}

bool QvAnimationDriver::isAnimationTimerActive() const {
    return animationTimer_->isActive();
}

bool QvAnimationDriver::isStartTimerActive() const {
    return startTimer_->isActive();
}

void QvAnimationDriver::onTimeout(QvAnimationDriver* driver, int, void*, std::uintptr_t which) {
    driver->tick(which == kStartTimer);
}

// Every call is counted, but only a top-level animation is queued. A start timer that is already
// armed is left alone, so animations registered before it fires start together.
void QvAnimationDriver::registerAnimation(QvAbstractAnimation* animation, bool topLevel) {
    ++runningLeafCount_;
    if (!topLevel) return;
    animation->registered_ = true;
    toStart_.append(animation);
    if (!startTimer_->isActive()) startTimer_->start(interval_);
}

void QvAnimationDriver::unregisterAnimation(QvAbstractAnimation* animation) {
    --runningLeafCount_;
    if (!animation->registered_) return;
    const int i = running_.indexOf(animation);
    if (i >= 0) {
        running_.remove(i);
        // Removing at or before the walk index shifts later entries down. For example, with the
        // walk at 2 and entry 2 removed, the index drops to 1 and the loop's increment lands on
        // the entry that slid into slot 2.
        if (i <= currentIndex_) --currentIndex_;
        // With the last running animation gone, the next start tick finds nothing and stops the
        // animation timer and the clock.
        if (running_.isEmpty() && !startTimer_->isActive()) startTimer_->start(interval_);
    } else {
        const int j = toStart_.indexOf(animation);
        if (j >= 0) toStart_.remove(j);
    }
    animation->registered_ = false;
}

void QvAnimationDriver::ensureTimerUpdate() {
    if (pauseTimer_) advance();
}

void QvAnimationDriver::tick(bool fromStartTimer) {
    if (fromStartTimer) {
        startTimer_->stop();
        for (QvAbstractAnimation* a : toStart_) running_.append(a);
        toStart_.clear();
        if (running_.isEmpty()) {
            animationTimer_->stop();
            pauseTimer_ = false;
            clock_.invalidate();
        } else {
            restartAnimationTimer();
            // Only the first batch starts the clock, with the last tick at 0; later batches join
            // the clock that is already running.
            if (!clock_.isValid()) {
                lastTick_ = 0;
                clock_.start();
            }
        }
    } else {
        advance();
        restartAnimationTimer();
    }
}

// QvTimer::start with an unchanged interval does nothing, so an active timer keeps its period. The
// timer is restarted only when it is idle or waiting out a pause.
void QvAnimationDriver::restartAnimationTimer() {
    // Without pause animations the timer always ticks at the timing interval.
    if (!animationTimer_->isActive() || pauseTimer_) {
        animationTimer_->start(interval_);
        pauseTimer_ = false;
    }
}

void QvAnimationDriver::advance() {
    const std::int64_t elapsed = clock_.isValid() ? clock_.elapsed() : 0;
    // Both taken as 32-bit values, as the tick counts were.
    const auto delta = static_cast<std::int32_t>(static_cast<std::uint32_t>(elapsed) -
                                                 static_cast<std::uint32_t>(lastTick_));
    lastTick_ = elapsed;
    // When no time has passed, no animation is touched.
    if (delta == 0) return;
    for (currentIndex_ = 0; currentIndex_ < running_.size(); ++currentIndex_) {
        QvAbstractAnimation* a = running_.at(currentIndex_);
        // With a delta of 16, a forward animation at 100 ms moves to 116 and a backward one moves
        // to 84.
        const int t = a->direction() == QvAbstractAnimation::Forward ? a->currentTime() + delta
                                                                     : a->currentTime() - delta;
        a->setCurrentTime(t);
    }
    currentIndex_ = 0;
}
