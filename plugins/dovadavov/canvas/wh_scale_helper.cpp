#include "plugins/dovadavov/canvas/wh_scale_helper.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// 32-bit product, single-precision quotient, 0.5 added in double precision,
// truncated toward zero.
int scaleOne(int v, int num, int den) {
    if (den == 0) return v;
    const auto product =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(v) * num));
    const double r =
        static_cast<double>(static_cast<float>(product) / static_cast<float>(den)) + 0.5;
    if (!(r > static_cast<double>(INT_MIN) - 1.0)) return INT_MIN;
    if (!(r < static_cast<double>(INT_MAX) + 1.0)) return INT_MAX;
    return static_cast<int>(std::trunc(r));
}

}  // namespace

WHScaleHelper* WHScaleHelper::instance() {
    static WHScaleHelper helper;
    return &helper;
}

QPoint WHScaleHelper::scalePoint(const QPoint& p) const {
    return QPoint(scaleOne(p.x(), a, c), scaleOne(p.y(), b, d));
}
