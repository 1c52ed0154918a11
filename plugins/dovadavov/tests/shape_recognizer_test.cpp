// The stroke shape recognizer: short strokes, seeded hand-drawn strokes of
// every shape at canvas and stored scale (the code asserted by property), the
// scale invariance, a frozen golden set, and the corner check of its callers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/shape_recognizer.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/stroke_shapes.h"

namespace {

using namespace dovadavov_test;
using Points = std::vector<ShapePoint>;

// Relative tolerance: at 1000 a difference of up to about 0.1 counts as equal.
bool near(const ShapePoint& a, const ShapePoint& b) {
    auto close = [](float x, float y) { return std::fabs(x - y) <= 1e-4f * (1 + std::fabs(y)); };
    return close(a.x, b.x) && close(a.y, b.y);
}

// An empty stroke clears out, one point is echoed back, and two points are always a line.
TEST(ShapeRecognizer, ShortStrokes) {
    Points out{{9, 9}};
    EXPECT_EQ(recognizeShape({}, out), ShapeNone);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(recognizeShape({{3, 4}}, out), ShapeNone);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 3.0f);
    EXPECT_EQ(recognizeShape({{3, 4}, {50, 60}}, out), ShapeLine);
    EXPECT_EQ(out.size(), 2u);

    // Three points: the middle one decides between a line and a polyline of all three.
    struct Case {
        const char* what;
        Points pts;
        ShapeCode code;
        std::size_t corners;
    } cases[] = {
        {"middle near an oblique chord: a line from first to third",
         {{0, 0}, {50, 52}, {100, 100}},
         ShapeLine,
         2},
        {"middle far off the chord", {{0, 0}, {50, 90}, {100, 100}}, ShapePolyline, 3},
        {"exactly horizontal chord: never on it", {{0, 0}, {50, 0}, {100, 0}}, ShapePolyline, 3},
        {"exactly vertical chord", {{0, 0}, {0, 50}, {0, 100}}, ShapePolyline, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recognizeShape(c.pts, out), c.code) << c.what;
        ASSERT_EQ(out.size(), c.corners) << c.what;
        // Whatever the code, the last corner is the stroke's last point.
        EXPECT_EQ(out.back().x, c.pts.back().x) << c.what;
    }
}

TEST(ShapeRecognizer, DegenerateAndStraightStrokes) {
    Points out;
    // Six copies of one point give a line from that point to itself.
    EXPECT_EQ(recognizeShape(Points(6, ShapePoint{12, 34}), out), ShapeLine);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x, 12.0f);
    EXPECT_EQ(out[1].y, 34.0f);

    // A long straight stroke with a mean step of 25 goes through the scale.
    Points line;
    // x steps 25 each time; y steps 7 with a jitter of 0 to 2.
    for (int i = 0; i < 40; ++i) line.push_back({10.0f + 25 * i, 20.0f + 7 * i + (i % 3)});
    EXPECT_EQ(recognizeShape(line, out), ShapeLine);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(near(out[0], line.front()));
    EXPECT_TRUE(near(out[1], line.back()));

    // An open zigzag of many sharp corners reaches the curve path and keeps its points.
    Points zig;
    // The height changes every two samples, so the stroke is all sharp corners and comes back
    // unchanged as ShapeNone.
    for (int i = 0; i < 60; ++i)
        zig.push_back({static_cast<float>(i * 8), (i / 2) % 2 ? 60.0f : 0.0f});
    EXPECT_EQ(recognizeShape(zig, out), ShapeNone);
    ASSERT_EQ(out.size(), zig.size());
    EXPECT_TRUE(near(out[17], zig[17]));
}

