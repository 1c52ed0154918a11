// Polygon rules on hand-made outlines: which code each gives and where the
// vertices are snapped to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/shape_rules.h"

namespace {

using Points = std::vector<ShapePoint>;

// Appends a copy of the first point so the rule sees a closed outline whose last point repeats the
// first; p must not be empty, since front() on an empty vector is undefined.
Points closed(Points p) {
    p.push_back(p.front());
    return p;
}

// Prints every point for failure messages; std::to_string writes floats with six decimals, so a
// snapped coordinate shows as e.g. "(301.000000,...)".
std::string show(const Points& p) {
    std::string s;
    for (const ShapePoint& q : p) s += "(" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
    return s;
}

// One table row: the outline a rule gets, the code it must return, and the exact points it must
// write.
struct RuleCase {
    const char* what;
    Points outline;  // without the closing point
    ShapeCode code;
    Points expected;  // the output; empty when the rule declines
};

// The output starts with the sentinel point (-1,-1). A declining rule must leave it untouched, so
// the size stays 1. An accepting rule must replace it, because the size must then equal the
// expected count. Coordinates are compared exactly, since the rules snap to whole numbers.
void expectRule(ShapeCode (*rule)(Points&, Points&), const RuleCase& c) {
    SCOPED_TRACE(c.what);
    Points outline = closed(c.outline);
    Points out{{-1, -1}};
    const ShapeCode code = rule(outline, out);
    EXPECT_EQ(code, c.code);
    if (c.code == ShapeNone) {
        EXPECT_EQ(out.size(), 1u) << "a declining rule leaves the output alone";
        return;
    }
    ASSERT_EQ(out.size(), c.expected.size()) << show(out);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].x, c.expected[i].x) << i << " " << show(out);
        EXPECT_EQ(out[i].y, c.expected[i].y) << i << " " << show(out);
    }
}

// Worked numbers: the isosceles base y is the mean of 300.25 and 303.5, which is 301.875,
// truncated to 301, and the apex x is (100+300)/2 = 200. For the equilateral case, L = 200 and
// 200·sin 60° ≈ 173.2, truncated to 173, so the apex y is 300 − 173 = 127.
TEST(ShapeRules, Triangles) {
    const RuleCase cases[] = {
        {"no horizontal edge: unchanged",
         {{0, 0}, {100, 40}, {30, 120}},
         ShapePolygon,
         {{0, 0}, {100, 40}, {30, 120}}},
        {"apex above the base's middle: base levelled at the truncated mean, apex centred",
         {{100, 300.25f}, {300, 303.5f}, {198, 100}},
         ShapeIsoscelesTriangle,
         {{100, 301}, {300, 301}, {200, 100}}},
        {"right angle at C0 of base C0C1: apex to C0.x",
         {{100, 300}, {400, 302}, {101, 100}},
         ShapeRightTriangle,
         {{100, 301}, {400, 301}, {100, 100}}},
        {"isosceles right at C0: apex at the base's length",
         {{100, 300}, {300, 300}, {101, 101}},
         ShapeIsoscelesTriangle,
         {{100, 300}, {300, 300}, {100, 100}}},
        {"base C2C0, right angle at C0: apex C1 to C0.x",
         {{300, 300}, {302, 150}, {100, 301}},
         ShapeRightTriangle,
         {{300, 300}, {300, 150}, {100, 300}}},
        {"equilateral: apex at trunc(L sin 60) above the base",
         {{100, 300}, {300, 301}, {200, 127}},
         ShapeIsoscelesTriangle,
         {{100, 300}, {300, 300}, {200, 127}}},
        {"horizontal base, no rule fits: levelled polygon",
         {{100, 300}, {400, 300}, {150, 100}},
         ShapePolygon,
         {{100, 300}, {400, 300}, {150, 100}}},
        {"right angle at the apex above the fixed end: the denominator is 0, E stays",
         {{0, 0}, {1000, -96}, {0, -96}},
         ShapeRightTriangle,
         {{0, -48}, {1000, -48}, {0, -96}}},
    };
    // Each row runs under its own SCOPED_TRACE, so a failure names its case.
    for (const RuleCase& c : cases) expectRule(regularizeTriangle, c);
}

