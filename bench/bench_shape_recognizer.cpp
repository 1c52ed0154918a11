// The stroke shape recognizer on long strokes, against the 16 ms of one frame
// at 60 Hz that the mouse release may take: a smooth wobbly loop (the conic
// path), a jittered square walked with a fine step (the corner path) and a
// zigzag scribble with a sharp turn every 7 points (the corner split at its
// most expensive), at 500, 2000 and 5000 points. The "budget" counter is the
// share of 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "plugins/dovadavov/canvas/shape_recognizer.h"
#include "plugins/dovadavov/tests/support/stroke_shapes.h"

namespace {

using dovadavov_test::StrokeShape;
using dovadavov_test::StrokeStyle;

constexpr double kBudgetMs = 16.0;

void run(benchmark::State& state, const std::vector<ShapePoint>& stroke) {
    std::vector<ShapePoint> out;
    double totalMs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(recognizeShape(stroke, out));
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                       .count();
    }
    state.counters["points"] = static_cast<double>(stroke.size());
    state.counters["budget"] = totalMs / static_cast<double>(state.iterations()) / kBudgetMs;
}

void BM_RecognizeSmoothLoop(benchmark::State& state) {
    run(state, dovadavov_test::makeLongStroke(static_cast<int>(state.range(0)), 11));
}
BENCHMARK(BM_RecognizeSmoothLoop)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RecognizeFineSquare(benchmark::State& state) {
    // A square of side 240 walked so that the stroke has about n points.
    StrokeStyle style;
    style.step = 960.0 / static_cast<double>(state.range(0));
    style.jitter = 0.5;
    run(state, dovadavov_test::makeStroke(StrokeShape::Square, 5, style));
}
BENCHMARK(BM_RecognizeFineSquare)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RecognizeScribble(benchmark::State& state) {
    dovadavov_test::StrokeRandom rnd(3);
    std::vector<ShapePoint> stroke;
    for (int i = 0; i < state.range(0); ++i)
        stroke.push_back(
            {static_cast<float>(i * 2 + rnd.uniform(-1, 1)),
             static_cast<float>((i / 7) % 2 ? 60 : 0) + static_cast<float>(rnd.uniform(-1, 1))});
    run(state, stroke);
}
BENCHMARK(BM_RecognizeScribble)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