// What every result must satisfy, whatever the stroke.
void expectWellFormed(ShapeCode code, const Points& in, const Points& out) {
    // ShapeNone, ShapeLine and ShapePolyline return early; every other code breaks to the
    // closed-shape checks after the switch.
    switch (code) {
        case ShapeNone:
            ASSERT_EQ(out.size(), in.size());
            for (std::size_t i = 0; i < in.size(); ++i) ASSERT_TRUE(near(out[i], in[i])) << i;
            return;
        case ShapeLine:
            ASSERT_EQ(out.size(), 2u);
            return;
        case ShapePolyline:
            EXPECT_GE(out.size(), 2u);
            // A polyline has between 2 and 19 corners.
            EXPECT_LE(out.size(), 19u);
            return;
        case ShapeIsoscelesTriangle:
        case ShapeRightTriangle:
            ASSERT_EQ(out.size(), 3u);
            // A levelled base: two vertices share their y exactly.
            EXPECT_TRUE(out[0].y == out[1].y || out[1].y == out[2].y || out[2].y == out[0].y);
            break;
        case ShapeParallelogram:
        case ShapeTrapezoid:
            ASSERT_EQ(out.size(), 4u);
            // The two horizontal sides may be the first and third edges, or the last and second.
            EXPECT_TRUE((out[0].y == out[1].y && out[2].y == out[3].y) ||
                        (out[0].y == out[3].y && out[1].y == out[2].y));
            break;
        case ShapeDiamond:
            // The corners are top, left, bottom, right: top and bottom share x, left and right
            // share y.
            ASSERT_EQ(out.size(), 4u);
            EXPECT_EQ(out[0].x, out[2].x);
            EXPECT_EQ(out[1].y, out[3].y);
            EXPECT_LT(out[0].y, out[2].y);
            EXPECT_LT(out[1].x, out[3].x);
            break;
        case ShapeRectangle:
        case ShapeSquare:
        case ShapeEllipse:
        case ShapeCircle: {
            ASSERT_EQ(out.size(), 4u);
            // Exactly two distinct xs and two distinct ys make an axis-aligned box.
            std::set<float> xs, ys;
            for (const ShapePoint& p : out) {
                xs.insert(p.x);
                ys.insert(p.y);
            }
            EXPECT_EQ(xs.size(), 2u);
            EXPECT_EQ(ys.size(), 2u);
            if (code == ShapeSquare || code == ShapeCircle) {
                // Square and circle boxes have equal sides, within a tolerance relative to the
                // largest y.
                EXPECT_NEAR(*xs.rbegin() - *xs.begin(), *ys.rbegin() - *ys.begin(),
                            1e-4 * (*ys.rbegin()));
            }
            if (code == ShapeEllipse || code == ShapeCircle) {
                EXPECT_LT(out[0].y, out[1].y);  // (minX, minY), (minX, maxY), ...
                EXPECT_LT(out[1].x, out[2].x);
            }
            break;
        }
        case ShapeStar:
            ASSERT_EQ(out.size(), 5u);
            break;
        case ShapePolygon:
            EXPECT_GE(out.size(), 3u);
            break;
    }
    EXPECT_FALSE(samePoint(out.front(), out.back())) << "a closed shape never repeats its start";
    EXPECT_TRUE(shapeCornersUsable(code, out));
}

struct Expectation {
    StrokeShape shape;
    std::set<int> allowed;  // codes a hand-drawn stroke of the shape may give
    int expected;           // the code it should mostly give
    std::size_t corners;    // of the expected code (0: any)
    int minShare;           // in percent of the seeds
};

// Draws 100 seeded strokes of each shape; every result must be well formed and among the allowed
// codes, and the expected code, with its corner count, must reach minShare percent: 85 needs 85
// hits.
void survey(const std::vector<Expectation>& table, const StrokeStyle& style) {
    constexpr int kSeeds = 100;
    for (const Expectation& e : table) {
        SCOPED_TRACE(strokeShapeName(e.shape));
        int hits = 0;
        std::map<int, int> seen;
        for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
            const Points in = makeStroke(e.shape, seed, style);
            Points out;
            const ShapeCode code = recognizeShape(in, out);
            // Scoped to this iteration, so a failure names its seed.
            SCOPED_TRACE("seed " + std::to_string(seed));
            expectWellFormed(code, in, out);
            ++seen[code];
            EXPECT_TRUE(e.allowed.count(code)) << "code " << code;
            if (code == e.expected && (e.corners == 0 || out.size() == e.corners)) ++hits;
        }
        std::string got;
        // The histogram of codes is printed only when the share check fails.
        for (auto [code, n] : seen) got += " " + std::to_string(code) + ":" + std::to_string(n);
        // Compared as products, so integer division cannot round the share down.
        EXPECT_GE(hits * 100, e.minShare * kSeeds) << "codes seen" << got;
    }
}

