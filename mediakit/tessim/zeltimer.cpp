/*
 * Forwards each static timer call to newkornel::ZelTimer's process-wide service. Before that, each
 * call makes sure, once per process, that the service's error sink is logTimerError.
 */
#include "mediakit/tessim/zeltimer.h"

#include <mutex>

#include "base/newkornel/zeltimer.h"
#include "base/newkornel/zeltimer_support.h"
#include "mediakit/tessim/zellog.h"

namespace zel {
namespace {

// The message is a %s argument, so a % inside it is printed as it is.
void logTimerError(const std::string& message) {
    zelLog(4, "timer error: %s", message.c_str());
}

// Every entry point passes here first, so the sink is set before any wait.
void useLogSink() {
    static std::once_flag once;
    std::call_once(once, [] { newkornel::setTimerErrorSink(&logTimerError); });
}

}  // namespace

ZelTimer::ZelTimer() = default;
ZelTimer::~ZelTimer() = default;

int ZelTimer::setTimer(int id, int intervalMs, ZelTimerProc callback, void* user) {
    useLogSink();
    return newkornel::ZelTimer::setTimer(id, intervalMs, callback, user);
}

void ZelTimer::killTimer(int id) {
    useLogSink();
    newkornel::ZelTimer::killTimer(id);
}

void ZelTimer::clearTimer() {
    useLogSink();
    newkornel::ZelTimer::clearTimer();
}

bool ZelTimer::isExist(int id) {
    useLogSink();
    return newkornel::ZelTimer::isExist(id);
}

}  // namespace zel
