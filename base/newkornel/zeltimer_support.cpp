/*
 * Keeps the error sink in an atomic, so one thread may set it while the timer thread reports
 * through it.
 */
#include "base/newkornel/zeltimer_support.h"

#include <atomic>

namespace newkornel {
namespace {
std::atomic<ZelTimerErrorSink> g_sink{nullptr};
}  // namespace

void setTimerErrorSink(ZelTimerErrorSink sink) {
    g_sink.store(sink);
}

void reportTimerError(const std::string& message) {
    if (ZelTimerErrorSink sink = g_sink.load()) sink(message);
}

}  // namespace newkornel
