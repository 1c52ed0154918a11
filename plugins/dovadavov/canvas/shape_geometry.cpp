/*
 * Implements the stroke geometry declared in shape_geometry.h: single-precision distances and line
 * tests, corner angles in degrees, the adaptive corner split of a stroke, and two shape fits.
 * simplifyStroke runs splitIndex over an explicit stack and appends corner indices into a list
 * that isStraightRun and the recognizer read back against the same point vector. fitEllipse chains
 * ellipseSample, conicSystem and solveConicSystem, then applies discriminant, determinant, spread,
 * closure and aspect tests before it writes a bounding box. No function keeps state between calls.
 */
#include "plugins/dovadavov/canvas/shape_geometry.h"

#include <cmath>
#include <cstddef>
#include <utility>

// Built with -ffp-contract=off: no fused multiply-add may change a rounding.
namespace {

// The constants of the angle conversion, deliberately not full-precision pi.
constexpr double kTwoPi = 6.2831853071794;
constexpr double kPi = 3.1415926535897;

// Side value of q against the line A*x + B*y + K = 0 (single precision).
float sideOf(float A, float B, float K, const ShapePoint& q) {
    // The sign tells which side of the line q lies on, and zero means on it; splitIndex multiplies
    // two of these, so a negative product means a step crosses the chord.
    return A * q.x + B * q.y + K;
}

// Both ends are excluded, so a foot exactly on a segment end counts as outside.
bool insideOpen(float v, float lo, float hi) {
    return lo < v && v < hi;
}

}  // namespace

// Example: (0, 0) and (3, 4) give sq = 25, and the double square root 5 is rounded back to float.
float pointDistance(const ShapePoint& a, const ShapePoint& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float sq = dx * dx + dy * dy;
    return static_cast<float>(std::sqrt(static_cast<double>(sq)));
}

float distanceToLine(const ShapePoint& p, const ShapePoint& a, const ShapePoint& b) {
    // Coincident a and b define no line, so the distance to that single point is used; the two
    // axis cases take a plain coordinate difference.
    if (a.x == b.x && a.y == b.y) return pointDistance(p, a);
    if (a.x == b.x) return std::fabs(p.x - a.x);
    if (a.y == b.y) return std::fabs(p.y - a.y);
    const float A = a.y - b.y;
    const float B = b.x - a.x;
    const float K = b.y * a.x - a.y * b.x;
    // General case, as |A*px + B*py + K| / |ab|: for a = (0, 0), b = (4, 4), p = (4, 0), A = -4, B
    // = 4, K = 0, num = -16, and the result is 16 / 5.657 = 2.83.
    const float num = p.y * B + p.x * A + K;
    return std::fabs(num) / pointDistance(a, b);
}

double cornerAngle(const ShapePoint& v, const ShapePoint& p1, const ShapePoint& p2) {
    // The y differences are reversed because y points down.
    const double t1 = std::atan2(static_cast<double>(v.y) - p1.y, static_cast<double>(p1.x) - v.x);
    const double t2 = std::atan2(static_cast<double>(v.y) - p2.y, static_cast<double>(p2.x) - v.x);
    // Example: v = (0, 0), p1 = (1, 0), p2 = (0, -1), which is up on screen: t1 = 0, t2 = pi/2,
    // and deg comes to about 90. A d of zero or less is wrapped once by a full turn, then a reflex
    // angle is folded below 180.
    double d = t2 - t1;
    if (!(d > 0)) d += kTwoPi;
    const double deg = ((d * 360.0) * 0.5) / kPi;
    return deg > 180.0 ? 360.0 - deg : deg;
}

bool samePoint(const ShapePoint& a, const ShapePoint& b) {
    return std::fabs(a.x - b.x) < 1e-8f && std::fabs(a.y - b.y) < 1e-8f;
}

bool nearAngle(double a, double b) {
    // The equality test is needed for infinities, where a - b is NaN and fails the tolerance.
    return a == b || std::fabs(a - b) < 5.0;
}

bool nearRatio(float a, float b, float r) {
    // Equality covers a = b = 0, where 0 > 0 would fail, and equal infinities. Example: a = 100, b
    // = 92, r = 0.1 gives 10 > 8, true.
    if (a == b) return true;
    const float hi = a > b ? a : b;
    const float lo = a > b ? b : a;
    return hi * r > hi - lo;
}

