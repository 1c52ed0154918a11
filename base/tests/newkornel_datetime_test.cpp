/*
 * Checks newkornel::datetime, local date and time kept as a seconds timestamp, under fixed time
 * zones set with ScopedTz. It covers parsing and printing in narrow and wide forms, normalising of
 * out-of-range fields and clamping of years, calendar and unit arithmetic, daylight-saving
 * changes, and comparisons and differences taken against a manual clock. A timestamp of zero or
 * below counts as no valid time and prints as empty text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/newkornel/datetime.h"
#include "platform/win/clock.h"
#include "testing/test_util.h"

namespace {

using newkornel::datetime;

using orvtest::ScopedTz;

TEST(Datetime, FieldsParsingAndPrinting) {
    ScopedTz tz("UTC");
    const datetime d = datetime::parseA("2024-05-01 10:20:30");
    EXPECT_EQ(d.getYear(), 2024);
    EXPECT_EQ(d.getMonth(), 5);
    EXPECT_EQ(d.getDay(), 1);
    EXPECT_EQ(d.getHour(), 10);
    EXPECT_EQ(d.getMinute(), 20);
    EXPECT_EQ(d.getSecond(), 30);
    // dayOfWeek counts from Sunday as 0 and dayOfYear counts from 0: 31 + 29 + 31 + 30 days come
    // before May 1 in 2024, giving 121.
    EXPECT_EQ(d.dayOfWeek(), 3);  // a Wednesday
    EXPECT_EQ(d.dayOfYear(), 121);
    EXPECT_EQ(d.getTimestamp(), 1714558830);
    EXPECT_EQ(d.toStringA(), "2024-05-01 10:20:30");
    EXPECT_EQ(d.toString(), u"2024-05-01 10:20:30");
    EXPECT_EQ(d.toStringA2(), "20240501102030");
    EXPECT_EQ(d.toYmdString(), u"2024-05-01");
    EXPECT_EQ(d.toYmdStringA2(), "20240501");
    EXPECT_EQ(d.toHmsStringW(), u"10:20:30");
    EXPECT_EQ(d.toHmsString2(), u"102030");
    EXPECT_EQ(datetime(2024, 5, 1, 0, 0, 0).toStringA(), "2024-05-01 00:00:00");
    // The constructor that takes a format reads fields in year, month, day, hour, minute, second
    // order.
    EXPECT_EQ(datetime(u"2024/05/01-10h20m30", u"%d/%d/%d-%dh%dm%d"), d);
    EXPECT_EQ(datetime::parse(u"2024-05-01 10:20:30"), d);
    EXPECT_EQ(datetime::parse(1714558830LL), d);

    EXPECT_EQ(datetime(0LL).toStringA(), "") << "the epoch is no valid time";
    EXPECT_EQ(datetime::parseA("no digits").getTimestamp(), 0);
    // Output longer than the buffer gives an empty string instead of a cut one.
    EXPECT_EQ(d.toStringA("%Y-%m-%d %H:%M:%S and then some more text"), "");
    EXPECT_EQ(d.toString(u"%Y-%m-%d %H:%M:%S and then some more text"), u"")
        << "kornel's wide text keeps 39 units";
    EXPECT_EQ(d.toString(u"%Y\u5e74%m\u6708"), u"2024\u5e7405\u6708");
}

TEST(Datetime, OutOfRangeFieldsAndYearsBefore1900) {
    {
        ScopedTz tz("America/New_York");  // west of UTC: local 1970-01-01 00:00 is after the epoch
        const datetime d = datetime::parseA("1899-01-01 00:00:00");
        // A year before 1900 becomes 1970-01-01 00:00 local time, which in New York is 5 hours
        // after the epoch.
        EXPECT_EQ(d.getYear(), 1970);
        EXPECT_EQ(d.getTimestamp(), 5 * 3600);
    }
    {
        ScopedTz tz("Europe/Berlin");  // east: before the epoch, so no valid time
        EXPECT_EQ(datetime::parseA("1899-01-01 00:00:00").getTimestamp(), 0);
    }
    ScopedTz tz("UTC");
    // February 31 runs 3 days past February's 28 and becomes March 3.
    EXPECT_EQ(datetime(2021, 2, 31, 0, 0, 0).toYmdStringA(), "2021-03-03") << "normalised";
    // Month 0 is December of the year before, and day 0 is the last day of the month before,
    // giving November 30.
    EXPECT_EQ(datetime::parseA("2021-00-00 00:00:00").toYmdStringA(), "2020-11-30");
    // Negative time fields end up as zero rather than stepping back into the day before.
    EXPECT_EQ(datetime::parseA("2021-5-3 -4:-1:-9").toStringA(), "2021-05-03 00:00:00");
}

TEST(Datetime, CalendarArithmetic) {
    ScopedTz tz("UTC");
    const struct {
        const char* start;
        int months;
        const char* result;
    } months[] = {{"2023-01-31 08:00:00", 1, "2023-03-03 08:00:00"},
                  {"2024-01-31 08:00:00", 1, "2024-03-02 08:00:00"},
                  {"2024-01-15 08:00:00", -1, "2023-12-15 08:00:00"},
                  {"2024-03-15 08:00:00", -13, "2023-02-15 08:00:00"},
                  {"2020-05-01 08:00:00", 12, "2021-05-01 08:00:00"},
                  {"2020-05-01 08:00:00", 25, "2022-06-01 08:00:00"}};
    // A month step keeps the day number and lets it overflow: January 31 plus one month is
    // February 31, which is March 3 in 2023 and March 2 in the leap year 2024. subMonths of the
    // negated count must land on the same time.
    for (const auto& m : months) {
        datetime d = datetime::parseA(m.start);
        d.addMonths(m.months);
        EXPECT_EQ(d.toStringA(), m.result) << m.start << " + " << m.months;
        datetime e = datetime::parseA(m.start);
        e.subMonths(-m.months);
        EXPECT_EQ(e, d);
    }
    datetime y = datetime::parseA("2024-02-29 00:00:00");
    // February 29 plus a year is a February 29 that 2025 lacks, so it rolls over to March 1.
    y.addYears(1);
    EXPECT_EQ(y.toYmdStringA(), "2025-03-01");
    datetime late(2999, 6, 1, 0, 0, 0);
    // A step that would leave the supported years is ignored, and the date stays as it was.
    late.addYears(1);
    EXPECT_EQ(late.getYear(), 2999) << "3000 is out of range";
    datetime early(2020, 6, 1, 0, 0, 0);
    early.addYears(2000);
    EXPECT_EQ(early.getYear(), 2020);
    // 1920 lies before the epoch, so the timestamp goes negative.
    early.subYears(100);
    EXPECT_LT(early.getTimestamp(), 0) << "before 1970: no valid time";
    EXPECT_EQ(early.toStringA(), "");
}

// Each step below, times its unit, exceeds 2^31 seconds: 4000 weeks is 2,419,200,000, 700000 hours
// 2,520,000,000 and 40000000 minutes 2,400,000,000.
TEST(Datetime, UnitArithmeticIsSixtyFourBit) {
    ScopedTz tz("UTC");
    datetime d(2000, 1, 1, 0, 0, 0);
    const long long start = d.getTimestamp();
    d.addDays(30000);  // 30000 × 86400 does not fit 32 bits
    EXPECT_EQ(d.getTimestamp(), start + 30000LL * 86400);
    d.subDays(30000);
    EXPECT_EQ(d.getTimestamp(), start);
    d.addWeeks(4000);
    d.subWeeks(4000);
    d.addHours(700000);
    d.subHours(700000);
    d.addMinutes(40000000);
    d.subMinutes(40000000);
    d.addSeconds(-5);
    d.subSeconds(-5);
    EXPECT_EQ(d.getTimestamp(), start) << "each sub undoes its add";
}

// Across the change to and from summer time in Berlin: day and hour steps
// are fixed numbers of seconds, month steps keep the time of day.
TEST(Datetime, DaylightSavingChanges) {
    ScopedTz tz("Europe/Berlin");
    datetime d = datetime::parseA("2024-03-30 12:00:00");
    // addDays adds 86400 seconds, and March 31 skips an hour, so the clock then reads 13:00.
    d.addDays(1);
    EXPECT_EQ(d.toStringA(), "2024-03-31 13:00:00") << "23-hour day";
    d.subDays(1);
    EXPECT_EQ(d.toStringA(), "2024-03-30 12:00:00");

    datetime m = datetime::parseA("2024-03-15 12:00:00");
    const long long winter = m.getTimestamp();
    m.addMonths(1);
    EXPECT_EQ(m.toStringA(), "2024-04-15 12:00:00");
    // 31 days less the hour skipped on March 31.
    EXPECT_EQ(m.getTimestamp() - winter, 31LL * 86400 - 3600);
    m.subMonths(1);
    EXPECT_EQ(m.getTimestamp(), winter);

    datetime fall = datetime::parseA("2024-10-27 01:30:00");
    fall.addHours(2);  // through the repeated hour
    EXPECT_EQ(fall.toStringA(), "2024-10-27 02:30:00");
    // The compact 14-digit form parses back, read with fixed-width fields, to the same text.
    EXPECT_EQ(datetime::parseA(fall.toStringA2(), "%4d%2d%2d%2d%2d%2d").toStringA(),
              fall.toStringA());
}

TEST(Datetime, ComparingAndDifferences) {
    ScopedTz tz("UTC");
    const datetime a(2023, 12, 31, 23, 59, 59);
    datetime b = a;
    b.addSeconds(1);
    EXPECT_EQ(datetime::compare(a, b), -1);
    EXPECT_EQ(b.compare(a), 1);
    EXPECT_EQ(a.compare(a), 0);
    EXPECT_TRUE(a < b && b > a && a <= a && a >= a && a != b && a == datetime(a));
    EXPECT_TRUE(datetime::equals(a, datetime(a.getTimestamp())));
    EXPECT_FALSE(datetime::isSameDay(a, b));
    EXPECT_FALSE(datetime::isSameDay(a.getTimestamp(), b.getTimestamp()));
    EXPECT_FALSE(datetime::isSameYear(a, b));
    EXPECT_TRUE(datetime::isSameMonth(a.getTimestamp(), a.getTimestamp() - 3600));
    EXPECT_TRUE(a.isPM() && !a.isAM());
    EXPECT_TRUE(datetime(2024, 1, 1, 12, 0, 0).isPM());
    EXPECT_TRUE(datetime(2024, 1, 1, 11, 59, 59).isAM());

    // The clock's second value is in milliseconds, so now() reports 1'700'000'000 seconds.
    win::ManualClock clock(0, 1'700'000'000'000);
    datetime earlier = a;
    earlier.subSeconds(60);
    // Subtracting two datetimes adds their difference in seconds to now(): a is 60 seconds after
    // earlier, so the result is now + 60.
    EXPECT_EQ((a - earlier).getTimestamp(), 1'700'000'060);
    EXPECT_EQ((earlier - a).getTimestamp(), 1'699'999'940);
    EXPECT_EQ(datetime::now().getTimestamp(), 1'700'000'000);
    const datetime far(2100, 1, 1, 0, 0, 0);
    const datetime near(1971, 1, 1, 0, 0, 0);
    EXPECT_EQ((far - near).getTimestamp(), 1'700'000'000 + far.getTimestamp() - near.getTimestamp())
        << "a difference of more than 68 years is not cut to 32 bits";
}

}  // namespace
