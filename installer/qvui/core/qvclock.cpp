/*
 * Returns milliseconds from the installed test source when one is set, otherwise from
 * std::chrono::steady_clock.
 */
#include "installer/qvui/core/qvclock.h"

#include <chrono>

namespace {
const QvClockSource* g_source = nullptr;
}

std::int64_t qvClockMs() {
    if (g_source) return g_source->nowMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void qvSetClockSource(const QvClockSource* source) {
    g_source = source;
}
