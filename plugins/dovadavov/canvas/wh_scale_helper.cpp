/*
 * Converts points between the frame space where paints are stored and the view space drawn on
 * screen, using one process-wide record of both sizes. Each axis scales by view over frame or
 * frame over view, with the rounding described in the header. fit picks a view size for the chosen
 * aspect.
 */
#include "plugins/dovadavov/canvas/wh_scale_helper.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The design's 32-bit product, wrapping as the machine does.
std::int32_t product32(int a, int b) {
    // Unsigned multiplication wraps modulo 2^32 without undefined behaviour: 46341 * 46341 =
    // 2147488281 comes back as -2147479015.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// trunc(float(num * value) / float(den) + 0.5), saturated to int range.
int scaleCoordinate(int value, int num, int den) {
    const float q = static_cast<float>(product32(num, value)) / static_cast<float>(den);
    // Example: value 100, num 1280, den 1920 gives 66.67, plus 0.5 is 67.17, so 67; trunc goes
    // toward zero, so -0.75 gives 0.
    const double r = std::trunc(static_cast<double>(q) + 0.5);
    // float(INT_MAX) rounds up to 2^31, which is outside int, so the result must saturate.
    if (r >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

int clampToInt(std::int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

WHScaleHelper* WHScaleHelper::instance() {
    static WHScaleHelper record;
    return &record;
}

void WHScaleHelper::setViewSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    a_ = width;
    b_ = height;
}

void WHScaleHelper::setFrameSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    c_ = width;
    d_ = height;
}

QPoint WHScaleHelper::scalePoint(const QPoint& p) const {
    if (c_ == 0 || d_ == 0) return p;
    return QPoint(scaleCoordinate(p.x(), a_, c_), scaleCoordinate(p.y(), b_, d_));
}

QPoint WHScaleHelper::unscalePoint(const QPoint& p) const {
    if (a_ == 0 || b_ == 0) return p;
    return QPoint(scaleCoordinate(p.x(), c_, a_), scaleCoordinate(p.y(), d_, b_));
}

void WHScaleHelper::setAspectFrom(int width, int height) {
    if (width < 1 || height < 1) return;
    // 1024 x 768 gives exactly 0.75 and so 4:3; 1920 x 1080 gives 0.5625 and so 16:9.
    if (static_cast<float>(height) / static_cast<float>(width) >= 0.75f) {
        aspectA_ = 4;
        aspectB_ = 3;
    } else {
        aspectA_ = 16;
        aspectB_ = 9;
    }
}

bool WHScaleHelper::fit(int availableWidth, int availableHeight, int& width, int& height) {
    width = availableWidth;
    height = availableHeight;
    if (width <= 0 || height <= 0) return false;
    // With 16:9, an area of 2000 x 1000 is wider than the aspect, so width = 16000 / 9 = 1777;
    // 1920 x 1200 is narrower, so height = 17280 / 16 = 1080.
    const std::int64_t a = aspectA_;
    const std::int64_t b = aspectB_;
    if (availableHeight > availableWidth) {
        height = clampToInt(b * availableWidth / a);
    } else if (static_cast<float>(availableWidth) / static_cast<float>(availableHeight) >=
               static_cast<float>(a) / static_cast<float>(b)) {
        width = clampToInt(a * availableHeight / b);
    } else {
        height = clampToInt(b * availableWidth / a);
    }
    // A one-pixel-wide area can fit to zero; the view size then stays.
    setViewSize(width, height);
    return true;
}
