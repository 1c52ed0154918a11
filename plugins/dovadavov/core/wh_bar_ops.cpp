/*
 * Starts the bars' repeating CounterTimers, first setting the countdown's remaining count, and
 * stops the wave engine's sound when there is an engine.
 */
#include "plugins/dovadavov/core/wh_bar_ops.h"

#include "platform/ostrel/wave_engine.h"
#include "wbcommon/counter_timer.h"

void startStatusBarClock(CounterTimer& timer) {
    timer.start();
    timer.setSingleShot(false);
    timer.setInterval(5000);
}

void startMessageBarCountdown(CounterTimer& timer, int& remaining, int seconds) {
    remaining = seconds;
    timer.stop();
    timer.start();
    timer.setSingleShot(false);
    timer.setInterval(1000);
}

void stopBarSound() {
    // Without an engine from zqWaveEngine() nothing is stopped.
    if (comptr<IZQWaveEngine> engine = zqWaveEngine()) engine->stop();
}
