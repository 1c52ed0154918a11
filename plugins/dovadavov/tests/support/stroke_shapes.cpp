/*
 * Generates seeded hand-drawn strokes: makeStroke takes the origin and sizes from one
 * StrokeRandom, builds the vertices or a dense outline, lets polygon choose the start vertex and
 * direction, and walk turns the outline into jittered, scaled points at uneven spacing. Every
 * random value comes from that one generator in a fixed order, so a seed and style give the same
 * points each time, while adding or moving a draw changes every later value of that seed's stroke.
 */
#include "plugins/dovadavov/tests/support/stroke_shapes.h"

#include <algorithm>
#include <cmath>

namespace dovadavov_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct P {
    double x;
    double y;
};

// Walks a dense outline with the pen's uneven step and jitter. For a closed
// outline the pen ends a little short of or past where it started.
std::vector<ShapePoint> walk(const std::vector<P>& outline, bool closed, StrokeRandom& rnd,
                             const StrokeStyle& style) {
    std::vector<P> path = outline;
    if (closed) {
        // Stop short by up to 8 px, or run on along the first edge by up to 12 px.
        const double end = rnd.uniform(-8.0, 12.0);
        // Returning to the first point closes the loop before the end is trimmed or extended, so
        // an end of 0 would finish exactly at the start.
        path.push_back(outline.front());
        if (end > 0) {
            const P a = outline[0], b = outline[1];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            // Capped at 1, so an overrun longer than the first edge stops at its far vertex: end
            // 10 on a 6 px edge ends at outline[1].
            const double t = std::min(1.0, end / len);
            path.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        } else {
            // Cut the last piece short.
            double cut = -end;
            // Whole trailing pieces go when the cut is longer than they are: cut 5 with a last
            // piece of 3 drops that piece and shortens the one before by 2. At least two points
            // stay.
            while (path.size() > 2 && cut > 0) {
                const P a = path[path.size() - 2], b = path.back();
                const double len = std::hypot(b.x - a.x, b.y - a.y);
                if (len > cut) {
                    const double t = (len - cut) / len;
                    path.back() = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
                    break;
                }
                cut -= len;
                path.pop_back();
            }
        }
    }
    std::vector<ShapePoint> pts;
    auto emit = [&](const P& p) {
        const double jx = rnd.uniform(-style.jitter, style.jitter);
        const double jy = rnd.uniform(-style.jitter, style.jitter);
        // Jitter applies before scaling and rounding, so with scale 10 and jitter 1 a stored
        // coordinate moves by up to 10 units, and always lands on a whole number.
        pts.push_back({static_cast<float>(std::round((p.x + jx) * style.scale)),
                       static_cast<float>(std::round((p.y + jy) * style.scale))});
    };
    // The first and last path points are emitted whatever the spacing, so the last gap can be
    // shorter than a step.
    emit(path[0]);
    // next is a distance along the path; each step is 0.6 to 1.4 times style.step, which for step
    // 6 is 3.6 to 8.4 px.
    double next = style.step * rnd.uniform(0.6, 1.4);
    double travelled = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const P a = path[i - 1], b = path[i];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        // next always exceeds travelled on entry to a piece, so a zero-length piece emits nothing
        // and never divides by its length.
        while (next <= travelled + len) {
            const double t = (next - travelled) / len;
            emit({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
            next += style.step * rnd.uniform(0.6, 1.4);
        }
        travelled += len;
    }
    emit(path.back());
    return pts;
}

std::vector<P> polygon(const std::vector<P>& vertices, StrokeRandom& rnd) {
    // Any vertex may be the first, in either direction.
    const int n = static_cast<int>(vertices.size());
    const int start = std::min(n - 1, static_cast<int>(rnd.uniform(0, n)));
    const bool reverse = rnd.uniform(0, 1) < 0.5;
    std::vector<P> out;
    for (int i = 0; i < n; ++i) {
        // Reversed from start 1 with four vertices, the order is 1, 0, 3, 2.
        const int k = reverse ? (start - i + n) % n : (start + i) % n;
        out.push_back(vertices[k]);
    }
    return out;
}

std::vector<P> regular(int n, double cx, double cy, double r, double rotation) {
    std::vector<P> v;
    for (int i = 0; i < n; ++i) {
        // The -π/2 puts the first vertex straight above the centre with y pointing down, and the
        // rest follow clockwise on screen: n 4, radius 10, rotation 0 gives (0,-10), (10,0),
        // (0,10), (-10,0) around the centre.
        const double a = rotation - kPi / 2 + 2 * kPi * i / n;
        v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return v;
}

std::vector<P> arc(double cx, double cy, double rx, double ry, double from, double to) {
    std::vector<P> v;
    // 65 points including both ends, so a full turn repeats its first point at the end.
    const int steps = 64;
    for (int i = 0; i <= steps; ++i) {
        const double a = from + (to - from) * i / steps;
        v.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return v;
}

}  // namespace

const char* strokeShapeName(StrokeShape shape) {
    switch (shape) {
        case StrokeShape::Line:
            return "line";
        case StrokeShape::Triangle:
            return "triangle";
        case StrokeShape::RightTriangle:
            return "right triangle";
        case StrokeShape::Rectangle:
            return "rectangle";
        case StrokeShape::Square:
            return "square";
        case StrokeShape::RoundedRectangle:
            return "rounded rectangle";
        case StrokeShape::Ellipse:
            return "ellipse";
        case StrokeShape::Circle:
            return "circle";
        case StrokeShape::Pentagon:
            return "pentagon";
        case StrokeShape::Star:
            return "star";
        case StrokeShape::Hexagon:
            return "hexagon";
        case StrokeShape::Diamond:
            return "diamond";
        case StrokeShape::Parallelogram:
            return "parallelogram";
        case StrokeShape::Trapezoid:
            return "trapezoid";
        case StrokeShape::OpenPolyline:
            return "open polyline";
    }
    return "?";
}

std::vector<ShapePoint> makeStroke(StrokeShape shape, std::uint32_t seed,
                                   const StrokeStyle& style) {
    StrokeRandom rnd(seed);
    const double ox = rnd.uniform(50, 150);
    const double oy = rnd.uniform(50, 150);
    // Braced lists evaluate left to right, so wobble's two draws and the vertices' draws come in a
    // fixed order on every compiler, which keeps a seed's stroke the same everywhere.
    auto wobble = [&](P p) { return P{p.x + rnd.uniform(-4, 4), p.y + rnd.uniform(-4, 4)}; };
    switch (shape) {
        case StrokeShape::Line: {
            const P a{ox, oy};
            const P b{ox + rnd.uniform(200, 350), oy + rnd.uniform(-150, 150)};
            return walk({a, b}, false, rnd, style);
        }
        case StrokeShape::Triangle: {
            const double w = rnd.uniform(220, 320);
            const std::vector<P> v{wobble({ox, oy + 250}), wobble({ox + w, oy + 250}),
                                   wobble({ox + w / 2, oy})};
            return walk(polygon(v, rnd), true, rnd, style);
        }
        case StrokeShape::RightTriangle: {
            const std::vector<P> v{wobble({ox, oy + 220}), wobble({ox + 320, oy + 220}),
                                   wobble({ox, oy})};
            return walk(polygon(v, rnd), true, rnd, style);
        }
        case StrokeShape::Rectangle:
        case StrokeShape::Square: {
            // A square draws no size, so its later draws start two values earlier in the sequence
            // than a rectangle's with the same seed.
            const double w = shape == StrokeShape::Square ? 240 : rnd.uniform(280, 340);
            const double h = shape == StrokeShape::Square ? 240 : rnd.uniform(140, 190);
            const std::vector<P> v{wobble({ox, oy}), wobble({ox + w, oy}), wobble({ox + w, oy + h}),
                                   wobble({ox, oy + h})};
            return walk(polygon(v, rnd), true, rnd, style);
        }
        case StrokeShape::RoundedRectangle: {
            const double w = 300, h = 200, r = 45;
            std::vector<P> v;
            auto add = [&v](const std::vector<P>& part) {
                v.insert(v.end(), part.begin(), part.end());
            };
            // Four quarter arcs clockwise from the right end of the top edge; the straight sides
            // are the joins between consecutive arcs. There is no wobble and no polygon shuffle,
            // so the stroke always starts there.
            add(arc(ox + w - r, oy + r, r, r, -kPi / 2, 0));
            add(arc(ox + w - r, oy + h - r, r, r, 0, kPi / 2));
            add(arc(ox + r, oy + h - r, r, r, kPi / 2, kPi));
            add(arc(ox + r, oy + r, r, r, kPi, 1.5 * kPi));
            return walk(v, true, rnd, style);
        }
        case StrokeShape::Ellipse:
        case StrokeShape::Circle: {
            const double rx = shape == StrokeShape::Circle ? 130 : rnd.uniform(160, 200);
            const double ry = shape == StrokeShape::Circle ? 130 : rnd.uniform(70, 100);
            // A random starting angle puts the closing gap or overrun anywhere on the curve.
            const double from = rnd.uniform(0, 2 * kPi);
            std::vector<P> v = arc(ox + rx, oy + ry, rx, ry, from, from + 2 * kPi);
            v.pop_back();  // the walk closes the loop itself
            return walk(v, true, rnd, style);
        }
        case StrokeShape::Pentagon:
        case StrokeShape::Hexagon: {
            const int n = shape == StrokeShape::Pentagon ? 5 : 6;
            const std::vector<P> v = regular(n, ox + 160, oy + 160, 150, rnd.uniform(-0.2, 0.2));
            return walk(polygon(v, rnd), true, rnd, style);
        }
        case StrokeShape::Star: {
            const std::vector<P> five = regular(5, ox + 170, oy + 170, 160, rnd.uniform(-0.2, 0.2));
            // Every second vertex of the pentagon, giving a star whose five edges cross; these
            // points are not wobbled.
            const std::vector<P> v{five[0], five[2], five[4], five[1], five[3]};
            return walk(polygon(v, rnd), true, rnd, style);
        }
        case StrokeShape::Diamond: {
            // The vertices sit on the edge midpoints of a 2w by 2h box whose corner is the origin.
            const double w = rnd.uniform(140, 170), h = rnd.uniform(140, 170);
            const std::vector<P> v{wobble({ox + w, oy}), wobble({ox + 2 * w, oy + h}),
                                   wobble({ox + w, oy + 2 * h}), wobble({ox, oy + h})};
            return walk(polygon(v, rnd), true, rnd, style);
        }
        case StrokeShape::Parallelogram: {
            const double w = rnd.uniform(260, 320), h = rnd.uniform(150, 180), slant = 80;
            const std::vector<P> v{wobble({ox + slant, oy}), wobble({ox + slant + w, oy}),
                                   wobble({ox + w, oy + h}), wobble({ox, oy + h})};
            return walk(polygon(v, rnd), true, rnd, style);
        }
        case StrokeShape::Trapezoid: {
            const double top = rnd.uniform(140, 180), bottom = rnd.uniform(320, 360);
            // The inset centres the top edge: top 160 and bottom 340 give inset 90, a top edge
            // from ox + 90 to ox + 250.
            const double h = rnd.uniform(150, 190), inset = (bottom - top) / 2;
            const std::vector<P> v{wobble({ox + inset, oy}), wobble({ox + inset + top, oy}),
                                   wobble({ox + bottom, oy + h}), wobble({ox, oy + h})};
            return walk(polygon(v, rnd), true, rnd, style);
        }
        case StrokeShape::OpenPolyline: {
            const std::vector<P> v{{ox, oy + 200},
                                   wobble({ox + 100, oy}),
                                   wobble({ox + 200, oy + 220}),
                                   wobble({ox + 320, oy + 30})};
            return walk(v, false, rnd, style);
        }
    }
    return {};
}

std::vector<ShapePoint> makeLongStroke(int n, std::uint32_t seed) {
    StrokeRandom rnd(seed);
    std::vector<ShapePoint> pts;
    pts.reserve(static_cast<std::size_t>(n));
    // Exactly n points, with the first not repeated at the end: radius 300 with seven 40 px lobes
    // and up to 2 px of noise around (500, 400), unrounded and unscaled; n 0 gives none.
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        const double r = 300 + 40 * std::sin(7 * a) + rnd.uniform(-2, 2);
        pts.push_back(
            {static_cast<float>(500 + r * std::cos(a)), static_cast<float>(400 + r * std::sin(a))});
    }
    return pts;
}

}  // namespace dovadavov_test
