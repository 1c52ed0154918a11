// Jitter of tessim's timer service: 100 periodic timers of 20 ms run for one
// second; each call's lateness is how much later than one period after the
// previous call's end it came. Reported in microseconds: median, p99, max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "mediakit/tessim/zeltimer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimers = 100;
constexpr int kPeriodMs = 20;

// lastEnd marks where the next period is measured from; lateUs collects one entry per call.
struct Slot {
    Clock::time_point lastEnd;
    std::vector<double> lateUs;
};

std::mutex g_lock;
Slot g_slots[kTimers];

// Timer ids 1..100 map to slots 0..99. Lateness is the time since lastEnd minus 20 000 µs, and an
// early call is negative. Example: a call 20 350 µs after lastEnd records 350.
void onTimer(int id, void*) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(g_lock);
    Slot& s = g_slots[id - 1];
    const double late =
        std::chrono::duration<double, std::micro>(now - s.lastEnd).count() - kPeriodMs * 1000.0;
    s.lateUs.push_back(late);
    // lastEnd is read again after the push, so the handler's own time is not charged to the next
    // call.
    s.lastEnd = Clock::now();
}

void BM_ZelTimerJitter(benchmark::State& state) {
    std::vector<double> all;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            for (Slot& s : g_slots) {
                s.lateUs.clear();
                s.lastEnd = Clock::now();
            }
        }
        // Each slot's start is reset just before its own setTimer, so the first call is not
        // charged for starting the timers before it.
        for (int id = 1; id <= kTimers; ++id) {
            {
                std::lock_guard<std::mutex> lock(g_lock);
                g_slots[id - 1].lastEnd = Clock::now();
            }
            zel::ZelTimer::setTimer(id, kPeriodMs, &onTimer, nullptr);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Timers are cleared before the slots are read, and the read happens under the lock.
        zel::ZelTimer::clearTimer();
        std::lock_guard<std::mutex> lock(g_lock);
        for (const Slot& s : g_slots) all.insert(all.end(), s.lateUs.begin(), s.lateUs.end());
    }
    std::sort(all.begin(), all.end());
    if (all.empty()) return;
    state.counters["calls"] = static_cast<double>(all.size());
    state.counters["late_p50_us"] = all[all.size() / 2];
    // p99 is index size*99/100 of the sorted list. Example: 5000 calls give index 4950.
    state.counters["late_p99_us"] = all[all.size() * 99 / 100];
    state.counters["late_max_us"] = all.back();
}
// Three runs of one second each, timed in real time since the thread sleeps.
BENCHMARK(BM_ZelTimerJitter)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
