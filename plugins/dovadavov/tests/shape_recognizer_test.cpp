// Experiment scaffold; replaced by the real tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "plugins/dovadavov/canvas/shape_recognizer.h"
#include "plugins/dovadavov/tests/support/stroke_shapes.h"

namespace {
using namespace dovadavov_test;

TEST(ShapeRecognizerExperiment, Survey) {
    const StrokeShape shapes[] = {StrokeShape::Line, StrokeShape::Triangle, StrokeShape::RightTriangle,
                                  StrokeShape::Rectangle, StrokeShape::Square, StrokeShape::RoundedRectangle,
                                  StrokeShape::Ellipse, StrokeShape::Circle, StrokeShape::Pentagon,
                                  StrokeShape::Star, StrokeShape::Hexagon};
    for (auto [scale, step] : {std::pair{1.0, 6.0}, {1.0, 14.0}, {20.8, 10.0}, {20.8, 14.0}}) {
        for (StrokeShape s : shapes) {
            std::map<std::pair<int, int>, int> hist;
            for (std::uint32_t seed = 1; seed <= 200; ++seed) {
                StrokeStyle style;
                style.scale = scale; style.step = step;
                std::vector<ShapePoint> out;
                const ShapeCode c = recognizeShape(makeStroke(s, seed, style), out);
                hist[{c, c == 0 ? 99 : (int)out.size()}]++;
            }
            std::printf("%5.1f %4.1f %-18s", scale, step, strokeShapeName(s));
            for (auto& [k, v] : hist) std::printf(" %d/%d:%d", k.first, k.second > 9 ? 99 : k.second, v);
            std::printf("\n");
        }
    }
}
}  // namespace
