/*
 * Records the clock reading at start(), and setting second_ to 0 there is what makes isValid()
 * true.
 */
#include "installer/qvui/core/qvelapsedtimer.h"

#include "installer/qvui/core/qvclock.h"

void QvElapsedTimer::start() {
    start_ = qvClockMs();
    second_ = 0;
}

std::int64_t QvElapsedTimer::elapsed() const {
    return qvClockMs() - start_;
}

void QvElapsedTimer::invalidate() {
    start_ = second_ = kInvalid;
}
