// Hand-overs to the media library's SDK main thread: a posted task and a sent
// (waited-for) task, from another thread and from the SDK main thread itself,
// against the plain message loop's own post to a loop thread (the floor).
// Round trips: each task is waited for before the next goes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media/session/zel_window.h"
#include "platform/win/clock.h"
#include "platform/win/msgloop.h"

namespace {

void waitUntil(const std::atomic<std::uint64_t>& counter, std::uint64_t value) {
    while (counter.load(std::memory_order_acquire) < value) std::this_thread::yield();
}

// The floor: a thread message to a loop thread and back.
void BM_LoopPostRoundTrip(benchmark::State& state) {
    std::atomic<std::uint64_t> handled{0};
    win::LoopThread t;
    win::LoopThread::Options o;
    o.handler = [&](const win::Msg&) { handled.fetch_add(1, std::memory_order_release); };
    t.start(std::move(o));
    std::uint64_t sent = 0;
    for (auto _ : state) {
        t.post(win::WM_USER, 0, 0);
        waitUntil(handled, ++sent);
    }
    t.quit();
}

void BM_MainPostRoundTrip(benchmark::State& state) {
    std::atomic<std::uint64_t> ran{0};
    ZelWindowNotifyMgr::instance();
    std::uint64_t sent = 0;
    for (auto _ : state) {
        ZelWindowNotify::postToMainThread([&] { ran.fetch_add(1, std::memory_order_release); }, "");
        waitUntil(ran, ++sent);
    }
}

void BM_MainSendRoundTrip(benchmark::State& state) {
    ZelWindowNotifyMgr::instance();
    int n = 0;
    for (auto _ : state) ZelWindowNotify::sendToMainThread([&] { ++n; }, "bench");
    benchmark::DoNotOptimize(n);
}

void BM_MainSendResultRoundTrip(benchmark::State& state) {
    ZelWindowNotifyMgr::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZelWindowNotify::sendToMainThread<int>([] { return 1; }, -98, "b"));
}

// From the thread itself: batches of 1000 run inside one task on the SDK main
// thread (a send there runs at once; a post runs after the task), timed by hand.
constexpr int kBatch = 1000;

void BM_MainSendFromItself(benchmark::State& state) {
    ZelWindowNotifyMgr::instance();
    for (auto _ : state) {
        double seconds = 0;
        ZelWindowNotify::sendToMainThread(
            [&] {
                int n = 0;
                const auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < kBatch; ++i)
                    ZelWindowNotify::sendToMainThread([&] { ++n; }, "");
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                benchmark::DoNotOptimize(n);
            },
            "bench");
        state.SetIterationTime(seconds / kBatch);
    }
}

void BM_MainPostFromItself(benchmark::State& state) {
    ZelWindowNotifyMgr::instance();
    for (auto _ : state) {
        std::atomic<std::uint64_t> ran{0};
        std::atomic<std::uint64_t> t0{0}, t1{0};
        // Each task posts the next; the chain is the round trip on one thread.
        std::function<void()> step;
        step = [&] {
            if (ran.fetch_add(1) + 1 == kBatch) {
                t1 = win::nanoCounter();
                return;
            }
            ZelWindowNotify::postToMainThread(step, "");
        };
        ZelWindowNotify::sendToMainThread(
            [&] {
                t0 = win::nanoCounter();
                ZelWindowNotify::postToMainThread(step, "");
            },
            "bench");
        waitUntil(ran, kBatch);
        while (t1.load() == 0) std::this_thread::yield();
        state.SetIterationTime((t1 - t0) / 1e9 / kBatch);
    }
}

void BM_LoopPostFromItself(benchmark::State& state) {
    win::LoopThread t;
    std::atomic<std::uint64_t> ran{0};
    std::atomic<std::uint64_t> t0{0}, t1{0};
    win::LoopThread::Options o;
    o.handler = [&](const win::Msg& m) {
        if (m.message != win::WM_USER) return;
        if (ran.fetch_add(1) + 1 == kBatch) {
            t1 = win::nanoCounter();
            return;
        }
        win::postThreadMessage(win::currentThreadId(), win::WM_USER, 0, 0);
    };
    t.start(std::move(o));
    for (auto _ : state) {
        ran = 0;
        t1 = 0;
        t0 = win::nanoCounter();
        t.post(win::WM_USER, 0, 0);
        while (t1.load() == 0) std::this_thread::yield();
        state.SetIterationTime((t1 - t0) / 1e9 / kBatch);
    }
    t.quit();
}

}  // namespace

BENCHMARK(BM_LoopPostRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MainPostRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MainSendRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MainSendResultRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Manual time is per task while an iteration runs a batch: fixed iterations.
BENCHMARK(BM_LoopPostFromItself)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_MainPostFromItself)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_MainSendFromItself)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
BENCHMARK_MAIN();
