/*
 * Snaps the vertices of a closed outline, whose last point repeats its first, to regular shapes.
 * regularizeTriangle picks a horizontal base, levels it, then moves the apex or one base end to
 * make a right, isosceles or equilateral triangle. regularizeQuadrilateral declines crossing or
 * concave outlines, then compares side lengths, slopes and angles to pick one apply helper, which
 * rewrites C0..C3 in place. The pentagon and hexagon rules only test crossings and convexity.
 * Results reach out through emitVertices, which copies the first count vertices and so drops the
 * closing point.
 */
#include "plugins/dovadavov/canvas/shape_rules.h"

#include <cmath>
#include <cstddef>

namespace {

// A slope counts as horizontal below 0.1 in magnitude: 0.05 passes, -0.12 does not.
bool horizontal(float slope) {
    return std::fabs(slope) < 0.1f;
}

// Right means within nearAngle's tolerance of 90 degrees.
bool right(double angle) {
    return nearAngle(angle, 90.0);
}

// Truncation toward zero of a value then used as a float coordinate.
float trunc0(float v) {
    // Toward zero, not down: 2.7 gives 2 and -2.7 gives -2.
    return std::trunc(v);
}

void emitVertices(const std::vector<ShapePoint>& c, std::size_t count,
                  std::vector<ShapePoint>& out) {
    // Precondition: c holds at least count points. The copy replaces whatever out held.
    out.assign(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

// Edges are numbered 1..m-1, so the closing edge m-1 meets edge 1 at C0 and the two are skipped as
// neighbours. Each unordered pair is tested twice, which changes neither flag. For a closed
// quadrilateral (m = 5) only pairs 1-3 and 2-4 are tested. For a closed triangle (m = 4) none are,
// which leaves any false and all true.
EdgeCrossings nonAdjacentCrossings(const std::vector<ShapePoint>& c) {
    EdgeCrossings result;
    const int m = static_cast<int>(c.size());
    for (int i = 1; i <= m - 1; ++i) {
        for (int j = 1; j <= m - 1; ++j) {
            if (j == i) continue;
            if (i == 1) {
                if (j == 2 || j == m - 1) continue;
            } else if (i == m - 1) {
                if (j == m - 2 || j == 1) continue;
            } else if (j == i - 1 || j == i + 1) {
                continue;
            }
            // A crossing pair sets any, and a pair that does not cross clears all, so all stays
            // true only if every tested pair crosses.
            if (segmentsCross(c[i - 1], c[i], c[j - 1], c[j]))
                result.any = true;
            else
                result.all = false;
        }
    }
    return result;
}

ShapeCode regularizeTriangle(std::vector<ShapePoint>& c, std::vector<ShapePoint>& out) {
    // a0, a1 and a2 are the angles at C0, C1 and C2 between each vertex's two neighbours.
    const double a0 = cornerAngle(c[0], c[2], c[1]);
    const double a1 = cornerAngle(c[1], c[0], c[2]);
    const double a2 = cornerAngle(c[2], c[1], c[0]);

    // The base is the first horizontal edge; the slope of C2C0 runs to the
    // closing point. E is the base end the right-angle rule moves, F the other.
    ShapePoint *u, *v, *w, *e, *f;
    double aU, aV, aW;
    // Edges are tried in the order 01, 12, 20. With none horizontal, the three vertices are
    // emitted unchanged as a polygon.
    if (horizontal(edgeSlope(c[0], c[1]))) {
        u = &c[0], v = &c[1], w = &c[2];
        aU = a0, aV = a1, aW = a2;
        e = v, f = u;
    } else if (horizontal(edgeSlope(c[1], c[2]))) {
        u = &c[1], v = &c[2], w = &c[0];
        aU = a1, aV = a2, aW = a0;
        e = v, f = u;
    } else if (horizontal(edgeSlope(c[2], c[3]))) {
        u = &c[2], v = &c[0], w = &c[1];
        aU = a2, aV = a0, aW = a1;
        // On edge 20, E is C2 and F is C0, whereas the two cases above take E as V.
        e = u, f = v;
    } else {
        emitVertices(c, 3, out);
        return ShapePolygon;
    }

    // The base height is the truncated mean of its ends, e.g. y 3.0 and 4.8 give 3. level() writes
    // it to both ends and returns the base length.
    const float yM = trunc0((v->y + u->y) * 0.5f);
    auto level = [&] {
        u->y = yM;
        v->y = yM;
        return pointDistance(*u, *v);
    };

    ShapeCode code = ShapePolygon;
    // With a right angle at U, the apex moves straight above or below U. If the other two angles
    // also match, the leg is set to the base length on the apex's side, e.g. U (0,0), V (10,0) and
    // W (1,-9) give W (0,-10).
    if (right(aU)) {
        const float L = level();
        w->x = u->x;
        if (nearAngle(aW, aV)) {
            w->y = w->y - u->y > 0 ? u->y + L : u->y - L;
            code = ShapeIsoscelesTriangle;
        } else {
            code = ShapeRightTriangle;
        }
    } else if (right(aV)) {
        const float L = level();
        w->x = v->x;
        if (nearAngle(aW, aU)) {
            w->y = w->y - v->y > 0 ? v->y + L : v->y - L;
            code = ShapeIsoscelesTriangle;
        } else {
            code = ShapeRightTriangle;
        }
    } else if (right(aW)) {
        const float L = level();
        if (nearAngle(aU, aV)) {
            w->x = (v->x + u->x) * 0.5f;
            const float h = L * 0.5f;
            w->y = w->y - v->y > 0 ? v->y + h : v->y - h;
            code = ShapeIsoscelesTriangle;
        } else {
            // Moves E so that the angle at W is exact. With W standing exactly
            // above F the denominator is 0 and E stays where it is.
            const float s = (w->y - f->y) * (w->y - f->y) + (w->y - e->y) * (w->y - e->y) +
                            (w->x - f->x) * (w->x - f->x);
            const float den = 2.0f * (f->x - w->x);
            // Only E's x changes. The apex and F keep their places, and E keeps the levelled base
            // height.
            if (den != 0.0f) e->x = (f->x * f->x - w->x * w->x - trunc0(s)) / den;
            code = ShapeRightTriangle;
        }
    } else if (nearAngle(a0, a1) && (nearAngle(a2, a1) || nearAngle(a0, a2))) {
        // Equilateral, whichever edge is the base.
        const float L = level();
        w->x = (v->x + u->x) * 0.5f;
        const double sixty = 60.0 * 3.1415926535897 / 180.0;
        // The height is the base length times sin 60 degrees, truncated (base 10 gives 8.66, then
        // 8). The apex keeps its side of the base.
        const float h = static_cast<float>(std::trunc(static_cast<double>(L) * std::sin(sixty)));
        w->y = w->y > u->y ? h + u->y : u->y - h;
        code = ShapeIsoscelesTriangle;
    } else {
        // With no right or equilateral match the base is still levelled. The code stays
        // ShapePolygon unless the base angles match, in which case the apex is only centred
        // horizontally.
        level();
        if (nearAngle(aU, aV)) {
            w->x = (v->x + u->x) * 0.5f;
            code = ShapeIsoscelesTriangle;
        }
    }
    emitVertices(c, 3, out);
    return code;
}

namespace {

// The shapes the quadrilateral rule snaps to; each rewrites C0..C3.
void applySquare(std::vector<ShapePoint>& c, float avg) {
    // The centre is the midpoint of diagonal C0C2 and the half side is half the mean side, both
    // truncated, e.g. avg 20.6 gives 10. The corners run min-min, (min x, max y), max-max, (max x,
    // min y).
    const float xc = trunc0((c[2].x + c[0].x) * 0.5f);
    const float yc = trunc0((c[2].y + c[0].y) * 0.5f);
    const float h = trunc0(avg * 0.5f);
    c[0] = {xc - h, yc - h};
    c[1] = {xc - h, yc + h};
    c[2] = {xc + h, yc + h};
    c[3] = {xc + h, yc - h};
}

void applyDiamond(std::vector<ShapePoint>& c, bool diagonal13Horizontal) {
    const float xc = trunc0((c[2].x + c[0].x) * 0.5f);
    const float yc = trunc0((c[2].y + c[0].y) * 0.5f);
    const float half13 = trunc0(pointDistance(c[1], c[3]) * 0.5f);
    const float half02 = trunc0(pointDistance(c[0], c[2]) * 0.5f);
    // hA is the horizontal half-diagonal and hB the vertical one, taken from whichever diagonal
    // the caller found level.
    const float hA = diagonal13Horizontal ? half13 : half02;
    const float hB = diagonal13Horizontal ? half02 : half13;
    c[0] = {xc, yc - hB};
    c[1] = {xc - hA, yc};
    c[2] = {xc, yc + hB};
    c[3] = {xc + hA, yc};
}

void applyRectangle(std::vector<ShapePoint>& c) {
    float minX = trunc0(c[0].x), maxX = minX;
    float minY = trunc0(c[0].y), maxY = minY;
    // The loop covers all five points, and the fifth repeats C0, so the result is the truncated
    // bounding box of the four vertices.
    for (int i = 0; i < 5; ++i) {
        if (minX > c[i].x) minX = trunc0(c[i].x);
        if (c[i].x > maxX) maxX = trunc0(c[i].x);
        if (minY > c[i].y) minY = trunc0(c[i].y);
        if (c[i].y > maxY) maxY = trunc0(c[i].y);
    }
    c[0] = {minX, minY};
    c[1] = {minX, maxY};
    c[2] = {maxX, maxY};
    c[3] = {maxX, minY};
}

void applyParallelogram01(std::vector<ShapePoint>& c) {
    // Levels side 01 at C0's height and side 23 at C2's, then sets C3 one side-01 width from C2 on
    // the side C3 already lay. For example, C0 x 0, C1 x 12, C2 x 15 and C3 x 2 give C3 x 3.
    c[1].y = c[0].y;
    const float w = trunc0(std::fabs(c[0].x - c[1].x));
    c[3].y = c[2].y;
    c[3].x = c[2].x > c[3].x ? c[2].x - w : c[2].x + w;
}

void applyParallelogram30(std::vector<ShapePoint>& c) {
    // Same as above with sides 30 and 12, placing C1 one side-30 width from C2.
    c[3].y = c[0].y;
    const float w = trunc0(std::fabs(c[0].x - c[3].x));
    c[1].y = c[2].y;
    c[1].x = c[2].x > c[1].x ? c[2].x - w : c[2].x + w;
}

void applyIsoTrapezoid01(std::vector<ShapePoint>& c) {
    // Sides 01 and 23 go to their mean heights, and C0 and C1 become the left and right ends. Side
    // 23 is centred, inset or outset by hd at each end, e.g. 01 from x 0 to 20 with 23 of length
    // 12 gives hd 4, C2 x 16 and C3 x 4.
    const float yA = trunc0((c[1].y + c[0].y) * 0.5f);
    const float yB = trunc0((c[3].y + c[2].y) * 0.5f);
    const float d01 = pointDistance(c[0], c[1]);
    const float d23 = pointDistance(c[2], c[3]);
    const float hd = trunc0(std::fabs(d01 - d23) * 0.5f);
    const float x0 = trunc0(c[0].x < c[1].x ? c[0].x : c[1].x);
    const float x1 = trunc0(c[0].x < c[1].x ? c[1].x : c[0].x);
    c[0] = {x0, yA};
    c[1] = {x1, yA};
    if (d01 > d23) {
        c[2] = {x1 - hd, yB};
        c[3] = {x0 + hd, yB};
    } else {
        c[2] = {x1 + hd, yB};
        c[3] = {x0 - hd, yB};
    }
}

void applyIsoTrapezoid30(std::vector<ShapePoint>& c) {
    // Same as above with 30 and 12 as the parallel sides.
    const float yA = trunc0((c[3].y + c[0].y) * 0.5f);
    const float yB = trunc0((c[2].y + c[1].y) * 0.5f);
    const float d03 = pointDistance(c[0], c[3]);
    const float d12 = pointDistance(c[1], c[2]);
    const float hd = trunc0(std::fabs(d03 - d12) * 0.5f);
    const float x0 = trunc0(c[0].x < c[3].x ? c[0].x : c[3].x);
    const float x1 = trunc0(c[0].x < c[3].x ? c[3].x : c[0].x);
    c[0] = {x0, yA};
    c[3] = {x1, yA};
    if (d03 > d12) {
        c[1] = {x0 + hd, yB};
        c[2] = {x1 - hd, yB};
    } else {
        c[1] = {x0 - hd, yB};
        c[2] = {x1 + hd, yB};
    }
}

void applyTrapezoid01(std::vector<ShapePoint>& c, const double b[4]) {
    const float yA = trunc0((c[1].y + c[0].y) * 0.5f);
    const float yB = trunc0((c[3].y + c[2].y) * 0.5f);
    c[0].y = c[1].y = yA;
    c[2].y = c[3].y = yB;
    // After levelling, a right angle at C0 or C3 aligns C3 vertically with C0. Otherwise one at C1
    // or C2 aligns C2 with C1, and with neither, only the heights change.
    if (right(b[0]) || right(b[3]))
        c[3].x = c[0].x;
    else if (right(b[1]) || right(b[2]))
        c[2].x = c[1].x;
}

void applyTrapezoid30(std::vector<ShapePoint>& c, const double b[4]) {
    const float yA = trunc0((c[3].y + c[0].y) * 0.5f);
    const float yB = trunc0((c[2].y + c[1].y) * 0.5f);
    c[3].y = c[0].y = yA;
    c[2].y = c[1].y = yB;
    // After levelling, a right angle at C0 or C1 aligns C1 with C0. Otherwise one at C3 or C2
    // aligns C2 with C3.
    if (right(b[0]) || right(b[1]))
        c[1].x = c[0].x;
    else if (right(b[3]) || right(b[2]))
        c[2].x = c[3].x;
}

}  // namespace

ShapeCode regularizeQuadrilateral(std::vector<ShapePoint>& c, std::vector<ShapePoint>& out) {
    // Crossing sides or a concave outline decline the rule and leave the stroke to the
    // recognizer's general rule.
    if (nonAdjacentCrossings(c).any) return ShapeNone;
    if (!isConvexPolygon(c)) return ShapeNone;

    const float l01 = pointDistance(c[0], c[1]);
    const float l12 = pointDistance(c[1], c[2]);
    const float l23 = pointDistance(c[2], c[3]);
    const float l30 = pointDistance(c[3], c[0]);
    // b[i] is the angle at Ci between its neighbours.
    const double b[4] = {cornerAngle(c[0], c[3], c[1]), cornerAngle(c[1], c[0], c[2]),
                         cornerAngle(c[2], c[1], c[3]), cornerAngle(c[3], c[2], c[0])};
    const float s01 = edgeSlope(c[0], c[1]);
    const float s12 = edgeSlope(c[1], c[2]);
    const float s23 = edgeSlope(c[2], c[3]);
    const float s30 = edgeSlope(c[3], c[0]);
    const float d02 = edgeSlope(c[0], c[2]);
    // d13 is the slope of diagonal C3C1 and d02 that of C0C2. The diamond test asks whether either
    // is near level.
    const float d13 = edgeSlope(c[3], c[1]);
    const bool pairEqual = nearRatio(l01, l23, 0.15f);

    const bool h0123 = horizontal(s01) || horizontal(s23);
    const bool h1230 = horizontal(s12) || horizontal(s30);
    const bool anyRight = right(b[0]) || right(b[1]) || right(b[2]) || right(b[3]);
    // PARALLELOGRAM-01, PARALLELOGRAM-30 or, without a horizontal pair, 29.
    auto parallelogramOr29 = [&]() -> ShapeCode {
        if (h0123) {
            applyParallelogram01(c);
            return ShapeParallelogram;
        }
        if (h1230) {
            applyParallelogram30(c);
            return ShapeParallelogram;
        }
        return ShapePolygon;
    };

    ShapeCode code = ShapePolygon;
    // Here both pairs of opposite sides are equal. If every side is also near the mean, the shape
    // is a square (horizontal side and a right angle), a parallelogram (horizontal side, no right
    // angle) or a diamond (a diagonal slope under 0.15). A tilted rhombus with neither stays a
    // polygon.
    if (pairEqual && nearRatio(l30, l12, 0.15f)) {
        const float avg = (l12 + l01 + l23 + l30) * 0.25f;
        if (nearRatio(avg, l01, 0.15f) && nearRatio(avg, l12, 0.15f) &&
            nearRatio(avg, l23, 0.15f) && nearRatio(avg, l30, 0.15f)) {
            if (h0123 || h1230) {
                if (anyRight) {
                    applySquare(c, avg);
                    code = ShapeSquare;
                } else {
                    code = parallelogramOr29();
                }
            } else if (std::fabs(d13) < 0.15f || std::fabs(d02) < 0.15f) {
                applyDiamond(c, std::fabs(d13) < 0.15f);
                code = ShapeDiamond;
            }
        } else if (anyRight && (std::fabs(s01) < 0.05f || std::fabs(s23) < 0.05f ||
                                std::fabs(s12) < 0.05f || std::fabs(s30) < 0.05f)) {
            applyRectangle(c);
            code = ShapeRectangle;
        } else {
            code = parallelogramOr29();
        }
    } else if (std::fabs(s01 - s23) < 0.1f && std::fabs(s12 - s30) < 0.1f) {
        code = parallelogramOr29();
    } else if (std::fabs(s01 - s23) < 0.15f && h0123) {
        if (nearRatio(l12, l30, 0.1f)) {
            if (pairEqual)
                applyParallelogram01(c);
            else
                applyIsoTrapezoid01(c);
            code = pairEqual ? ShapeParallelogram : ShapeTrapezoid;
        } else {
            applyTrapezoid01(c, b);
            code = ShapeTrapezoid;
        }
    } else if (std::fabs(s12 - s30) < 0.15f && h1230) {
        if (nearRatio(l01, l23, 0.1f)) {
            const bool legsEqual = nearRatio(l12, l30, 0.25f);
            if (legsEqual)
                applyParallelogram30(c);
            else
                applyIsoTrapezoid30(c);
            code = legsEqual ? ShapeParallelogram : ShapeTrapezoid;
        } else {
            applyTrapezoid30(c, b);
            code = ShapeTrapezoid;
        }
    }

    // An unsnapped quadrilateral may still become a rectangle if fitAxisRectangle accepts it. That
    // path returns without emitVertices.
    if (code == ShapePolygon && fitAxisRectangle(c, out)) return ShapeRectangle;
    emitVertices(c, 4, out);
    return code;
}

ShapeCode classifyPentagon(std::vector<ShapePoint>& c, std::vector<ShapePoint>& out) {
    const EdgeCrossings x = nonAdjacentCrossings(c);
    // With no crossings the outline is a convex pentagon. If all five non-adjacent pairs cross, as
    // a one-stroke star draws them, it is a star. Partial crossing declines.
    if (!x.any) {
        if (!isConvexPolygon(c)) return ShapeNone;
        emitVertices(c, 5, out);
        return ShapePolygon;
    }
    if (!x.all) return ShapeNone;
    emitVertices(c, 5, out);
    return ShapeStar;
}

ShapeCode classifyHexagon(std::vector<ShapePoint>& c, std::vector<ShapePoint>& out) {
    // Only a simple convex hexagon is kept, with its vertices unchanged.
    if (nonAdjacentCrossings(c).any || !isConvexPolygon(c)) return ShapeNone;
    emitVertices(c, 6, out);
    return ShapePolygon;
}
