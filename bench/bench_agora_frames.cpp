// The vendor binding's external frame path: BGR24 to I420, the push to the
// SDK stand-in and the local preview copy, against libyuv's conversion alone
// (the floor).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <vector>

#include "media/engine/vendor/zel_agora_impl.h"
#include "media/session/mediora_mgr.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk_script.h"

namespace {

// Fills w*h*3 bytes with a fixed, uneven pattern so every run converts the same picture. For
// example, byte 13 gets 13*7+1 = 92.
std::vector<std::uint8_t> picture(int w, int h) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<std::uint8_t>(k * 7 + k / 13);
    return p;
}

void previewSink(const dUvodVideoFrame* f, void*) {
    benchmark::DoNotOptimize(f->yBuffer);
}

void BM_LibyuvRGB24ToI420(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto rgb = picture(w, h);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3 / 2);
    for (auto _ : state) {
        // Y takes w*h bytes, then U and V take w*h/4 each at stride w/2. For 640x480, U starts at
        // 307200 and V at 384000. The negative height makes libyuv read the rows bottom-up.
        libyuv::RGB24ToI420(rgb.data(), w * 3, out.data(), w, out.data() + w * h, w / 2,
                            out.data() + w * h + w * h / 4, w / 2, w, -h);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PushAppVideoFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // Registers a preview sink so the local preview copy has somewhere to go. previewSink only
    // touches yBuffer so that the copy is not optimized away.
    SingleTon<MedioraMgr>::instance()->setLocalVideoCallback(previewSink, nullptr);
    auto impl = std::make_unique<ZelAgoraImpl>();
    impl->init("bench-app", 1);
    const auto rgb = picture(w, h);
    dUvodCameraFrame f;
    f.pixelFormat = 1;
    f.data = rgb.data();
    f.length = static_cast<std::uint32_t>(rgb.size());
    f.width = static_cast<std::uint32_t>(w);
    f.height = static_cast<std::uint32_t>(h);
    for (auto _ : state) benchmark::DoNotOptimize(impl->pushAppVideoFrame(&f));
    state.SetItemsProcessed(state.iterations());
    // The callback is cleared after unInit so no later code calls previewSink.
    impl->unInit();
    SingleTon<MedioraMgr>::instance()->setLocalVideoCallback(nullptr, nullptr);
}

}  // namespace

BENCHMARK(BM_LibyuvRGB24ToI420)->Args({640, 480})->Args({1920, 1080});
BENCHMARK(BM_PushAppVideoFrame)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_MAIN();
