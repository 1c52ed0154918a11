/*
 * Tests GetLocalTime against a manual clock, field by field, and across a second boundary and the
 * epoch. The fixture forces TZ to UTC so local time equals UTC. It saves TZ first, restores it
 * afterwards, and calls tzset after each change so the C library rereads it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/systemtime.h"

class LocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? tz : "";
        // Records whether TZ was set at all, since an unset TZ and an empty one are restored
        // differently.
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(LocalTime, FollowsTheManualClockFieldByField) {
    // 2021-03-05 09:07:03.045 UTC, a Friday.
    win::ManualClock clock(0, 1614935223045);
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    EXPECT_EQ(st.wYear, 2021);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 5);
    EXPECT_EQ(st.wDayOfWeek, 5);
    EXPECT_EQ(st.wHour, 9);
    EXPECT_EQ(st.wMinute, 7);
    EXPECT_EQ(st.wSecond, 3);
    EXPECT_EQ(st.wMilliseconds, 45);
    // 45 + 955 = 1000 ms rolls over to second 4, millisecond 0.
    clock.advanceMs(955);
    win::GetLocalTime(&st);
    EXPECT_EQ(st.wSecond, 4);
    EXPECT_EQ(st.wMilliseconds, 0);
    // A null pointer must be accepted without a crash.
    win::GetLocalTime(nullptr);
}

TEST_F(LocalTime, BeforeTheEpochKeepsMillisecondsInRange) {
    win::ManualClock clock(0, -1);  // 1969-12-31 23:59:59.999
    win::SYSTEMTIME st{};
    win::GetLocalTime(&st);
    EXPECT_EQ(st.wYear, 1969);
    EXPECT_EQ(st.wSecond, 59);
    // -1 ms falls back to second 59, millisecond 999, never a negative millisecond.
    EXPECT_EQ(st.wMilliseconds, 999);
}
