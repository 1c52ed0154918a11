#pragma once
// Timer and sound operations of the window's bars.
class CounterTimer;

// The status bar's clock: a repeating 5000 ms timer, restarted.
void startStatusBarClock(CounterTimer& timer);
// The message bar's countdown: remaining = seconds, then the timer is
// stopped and restarted as a repeating 1000 ms timer.
void startMessageBarCountdown(CounterTimer& timer, int& remaining, int seconds);
// Stops the message bar's sound (when the bar is destroyed).
void stopBarSound();
