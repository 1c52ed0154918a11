// The samplers' cost: process CPU of eight busy threads with the 30 ms
// sampler off and on (run in that order: the sampler thread, once started,
// runs to the end of the process); one stack capture; one message dispatch
// with and without the dispatch-timing hook.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfdata.h"
#include "base/perflog/sampling/samplers.h"
#include "base/perflog/sampling/threadresponsetime.h"
#include "platform/win/msgloop.h"
#include "platform/win/stackcapture.h"

namespace {

// Sums the user and system time of every thread in the process, so the sampler thread's CPU counts
// along with the workers'. For example, user 2 s 400000 µs and system 0 s 700000 µs give 2 + 0 +
// 1100000 / 1e6 = 3.1 s.
double processCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Marked noinline and returning the final state so the loop cannot be folded away or dropped. Each
// step depends on the previous x, so iterations cannot be skipped, and x must start nonzero
// because an xorshift state of zero stays zero.
__attribute__((noinline)) std::uint64_t work(std::uint64_t n) {
    std::uint64_t x = 88172645463325252ull;
    for (std::uint64_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

// Eight threads, each a fixed amount of work; time = process CPU seconds.
void BM_BusyProcess(benchmark::State& state) {
    const bool sampling = state.range(0) != 0;
    Perf::CPerfConfig& config = Perf::CPerfConfig::instance();
    // These flags live on the shared instance, so they are switched off again after the loop for
    // later benchmarks, although the sampler thread started here keeps running.
    config.stackSampling = sampling;
    config.timeSampling = sampling;
    if (sampling) Perf::StartSamplerThreads();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::atomic<std::uint64_t> sink{0};
        // The CPU delta covers thread creation and joining as well as the work, so the sampler's
        // cost shows up even when it runs on an idle core.
        const double before = processCpuSeconds();
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, sampling] {
                // Each worker registers itself from inside its own thread, before it starts
                // working.
                if (sampling) Perf::SetThreadSampling(Perf::CurrentThreadId(), 1 | 4);
                sink += work(150'000'000);
            });
        for (auto& t : threads) t.join();
        state.SetIterationTime(processCpuSeconds() - before);
        // The atomic sum of all eight results is kept live, so no thread's work can be discarded.
        benchmark::DoNotOptimize(sink.load());
    }
    config.stackSampling = 0;
    config.timeSampling = 0;
}
BENCHMARK(BM_BusyProcess)
    ->ArgName("sampler")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

std::atomic<bool> g_stop{false};
void BM_StackCapture(benchmark::State& state) {
    g_stop = false;
    std::atomic<std::uint32_t> tid{0};
    std::thread busy([&] {
        // The stack is recorded before tid is published, and the main thread spins until tid is
        // nonzero, so no capture targets a thread that has not recorded it yet.
        win::recordCurrentThreadStack();
        tid = Perf::CurrentThreadId();
        while (!g_stop) benchmark::DoNotOptimize(work(1000));
    });
    while (!tid) std::this_thread::yield();
    std::uintptr_t frames[win::kMaxStackFrames];
    std::int64_t failed = 0, depth = 0;
    for (auto _ : state) {
        const int n = win::captureThreadStack(tid, frames, 64, 1000);
        failed += n < 0;
        // Negative returns count as failures, and only positive returns add to the depth.
        depth += n > 0 ? n : 0;
    }
    state.counters["failed"] = static_cast<double>(failed);
    // Dividing by iterations gives the mean frames per capture: 1000 captures totalling 12000
    // frames report 12.
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(depth), benchmark::Counter::kAvgIterations);
    // The flag is set only after the loop, so the target thread stays busy through every capture.
    g_stop = true;
    busy.join();
}
BENCHMARK(BM_StackCapture)->Unit(benchmark::kMicrosecond);

void BM_Dispatch(benchmark::State& state) {
    const bool timed = state.range(0) != 0;
    // This is a local config rather than the process-wide instance, so this benchmark is
    // unaffected by the flags the first benchmark set.
    Perf::CPerfConfig config;
    Perf::CPerfStrTable strings;
    Perf::CPerfLogData data(config, strings);
    Perf::CThreadResponseTime timing(config, data, strings,
                                     [](std::uint32_t, const void*, std::size_t) {});
    timing.addThread(Perf::CurrentThreadId());
    win::MessageLoop loop;
    const win::HWND wnd = win::createMessageWindow(
        [](win::HWND, std::uint32_t, win::WPARAM, win::LPARAM) -> win::LRESULT { return 0; });
    // The hook and its context are set together, and both are null when untimed, so the hook is
    // the only difference between the two runs.
    win::setDispatchHook(timed ? &Perf::CThreadResponseTime::DispatchHook : nullptr,
                         timed ? &timing : nullptr);
    for (auto _ : state) {
        win::postMessage(wnd, win::WM_USER, 0, 0);
        // One post followed by one pump per iteration makes each iteration a single dispatch to a
        // window procedure that returns 0.
        loop.pump();
    }
    // The hook is cleared before timing, which it points at, goes out of scope.
    win::setDispatchHook(nullptr, nullptr);
    win::destroyMessageWindow(wnd);
}
BENCHMARK(BM_Dispatch)->ArgName("timing")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
