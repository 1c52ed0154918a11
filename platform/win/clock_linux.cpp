/*
 * Reads CLOCK_MONOTONIC and CLOCK_REALTIME unless a ManualClock is installed. While one is, every
 * reading comes from a heap ManualTime that is never freed. A ManualClock binds references to that
 * storage and publishes itself through g_manual.
 */
#include "platform/win/clock.h"

#include <ctime>

namespace win {
namespace {

std::atomic<ManualClock*> g_manual{nullptr};

// The installed clock's time; never destroyed (see clock.h).
struct ManualTime {
    std::atomic<std::uint64_t> nowNs{0};
    std::atomic<std::int64_t> wallStartMs{0};
};
ManualTime& manualTime() {
    static ManualTime* t = new ManualTime;
    return *t;
}

std::uint64_t readNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Seconds times 10^9 plus nanoseconds, e.g. 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

std::uint64_t nanoCounter() {
    if (g_manual.load(std::memory_order_acquire)) return manualTime().nowNs.load();
    return readNs(CLOCK_MONOTONIC);
}

std::uint64_t tickCount64() {
    return nanoCounter() / 1'000'000;
}

std::uint32_t tickCount() {
    // Keeps the low 32 bits, so 4294967296 ms reads as 0.
    return static_cast<std::uint32_t>(tickCount64());
}

std::int64_t wallClockMs() {
    if (g_manual.load(std::memory_order_acquire)) {
        const ManualTime& t = manualTime();
        // Virtual wall time is the start plus the elapsed virtual milliseconds, e.g. start 1000
        // and nowNs 2500000 give 1002.
        return t.wallStartMs.load() + static_cast<std::int64_t>(t.nowNs.load() / 1'000'000);
    }
    return static_cast<std::int64_t>(readNs(CLOCK_REALTIME) / 1'000'000);
}

bool manualClockInstalled() {
    return g_manual.load(std::memory_order_acquire) != nullptr;
}

ManualClock::ManualClock(std::uint64_t startNs, std::int64_t wallStartMs)
    : nowNs_(manualTime().nowNs), wallStartMs_(manualTime().wallStartMs) {
    nowNs_.store(startNs);
    wallStartMs_.store(wallStartMs);
    g_manual.store(this, std::memory_order_release);
}

ManualClock::~ManualClock() {
    ManualClock* self = this;
    // Clears g_manual only if it still points at this clock, so destroying an older clock leaves a
    // newer installed one in place.
    g_manual.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

}  // namespace win