// Only the levelled base, the fixed C0 and the resulting angle are pinned. The moved end's exact x
// is left free, and the test only checks that it left 100.
TEST(ShapeRules, RightAngleAtTheApexMovesTheBaseEnd) {
    // Base C2C0; the right angle at C1 (on the circle over C0C2) with unequal
    // base angles: C2 moves along the levelled base until the angle is exact.
    Points outline = closed({{400, 300}, {325, 171.1f}, {100, 302}});
    Points out;
    EXPECT_EQ(regularizeTriangle(outline, out), ShapeRightTriangle);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].x, 400.0f);
    EXPECT_EQ(out[0].y, 301.0f);
    EXPECT_EQ(out[2].y, 301.0f);
    EXPECT_NE(out[2].x, 100.0f);
    // The angle with the apex out[1] as first argument must land within 0.1° of 90, so C2 was
    // placed by the angle and not merely levelled.
    EXPECT_NEAR(cornerAngle(out[1], out[0], out[2]), 90.0, 0.1);
}

// In the rectangle case the box is the min/max of the hand points: x from 99 to 401 and y from 100
// to 250. In the trapezoid cases the output keeps C0 and C1 on the levelled top edge at y 100.
TEST(ShapeRules, Quadrilaterals) {
    const RuleCase cases[] = {
        {"hand-drawn square: centred on C0C2's middle, side 2 trunc(avg / 2)",
         {{100, 100}, {302, 102}, {300, 301}, {101, 299}},
         ShapeSquare,
         {{101, 101}, {101, 299}, {299, 299}, {299, 101}}},
        {"rhombus on a vertex, started at its right vertex: top, left, bottom, right",
         {{299, 200}, {201, 301}, {100, 199}, {200, 102}},
         ShapeDiamond,
         {{199, 100}, {100, 199}, {199, 298}, {298, 199}}},
        {"opposite sides equal, a right corner: the integer box",
         {{100, 100}, {400, 103}, {401, 250}, {99, 248}},
         ShapeRectangle,
         {{99, 100}, {99, 250}, {401, 250}, {401, 100}}},
        {"slanted with a horizontal pair: parallelogram on C0C1",
         {{100, 100}, {400, 101}, {450, 250}, {150, 249}},
         ShapeParallelogram,
         {{100, 100}, {400, 100}, {450, 250}, {150, 250}}},
        {"equal legs, unequal bases: symmetric trapezoid",
         {{100, 100}, {400, 101}, {330, 250}, {170, 249}},
         ShapeTrapezoid,
         {{100, 100}, {400, 100}, {331, 249}, {169, 249}}},
        {"unequal legs, a right corner at C0: right trapezoid",
         {{100, 100}, {400, 101}, {300, 250}, {99, 249}},
         ShapeTrapezoid,
         {{100, 100}, {400, 100}, {300, 249}, {100, 249}}},
        {"a kite far from any rule: 29 unchanged",
         {{200, 100}, {300, 200}, {200, 400}, {100, 200}},
         ShapePolygon,
         {{200, 100}, {300, 200}, {200, 400}, {100, 200}}},
        {"crossing edges: declined",
         {{100, 100}, {300, 300}, {300, 100}, {100, 300}},
         ShapeNone,
         {}},
        {"concave: declined", {{100, 100}, {300, 110}, {180, 160}, {110, 300}}, ShapeNone, {}},
    };
    for (const RuleCase& c : cases) expectRule(regularizeQuadrilateral, c);
}

