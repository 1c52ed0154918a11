// The plane scaler's portable kernels against the vector ones, byte for
// byte, over the geometries the video path meets; and what it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugins/dovadavov/window/plane_scaler.h"

namespace {

TEST(PlaneScaler, PortableAndVectorKernelsAgree) {
    // Skips instead of failing where the vector kernels are unavailable, since there would be
    // nothing to compare.
    if (!PlaneScaler::vectorKernelsAvailable()) GTEST_SKIP() << "no vector kernels here";
    // The cases cover odd source sizes, a same-size copy, a very wide short source and a one-pixel
    // shrink, so edge rows and columns are exercised.
    const struct {
        int sw, sh, dw, dh;
    } cases[] = {{640, 480, 290, 202}, {320, 240, 145, 101}, {1280, 720, 290, 202},
                 {300, 480, 290, 202}, {641, 481, 290, 202}, {37, 23, 17, 11},
                 {16, 9, 16, 9},       {2000, 30, 290, 29},  {291, 203, 290, 202}};
    // A fixed seed gives the same random source on every run, so any mismatch can be reproduced.
    std::mt19937 random(7);
    for (const auto& c : cases) {
        for (const bool mirror : {false, true}) {
            SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                         std::to_string(c.dw) + "x" + std::to_string(c.dh) +
                         (mirror ? " mirrored" : ""));
            // Three bytes of padding per row make the stride differ from the width, so a kernel
            // that used the width as the stride would read the wrong rows.
            const int stride = c.sw + 3;
            std::vector<std::uint8_t> src(static_cast<std::size_t>(stride) * c.sh);
            for (std::uint8_t& b : src) b = static_cast<std::uint8_t>(random());
            // The two outputs start filled with different values, 1 and 2, so a byte that either
            // kernel leaves unwritten shows up as a difference.
            std::vector<std::uint8_t> fast(static_cast<std::size_t>(c.dw) * c.dh, 1);
            std::vector<std::uint8_t> portable(fast.size(), 2);
            PlaneScaler a;
            PlaneScaler b;
            b.setVectorKernels(false);
            ASSERT_TRUE(
                a.scale(src.data(), stride, c.sw, c.sh, fast.data(), c.dw, c.dw, c.dh, mirror));
            ASSERT_TRUE(
                b.scale(src.data(), stride, c.sw, c.sh, portable.data(), c.dw, c.dw, c.dh, mirror));
            EXPECT_EQ(fast, portable);
        }
    }
}

TEST(PlaneScaler, RefusesGrowingAndEmptySizes) {
    std::vector<std::uint8_t> src(64 * 48, 9), dst(64 * 48, 3);
    PlaneScaler s;
    // Each call is refused: a destination wider than the source (64 > 32), one taller (25 > 24), a
    // zero width and a null source.
    EXPECT_FALSE(s.scale(src.data(), 32, 32, 24, dst.data(), 64, 64, 24, false));
    EXPECT_FALSE(s.scale(src.data(), 32, 32, 24, dst.data(), 32, 32, 25, false));
    EXPECT_FALSE(s.scale(src.data(), 32, 32, 24, dst.data(), 32, 0, 12, false));
    EXPECT_FALSE(s.scale(nullptr, 32, 32, 24, dst.data(), 32, 16, 12, false));
    // Refused calls leave the destination untouched, with every byte still 3.
    EXPECT_EQ(dst, std::vector<std::uint8_t>(64 * 48, 3));
}

}  // namespace