float edgeSlope(const ShapePoint& a, const ShapePoint& b) {
    if (a.x == b.x) return 1e8f;
    if (a.y == b.y) return 1e-8f;
    return (b.y - a.y) / (b.x - a.x);
}

bool intersectLines(ShapePoint& out, ShapePoint p1, ShapePoint p2, ShapePoint p3, ShapePoint p4) {
    const float cross = (p2.x - p1.x) * (p4.y - p3.y) - (p2.y - p1.y) * (p4.x - p3.x);
    if (std::fabs(cross) <= 1.0f) {
        out = ShapePoint{};
        return false;
    }
    // t is the parameter along p1p2 from two cross products. Example: p1 = (0, 0), p2 = (4, 0), p3
    // = (2, -2), p4 = (2, 2) give cross = 16, t = 8 / 16 = 0.5, out = (2, 0).
    const float t = ((p4.x - p3.x) * (p1.y - p3.y) - (p1.x - p3.x) * (p4.y - p3.y)) / cross;
    out = ShapePoint{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y)};
    return true;
}

bool segmentsCross(const ShapePoint& a, const ShapePoint& b, const ShapePoint& c,
                   const ShapePoint& d) {
    ShapePoint x;
    intersectLines(x, a, b, c, d);  // parallel lines leave x at (0, 0)
    // Each product is negative only when x lies strictly between the two ends on that axis; the
    // result of intersectLines is not checked, so (0, 0) is tested like any other point.
    return (x.x - b.x) * (x.x - a.x) < 0.0f && (x.y - a.y) * (x.y - b.y) < 0.0f &&
           (x.x - c.x) * (x.x - d.x) < 0.0f && (x.y - c.y) * (x.y - d.y) < 0.0f;
}

// For each edge i to j, wrapping from the last vertex to the first, every vertex is signed against
// the edge's line; signs on both sides mean a reflex turn. Example: square (0, 0), (10, 0), (10,
// 10), (0, 10): edge 0 to 1 gives A = 0, B = 10, K = 0, so s = 10y, which is 100 for the far
// vertices and 0 for the edge's own.
bool isConvexPolygon(const std::vector<ShapePoint>& c) {
    std::size_t m = c.size();
    if (m == 0) return true;
    // Without dropping the closing copy, the last edge would have zero length, give A = B = K = 0
    // and fail as degenerate.
    if (samePoint(c[0], c[m - 1])) --m;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t j = i + 1 < m ? i + 1 : 0;
        // Truncated toward zero and used as floats, as integer edge lines.
        const float A = std::trunc(c[i].y - c[j].y);
        const float B = std::trunc(c[j].x - c[i].x);
        const float K = std::trunc(c[i].x * c[j].y - c[j].x * c[i].y);
        int positive = 0;
        int negative = 0;
        for (std::size_t k = 0; k < m; ++k) {
            const float s = std::trunc(c[k].x * A + c[k].y * B + K);
            if (s > 0.0f) ++positive;
            if (s < 0.0f) ++negative;
        }
        if (positive > 0 && negative > 0) return false;
        if (positive == 0 && negative == 0) return false;  // a degenerate edge
    }
    return true;
}

bool isOffSegment(ShapePoint p, ShapePoint a, ShapePoint b, float tol) {
    if (distanceToLine(p, a, b) > tol) return true;
    const float A = a.y - b.y;
    const float B = b.x - a.x;
    const float K = a.x * b.y - b.x * a.y;
    const float N = A * A + B * B;
    // (fx, fy) is the foot of the perpendicular from p. Example: a = (0, 0), b = (10, 10), p = (6,
    // 4), tol 3: the distance is 1.41, N = 200, the foot is (5, 5), inside both ranges, so the
    // result is false.
    const float fx = (B * B * p.x - A * B * p.y - K * A) / N;
    const float fy = (A * A * p.y - A * B * p.x - K * B) / N;
    const bool inside = insideOpen(fx, a.x < b.x ? a.x : b.x, a.x < b.x ? b.x : a.x) &&
                        insideOpen(fy, a.y < b.y ? a.y : b.y, a.y < b.y ? b.y : a.y);
    return !inside;
}

