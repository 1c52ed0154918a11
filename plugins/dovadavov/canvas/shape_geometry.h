#pragma once
// Geometry of freehand strokes for the shape recognizer: distances, corner
// angles, tolerant comparisons, intersections, convexity, the corner-finding
// split of a stroke, and the conic and axis-rectangle fits.
//
// Every function is pure and keeps no state. Results are computed in the
// precision each one documents: "single" means every stored intermediate is
// rounded to float, "double" means 64-bit doubles. Degenerate input gives the
// NaN or infinity that follows from the formulas; the tests inside are all
// written as "greater than" / "less than", so a NaN fails each of them.
// Points are in canvas units with the y axis pointing down.
#include <array>
#include <vector>

struct ShapePoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Single precision distance (the square root is taken in double).
float pointDistance(const ShapePoint& a, const ShapePoint& b);
// Single precision distance from p to the line through a and b.
float distanceToLine(const ShapePoint& p, const ShapePoint& a, const ShapePoint& b);
// Angle at v between the rays to p1 and p2, in degrees from 0 to 180 (double).
double cornerAngle(const ShapePoint& v, const ShapePoint& p1, const ShapePoint& p2);
// Both coordinates within the float nearest to 1e-8.
bool samePoint(const ShapePoint& a, const ShapePoint& b);
// Equal or less than 5 degrees apart.
bool nearAngle(double a, double b);
// Equal, or the larger times r exceeds the difference (single precision).
bool nearRatio(float a, float b, float r);
// Slope of the edge from a to b; 1e8 for a vertical edge, 1e-8 for a
// horizontal one, so that a vertical edge never reads as horizontal.
float edgeSlope(const ShapePoint& a, const ShapePoint& b);
// Intersection of the lines p1p2 and p3p4 into out; false, with out = (0, 0),
// when the cross product is at most 1 in magnitude (absolute, not scaled).
bool intersectLines(ShapePoint& out, ShapePoint p1, ShapePoint p2, ShapePoint p3, ShapePoint p4);
// True only when the intersection lies strictly inside the bounding boxes of
// both segments on both axes; an exactly horizontal or vertical segment never
// crosses anything.
bool segmentsCross(const ShapePoint& a, const ShapePoint& b, const ShapePoint& c,
                   const ShapePoint& d);
// Convexity test on integer-truncated edge lines; a closing point equal to the
// first is dropped. Collinear points give false; an empty list gives true.
bool isConvexPolygon(const std::vector<ShapePoint>& points);
// True when p is farther than tol from the line ab, or its foot on the line
// is not strictly inside the segment's box on both axes.
bool isOffSegment(ShapePoint p, ShapePoint a, ShapePoint b, float tol);
// The run of corners idx[first..last] is straight when the chord over the
// path length exceeds 0.97; out then holds the run's two end points.
bool isStraightRun(const std::vector<ShapePoint>& points, const std::vector<int>& idx, int first,
                   int last, std::vector<ShapePoint>& out);
// Appends to idx, in increasing order, the corner indices strictly between s
// and e: a split in the manner of Douglas-Peucker with a tolerance that adapts
// to the stroke ((chord / length + bias) * factor, halved when a long step
// crosses the chord).
void simplifyStroke(int s, int e, const std::vector<ShapePoint>& points, std::vector<int>& idx,
                    float bias, float factor);
// Least-squares conic fit of a sample of the points with acceptance tests:
// 0 no fit (out untouched), 1 ellipse (out = the four corners of the box:
// top-left, bottom-left, bottom-right, top-right), 2 circle (out = the four
// corners of its square in the same order).
int fitEllipse(const std::vector<ShapePoint>& points, std::vector<ShapePoint>& out,
               bool forceCircle);
// Four points, or five closed by a copy of the first, whose edges lie near the
// axes and corners near right angles: out = the box (minX, minY), (maxX, minY),
// (maxX, maxY), (minX, maxY).
bool fitAxisRectangle(const std::vector<ShapePoint>& points, std::vector<ShapePoint>& out);

// The pieces of fitEllipse, for tests that check them against a reference.
namespace shape_fit {
// The sample indices fitEllipse sums over (empty below 5 points).
std::vector<int> ellipseSample(int n);
// The 5 x 5 normal equations of a*x^2 + b*xy + c*y^2 + d*x + e*y = 1000 over
// the sampled points, row-major, and their right-hand side.
struct ConicSystem {
    std::array<double, 25> matrix{};
    std::array<double, 5> rhs{};
};
ConicSystem conicSystem(const std::vector<ShapePoint>& points, const std::vector<int>& sample);
// Gaussian elimination with partial pivoting, no guard against a zero pivot.
std::array<double, 5> solveConicSystem(ConicSystem system);
}  // namespace shape_fit
