// Stroke geometry: a table of the edge cases, random cases against shapely
// and numpy (frozen seed, cases kept away from the thresholds), and the conic
// fit's acceptance paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/shape_geometry.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/stroke_shapes.h"

namespace {

using dovadavov_test::StrokeRandom;
using Points = std::vector<ShapePoint>;

// Exact float results for axis-aligned and degenerate lines; a general line only to a tolerance.
TEST(ShapeGeometry, DistancesAndAngles) {
    EXPECT_EQ(pointDistance({0, 0}, {3, 4}), 5.0f);
    // Vertical, horizontal and degenerate lines are measured along one axis.
    EXPECT_EQ(distanceToLine({7, 33}, {120, 0}, {120, 50}), 113.0f);
    // The horizontal line y = 10 against y = 33 gives 23, whatever the x.
    EXPECT_EQ(distanceToLine({7, 33}, {0, 10}, {50, 10}), 23.0f);
    // Both ends at the origin: the distance is to that point, 5 for (3, 4).
    EXPECT_EQ(distanceToLine({3, 4}, {0, 0}, {0, 0}), 5.0f);
    // The line y = x from (0, 10): 10 / sqrt 2 = 7.0710678.
    EXPECT_NEAR(distanceToLine({0, 10}, {0, 0}, {10, 10}), 7.0710678f, 1e-5);

    // cornerAngle measures the angle at its first argument between the other two, in degrees.
    EXPECT_NEAR(cornerAngle({5, 5}, {0, 5}, {10, 5}), 180.0, 1e-9);  // v in the middle
    EXPECT_NEAR(cornerAngle({0, 5}, {5, 5}, {10, 5}), 0.0, 1e-9);    // v at one end
    EXPECT_NEAR(cornerAngle({0, 0}, {10, 0}, {0, 10}), 90.0, 1e-9);
    EXPECT_NEAR(cornerAngle({0, 0}, {0, 10}, {10, 0}), 90.0, 1e-9);  // either order

    // Equality is exact: a difference of 0.0001 already counts as another point.
    EXPECT_TRUE(samePoint({1, 2}, {1, 2}));
    EXPECT_FALSE(samePoint({1, 2}, {1, 2.0001f}));
    // Angles match within less than 5 degrees: 94.9 passes, 95 does not, and NaN never does.
    EXPECT_TRUE(nearAngle(90, 94.9));
    EXPECT_FALSE(nearAngle(90, 95));
    EXPECT_FALSE(nearAngle(NAN, 90));
    // 90 is 10 % off 100, inside 0.15; 80 is 20 % off, outside; two zeros count as near.
    EXPECT_TRUE(nearRatio(100, 90, 0.15f));
    EXPECT_FALSE(nearRatio(100, 80, 0.15f));
    EXPECT_TRUE(nearRatio(0, 0, 0.1f));

    // Sentinel slopes stand in for infinite and zero, so no edge ever gets slope 0 or a division
    // by zero.
    EXPECT_EQ(edgeSlope({3, 0}, {3, 9}), 1e8f);   // vertical
    EXPECT_EQ(edgeSlope({0, 4}, {9, 4}), 1e-8f);  // horizontal: not 0
    EXPECT_EQ(edgeSlope({0, 0}, {4, 2}), 0.5f);
}

// intersectLines writes the meeting point into its first argument.
TEST(ShapeGeometry, IntersectionsAndCrossings) {
    ShapePoint x{7, 7};
    EXPECT_TRUE(intersectLines(x, {0, 0}, {10, 10}, {0, 10}, {10, 0}));
    EXPECT_EQ(x.x, 5.0f);
    EXPECT_EQ(x.y, 5.0f);
    // On a parallel pair the output is reset to (0, 0), not left at the earlier answer.
    EXPECT_FALSE(intersectLines(x, {0, 0}, {10, 0}, {0, 5}, {10, 5}));  // parallel
    EXPECT_EQ(x.x, 0.0f);
    EXPECT_EQ(x.y, 0.0f);
    // The parallel threshold is absolute: short lines at a real angle count as parallel.
    EXPECT_FALSE(intersectLines(x, {0, 0}, {1, 0}, {0, 0}, {0.5f, 1}));

    // Only a crossing strictly inside both segments counts: touching ends, T-junctions and exactly
    // axis-aligned segments are all reported as not crossing.
    struct Case {
        const char* what;
        ShapePoint a, b, c, d;
        bool cross;
    } cases[] = {
        {"X of two diagonals", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
        {"one segment exactly horizontal", {0, 5}, {10, 5}, {2, 0}, {8, 10}, false},
        {"one segment exactly vertical", {5, 0}, {5, 10}, {0, 2}, {10, 8}, false},
        {"parallel", {0, 0}, {10, 10}, {0, 5}, {10, 15}, false},
        {"touching at an end", {0, 0}, {10, 10}, {10, 10}, {20, 0}, false},
        {"T-junction", {0, 0}, {10, 10}, {5, 5}, {12, -2}, false},
        {"lines cross beyond the segments", {0, 0}, {4, 4}, {0, 10}, {4, 6}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(segmentsCross(c.a, c.b, c.c, c.d), c.cross) << c.what;
}

// The square passes with or without its closing vertex, and an empty list counts as convex.
TEST(ShapeGeometry, ConvexityAndRuns) {
    struct Case {
        const char* what;
        Points pts;
        bool convex;
    } cases[] = {
        {"closed square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, true},
        {"open square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
        {"concave arrow", {{0, 0}, {10, 5}, {0, 10}, {4, 5}, {0, 0}}, false},
        {"self-crossing bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}}, false},
        {"all on one line", {{0, 0}, {5, 5}, {10, 10}, {0, 0}}, false},
        {"empty", {}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(isConvexPolygon(c.pts), c.convex) << c.what;

    // Off the segment: too far, or the foot outside the open box.
    EXPECT_FALSE(isOffSegment({5, 5.5f}, {0, 0}, {10, 10}, 2));
    // (5, 9) lies 4 / sqrt 2, about 2.83, from y = x: over the limit of 2.
    EXPECT_TRUE(isOffSegment({5, 9}, {0, 0}, {10, 10}, 2));
    // (11, 11.5) lies close to the line, but its foot falls past (10, 10), outside the box.
    EXPECT_TRUE(isOffSegment({11, 11.5f}, {0, 0}, {10, 10}, 2));
    EXPECT_TRUE(isOffSegment({5, 0}, {0, 0}, {10, 0}, 2));  // horizontal chord: never on it
    EXPECT_TRUE(isOffSegment({0, 0}, {0, 0}, {0, 0}, 2));   // coinciding ends

    // The corner indices 0, 3 and 6 split both strokes into two runs; isStraightRun is asked about
    // corners 0 to 2, the whole stroke.
    const Points line{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
    const Points ell{{0, 0}, {0, 10}, {0, 20}, {0, 30}, {10, 30}, {20, 30}, {30, 30}};
    const std::vector<int> corners{0, 3, 6};
    Points out{{9, 9}};
    // On success the run's end point (6, 6) is appended to out.
    EXPECT_TRUE(isStraightRun(line, corners, 0, 2, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].x, 6.0f);
    out = {{9, 9}};
    EXPECT_FALSE(isStraightRun(ell, corners, 0, 2, out));
    EXPECT_EQ(out.size(), 1u);  // untouched
    const Points still{{3, 3}, {3, 3}};
    // Two equal points give a zero-length chord, and the NaN it yields fails the straightness
    // test.
    EXPECT_FALSE(isStraightRun(still, {0, 1}, 0, 1, out));  // zero length: NaN

    // simplifyStroke adds to idx the indices where the stroke between the two ends should split:
    // none for the straight run, the corner at 3 for the L.
    std::vector<int> idx;
    simplifyStroke(0, 6, line, idx, 2.0f, 2.0f);
    EXPECT_TRUE(idx.empty());
    simplifyStroke(0, 6, ell, idx, 2.0f, 2.0f);
    EXPECT_EQ(idx, std::vector<int>{3});  // the bend
}

// The height switches between 0 and 30 every seven samples, giving over 800 flat pieces with a
// bend at each end; the splits must come back strictly ascending.
TEST(ShapeGeometry, LongZigzagSplitsAtEveryBendInOrder) {
    Points zig;
    for (int i = 0; i < 6000; ++i)
        zig.push_back({static_cast<float>(i), (i / 7) % 2 ? 30.0f : 0.0f});
    std::vector<int> idx;
    simplifyStroke(0, static_cast<int>(zig.size()) - 1, zig, idx, 2.0f, 2.0f);
    EXPECT_GT(idx.size(), 600u);
    for (std::size_t i = 1; i < idx.size(); ++i) ASSERT_LT(idx[i - 1], idx[i]);
}

// --- Against the references ---------------------------------------------------

// One case line for the reference script, and the check of its answer.
struct RefCase {
    // One request line: a keyword, then the numbers the script works on.
    std::string line;
    // Receives the script's answer line for this case.
    std::function<void(const std::string& answer)> check;
};

// %.17g gives enough digits that each double reads back exactly, so the script sees the very
// values the C++ used.
std::string fields(std::initializer_list<double> values) {
    std::string s;
    char buf[40];
    for (double v : values) {
        std::snprintf(buf, sizeof buf, " %.17g", v);
        s += buf;
    }
    return s;
}

// Writes one case a line, runs the reference script on the file, and pairs its output lines with
// the cases in order; a missing line fails the test.
void runReference(const std::vector<RefCase>& cases, const std::string& file) {
    const std::string path = dovadavov_test::scratchPath(file);
    {
        // The stream is scoped so that it is flushed and closed before the script opens the file.
        std::ofstream out(path);
        for (const RefCase& c : cases) out << c.line << "\n";
    }
    const auto r =
        dovadavov_test::runProgram({dovadavov_test::debianPython(),
                                    dovadavov_test::testDataPath("geometry_reference.py"), path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream answers(r.out);
    std::string answer;
    for (const RefCase& c : cases) {
        ASSERT_TRUE(std::getline(answers, answer)) << "missing answer for " << c.line;
        // Tags any failure in the check with the case line it came from.
        SCOPED_TRACE(c.line);
        c.check(answer);
    }
}

// Integral points are floored, so polygon vertices land on whole numbers.
ShapePoint randomPoint(StrokeRandom& rnd, bool integral) {
    const float x = static_cast<float>(rnd.uniform(0, 1000));
    const float y = static_cast<float>(rnd.uniform(0, 1000));
    return integral ? ShapePoint{std::floor(x), std::floor(y)} : ShapePoint{x, y};
}

// The cross product of the directions b - a and d - c, in double; zero means parallel.
double crossOf(ShapePoint a, ShapePoint b, ShapePoint c, ShapePoint d) {
    return (double(b.x) - a.x) * (double(d.y) - c.y) - (double(b.y) - a.y) * (double(d.x) - c.x);
}

TEST(ShapeGeometry, RandomCasesAgreeWithShapelyAndNumpy) {
    // A fixed seed gives the same cases, and so the same script input, on every run.
    StrokeRandom rnd(20240521);
    std::vector<RefCase> cases;
    // Counted so that the bounds at the end can show that both answers occur.
    int crossing = 0, convex = 0;  // the samples hold both answers

    // Segment crossings, in general position: not near parallel, no near
    // axis-aligned segment, the intersection clearly inside or outside.
    for (int made = 0; made < 400;) {
        const ShapePoint a = randomPoint(rnd, false), b = randomPoint(rnd, false);
        const ShapePoint c = randomPoint(rnd, false), d = randomPoint(rnd, false);
        const double cr = crossOf(a, b, c, d);
        // Near-parallel pairs are skipped; two segments 500 long need the sine of their angle to
        // be at least 0.2.
        if (std::fabs(cr) < 5e4) continue;
        // Near-axis-aligned segments are skipped, since exactly horizontal or vertical ones take
        // their own path in segmentsCross.
        if (std::fabs(b.x - a.x) < 25 || std::fabs(b.y - a.y) < 25) continue;
        if (std::fabs(d.x - c.x) < 25 || std::fabs(d.y - c.y) < 25) continue;
        // t is where the lines meet along a to b, and u where they meet along c to d; both in [0,
        // 1] means a crossing.
        const double t = ((double(d.x) - c.x) * (double(a.y) - c.y) -
                          (double(a.x) - c.x) * (double(d.y) - c.y)) /
                         cr;
        const double u = ((double(b.x) - a.x) * (double(a.y) - c.y) -
                          (double(a.y) - b.y) * (double(c.x) - a.x)) /
                         cr;
        // Keeps only meetings at least 0.02 away from either end of either segment, so that
        // rounding at an end cannot flip the answer.
        auto clear = [](double v) { return std::fabs(v) > 0.02 && std::fabs(v - 1) > 0.02; };
        if (!clear(t) || !clear(u)) continue;
        ++made;
        const bool ours = segmentsCross(a, b, c, d);
        crossing += ours;
        // Each pair gives two cases: the crossing answer, and the meeting point of the infinite
        // lines.
        cases.push_back({"cross" + fields({a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y}),
                         [ours](const std::string& ans) { EXPECT_EQ(ans == "1", ours); }});
        ShapePoint x;
        const bool met = intersectLines(x, a, b, c, d);
        cases.push_back({"isect" + fields({a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y}),
                         [met, x](const std::string& ans) {
                             double rx = 0, ry = 0;
                             ASSERT_EQ(std::sscanf(ans.c_str(), "%lf %lf", &rx, &ry), 2);
                             EXPECT_TRUE(met);
                             // The tolerance grows with the answer: near (500, 500) it is about
                             // 1.0.
                             const double tol = 1e-3 * (1 + std::fabs(rx) + std::fabs(ry));
                             EXPECT_NEAR(x.x, rx, tol);
                             EXPECT_NEAR(x.y, ry, tol);
                         }});
    }

    // Polygons of 4 to 7 integer vertices: half sorted around their centre
    // (simple, often convex), half in random order (often self-crossing). No
    // repeated and no nearly collinear vertices.
    for (int made = 0; made < 300;) {
        const int n = 4 + static_cast<int>(rnd.uniform(0, 4));
        Points p;
        for (int i = 0; i < n; ++i) p.push_back(randomPoint(rnd, true));
        // Even-numbered polygons are sorted by angle around their centroid, so they do not cross
        // themselves.
        if (made % 2 == 0) {
            double cx = 0, cy = 0;
            for (const ShapePoint& q : p) cx += q.x / n, cy += q.y / n;
            std::sort(p.begin(), p.end(), [cx, cy](ShapePoint l, ShapePoint r) {
                return std::atan2(l.y - cy, l.x - cx) < std::atan2(r.y - cy, r.x - cx);
            });
        }
        // Rejects a polygon if any three vertices span a parallelogram of area under 2000, which
        // also removes repeated vertices, whose cross product is 0.
        bool general = true;
        for (int i = 0; i < n && general; ++i)
            for (int j = 0; j < n && general; ++j)
                for (int k = 0; k < n && general; ++k)
                    if (i != j && j != k && i != k &&
                        std::fabs(crossOf(p[i], p[j], p[i], p[k])) < 2000)
                        general = false;
        if (!general) continue;
        ++made;
        std::string line = "convex";
        for (const ShapePoint& q : p) line += fields({q.x, q.y});
        const bool ours = isConvexPolygon(p);
        convex += ours;
        cases.push_back({line, [ours](const std::string& ans) { EXPECT_EQ(ans == "1", ours); }});
    }

    // Angles away from 0 and 180, and distances to lines.
    for (int made = 0; made < 300;) {
        const ShapePoint v = randomPoint(rnd, false), a = randomPoint(rnd, false),
                         b = randomPoint(rnd, false), p = randomPoint(rnd, false);
        // Points closer than 10 units would make the angle too unstable to compare.
        if (pointDistance(v, a) < 10 || pointDistance(v, b) < 10 || pointDistance(a, b) < 10)
            continue;
        const double ours = cornerAngle(v, a, b);
        // Angles near 0 and 180 are dropped, where the two answers differ most in rounding.
        if (ours < 1 || ours > 179) continue;
        ++made;
        cases.push_back(
            {"angle" + fields({v.x, v.y, a.x, a.y, b.x, b.y}),
             [ours](const std::string& ans) { EXPECT_NEAR(ours, std::stod(ans), 1e-6); }});
        const float dist = distanceToLine(p, a, b);
        cases.push_back(
            {"linedist" + fields({p.x, p.y, a.x, a.y, b.x, b.y}), [dist](const std::string& ans) {
                 const double ref = std::stod(ans);
                 // Relative tolerance: a reference of 300 allows about 0.03.
                 EXPECT_NEAR(dist, ref, 1e-4 * (1 + ref));
             }});
    }
    // Of 400 pairs, between 80 and 320 must cross, and of 300 polygons between 40 and 260 must be
    // convex, so that neither answer dominates.
    EXPECT_GT(crossing, 80);
    EXPECT_LT(crossing, 320);
    EXPECT_GT(convex, 40);
    EXPECT_LT(convex, 260);
    // The script's answers are only read after all cases are built, so every check above runs
    // inside runReference.
    runReference(cases, "geometry_cases.txt");
}

// Noisy samples of an ellipse, as the recognizer sees them (about 10 units a step).
Points noisyEllipse(std::uint32_t seed, int n, double rx, double ry, double tilt) {
    StrokeRandom rnd(seed);
    Points pts;
    for (int i = 0; i < n; ++i) {
        // Evenly spaced angles; the noise below adds up to 1.5 on each axis before the tilt.
        const double a = 2 * 3.14159265358979 * i / n;
        const double ex = rx * std::cos(a) + rnd.uniform(-1.5, 1.5);
        const double ey = ry * std::sin(a) + rnd.uniform(-1.5, 1.5);
        // Rotates by tilt and centres at (300, 250).
        pts.push_back({static_cast<float>(300 + ex * std::cos(tilt) - ey * std::sin(tilt)),
                       static_cast<float>(250 + ex * std::sin(tilt) + ey * std::cos(tilt))});
    }
    return pts;
}

// Twelve ellipses of growing size, sample count and tilt; the script solves the same matrix and
// right-hand side with numpy, and each coefficient must match to a relative 1e-7.
TEST(ShapeGeometry, ConicSystemSolvesLikeNumpy) {
    std::vector<RefCase> cases;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const Points pts =
            noisyEllipse(seed, 40 + 10 * seed, 120 + 5 * seed, 60 + 3 * seed, 0.1 * seed);
        const auto sys =
            shape_fit::conicSystem(pts, shape_fit::ellipseSample(static_cast<int>(pts.size())));
        const auto ours = shape_fit::solveConicSystem(sys);
        std::string line = "solve";
        // The matrix goes out first, then the right-hand side, each value in full precision.
        for (double m : sys.matrix) line += fields({m});
        for (double r : sys.rhs) line += fields({r});
        cases.push_back({line, [ours](const std::string& ans) {
                             std::istringstream in(ans);
                             for (double mine : ours) {
                                 double ref = 0;
                                 ASSERT_TRUE(in >> ref);
                                 // A reference of exactly 0 allows no difference at all.
                                 EXPECT_NEAR(mine, ref, 1e-7 * std::fabs(ref));
                             }
                         }});
    }
    runReference(cases, "conic_cases.txt");
}

// Under 5 points there is no sample; 5 to 7 give 5; 25 gives 23; 26 to 40 give 20; 1001 gives 500.
// Each index must lie in range.
TEST(ShapeGeometry, EllipseSampleSizes) {
    struct Case {
        int n;
        std::size_t k;
    } cases[] = {{4, 0},   {5, 5},   {6, 5},   {7, 5},     {25, 23},
                 {26, 20}, {39, 20}, {40, 20}, {1001, 500}};
    for (const Case& c : cases) {
        const std::vector<int> s = shape_fit::ellipseSample(c.n);
        EXPECT_EQ(s.size(), c.k) << c.n;
        for (int i : s) EXPECT_TRUE(i >= 0 && i < c.n) << c.n;
    }
    // For 5 points the order interleaves: the even indices up, then the odd ones down.
    EXPECT_EQ(shape_fit::ellipseSample(5), (std::vector<int>{0, 2, 4, 3, 1}));
}

bool finite(const Points& pts) {
    for (const ShapePoint& p : pts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// As asserted here, fitEllipse returns 0 for a rejected stroke, 1 for an ellipse and 2 for a
// circle.
TEST(ShapeGeometry, EllipseFitAcceptsClosedConics) {
    Points out{{1, 1}};
    // Four points are too few: the result is 0 and out keeps its old contents.
    EXPECT_EQ(fitEllipse({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, out, false), 0);  // fewer than 5
    EXPECT_EQ(out.size(), 1u);

    // An open arc: half of an ellipse, its end gap far over a third of its length.
    Points arc = noisyEllipse(3, 80, 150, 90, 0.3);
    // The first 30 of 80 samples cover 135 degrees, so the ends stay far apart.
    arc.resize(30);
    EXPECT_EQ(fitEllipse(arc, out, false), 0);

    // Round and closed: a square of side (w + h) / 2 around the box centre.
    int circles = 0;
    int ellipses = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        Points o;
        // Radii 100 and 102 make a box about 200 by 204, so the square's side lies near 203.
        const int round = fitEllipse(noisyEllipse(seed, 120, 100, 102, 0.2), o, false);
        if (round == 2) {
            ++circles;
            ASSERT_EQ(o.size(), 4u);
            const float side = o[1].y - o[0].y;
            EXPECT_EQ(o[0].x, o[1].x);
            EXPECT_EQ(o[2].x - o[1].x, side);
            EXPECT_EQ(o[3].y, o[0].y);
            EXPECT_NEAR(side, 203, 6);
        }
        // Radii 160 and 70 are far from equal and must come out as an ellipse when accepted.
        const int flat = fitEllipse(noisyEllipse(seed, 120, 160, 70, 0.25), o, false);
        if (flat == 1) {
            ++ellipses;
            ASSERT_EQ(o.size(), 4u);
            EXPECT_EQ(o[0].x, o[1].x);  // (minX, minY), (minX, maxY), (maxX, maxY), (maxX, minY)
            EXPECT_EQ(o[1].y, o[2].y);
            EXPECT_EQ(o[2].x, o[3].x);
            EXPECT_LT(o[0].y, o[1].y);
        }
        // A seed may be rejected, but never given the other shape.
        EXPECT_NE(round, 1) << seed;
        EXPECT_NE(flat, 2) << seed;
    }
    // At least 15 of the 20 seeds must be accepted for each shape.
    EXPECT_GE(circles, 15);
    EXPECT_GE(ellipses, 15);

    // forceCircle makes any accepted conic a circle.
    Points forced;
    // Takes the first seed the fit accepts with forceCircle; a rejected seed's output is cleared
    // so the loop goes on.
    for (std::uint32_t seed = 1; seed <= 20 && forced.empty(); ++seed)
        if (fitEllipse(noisyEllipse(seed, 120, 160, 70, 0.25), forced, true) == 0) forced.clear();
    ASSERT_EQ(forced.size(), 4u);
    // The forced box has equal height and width.
    EXPECT_EQ(forced[1].y - forced[0].y, forced[2].x - forced[1].x);
}

TEST(ShapeGeometry, SingularConicSystemStaysFinite) {
    // Every point the same: the normal equations are singular and the
    // coefficients NaN, which pass the conic tests; the box decides.
    const Points still(12, ShapePoint{40.5f, 70.25f});
    Points out;
    // Every point sits at (40.5, 70.25) and the box corners land on 40 and 70: whole numbers, none
    // of them NaN.
    EXPECT_EQ(fitEllipse(still, out, false), 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(finite(out));
    EXPECT_EQ(out[0].x, 40.0f);
    EXPECT_EQ(out[2].y, 70.0f);

    // Points on one straight line are singular too; the stroke is open.
    Points line;
    // Twenty points on the line y = x / 2, 190 long, with their ends far apart.
    for (int i = 0; i < 20; ++i)
        line.push_back({static_cast<float>(i * 10), static_cast<float>(i * 5)});
    EXPECT_EQ(fitEllipse(line, out, false), 0);
}

// The tilted quadrilateral closes on its start and is replaced by its bounding box.
TEST(ShapeGeometry, AxisRectangleFit) {
    Points out;
    const Points tilted{{0, 0}, {100, 6}, {97, 60}, {-3, 55}, {0, 0}};
    ASSERT_TRUE(fitAxisRectangle(tilted, out));
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].x, -3.0f);  // (minX, minY), (maxX, minY), (maxX, maxY), (minX, maxY)
    EXPECT_EQ(out[0].y, 0.0f);
    EXPECT_EQ(out[1].x, 100.0f);
    EXPECT_EQ(out[2].y, 60.0f);
    EXPECT_EQ(out[3].x, -3.0f);
    EXPECT_FALSE(
        fitAxisRectangle({{0, 0}, {100, 0}, {100, 60}, {0, 60}, {5, 5}}, out));    // open five
    // A diamond and a slanted quadrilateral have sides too far from the axes, and three points are
    // too few.
    EXPECT_FALSE(fitAxisRectangle({{0, 0}, {50, 50}, {0, 100}, {-50, 50}}, out));  // a diamond
    EXPECT_FALSE(fitAxisRectangle({{0, 0}, {100, 0}, {130, 60}, {30, 60}}, out));  // slanted
    EXPECT_FALSE(fitAxisRectangle({{0, 0}, {100, 0}, {100, 60}}, out));
}

}  // namespace
