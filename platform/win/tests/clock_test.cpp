/*
 * Checks that the real counters move forward and that a ManualClock drives tickCount, tickCount64
 * and wallClockMs together.
 */
#include "platform/win/clock.h"

#include <gtest/gtest.h>

TEST(Clock, RealClockMovesForward) {
    const auto a = win::nanoCounter();
    const auto b = win::nanoCounter();
    EXPECT_LE(a, b);
    EXPECT_GT(win::wallClockMs(), 1'600'000'000'000);
}

TEST(Clock, ManualClockDrivesEveryReadingAndTicksWrap) {
    // Start just below the 32-bit millisecond wrap.
    win::ManualClock clock((0xFFFFFFFFull - 5) * 1'000'000, 1000);
    EXPECT_EQ(win::tickCount(), 0xFFFFFFFFu - 5);
    clock.advanceMs(10);
    // Starting at 0xFFFFFFFF - 5 ms and advancing 10 gives 2^32 + 4. The 32-bit count wraps to 4
    // while the 64-bit count keeps the full value.
    EXPECT_EQ(win::tickCount(), 4u);
    EXPECT_EQ(win::tickCount64(), 0xFFFFFFFFull + 5);
    // The wall clock reads 1000 ms more than the elapsed time, matching the second constructor
    // argument.
    EXPECT_EQ(win::wallClockMs(), 1000 + static_cast<std::int64_t>(0xFFFFFFFFull + 5));
}
