/*
 * Picks the timer the stream-manager code uses. A test can install one through an atomic pointer.
 * Otherwise a lazily created adapter serves, forwarding each call unchanged to zel::ZelTimer's
 * static functions.
 */
#include "media/core/media_timer.h"

#include <atomic>

namespace {

class ServiceTimer final : public MediaTimer {
public:
    int setTimer(int id, int intervalMs, zel::ZelTimerProc callback, void* user) override {
        return zel::ZelTimer::setTimer(id, intervalMs, callback, user);
    }
    void killTimer(int id) override { zel::ZelTimer::killTimer(id); }
    bool isExist(int id) override { return zel::ZelTimer::isExist(id); }
};

// Release store paired with acquire load, so a thread that sees an installed timer also sees it
// fully constructed.
std::atomic<MediaTimer*> g_installed{nullptr};

// Never destroyed: the timer thread may still ask for it while the process ends.
MediaTimer& serviceTimer() {
    // The function-local static is created once even under concurrent first calls, and is
    // deliberately never deleted.
    static MediaTimer* s = new ServiceTimer;
    return *s;
}

}  // namespace

MediaTimer::~MediaTimer() = default;

MediaTimer& MediaTimer::instance() {
    MediaTimer* t = g_installed.load(std::memory_order_acquire);
    return t ? *t : serviceTimer();
}

void MediaTimer::install(MediaTimer* timer) {
    g_installed.store(timer, std::memory_order_release);
}