bool isStraightRun(const std::vector<ShapePoint>& p, const std::vector<int>& idx, int first,
                   int last, std::vector<ShapePoint>& out) {
    float sum = 0.0f;
    // Sum of the straight steps between consecutive listed corners, not of the raw stroke.
    // Example: corners (0, 0), (3, 4), (6, 0) give sum 10 and chord 6, a ratio of 0.6, so not
    // straight.
    for (int j = first + 1; j <= last; ++j) sum += pointDistance(p[idx[j - 1]], p[idx[j]]);
    const double ratio =
        static_cast<double>(pointDistance(p[idx[first]], p[idx[last]])) / static_cast<double>(sum);
    // A zero sum gives NaN, which fails here; out is cleared only on success.
    if (!(ratio > 0.97)) return false;
    out.clear();
    out.push_back(p[idx[first]]);
    out.push_back(p[idx[last]]);
    return true;
}

namespace {

// One round of the split on [s, e]: the index of the farthest point beyond
// the tolerance, or -1.
int splitIndex(int s, int e, const std::vector<ShapePoint>& p, float bias, float factor) {
    float length = 0.0f;
    for (int i = s; i < e; ++i) length += pointDistance(p[i], p[i + 1]);
    const float chord = pointDistance(p[s], p[e]);
    // The chord / length ratio is at most 1, so with bias and factor both 2, as classify passes
    // them, thr lies between 4 and 6. Example: chord 30 over length 40 gives (0.75 + 2) * 2 = 5.5.
    const float thr = (chord / length + bias) * factor;

    const float A = p[s].y - p[e].y;
    const float B = p[e].x - p[s].x;
    const float K = p[s].x * p[e].y - p[e].x * p[s].y;
    float thr2 = thr;
    // A long step whose ends lie on opposite sides of the chord halves the tolerance, so a stroke
    // that zigzags across its chord is split more readily.
    for (int i = s; i < e; ++i) {
        if (pointDistance(p[i], p[i + 1]) > thr &&
            sideOf(A, B, K, p[i]) * sideOf(A, B, K, p[i + 1]) < 0.0f) {
            thr2 = 0.5f * thr;
            break;
        }
    }
    int best = -1;
    // Seeding with the threshold means only a point strictly farther than it can be chosen.
    float bestDistance = thr2;
    for (int i = s + 1; i <= e - 1; ++i) {
        const float d = distanceToLine(p[i], p[s], p[e]);
        if (d > bestDistance) {  // strict: the earliest maximum wins
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

void simplifyStroke(int s, int e, const std::vector<ShapePoint>& p, std::vector<int>& idx,
                    float bias, float factor) {
    // The recursion "split [s, best], append best, go on with [best, e]" on an
    // explicit stack, so that a long stroke cannot exhaust the thread's stack.
    struct Frame {
        int s;
        int e;
        int pending;  // the split point to append once [s, pending] is done
    };
    // Each frame stands for one pending call. A child [s, best] is pushed; when it is popped, its
    // parent appends best and goes on as [best, e]. Example: [0, 10] splits at 4, [0, 4] finds
    // nothing, then 4 is appended and [4, 10] is searched, so indices come out increasing.
    std::vector<Frame> stack{{s, e, -1}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.pending >= 0) {
            idx.push_back(f.pending);
            f.s = f.pending;
            f.pending = -1;
        }
        // A span of under two steps has no interior point to test.
        if (f.e - f.s < 2) {
            stack.pop_back();
            continue;
        }
        const int best = splitIndex(f.s, f.e, p, bias, factor);
        if (best < 0) {
            stack.pop_back();
            continue;
        }
        // f is not read after the push, since push_back may reallocate and leave the reference
        // dangling.
        f.pending = best;
        const int childStart = f.s;
        stack.push_back(Frame{childStart, best, -1});
    }
}

namespace shape_fit {

std::vector<int> ellipseSample(int n) {
    std::vector<int> list;
    if (n < 5) return list;
    int k = 0;
    // k is the sample size and step is the forward stride. Example: n = 10 gives k = 8 and step 2;
    // the forward pass takes 0, 2, 4, 6, 8, and the backward pass from 9 adds 9, 7, 5 to reach 8
    // indices.
    if (n <= 6)
        k = 5;
    else if (n <= 25)
        k = n - 2;
    else if (n <= 39)
        k = 20;
    else
        k = n / 2;
    const int step = n / k + 1;
    for (int i = 0; i < n; i += step) list.push_back(i);
    // When the forward pass already ends on the last point, the backward pass starts one earlier
    // so that point is not taken twice.
    int j = list.back() == n - 1 ? n - 2 : n - 1;
    // The backward pass never passes 0 for any n; the guard keeps it so.
    while (static_cast<int>(list.size()) < k && j > 0) {
        list.push_back(j);
        j -= step;
    }
    return list;
}

ConicSystem conicSystem(const std::vector<ShapePoint>& points, const std::vector<int>& sample) {
    // Mpq = sum of x^p * y^q, each power by repeated multiplication.
    double m[5][5] = {};  // m[p][q], p + q <= 4
    for (int i : sample) {
        const double x = points[i].x;
        const double y = points[i].y;
        double px[5] = {1.0, x, 0, 0, 0};
        double py[5] = {1.0, y, 0, 0, 0};
        for (int k = 2; k < 5; ++k) {
            px[k] = px[k - 1] * x;
            py[k] = py[k - 1] * y;
        }
        // Row r of the system is the sum of basis_r times the basis (x^2, xy, y^2, x, y); row 0,
        // for instance, is m40, m31, m22, m30, m21.
        for (int p = 0; p <= 4; ++p)
            for (int q = 0; p + q <= 4; ++q) m[p][q] += px[p] * py[q];
    }
    ConicSystem sys;
    const double rows[5][5] = {
        {m[4][0], m[3][1], m[2][2], m[3][0], m[2][1]},
        {m[3][1], m[2][2], m[1][3], m[2][1], m[1][2]},
        {m[2][2], m[1][3], m[0][4], m[1][2], m[0][3]},
        {m[3][0], m[2][1], m[1][2], m[2][0], m[1][1]},
        {m[2][1], m[1][2], m[0][3], m[1][1], m[0][2]},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) sys.matrix[r * 5 + c] = rows[r][c];
    sys.rhs = {1000.0 * m[2][0], 1000.0 * m[1][1], 1000.0 * m[0][2], 1000.0 * m[1][0],
               1000.0 * m[0][1]};
    return sys;
}

// The system is taken by value, so elimination alters only this copy.
std::array<double, 5> solveConicSystem(ConicSystem sys) {
    auto at = [&sys](int r, int c) -> double& { return sys.matrix[r * 5 + c]; };
    for (int k = 0; k < 5; ++k) {
        int pivot = k;
        for (int r = k + 1; r < 5; ++r)
            if (std::fabs(at(r, k)) > std::fabs(at(pivot, k))) pivot = r;
        if (pivot != k) {
            for (int c = 0; c < 5; ++c) std::swap(at(k, c), at(pivot, c));
            std::swap(sys.rhs[k], sys.rhs[pivot]);
        }
        for (int r = k + 1; r < 5; ++r) {
            const double f = at(r, k) / at(k, k);
            for (int c = k; c < 5; ++c) at(r, c) -= f * at(k, c);
            sys.rhs[r] -= f * sys.rhs[k];
        }
    }
    std::array<double, 5> x{};
    // Back substitution from the last row upward on the upper triangular result.
    for (int r = 4; r >= 0; --r) {
        double v = sys.rhs[r];
        for (int c = r + 1; c < 5; ++c) v -= at(r, c) * x[c];
        x[r] = v / at(r, r);
    }
    return x;
}

}  // namespace shape_fit

int fitEllipse(const std::vector<ShapePoint>& e, std::vector<ShapePoint>& out, bool forceCircle) {
    const int n = static_cast<int>(e.size());
    if (n < 5) return 0;
    const std::array<double, 5> sol =
        shape_fit::solveConicSystem(shape_fit::conicSystem(e, shape_fit::ellipseSample(n)));
    // Multiplying a*x^2 + ... = 1000 by -100000 gives A*x^2 + ... + 1e8 = 0, which is why F is
    // 1e8.
    const double A = sol[0] * -100000.0;
    const double B = sol[1] * -100000.0;
    const double C = sol[2] * -100000.0;
    const double D = sol[3] * -100000.0;
    const double E = sol[4] * -100000.0;
    const double F = 1e8;

    // A singular system gives NaN here, which passes the three tests below.
    if (0 > A * C - (B * 0.5) * B * 0.5) return 0;
    const double hb = B / 2;
    const double hd = D / 2;
    const double he = E / 2;
    // delta is the determinant of the symmetric 3 x 3 matrix of the conic, with halves of B, D and
    // E off the diagonal; a positive delta * (A + C) is rejected.
    const double delta =
        (A * C * F - A * (he * he)) - (hb * hb * F - hb * he * hd) + (hd * hb * he - C * (hd * hd));
    if (delta * (A + C) > 0) return 0;

    double mean = 0;
    std::vector<double> q(n);
    for (int i = 0; i < n; ++i) {
        const double x = e[i].x;
        const double y = e[i].y;
        // q is the conic's value at each point, zero for a point on the fitted curve; their
        // spread, relative to A*B, measures how loosely the points follow it.
        q[i] = A * x * x + B * x * y + C * y * y + D * x + E * y + 1e8;
        mean += q[i];
    }
    mean /= n;
    double variance = 0;
    for (int i = 0; i < n; ++i) variance += (q[i] - mean) * (q[i] - mean);
    variance /= n;
    if (std::fabs(variance / (A * B)) > 1.8e8) return 0;

    // The integer box, held as integral floats so that no value is converted
    // to an int; within int range this is the same arithmetic.
    double minX = std::trunc(e[0].x), maxX = minX;
    double minY = std::trunc(e[0].y), maxY = minY;
    double pathLength = 0;
    for (int i = 1; i < n; ++i) {
        const float x = e[i].x;
        const float y = e[i].y;
        if (static_cast<float>(minX) > x) minX = std::trunc(x);
        if (x > static_cast<float>(maxX)) maxX = std::trunc(x);
        if (static_cast<float>(minY) > y) minY = std::trunc(y);
        if (y > static_cast<float>(maxY)) maxY = std::trunc(y);
        pathLength += pointDistance(e[i], e[i - 1]);
    }
    // An end gap above a third of the path length marks an open stroke.
    if (pointDistance(e[0], e[n - 1]) > pathLength / 3.0) return 0;  // not closed

    out.clear();
    const float w = static_cast<float>(std::fabs(maxX - minX));
    const float h = static_cast<float>(std::fabs(maxY - minY));
    // Example: w = 100, h = 95 gives 5 / 95 = 0.053, below 0.1, so a circle with r = (95 + 100) /
    // 4 = 48.75.
    const float ratio = std::fabs(w - h) / (w < h ? w : h);
    if (0.1f > ratio || forceCircle) {
        const float r = (h + w) * 0.25f;
        // Integer halves truncating toward zero.
        const float cx = static_cast<float>(std::trunc((maxX + minX) / 2));
        const float cy = static_cast<float>(std::trunc((maxY + minY) / 2));
        const float left = cx - r;
        const float top = cy - r;
        const float side = 2 * r;
        out.push_back({left, top});
        out.push_back({left, top + side});
        out.push_back({left + side, top + side});
        out.push_back({left + side, top});
        return 2;
    }
    const float x0 = static_cast<float>(minX), x1 = static_cast<float>(maxX);
    const float y0 = static_cast<float>(minY), y1 = static_cast<float>(maxY);
    out.push_back({x0, y0});
    out.push_back({x0, y1});
    out.push_back({x1, y1});
    out.push_back({x1, y0});
    return 1;
}

bool fitAxisRectangle(const std::vector<ShapePoint>& c, std::vector<ShapePoint>& out) {
    if (!(c.size() == 4 || (c.size() == 5 && samePoint(c[4], c[0])))) return false;
    // The first edge must run roughly along an axis.
    const ShapePoint aux{c[0].x, c[1].y};
    const double a = cornerAngle(c[1], c[0], aux);
    if (a > 25.0 && std::fabs(a - 90.0) > 25.0) return false;
    const double corners[4] = {cornerAngle(c[1], c[0], c[2]), cornerAngle(c[2], c[1], c[3]),
                               cornerAngle(c[3], c[2], c[0]), cornerAngle(c[0], c[3], c[1])};
    for (double angle : corners)
        if (!(std::fabs(angle - 90.0) <= 25.0)) return false;
    // Only the first four points form the box, so a closing fifth point adds nothing.
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = c[i].x < minX ? c[i].x : minX;
        maxX = c[i].x > maxX ? c[i].x : maxX;
        minY = c[i].y < minY ? c[i].y : minY;
        maxY = c[i].y > maxY ? c[i].y : maxY;
    }
    out.clear();
    out.push_back({minX, minY});
    out.push_back({maxX, minY});
    out.push_back({maxX, maxY});
    out.push_back({minX, maxY});
    return true;
}
