/*
 * Implements the rectangle operations declared for QvRect and QvRectF. intersected, united and the
 * rectangle form of contains first handle null inputs. After that, every operation works on
 * normalised copies, so a rectangle given with swapped edges or a negative extent behaves like its
 * mirror. QvRect works on inclusive edges and QvRectF on origin plus extent. toAlignedRect
 * converts the latter to the former by flooring the start and taking the ceiling of the end.
 */
#include "installer/qvui/core/qvgeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// An axis of inclusive ends with a negative extent (end < start - 1) swapped.
void normalise(int& start, int& end) {
    // Example: left 10 and right 5 have 5 < 9, so they swap to 5..10; left 10 and right 9 is the
    // empty extent and stays as it is.
    if (end < start - 1) std::swap(start, end);
}

QvRect normalised(QvRect r) {
    normalise(r.left, r.right);
    normalise(r.top, r.bottom);
    return r;
}

QvRectF normalised(QvRectF r) {
    // A negative width moves the origin to the other end: x 10 with width -4 becomes x 6 with
    // width 4.
    if (r.width < 0) {
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    return r;
}

// Floor and ceiling as ints, saturated like qvTruncate.
int floorInt(double v) {
    return qvTruncate(std::floor(v));
}
int ceilInt(double v) {
    return qvTruncate(std::ceil(v));
}

}  // namespace

QvRect QvRect::intersected(const QvRect& other) const {
    if (isNull() || other.isNull()) return QvRect();
    const QvRect a = normalised(*this);
    const QvRect b = normalised(other);
    // Edges are inclusive, so a.right 5 and b.left 5 still meet, giving a strip one unit wide at
    // column 5.
    if (a.left > b.right || b.left > a.right) return QvRect();
    if (a.top > b.bottom || b.top > a.bottom) return QvRect();
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

QvRect QvRect::united(const QvRect& other) const {
    // A null side is returned past rather than merged, so its position never stretches the result.
    if (isNull()) return other;
    if (other.isNull()) return *this;
    const QvRect a = normalised(*this);
    const QvRect b = normalised(other);
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool QvRect::contains(int px, int py, bool proper) const {
    const QvRect r = normalised(*this);
    // proper excludes the edges: in (0, 0, 9, 9) the point (0, 5) is inside only when proper is
    // false.
    if (proper) return r.left < px && px < r.right && r.top < py && py < r.bottom;
    return r.left <= px && px <= r.right && r.top <= py && py <= r.bottom;
}

bool QvRect::contains(const QvRect& other, bool proper) const {
    if (isNull() || other.isNull()) return false;
    // Checking the four corners is enough, because an axis-aligned rectangle lies inside another
    // exactly when its corners do.
    return contains(other.left, other.top, proper) && contains(other.right, other.top, proper) &&
           contains(other.left, other.bottom, proper) &&
           contains(other.right, other.bottom, proper);
}

QvRectF QvRectF::intersected(const QvRectF& other) const {
    if (isNull() || other.isNull()) return {};
    const QvRectF a = normalised(*this);
    const QvRectF b = normalised(other);
    // Touching counts as meeting: x spans 0..10 and 10..20 give a rectangle of width 0 at x 10.
    if (a.x > b.x + b.width || b.x > a.x + a.width) return {};
    if (a.y > b.y + b.height || b.y > a.y + a.height) return {};
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    return {left, top, std::min(a.x + a.width, b.x + b.width) - left,
            std::min(a.y + a.height, b.y + b.height) - top};
}

QvRectF QvRectF::united(const QvRectF& other) const {
    if (isNull()) return other;
    if (other.isNull()) return *this;
    const QvRectF a = normalised(*this);
    const QvRectF b = normalised(other);
    const double left = std::min(a.x, b.x);
    const double top = std::min(a.y, b.y);
    return {left, top, std::max(a.x + a.width, b.x + b.width) - left,
            std::max(a.y + a.height, b.y + b.height) - top};
}

bool QvRectF::contains(double px, double py) const {
    const QvRectF r = normalised(*this);
    return r.x <= px && px <= r.x + r.width && r.y <= py && py <= r.y + r.height;
}

bool QvRectF::contains(const QvRectF& other) const {
    if (isNull() || other.isNull()) return false;
    return contains(other.x, other.y) && contains(other.x + other.width, other.y) &&
           contains(other.x, other.y + other.height) &&
           contains(other.x + other.width, other.y + other.height);
}

QvRect QvRectF::toAlignedRect() const {
    // Right and bottom are inclusive, hence the -1: x 0.5 with width 2 gives left floor(0.5) = 0
    // and right ceil(2.5) - 1 = 2.
    return {floorInt(x), floorInt(y), ceilInt(x + width) - 1, ceilInt(y + height) - 1};
}
