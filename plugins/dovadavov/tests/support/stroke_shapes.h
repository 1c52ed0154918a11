#pragma once
// Hand-drawn strokes for the shape recognizer's tests and benchmark: the
// outline of a shape walked with an uneven pen step, every point jittered,
// the end stopping short of or running past the start. Seeded, and the same
// on every machine (the generator's raw output only, no library
// distributions).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/shape_geometry.h"

namespace dovadavov_test {

enum class StrokeShape {
    Line,
    Triangle,
    RightTriangle,
    Rectangle,
    Square,
    RoundedRectangle,
    Ellipse,
    Circle,
    Pentagon,
    Star,
    Hexagon,
    Diamond,
    Parallelogram,
    Trapezoid,
    OpenPolyline,
};

const char* strokeShapeName(StrokeShape shape);

class StrokeRandom {
public:
    explicit StrokeRandom(std::uint32_t seed) : gen_(seed) {}
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * (gen_() / 4294967296.0); }

private:
    std::mt19937 gen_;
};

struct StrokeStyle {
    double step = 6.0;    // mean pen step in pixels
    double jitter = 1.0;  // largest offset of a point, in pixels
    double scale = 1.0;   // the stroke in stored units: every coordinate times this
};

// One stroke of the shape, about 200 to 400 pixels across, seeded.
std::vector<ShapePoint> makeStroke(StrokeShape shape, std::uint32_t seed,
                                   const StrokeStyle& style = StrokeStyle());

// A closed wobbly loop of about n points, for the benchmark's long strokes.
std::vector<ShapePoint> makeLongStroke(int n, std::uint32_t seed);

}  // namespace dovadavov_test
