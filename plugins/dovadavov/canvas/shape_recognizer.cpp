/*
 * Turns a raw freehand stroke into a shape code and the points that define it. recognizeShape
 * answers strokes of under four points directly; longer ones are normalised to a mean step of at
 * most 10, classified, and scaled back. classify finds corners with simplifyStroke, tests for a
 * straight line, filters and closes the corner outline, then dispatches on the point count to the
 * shape_rules functions, falling back to a polygon, a polyline or an ellipse fit.
 * shapeCornersNeeded and shapeCornersUsable let a caller check that the output has enough finite,
 * int-convertible points for its code.
 */
#include "plugins/dovadavov/canvas/shape_recognizer.h"

#include <cmath>
#include <cstddef>

#include "plugins/dovadavov/canvas/shape_rules.h"

// Built with -ffp-contract=off, like the geometry it calls.
namespace {

float pathLength(const std::vector<ShapePoint>& pts) {
    float sum = 0.0f;
    for (std::size_t i = 1; i < pts.size(); ++i) sum += pointDistance(pts[i - 1], pts[i]);
    return sum;
}

bool insideSegment(const ShapePoint& x, const ShapePoint& u, const ShapePoint& w) {
    return (x.x - u.x) * (x.x - w.x) < 0.0f && (x.y - u.y) * (x.y - w.y) < 0.0f;
}

// The short-stroke cases, which are neither normalised nor scaled back.
ShapeCode shortStroke(const std::vector<ShapePoint>& p, std::vector<ShapePoint>& out) {
    if (p.size() < 2) {
        out = p;
        return ShapeNone;
    }
    if (p.size() == 2) {
        out = p;
        return ShapeLine;
    }
    const float length = pointDistance(p[0], p[1]) + pointDistance(p[1], p[2]);
    // Example: p = (0, 0), (5, 1), (10, 10): the length is 15.4 and the chord 14.14, so tol =
    // (0.918 + 2) * 2 = 5.84.
    const float tol = (pointDistance(p[0], p[2]) / length + 2.0f) * 2.0f;
    if (isOffSegment(p[1], p[0], p[2], tol)) {
        out = p;
        return ShapePolyline;
    }
    out = {p[0], p[2]};
    return ShapeLine;
}

// Divides the stroke so that its mean step is at most 10; the scale used, or 1.
float normalise(std::vector<ShapePoint>& p) {
    const std::size_t n = p.size();
    double sx = 0.0;
    double sy = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        sx += std::fabs(p[i].x - p[i - 1].x);
        sy += std::fabs(p[i].y - p[i - 1].y);
    }
    // Callers pass at least four points, so n - 1 is never zero. Example: mean x steps of 25 and y
    // steps of 5 give scale 2.5.
    const double mx = sx / static_cast<double>(n - 1);
    const double my = sy / static_cast<double>(n - 1);
    const double mean = mx > my ? mx : my;
    float scale = 1.0f;
    if (mean > 10.0) scale = static_cast<float>(mean / 10.0);
    if (!(scale > 1.0f)) return 1.0f;
    for (ShapePoint& q : p) {
        q.x /= scale;
        q.y /= scale;
    }
    return scale;
}