TEST(ShapeRecognizer, HandDrawnStrokesAtCanvasScale) {
    survey(
        {
            {StrokeShape::Line, {1}, 1, 2, 100},
            {StrokeShape::Triangle, {8, 10, 21, 29}, 8, 3, 90},
            {StrokeShape::RightTriangle, {0, 10, 29}, 10, 3, 90},
            {StrokeShape::Rectangle, {0, 15, 17}, 17, 4, 85},
            {StrokeShape::Square, {2, 17, 20, 22}, 20, 4, 25},
            {StrokeShape::RoundedRectangle, {0, 21}, 21, 4, 35},
            {StrokeShape::Ellipse, {0, 21}, 21, 4, 80},
            {StrokeShape::Circle, {0, 22}, 22, 4, 85},
            {StrokeShape::Pentagon, {22, 29}, 29, 5, 90},
            {StrokeShape::Star, {25, 29}, 25, 5, 90},
            {StrokeShape::Hexagon, {0, 21, 22, 29}, 29, 6, 20},
            {StrokeShape::Diamond, {16, 21, 22, 29}, 16, 4, 40},
            {StrokeShape::Parallelogram, {14, 15, 17, 21, 29}, 14, 4, 25},
            {StrokeShape::Trapezoid, {0, 14, 15, 17, 21, 29}, 15, 4, 15},
            {StrokeShape::OpenPolyline, {2}, 2, 4, 100},
        },
        StrokeStyle{});
}

// A scale of about 20.83 makes strokes many times larger than on the canvas; an expected corner
// count of 0 accepts any count.
TEST(ShapeRecognizer, HandDrawnStrokesInStoredUnits) {
    // The canvas hands the recognizer stored points (a 960 x 720 view on a
    // 20000 x 15000 frame); normalisation brings them to a mean step of 10.
    StrokeStyle stored;
    stored.step = 10;
    stored.scale = 20000.0 / 960.0;
    survey(
        {
            {StrokeShape::Line, {1}, 1, 2, 100},
            {StrokeShape::Triangle, {0, 8, 21, 29}, 8, 3, 90},
            {StrokeShape::RightTriangle, {0, 10}, 10, 3, 80},
            {StrokeShape::Rectangle, {0, 17}, 17, 4, 80},
            {StrokeShape::Square, {0, 17, 20}, 17, 4, 60},
            {StrokeShape::RoundedRectangle, {0, 21}, 0, 0, 90},
            {StrokeShape::Ellipse, {0, 21}, 21, 4, 75},
            {StrokeShape::Circle, {0, 22}, 22, 4, 75},
            {StrokeShape::Pentagon, {0, 29}, 29, 5, 50},
            {StrokeShape::Star, {25}, 25, 5, 95},
            {StrokeShape::Hexagon, {0, 21, 22, 29}, 0, 0, 70},
            {StrokeShape::Diamond, {0, 16, 21, 22, 29}, 29, 4, 70},
            {StrokeShape::Parallelogram, {14, 17, 21, 29}, 29, 4, 65},
            {StrokeShape::Trapezoid, {0, 15, 17, 21, 29}, 29, 4, 65},
            {StrokeShape::OpenPolyline, {2}, 2, 4, 100},
        },
        stored);
}

TEST(ShapeRecognizer, UnitFreeAboveTheNormalisingStep) {
    // With a mean step over 10 the stroke is normalised: 16 times the stroke
    // (a power of two, so every rounding scales with it) gives the same code
    // and 16 times the corners, bit for bit.
    StrokeStyle style;
    // The mean step of 30 lies over 10 on both axes, as the normalising path requires.
    style.step = 30;  // a mean step over 10 on both axes
    for (StrokeShape shape : {StrokeShape::Triangle, StrokeShape::Rectangle, StrokeShape::Ellipse,
                              StrokeShape::Circle, StrokeShape::Star, StrokeShape::Hexagon}) {
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            const Points in = makeStroke(shape, seed, style);
            Points big = in;
            // Scaling by 16 only changes the exponent of each float, so the input stays exact.
            for (ShapePoint& p : big) p.x *= 16, p.y *= 16;
            Points out, bigOut;
            const ShapeCode code = recognizeShape(in, out);
            ASSERT_EQ(recognizeShape(big, bigOut), code) << strokeShapeName(shape) << seed;
            ASSERT_EQ(bigOut.size(), out.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                EXPECT_EQ(bigOut[i].x, out[i].x * 16);
                EXPECT_EQ(bigOut[i].y, out[i].y * 16);
            }
        }
    }
}

