/*
 * Plain value type of four bytes compared member by member; argb() packs them into one 32-bit
 * word, for example (0x12, 0x34, 0x56) into 0xFF123456.
 */
#pragma once
// QvColor: red, green, blue and alpha bytes; opaque black by default.
#include <cstdint>

class QvColor {
public:
    constexpr QvColor() = default;
    constexpr QvColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                      std::uint8_t alpha = 255)
        : red_(red), green_(green), blue_(blue), alpha_(alpha) {}

    constexpr std::uint8_t red() const { return red_; }
    constexpr std::uint8_t green() const { return green_; }
    constexpr std::uint8_t blue() const { return blue_; }
    constexpr std::uint8_t alpha() const { return alpha_; }
    constexpr void setAlpha(std::uint8_t alpha) { alpha_ = alpha; }
    // alpha << 24 | red << 16 | green << 8 | blue.
    constexpr std::uint32_t argb() const {
        // Each byte is widened to 32 unsigned bits before shifting, so alpha shifted by 24 stays
        // in unsigned arithmetic.
        return std::uint32_t(alpha_) << 24 | std::uint32_t(red_) << 16 |
               std::uint32_t(green_) << 8 | blue_;
    }
    constexpr bool operator==(const QvColor&) const = default;

private:
    std::uint8_t red_ = 0;
    std::uint8_t green_ = 0;
    std::uint8_t blue_ = 0;
    std::uint8_t alpha_ = 255;
};
