#pragma once
// The framework's small geometry values, its rounding and its fuzzy
// comparisons of doubles.
//
// QvRect keeps inclusive right and bottom edges: (0, 0) with width 640 and
// height 480 is (0, 0, 639, 479); the empty rectangle (also the default) is
// (0, 0, -1, -1). The same record serves as margins, then cleared to zeros.
// QvRectF keeps x, y, width and height.
//
// Rectangle operations: a QvRect is null when its width and height are both
// 0, and its empty result is (0, 0, -1, -1); a QvRectF is null when both
// sides are within 1e-12 of 0, and its empty result is (0, 0, 0, 0). An axis
// with a negative extent is swapped before a rectangle is intersected,
// united or tested.
#include <climits>

// Truncation toward zero; NaN and values outside int give INT_MIN, the
// answer of the processor's own conversion.
constexpr int qvTruncate(double v) {
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int>(v) : INT_MIN;
}

// Halves round upward: 2.5 gives 3, -2.5 gives -2.
constexpr int qvRound(double x) {
    if (x >= 0.0) return qvTruncate(x + 0.5);
    const int below = qvTruncate(x - 1);
    if (below == INT_MIN) return INT_MIN;
    return below + qvTruncate(x - below + 0.5);
}

constexpr double kQvFuzz = 1e-12;

// Equal within 1e-12 (absolute): coordinates of points and rectangles.
constexpr bool qvFuzzyEqual(double a, double b) {
    return (a > b ? a - b : b - a) <= kQvFuzz;
}
// Equal within 1e-12 of the smaller magnitude (sizes, as the anchors compare them).
constexpr bool qvFuzzyEqualRelative(double a, double b) {
    const double d = a > b ? a - b : b - a;
    const double ma = a < 0 ? -a : a;
    const double mb = b < 0 ? -b : b;
    return d <= kQvFuzz * (ma < mb ? ma : mb);
}

struct QvPoint {
    int x = 0;
    int y = 0;

    constexpr QvPoint() = default;
    constexpr QvPoint(int x_, int y_) : x(x_), y(y_) {}
    constexpr bool operator==(const QvPoint&) const = default;

    constexpr QvPoint& operator+=(const QvPoint& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr QvPoint& operator-=(const QvPoint& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    // Each coordinate rounded half up.
    constexpr QvPoint& operator*=(double f) {
        x = qvRound(x * f);
        y = qvRound(y * f);
        return *this;
    }
};

constexpr QvPoint operator+(QvPoint a, const QvPoint& b) {
    return a += b;
}
constexpr QvPoint operator-(QvPoint a, const QvPoint& b) {
    return a -= b;
}
constexpr QvPoint operator*(QvPoint a, double f) {
    return a *= f;
}

struct QvPointF {
    double x = 0;
    double y = 0;

    constexpr QvPointF() = default;
    constexpr QvPointF(double x_, double y_) : x(x_), y(y_) {}
    constexpr explicit QvPointF(const QvPoint& p) : x(p.x), y(p.y) {}
    constexpr QvPoint toPoint() const { return {qvRound(x), qvRound(y)}; }
    constexpr bool operator==(const QvPointF& o) const {
        return qvFuzzyEqual(x, o.x) && qvFuzzyEqual(y, o.y);
    }

    constexpr QvPointF& operator+=(const QvPointF& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr QvPointF& operator*=(double f) {
        x *= f;
        y *= f;
        return *this;
    }
};

constexpr QvPointF operator+(QvPointF a, const QvPointF& b) {
    return a += b;
}
constexpr QvPointF operator*(QvPointF a, double f) {
    return a *= f;
}

struct QvSize {
    int width = 0;
    int height = 0;

    constexpr QvSize() = default;
    constexpr QvSize(int w, int h) : width(w), height(h) {}
    constexpr bool operator==(const QvSize&) const = default;

    // As for QvPoint: added side by side, scaled with half-up rounding.
    constexpr QvSize& operator+=(const QvSize& o) {
        width += o.width;
        height += o.height;
        return *this;
    }
    constexpr QvSize& operator*=(double f) {
        width = qvRound(width * f);
        height = qvRound(height * f);
        return *this;
    }
};

struct QvSizeF {
    double width = 0;
    double height = 0;

    constexpr QvSizeF() = default;
    constexpr QvSizeF(double w, double h) : width(w), height(h) {}
    constexpr explicit QvSizeF(const QvSize& s) : width(s.width), height(s.height) {}
    constexpr QvSize toSize() const { return {qvRound(width), qvRound(height)}; }
    constexpr bool operator==(const QvSizeF& o) const {
        return qvFuzzyEqual(width, o.width) && qvFuzzyEqual(height, o.height);
    }
};

struct QvRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    constexpr QvRect() = default;
    constexpr QvRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr int width() const { return right - left + 1; }
    constexpr int height() const { return bottom - top + 1; }
    constexpr bool operator==(const QvRect&) const = default;

    constexpr bool isNull() const { return right == left - 1 && bottom == top - 1; }
    QvRect intersected(const QvRect& other) const;
    QvRect united(const QvRect& other) const;
    // Ends included; proper: strictly inside.
    bool contains(int x, int y, bool proper = false) const;
    // All four corners inside; false when either rectangle is null.
    bool contains(const QvRect& other, bool proper = false) const;
};

struct QvRectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    constexpr QvRectF() = default;
    constexpr QvRectF(double x_, double y_, double w, double h)
        : x(x_), y(y_), width(w), height(h) {}
    constexpr explicit QvRectF(const QvRect& r)
        : x(r.left),
          y(r.top),
          width(static_cast<double>(r.right) - r.left + 1),
          height(static_cast<double>(r.bottom) - r.top + 1) {}

    constexpr QvRect toRect() const {
        const int l = qvRound(x);
        const int t = qvRound(y);
        return {l, t, l + qvRound(width) - 1, t + qvRound(height) - 1};
    }
    // Both sides within 1e-12 of zero.
    constexpr bool hasEmptySize() const {
        return qvFuzzyEqual(width, 0) && qvFuzzyEqual(height, 0);
    }
    constexpr bool operator==(const QvRectF& o) const {
        return qvFuzzyEqual(x, o.x) && qvFuzzyEqual(y, o.y) && qvFuzzyEqual(width, o.width) &&
               qvFuzzyEqual(height, o.height);
    }

    constexpr bool isNull() const { return hasEmptySize(); }
    // Edges that touch count as meeting (a result of zero extent).
    QvRectF intersected(const QvRectF& other) const;
    QvRectF united(const QvRectF& other) const;
    // Ends included.
    bool contains(double px, double py) const;
    bool contains(const QvRectF& other) const;
    // The smallest integer rectangle that covers this one.
    QvRect toAlignedRect() const;
};
