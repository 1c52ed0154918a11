#pragma once
// Classifies a finished freehand stroke into a shape and its regularised
// corner points: a line, an open polyline, triangles, quadrilaterals, a star,
// another polygon, an ellipse or a circle. Unit-free: the thresholds apply
// after the stroke is normalised to a mean step of at most 10, and the output
// is in the input's units.
#include <vector>

#include "plugins/dovadavov/canvas/shape_geometry.h"

enum ShapeCode : int {
    ShapeNone = 0,               // the stroke's own points
    ShapeLine = 1,               // start, end
    ShapePolyline = 2,           // corners in stroke order
    ShapeIsoscelesTriangle = 8,  // 3 vertices (equilateral and isosceles right included)
    ShapeRightTriangle = 10,     // 3 vertices
    ShapeParallelogram = 14,     // 4 vertices, a horizontal pair of sides
    ShapeTrapezoid = 15,         // 4 vertices, horizontal parallel sides
    ShapeDiamond = 16,           // 4 vertices: top, left, bottom, right
    ShapeRectangle = 17,         // 4 corners, axis-aligned
    ShapeSquare = 20,            // 4 corners, axis-aligned
    ShapeEllipse = 21,           // 4 corners of its box
    ShapeCircle = 22,            // 4 corners of its square
    ShapeStar = 25,              // 5 vertices of a one-stroke star
    ShapePolygon = 29,           // its vertices
};

// Never fails: every stroke gives a code, and out (cleared first) the points
// the code stands for; a closed shape never repeats its first vertex. Keeps no
// state between calls.
ShapeCode recognizeShape(std::vector<ShapePoint> points, std::vector<ShapePoint>& out);

// Corners a code's paint is built from: 2 for a line, polyline, star or
// polygon (a point list of at least two), 3 for the triangles, 4 for the
// quadrilaterals, ellipse and circle; 0 for ShapeNone and unknown codes.
int shapeCornersNeeded(ShapeCode code);
// Whether a recognizer result can become a shape paint: a known code with at
// least the corners its paint reads, each finite and within int range so that
// truncating it to an integer point is defined. Otherwise the caller keeps the
// plain stroke.
bool shapeCornersUsable(ShapeCode code, const std::vector<ShapePoint>& corners);
