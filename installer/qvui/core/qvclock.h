#pragma once
// The framework's millisecond clock: std::chrono::steady_clock, unless a
// test installs a source of its own, so that elapsed times, the animation
// driver's steps and timer expiries follow virtual time.
//
// Thread rules: the source is installed and read on the UI thread.
#include <cstdint>

class QvClockSource {
public:
    virtual std::int64_t nowMs() const = 0;

protected:
    ~QvClockSource() = default;
};

// Milliseconds since an arbitrary start; never goes back.
std::int64_t qvClockMs();
// Null puts the steady clock back.
void qvSetClockSource(const QvClockSource* source);