// The same rhombus is fed starting at each of its four vertices. The output order must always be
// top, left, bottom, right, with top and bottom on one vertical and left and right on one
// horizontal.
TEST(ShapeRules, DiamondOrderDoesNotDependOnTheStart) {
    const Points rhombus{{200, 102}, {299, 200}, {201, 301}, {100, 199}};
    for (int start = 0; start < 4; ++start) {
        Points outline;
        for (int i = 0; i < 4; ++i) outline.push_back(rhombus[(start + i) % 4]);
        outline = closed(outline);
        Points out;
        ASSERT_EQ(regularizeQuadrilateral(outline, out), ShapeDiamond) << start;
        ASSERT_EQ(out.size(), 4u);
        EXPECT_LT(out[0].y, out[1].y) << "top first";
        EXPECT_LT(out[1].x, out[2].x) << "then left";
        EXPECT_GT(out[2].y, out[3].y) << "then bottom";
        EXPECT_GT(out[3].x, out[0].x) << "then right";
        EXPECT_EQ(out[0].x, out[2].x);
        EXPECT_EQ(out[1].y, out[3].y);
    }
}

// The expected corners are the extremes of the input: min x 90 from (90,260), min y 100, max x 300
// and max y 320.
TEST(ShapeRules, TiltedQuadrilateralFallsBackToTheAxisRectangle) {
    // Every ratio rule declines (29), but the corners are near right angles.
    Points outline = closed({{100, 100}, {300, 150}, {280, 320}, {90, 260}});
    Points out;
    // Sides equal within 15 %, no horizontal side, no level diagonal: 29 first.
    EXPECT_EQ(regularizeQuadrilateral(outline, out), ShapeRectangle);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].x, 90.0f);  // (minX, minY), (maxX, minY), (maxX, maxY), (minX, maxY)
    EXPECT_EQ(out[0].y, 100.0f);
    EXPECT_EQ(out[2].x, 300.0f);
    EXPECT_EQ(out[2].y, 320.0f);
}

// The level star differs from star only in 57,155 becoming 57,154, which makes edge 57,154–343,154
// exactly horizontal and turns ShapeStar into ShapeNone.
TEST(ShapeRules, PentagonsStarsAndHexagons) {
    const Points star{{200, 50}, {288, 322}, {57, 155}, {343, 154}, {112, 322}};
    const Points levelStar{{200, 50}, {288, 322}, {57, 154}, {343, 154}, {112, 322}};
    const RuleCase pentagons[] = {
        {"convex pentagon",
         {{200, 50}, {343, 154}, {288, 322}, {112, 322}, {57, 154}},
         ShapePolygon,
         {{200, 50}, {343, 154}, {288, 322}, {112, 322}, {57, 154}}},
        {"one-stroke star: every non-adjacent pair crosses", star, ShapeStar, star},
        {"star with an exactly horizontal edge: that edge never crosses", levelStar, ShapeNone, {}},
        {"one crossing pair, not all",
         {{100, 100}, {300, 300}, {300, 100}, {100, 300}, {50, 200}},
         ShapeNone,
         {}},
        {"concave, no crossing",
         {{100, 100}, {300, 100}, {300, 300}, {200, 150}, {100, 300}},
         ShapeNone,
         {}},
    };
    for (const RuleCase& c : pentagons) expectRule(classifyPentagon, c);
    // The two roads to a decline.
    const EdgeCrossings some = nonAdjacentCrossings(closed(pentagons[3].outline));
    EXPECT_TRUE(some.any);
    EXPECT_FALSE(some.all);
    EXPECT_FALSE(nonAdjacentCrossings(closed(pentagons[4].outline)).any);
    EXPECT_TRUE(nonAdjacentCrossings(closed(star)).all);

    const Points hexagon{{200, 50}, {330, 125}, {330, 275}, {200, 350}, {70, 275}, {70, 125}};
    const RuleCase hexagons[] = {
        {"convex hexagon", hexagon, ShapePolygon, hexagon},
        {"concave hexagon",
         {{200, 50}, {330, 125}, {250, 200}, {330, 275}, {70, 275}, {70, 125}},
         ShapeNone,
         {}},
    };
    for (const RuleCase& c : hexagons) expectRule(classifyHexagon, c);
}

}  // namespace