// The recognizer proper on a normalised stroke of at least four points.
ShapeCode classify(const std::vector<ShapePoint>& pts, std::vector<ShapePoint>& out) {
    const int n = static_cast<int>(pts.size());

    // Corner indices.
    std::vector<int> list{0};
    // list starts at 0 and ends at n - 1, with interior corners appended in order between them, so
    // q follows the stroke.
    simplifyStroke(0, n - 1, pts, list, 2.0f, 2.0f);
    list.push_back(n - 1);
    const int k = static_cast<int>(list.size());
    std::vector<ShapePoint> q(k);
    for (int j = 0; j < k; ++j) q[j] = pts[list[j]];

    if (isStraightRun(pts, list, 0, k - 1, out)) return ShapeLine;

    // Stroke statistics.
    const float strokeLength = pathLength(q);
    std::vector<double> angle(k, 0.0);
    int sharp = 0;
    int acute = 0;
    for (int j = 1; j <= k - 2; ++j) {
        angle[j] = cornerAngle(q[j], q[j - 1], q[j + 1]);
        // After normalising, a path over 160 counts corners under 120 degrees as sharp; a shorter
        // one uses 105.
        if (strokeLength > 160 ? angle[j] < 120 : angle[j] < 105) ++sharp;
        if (angle[j] < 85) ++acute;
    }
    // Example: k = 10 with two sharp corners gives (k - 1) / 5 = 1, and 2 > 1 marks the stroke
    // cornered.
    const bool cornered = sharp > (k - 1) / 5 || sharp > 2 || acute > 1 || k < 6;
    const bool smooth = !cornered;

    // Turn tolerance.
    const float endGap = pointDistance(q[k - 1], q[0]);
    const int allowance = endGap > 100.0f ? 1 : 2;
    int tol = 15;
    int turns = 0;
    for (int j = 1; j <= k - 2; ++j) {
        // More tight turns than the allowance raise tol to 35, so the corner filter keeps corners
        // up to 145 degrees rather than 165.
        if (angle[j] < 105 && ++turns > allowance) {
            tol = 35;
            break;
        }
    }

    // Corner filter.
    std::vector<ShapePoint> c{q[0]};
    for (int j = 1; j <= k - 2; ++j) {
        const ShapePoint cur = q[j];
        const ShapePoint next = q[j + 1];
        if (smooth) {
            c.push_back(cur);
            continue;
        }
        const ShapePoint last = c.back();
        const double a = cornerAngle(cur, last, next);
        const float dNext = pointDistance(last, next);
        const float dSeg = pointDistance(cur, next);
        const float dPrev = pointDistance(last, cur);
        const float dSeg3 = dSeg / 3.0f;
        if (c.size() == 1) {
            // A first corner close to the start, relative to its next segment, is skipped.
            if (dPrev < 40 && dPrev < dSeg3) continue;
        } else {
            const ShapePoint prev = c[c.size() - 2];
            const float dPP = pointDistance(last, prev);
            if (dPrev < 40 && dPrev < dSeg3 && a > 105) continue;
            if (dPrev < 10) continue;
            if (dPrev < 20 && a > 105) continue;
            const double b = cornerAngle(last, prev, cur);
            // The previously kept corner is removed when it is nearly flat and its edge is short
            // against both neighbours.
            if (dPrev > dSeg3 && dPrev < 40 && dPrev < dPP / 3.0f && b > 105) c.pop_back();
        }
        // Example with tol 15: a = 160 is below 165, so cur is kept; a = 170 keeps it only when
        // skipping it would not shorten the path.
        if (dSeg > dNext || dPrev > dNext || 180 - tol > a) c.push_back(cur);
    }
    c.push_back(q[k - 1]);

    if (c.size() == 2) {
        out = c;
        return ShapeLine;
    }
    if (c.size() == 3) {
        out = c;
        return ShapePolyline;
    }

    bool curve = smooth;
    if (!curve) {
        const float polyLen = pathLength(c);
        const float gap = pointDistance(c.back(), c.front());

        // Closing the outline.
        int m = static_cast<int>(c.size());
        ShapePoint x;
        // With an end gap under a sixth of the outline and the first and last edges crossing at
        // over 30 degrees, both ends move to the crossing, unless it lies outside an end edge and
        // at least a tenth of the outline away.
        if (polyLen / 6 > gap && intersectLines(x, c[0], c[1], c[m - 1], c[m - 2])) {
            const double a = cornerAngle(x, c[0], c[m - 1]);
            if (a > 30) {
                const float reach = polyLen / 10;
                if (!insideSegment(x, c[0], c[1]) && pointDistance(x, c[0]) >= reach) {
                } else if (!insideSegment(x, c[m - 2], c[m - 1]) &&
                           pointDistance(x, c[m - 1]) >= reach) {
                } else {
                    c[m - 1] = x;
                    c[0] = x;
                }
            } else if (a <= 30 && gap < 40) {
                const ShapePoint dLast{c[m - 1].x - c[m - 2].x, c[m - 1].y - c[m - 2].y};
                const ShapePoint dFirst{c[0].x - c[1].x, c[0].y - c[1].y};
                // b is the angle between the two end-edge directions: under 40 snaps the last
                // point onto the first; over 140 drops the last point and moves the first onto the
                // former next-to-last one.
                const float b = static_cast<float>(cornerAngle(ShapePoint{}, dLast, dFirst));
                if (b < 40) {
                    c[m - 1] = c[0];
                } else if (b > 140) {
                    c[0] = c[m - 2];
                    c.pop_back();
                }
            }
        } else if (polyLen * 0.125f > gap && gap < 40) {
            c[0] = c[m - 2];
            c.pop_back();
        }

        // Flat corners.
        m = static_cast<int>(c.size());
        std::vector<ShapePoint> p2{c[0]};
        for (int i = 1; i <= m - 2; ++i)
            if (cornerAngle(c[i], c[i - 1], c[i + 1]) < 150) p2.push_back(c[i]);
        p2.push_back(c[m - 1]);

        // Short edges.
        const int m2 = static_cast<int>(p2.size());
        const float avgLen = pathLength(p2) / static_cast<float>(m2 - 1);
        c.assign(1, p2[0]);
        for (int i = 1; i <= m2 - 2; ++i) {
            const float d = pointDistance(p2[i], p2[i - 1]);
            if (d > 0.5f * avgLen || d > 50.0f) c.push_back(p2[i]);
        }
        // The final point always stays; when its edge is short it replaces the last kept corner.
        if (pointDistance(p2[m2 - 1], p2[m2 - 2]) > 0.5f * avgLen)
            c.push_back(p2[m2 - 1]);
        else
            c.back() = p2[m2 - 1];

        // Dispatch on the number of points.
        m = static_cast<int>(c.size());
        // The closing copy is counted, so m == 4 is a triangle and m == 7 a hexagon.
        const bool closed = samePoint(c.back(), c.front());
        if (m == 3) {
            out = c;
            return ShapePolyline;
        }
        ShapeCode code = ShapeNone;
        if (closed && m == 4) return regularizeTriangle(c, out);
        if (closed && m == 5) code = regularizeQuadrilateral(c, out);
        if (closed && m == 6) code = classifyPentagon(c, out);
        if (closed && m == 7) code = classifyHexagon(c, out);
        if (code != ShapeNone) return code;

        // A closed outline no rule matched is tried as an ellipse when convex; otherwise as an
        // axis rectangle, then as a polygon without its closing copy.
        if (closed) {
            if (isConvexPolygon(c)) {
                curve = true;
            } else if (fitAxisRectangle(c, out)) {
                return ShapeRectangle;
            } else {
                out.assign(c.begin(), c.end() - 1);
                return ShapePolygon;
            }
        } else if (m >= 20) {
            curve = true;
        } else {
            out = c;
            return ShapePolyline;
        }
    }

    // Smooth-curve path.
    if (sharp <= 2) {
        const int fit = fitEllipse(pts, out, false);
        if (fit == 1) return ShapeEllipse;
        if (fit == 2) return ShapeCircle;
    }
    out = pts;
    return ShapeNone;
}

}  // namespace

