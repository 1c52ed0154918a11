#pragma once
// QvAnimationDriver: advances every running animation of the process.
//
// An animation that enters the running state joins the animations to start;
// the start timer (16 ms) moves them into the running set together, so that
// animations started in one handler begin in one batch. The animation timer
// then ticks every 16 ms and advances each running animation by the time
// that really passed since the previous tick (a slow tick skips ahead). The
// first start tick that finds nothing running stops the animation timer and
// invalidates the clock. An animation may stop or delete itself, or others,
// during an advance; the walk accounts for it.
//
// Animation groups and pause animations do not exist in this framework, so
// only single animations are counted and scheduled.
//
// Thread rules: UI thread only; the timers are framework timers.
#include <cstdint>

#include "installer/qvui/core/qvelapsedtimer.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/core/qvvector.h"

class QvAbstractAnimation;
class QvTimer;

class QvAnimationDriver : public QvObject, public QvTrackable {
public:
    // Created on first use; lives until the process ends.
    static QvAnimationDriver& instance();

    void registerAnimation(QvAbstractAnimation* animation, bool topLevel);
    void unregisterAnimation(QvAbstractAnimation* animation);
    // Advances now while the animation timer waits out a pause.
    void ensureTimerUpdate();

    int timingInterval() const { return interval_; }
    // Diagnostics and tests.
    int runningCount() const { return running_.size(); }
    int startingCount() const { return toStart_.size(); }
    bool isAnimationTimerActive() const;
    bool isStartTimerActive() const;
    bool isClockValid() const { return clock_.isValid(); }

private:
    QvAnimationDriver();

    static void onTimeout(QvAnimationDriver* driver, int, void*, std::uintptr_t which);
    void tick(bool startTimer);
    void advance();
    void restartAnimationTimer();

    QvTimer* animationTimer_;
    QvTimer* startTimer_;
    std::int64_t lastTick_ = 0;
    int interval_ = 16;
    int currentIndex_ = 0;
    bool pauseTimer_ = false;
    QvElapsedTimer clock_;
    QvVector<QvAbstractAnimation*> running_;
    QvVector<QvAbstractAnimation*> toStart_;
    int runningLeafCount_ = 0;
};
