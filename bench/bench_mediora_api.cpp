// The exported media interface: a state query handed to the SDK main thread
// (from another thread and from the SDK main thread itself, against the bare
// hand-over of the same result), and the per-frame external-frame call at two
// sizes, tight and paced at 15 and 30 fps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "media/mediora_api.h"
#include "media/session/zel_window.h"

namespace {

constexpr int kBatch = 1000;

void BM_IsInitFromOtherThread(benchmark::State& state) {
    ZelMedia_IsInit();  // starts the SDK main thread and makes the manager
    for (auto _ : state) benchmark::DoNotOptimize(ZelMedia_IsInit());
}

// The hand-over alone, for comparison: the same bool through the result form.
void BM_BareSendFromOtherThread(benchmark::State& state) {
    ZelMedia_IsInit();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZelWindowNotify::sendToMainThread<bool>([] { return false; }, false, "b"));
}

// Batches of 1000 inside one task on the SDK main thread, timed by hand.
void BM_IsInitFromSdkThread(benchmark::State& state) {
    ZelMedia_IsInit();
    for (auto _ : state) {
        double seconds = 0;
        ZelWindowNotify::sendToMainThread(
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(ZelMedia_IsInit());
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            },
            "bench");
        state.SetIterationTime(seconds / kBatch);
    }
}

dUvodCameraFrame frameOf(std::vector<std::uint8_t>& buf, int w, int h) {
    buf.assign(static_cast<std::size_t>(w) * h * 3 / 2, 0x80);
    dUvodCameraFrame f;
    f.data = buf.data();
    f.length = static_cast<std::uint32_t>(buf.size());
    f.width = static_cast<std::uint32_t>(w);
    f.height = static_cast<std::uint32_t>(h);
    return f;
}

// Back to back: the call's own cost, the 999th-call record included.
void BM_FillExternalTight(benchmark::State& state) {
    std::vector<std::uint8_t> buf;
    const dUvodCameraFrame f = frameOf(buf, int(state.range(0)), int(state.range(1)));
    ZelMedia_IsInit();
    for (auto _ : state) benchmark::DoNotOptimize(ZelMedia_FillExternalCaptureFrame(&f));
}

// At the camera's pace: the time the caller's frame thread spends inside the
// call per frame (manual time), the frame interval slept between calls.
void BM_FillExternalPaced(benchmark::State& state) {
    std::vector<std::uint8_t> buf;
    const dUvodCameraFrame f = frameOf(buf, int(state.range(0)), int(state.range(1)));
    const auto interval = std::chrono::microseconds(1000000 / state.range(2));
    ZelMedia_IsInit();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ZelMedia_FillExternalCaptureFrame(&f));
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        std::this_thread::sleep_until(t0 + interval);
    }
}

}  // namespace

BENCHMARK(BM_IsInitFromOtherThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSendFromOtherThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IsInitFromSdkThread)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_FillExternalTight)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kNanosecond);
BENCHMARK(BM_FillExternalPaced)
    ->Args({640, 480, 15})
    ->Args({640, 480, 30})
    ->Args({1920, 1080, 15})
    ->Args({1920, 1080, 30})
    ->Unit(benchmark::kNanosecond)
    ->UseManualTime()
    ->Iterations(60);
BENCHMARK_MAIN();