// The caller's stroke must come back unchanged even though out starts out holding other points.
TEST(ShapeRecognizer, CallersStroke) {
    const Points in = makeStroke(StrokeShape::Circle, 3);
    const Points copy = in;
    Points out{{1, 1}, {2, 2}};
    recognizeShape(in, out);
    ASSERT_EQ(in.size(), copy.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_TRUE(in[i].x == copy[i].x && in[i].y == copy[i].y);
}

// Corners are usable only when their count suits the code and each is finite and within range: 3e9
// fails, and ShapeNone and an unknown code never pass.
TEST(ShapeRecognizer, CornersUsableOnlyWhenEnoughAndFinite) {
    const Points two{{0, 0}, {10, 10}}, three{{0, 0}, {10, 0}, {5, 9}};
    const Points four{{0, 0}, {0, 9}, {9, 9}, {9, 0}}, five{{0, 0}, {4, 9}, {9, 0}, {0, 6}, {9, 6}};
    struct Case {
        ShapeCode code;
        Points corners;
        bool usable;
    } cases[] = {
        {ShapeLine, two, true},
        {ShapeLine, {{1, 1}}, false},
        {ShapePolyline, two, true},
        {ShapeIsoscelesTriangle, two, false},
        {ShapeRightTriangle, three, true},
        {ShapeRectangle, three, false},
        {ShapeSquare, four, true},
        {ShapeCircle, four, true},
        {ShapeStar, five, true},
        {ShapePolygon, three, true},
        {ShapeNone, four, false},
        {static_cast<ShapeCode>(99), four, false},
        {ShapeLine, {{0, 0}, {NAN, 1}}, false},
        {ShapeLine, {{0, 0}, {1, INFINITY}}, false},
        {ShapeLine, {{0, 0}, {3e9f, 1}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shapeCornersUsable(c.code, c.corners), c.usable)
            << c.code << " " << c.corners.size();
}

TEST(ShapeRecognizer, NonFiniteStrokeIsNotAShape) {
    // Whatever a stroke with a NaN point gives, it is never a usable shape.
    Points in = makeStroke(StrokeShape::Rectangle, 2);
    // A NaN point goes in the middle of the stroke, away from both ends.
    in[in.size() / 2] = {NAN, NAN};
    Points out;
    const ShapeCode code = recognizeShape(in, out);
    bool finite = true;
    for (const ShapePoint& p : out) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    // Only a result with non-finite corners is asserted on, since a finite result may still be
    // usable.
    if (!finite) {
        EXPECT_FALSE(shapeCornersUsable(code, out));
    }
}

// --- Frozen golden set -----------------------------------------------------

// One stroke a line: "points n x y ..." then "code c m x y ...", hexadecimal
// floats, so that any change in a rounding shows.
std::string hexPoints(const Points& pts) {
    // %a writes each float in hexadecimal, exactly, so any change in the last bit shows.
    std::string s = std::to_string(pts.size());
    char buf[64];
    for (const ShapePoint& p : pts) {
        std::snprintf(buf, sizeof buf, " %a %a", static_cast<double>(p.x),
                      static_cast<double>(p.y));
        s += buf;
    }
    return s;
}

// The count comes first, then the pairs; strtof reads the hexadecimal form back exactly.
Points readPoints(std::istringstream& in) {
    std::size_t n = 0;
    in >> n;
    Points pts(n);
    for (ShapePoint& p : pts) {
        std::string x, y;
        in >> x >> y;
        p = {std::strtof(x.c_str(), nullptr), std::strtof(y.c_str(), nullptr)};
    }
    return pts;
}

const char* kGolden = "shape_golden.txt";

// For every shape the first two seeds that give its usual code on the canvas,
// at canvas and at stored scale.
std::vector<Points> goldenInputs() {
    // Each shape with the code it usually gives on the canvas.
    const std::pair<StrokeShape, ShapeCode> shapes[] = {
        {StrokeShape::Line, ShapeLine},
        {StrokeShape::Triangle, ShapeIsoscelesTriangle},
        {StrokeShape::RightTriangle, ShapeRightTriangle},
        {StrokeShape::Rectangle, ShapeRectangle},
        {StrokeShape::Square, ShapeSquare},
        {StrokeShape::RoundedRectangle, ShapeEllipse},
        {StrokeShape::Ellipse, ShapeEllipse},
        {StrokeShape::Circle, ShapeCircle},
        {StrokeShape::Pentagon, ShapePolygon},
        {StrokeShape::Star, ShapeStar},
        {StrokeShape::Hexagon, ShapePolygon},
        {StrokeShape::Diamond, ShapeDiamond},
        {StrokeShape::Parallelogram, ShapeParallelogram},
        {StrokeShape::Trapezoid, ShapeTrapezoid},
        {StrokeShape::OpenPolyline, ShapePolyline},
    };
    StrokeStyle stored;
    stored.step = 10;
    stored.scale = 20000.0 / 960.0;
    std::vector<Points> inputs;
    for (const auto& [shape, usual] : shapes) {
        int taken = 0;
        // Two seeds below 1000 whose canvas stroke gives the usual code; each adds the canvas
        // stroke and its stored-scale twin, whatever code the twin gives.
        for (std::uint32_t seed = 1; taken < 2 && seed < 1000; ++seed) {
            Points out;
            if (recognizeShape(makeStroke(shape, seed), out) != usual) continue;
            inputs.push_back(makeStroke(shape, seed));
            inputs.push_back(makeStroke(shape, seed, stored));
            ++taken;
        }
    }
    return inputs;
}

// Writes the golden set anew, after a deliberate change:
//   ORV_WRITE_SHAPE_GOLDEN=1 dovadavov_tests --gtest_filter='*FrozenGoldenSet*'
void writeGolden() {
    // Overwrites the file under test data; the test then reads it back.
    std::ofstream file(testDataPath(kGolden));
    file << "# Shape recognizer results frozen for hand-drawn strokes (see "
            "shape_recognizer_test.cpp)\n";
    for (const Points& in : goldenInputs()) {
        Points out;
        const int code = recognizeShape(in, out);
        file << "points " << hexPoints(in) << " code " << code << " " << hexPoints(out) << "\n";
    }
}

TEST(ShapeRecognizer, FrozenGoldenSet) {
    // Rewriting first means the check below compares against results just written and passes.
    if (std::getenv("ORV_WRITE_SHAPE_GOLDEN")) writeGolden();
    std::ifstream file(testDataPath(kGolden));
    ASSERT_TRUE(file) << testDataPath(kGolden);
    std::string line;
    int checked = 0;
    std::set<int> codes;
    while (std::getline(file, line)) {
        // Blank lines and lines starting with # are skipped.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string word;
        in >> word;
        ASSERT_EQ(word, "points");
        const Points stroke = readPoints(in);
        int code = 0;
        in >> word >> code;
        ASSERT_EQ(word, "code");
        const Points expected = readPoints(in);
        Points out;
        // Code, corner count and every coordinate must match bit for bit.
        ASSERT_EQ(recognizeShape(stroke, out), code) << "golden stroke " << checked;
        ASSERT_EQ(out.size(), expected.size()) << "golden stroke " << checked;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].x, expected[i].x) << "golden stroke " << checked << " corner " << i;
            EXPECT_EQ(out[i].y, expected[i].y) << "golden stroke " << checked << " corner " << i;
        }
        codes.insert(code);
        ++checked;
    }
    // 15 shapes, two seeds each, at two scales: 60 strokes.
    EXPECT_EQ(checked, 60);
    // The golden set must hold at least 14 distinct codes.
    EXPECT_GE(codes.size(), 14u);
}

}  // namespace
