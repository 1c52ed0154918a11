"""Reference answers for the stroke geometry tests, from shapely and numpy.

Reads cases from the file named by the first argument, one a line:
  cross ax ay bx by cx cy dx dy    1 when the open segments ab and cd cross
  convex x0 y0 x1 y1 ...           1 when the closed polygon is simple and convex
  angle vx vy ax ay bx by          angle at v between the rays to a and b, degrees
  linedist px py ax ay bx by       distance from p to the line through a and b
  isect ax ay bx by cx cy dx dy    intersection of the lines ab and cd: x y
  solve m00 ... m44 r0 ... r4      numpy.linalg.solve of the 5 x 5 system
and writes one answer line per case.
"""
import sys

import numpy
from shapely.geometry import LineString, Point, Polygon


def line_through(ax, ay, bx, by, reach=1e6):
    dx, dy = bx - ax, by - ay
    n = (dx * dx + dy * dy) ** 0.5
    ux, uy = dx / n * reach, dy / n * reach
    return LineString([(ax - ux, ay - uy), (bx + ux, by + uy)])


def answer(kind, v):
    if kind == "cross":
        ab = LineString([(v[0], v[1]), (v[2], v[3])])
        cd = LineString([(v[4], v[5]), (v[6], v[7])])
        return "1" if ab.crosses(cd) else "0"
    if kind == "convex":
        pts = list(zip(v[0::2], v[1::2]))
        poly = Polygon(pts)
        ok = poly.is_valid and poly.area > 0 and abs(poly.convex_hull.area - poly.area) < 1e-9
        return "1" if ok else "0"
    if kind == "angle":
        a = numpy.array([v[2] - v[0], v[3] - v[1]])
        b = numpy.array([v[4] - v[0], v[5] - v[1]])
        c = numpy.dot(a, b) / (numpy.linalg.norm(a) * numpy.linalg.norm(b))
        return repr(float(numpy.degrees(numpy.arccos(numpy.clip(c, -1.0, 1.0)))))
    if kind == "linedist":
        return repr(Point(v[0], v[1]).distance(line_through(*v[2:6])))
    if kind == "isect":
        x = line_through(*v[0:4]).intersection(line_through(*v[4:8]))
        return "%r %r" % (x.x, x.y)
    if kind == "solve":
        m = numpy.array(v[:25]).reshape(5, 5)
        return " ".join(repr(float(s)) for s in numpy.linalg.solve(m, numpy.array(v[25:30])))
    raise ValueError(kind)


def main():
    out = []
    with open(sys.argv[1]) as cases:
        for line in cases:
            fields = line.split()
            out.append(answer(fields[0], [float(f) for f in fields[1:]]))
    sys.stdout.write("\n".join(out) + "\n")


main()
