/*
 * Wraps QTimer so that start() stamps the wall-clock start time, stop() zeroes the timeout
 * counter, and timerEvent counts only this timer's own timeouts.
 */
#include "wbcommon/counter_timer.h"

#include <QTimerEvent>

#include "platform/win/clock.h"

CounterTimer::CounterTimer(QObject* parent) : QTimer(parent) {}

void CounterTimer::start(int msec) {
    startTime_ = win::wallClockMs();
    QTimer::start(msec);
}

void CounterTimer::start() {
    startTime_ = win::wallClockMs();
    QTimer::start();
}

void CounterTimer::stop() {
    count_ = 0;
    QTimer::stop();
}

void CounterTimer::timerEvent(QTimerEvent* e) {
    if (e->timerId() == timerId()) ++count_;
    QTimer::timerEvent(e);
}
