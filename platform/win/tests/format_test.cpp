/*
 * Tests formatU16 and snprintfU16, printf-style formatting into UTF-16. %s takes wide text and %S
 * takes narrow UTF-8. Also covered: the I64 size prefix, width, precision and flags, %c of a wide
 * unit, and a null string printed as (null).
 */
#include "platform/win/format.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatU16, Conversions) {
    EXPECT_EQ(win::formatU16(u"%s|%S", u"wide\u00e9", "narrow\xc3\xa9"),
              u"wide\u00e9|narrow\u00e9");
    EXPECT_EQ(win::formatU16(u"%d %u", -5, 4000000000u), u"-5 4000000000");
    EXPECT_EQ(win::formatU16(u"%I64d %I64u", -9000000000LL, 18000000000000000000ULL),
              u"-9000000000 18000000000000000000");
    EXPECT_EQ(win::formatU16(u"%0.6f", 1.5), u"1.500000");
    EXPECT_EQ(win::formatU16(u"0x%08X", 0xABCu), u"0x00000ABC");
    EXPECT_EQ(win::formatU16(u"[%5s][%-4d][%.2s]", u"ab", 7, u"xyz"), u"[   ab][7   ][xy]");
    EXPECT_EQ(win::formatU16(u"%c%%", u'\u4e2d'), u"\u4e2d%");
    EXPECT_EQ(win::formatU16(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
}

// Widths and precisions past any internal buffer still give the whole number.
TEST(FormatU16, WideConversionsAreWhole) {
    // Expected result: 2046 spaces followed by the digit 7.
    const std::u16string padded = win::formatU16(u"%2047d", 7);
    ASSERT_EQ(padded.size(), 2047u);
    EXPECT_EQ(padded.back(), u'7');
    EXPECT_EQ(padded.find_first_not_of(u' '), 2046u);
    const std::u16string precise = win::formatU16(u"%.700f", 0.5);
    // 0. plus 700 digits gives 702 units.
    ASSERT_EQ(precise.size(), 702u);
    EXPECT_EQ(precise.substr(0, 3), u"0.5");
    // ff left-justified in 600 columns, plus the bar, gives 601 units.
    EXPECT_EQ(win::formatU16(u"%-600x|", 255u).size(), 601u);
}

TEST(FormatU16, BadSpecifierGivesEmpty) {
    std::u16string out = u"x";
    // An unknown conversion such as %q makes the whole result empty, not a partial string.
    EXPECT_EQ(win::formatU16(u"a%qb"), u"");
}

TEST(FormatU16, TruncatesToBuffer) {
    char16_t buf[6];
    // A buffer of 6 holds 5 units plus the terminating NUL, and the return value is the number of
    // units written.
    EXPECT_EQ(win::snprintfU16(buf, 6, u"%s", u"abcde"), 5);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    // Six units do not fit, so the result is -1 while the buffer still holds the first five,
    // NUL-terminated.
    EXPECT_EQ(win::snprintfU16(buf, 6, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(win::snprintfU16(buf, 6, u"%d", 123), 3);
    EXPECT_EQ(std::u16string(buf), u"123");
}

}  // namespace
