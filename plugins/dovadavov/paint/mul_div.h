#pragma once
// number * numerator / denominator with a 64-bit product, rounded half away
// from zero; -1 when the denominator is 0 or the result does not fit in 32
// bits (the Windows MulDiv rules, which the text sizes of peers follow).
#include <cstdint>

constexpr int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const std::int64_t p = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t q = p / denominator;
    const std::int64_t r = p % denominator;
    const std::int64_t absR = r < 0 ? -r : r;
    const std::int64_t absD = denominator < 0 ? -std::int64_t{denominator} : denominator;
    std::int64_t v = q;
    if (2 * absR >= absD) v += (p < 0) == (denominator < 0) ? 1 : -1;
    if (v > INT32_MAX || v < INT32_MIN) return -1;
    return static_cast<int>(v);
}