ShapeCode recognizeShape(std::vector<ShapePoint> points, std::vector<ShapePoint>& out) {
    out.clear();
    if (points.size() < 4) return shortStroke(points, out);
    const float scale = normalise(points);
    const ShapeCode code = classify(points, out);
    // A scale of 1 means the stroke was not divided, so the output stays as it is.
    if (scale > 1.0f) {
        for (ShapePoint& p : out) {
            p.x *= scale;
            p.y *= scale;
        }
    }
    return code;
}

int shapeCornersNeeded(ShapeCode code) {
    switch (code) {
        case ShapeLine:
        case ShapePolyline:
        case ShapeStar:
        case ShapePolygon:
            return 2;
        case ShapeIsoscelesTriangle:
        case ShapeRightTriangle:
            return 3;
        case ShapeParallelogram:
        case ShapeTrapezoid:
        case ShapeDiamond:
        case ShapeRectangle:
        case ShapeSquare:
        case ShapeEllipse:
        case ShapeCircle:
            return 4;
        case ShapeNone:
            break;
    }
    // ShapeNone gives 0, which makes shapeCornersUsable false for it.
    return 0;
}

bool shapeCornersUsable(ShapeCode code, const std::vector<ShapePoint>& corners) {
    const int needed = shapeCornersNeeded(code);
    if (needed == 0 || static_cast<int>(corners.size()) < needed) return false;
    // Truncation to int is defined for |v| < 2^31; 2147483520 is the largest
    // float below that.
    constexpr float kLimit = 2147483520.0f;
    for (const ShapePoint& p : corners) {
        // The negated comparison also rejects NaN and infinity.
        if (!(std::fabs(p.x) <= kLimit) || !(std::fabs(p.y) <= kLimit)) return false;
    }
    return true;
}
