#pragma once
// Regularisation of closed outlines of three to six vertices: horizontal
// bases, exact right angles, equal sides, axis-aligned rectangles and squares,
// one-stroke stars. The outline's last point repeats its first; the rules
// change the vertices in place and fill out (the vertices without the closing
// point) only when they return a code. ShapeNone means the rule declines and
// the recognizer applies its general rule.
#include <vector>

#include "plugins/dovadavov/canvas/shape_geometry.h"
#include "plugins/dovadavov/canvas/shape_recognizer.h"

// Four points (a closed triangle): always a code, 8, 10 or 29.
ShapeCode regularizeTriangle(std::vector<ShapePoint>& outline, std::vector<ShapePoint>& out);
// Five points: 14, 15, 16, 17, 20 or 29, or ShapeNone.
ShapeCode regularizeQuadrilateral(std::vector<ShapePoint>& outline, std::vector<ShapePoint>& out);
// Six points: 25 or 29, or ShapeNone.
ShapeCode classifyPentagon(std::vector<ShapePoint>& outline, std::vector<ShapePoint>& out);
// Seven points: 29, or ShapeNone.
ShapeCode classifyHexagon(std::vector<ShapePoint>& outline, std::vector<ShapePoint>& out);

// The crossing test over the outline's non-adjacent edge pairs (edge i joins
// vertices i-1 and i): whether any pair crosses, and whether every pair does.
struct EdgeCrossings {
    bool any = false;
    bool all = true;
};
EdgeCrossings nonAdjacentCrossings(const std::vector<ShapePoint>& outline);
