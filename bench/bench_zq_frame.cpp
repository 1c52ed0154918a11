// An application frame pushed to the maker's engine: RGB24 checked,
// converted to I420 (bottom-up) and handed to the engine stand-in through
// the binding, against libyuv's conversion of the same frame alone (the
// floor). Frames per second are the items processed; allocations per frame
// are the pushing thread's calls of this program's operator new.
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "media/engine/maker/zel_zq_impl.h"
#include "media/session/mediora_mgr.h"

namespace {
// The pushing thread's own: the engine's threads allocate for themselves.
thread_local std::uint64_t g_allocations = 0;
}  // namespace

// Replacing the global pair: gcc takes free() of operator new's pointer for a
// mismatch, though both halves are these.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

std::vector<std::uint8_t> bgr(int w, int h) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    return p;
}

void BM_LibyuvRGB24ToI420(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto src = bgr(w, h);
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(w) * h * 3 / 2);
    std::uint8_t* u = dst.data() + w * h;
    std::uint8_t* v = u + w * h / 4;
    for (auto _ : state) {
        libyuv::RGB24ToI420(src.data(), w * 3, dst.data(), w, u, w / 2, v, w / 2, w, -h);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ZQFillExternalCaptureFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    static ZelZQImpl* zq = [] {
        auto* z = new ZelZQImpl();  // lives with the process, as the engine's threads do
        if (!z->init("12345", 77)) return static_cast<ZelZQImpl*>(nullptr);
        MedioraJoinParam p;
        if (z->joinGroup(&p, nullptr, nullptr, nullptr) != 0)
            return static_cast<ZelZQImpl*>(nullptr);
        return z;
    }();
    if (!zq) {
        state.SkipWithError("the engine stand-in cannot be loaded or joined");
        return;
    }
    const auto src = bgr(w, h);
    dUvodCameraFrame f;
    f.pixelFormat = 1;
    f.width = static_cast<std::uint32_t>(w);
    f.height = static_cast<std::uint32_t>(h);
    f.data = src.data();
    f.length = static_cast<std::uint32_t>(src.size());
    zq->fillExternalCaptureFrame(&f);  // the first records the size
    // The push path alone, outside the framework's own bookkeeping.
    std::uint64_t before = g_allocations;
    for (int i = 0; i < 200; ++i) zq->fillExternalCaptureFrame(&f);
    state.counters["allocs_in_200_frames"] = static_cast<double>(g_allocations - before);
    before = g_allocations;
    for (auto _ : state) {
        ++f.timeStampMs;
        if (zq->fillExternalCaptureFrame(&f) != 0) state.SkipWithError("frame refused");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_allocations - before) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_LibyuvRGB24ToI420)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZQFillExternalCaptureFrame)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
