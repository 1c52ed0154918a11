/*
 * Checks zel::datetime under a time zone pinned by ScopedTz: fields, narrow and wide printing,
 * parsing with default and custom formats, calendar arithmetic, and round trips across summer-time
 * changes. Each test sets the zone first so local-time results do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/newkornel/datetime.h"
#include "mediakit/tessim/datetime.h"
#include "testing/test_util.h"

namespace {

using zel::datetime;

using orvtest::ScopedTz;

TEST(TessimDatetime, FieldsTextAndPrinting) {
    ScopedTz tz("UTC");
    const datetime d(2020, 5, 1, 10, 0, 0);
    EXPECT_EQ(d.getMonth(), 5);
    EXPECT_EQ(d.toString(), "2020-05-01 10:00:00") << "the plain forms are narrow here";
    EXPECT_EQ(d.toStringW(), u"2020-05-01 10:00:00");
    // toString2 and toHmsString2 are the separator-free forms of the full and time-of-day text.
    EXPECT_EQ(d.toString2(), "20200501100000");
    EXPECT_EQ(d.toYmdString(), "2020-05-01");
    EXPECT_EQ(d.toHmsString2(), "100000");
    EXPECT_EQ(datetime::parse("2020-05-01 10:00:00"), d);
    EXPECT_EQ(datetime::parseW(u"2020-05-01 10:00:00"), d);
    // A %*s format reads no integer, so no field is filled; the test expects this to equal a parse
    // of digit-free text.
    EXPECT_EQ(datetime("01.05.2020 10h", "%*s"), datetime::parse(std::string("x")))
        << "an unread year becomes 1970";
    // Text without digits yields timestamp 0, and a zero timestamp prints as an empty string
    // rather than as a date.
    EXPECT_EQ(datetime::parse("no digits").getTimestamp(), 0);
    EXPECT_EQ(datetime::parse("no digits").toString(), "");
    // The integer argument selects the base class's parse, brought in by the using declaration,
    // since no zel overload takes a number.
    EXPECT_EQ(datetime::parse(0LL).toString(), "");
    // A format this long gives an empty string, not a truncated one.
    EXPECT_EQ(d.toString("%Y-%m-%d %H:%M:%S plus more than forty bytes"), "");
    EXPECT_TRUE(d.isAM() && !d.isPM());
    EXPECT_TRUE(datetime(2020, 5, 1, 12, 0, 0).isPM());
}

// tessim prints up to 79 wide units, kornel up to 39.
TEST(TessimDatetime, WideTextLimits) {
    ScopedTz tz("UTC");
    // Expands to 48 UTF-16 units: within zel's 79-unit limit but past newkornel::datetime's 39,
    // which returns empty.
    const std::u16string fmt = u"%Y-%m-%d %H:%M:%S and some fifty units of text";
    EXPECT_EQ(datetime(2020, 5, 1, 10, 0, 0).toStringW(fmt),
              u"2020-05-01 10:00:00 and some fifty units of text");
    EXPECT_EQ(newkornel::datetime(2020, 5, 1, 10, 0, 0).toStringW(fmt), u"");
    // 80 literal units exceed kWideUnits - 1, so the whole result is dropped.
    EXPECT_EQ(datetime(2020, 5, 1, 10, 0, 0).toStringW(std::u16string(80, u'x')), u"");
}

TEST(TessimDatetime, Arithmetic) {
    ScopedTz tz("UTC");
    datetime jan = datetime::parse("2021-01-31 00:00:00");
    // addMonths keeps the day number, so day 31 in a 28-day month rolls 3 days into the following
    // month.
    jan.addMonths(1);
    EXPECT_EQ(jan.toYmdString(), "2021-03-03");
    datetime twelve = datetime::parse("2021-04-10 00:00:00");
    twelve.addMonths(12);
    EXPECT_EQ(twelve.toYmdString(), "2022-04-10");
    datetime back = datetime::parse("2021-01-15 00:00:00");
    back.subMonths(1);
    EXPECT_EQ(back.toYmdString(), "2020-12-15");
    datetime y(2020, 3, 1, 0, 0, 0);
    y.addYears(2000);
    EXPECT_EQ(y.getYear(), 2020);
    y.addYears(1);
    EXPECT_EQ(y.getYear(), 2021);
    datetime s(2020, 3, 1, 0, 0, 0);
    // subDays crosses the month boundary and honours the leap day.
    s.subDays(1);
    EXPECT_EQ(s.toYmdString(), "2020-02-29") << "sub moves back";
    // A large week step forward and the same step back return to the same day.
    s.addWeeks(4000);
    s.subWeeks(4000);
    EXPECT_EQ(s.toYmdString(), "2020-02-29");
}

TEST(TessimDatetime, RoundTripsAcrossSummerTime) {
    // The chosen times sit at the edges of the spring gap and the autumn change plus one ordinary
    // summer time; each must survive text, timestamp and compact-text round trips.
    ScopedTz tz("Europe/Berlin");
    for (const char* text : {"2024-03-31 01:59:59", "2024-03-31 03:00:00", "2024-10-27 01:59:59",
                             "2024-10-27 03:00:00", "2024-07-01 12:00:00"}) {
        const datetime d = datetime::parse(text);
        EXPECT_EQ(d.toString(), text);
        EXPECT_EQ(datetime::parse(d.getTimestamp()), d);
        // The compact form has no separators, so the fixed-width %4d%2d pattern is needed to split
        // its 14 digits.
        EXPECT_EQ(datetime::parse(d.toString2(), "%4d%2d%2d%2d%2d%2d"), d);
    }
    datetime spring = datetime::parse("2024-03-31 01:59:59");
    // One second past the last second before the gap lands at 03:00:00, since the skipped hour has
    // no local times.
    spring.addSeconds(1);
    EXPECT_EQ(spring.toString(), "2024-03-31 03:00:00");
    EXPECT_TRUE(datetime::isSameDay(spring, datetime::parse("2024-03-31 23:59:59")));
    // isSameDay also accepts timestamps; the offset puts the second one on a later local day.
    EXPECT_FALSE(datetime::isSameDay(spring.getTimestamp(), spring.getTimestamp() + 75600));
}

}  // namespace
