/*
 * Tests UTF-8 and UTF-16 conversion in both directions, including surrogate pairs and replacement
 * of ill-formed input with U+FFFD. It also covers code-page conversion through iconv for GBK and
 * the ACP, and an unknown code page.
 */
#include "platform/win/strings.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsAcrossPlanes) {
    const std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a é 中 😀
    const std::u16string w = win::utf8ToUtf16(s);
    // The emoji lies above the BMP, so it becomes the surrogate pair D83D DE00.
    EXPECT_EQ(w, (std::u16string{u'a', 0x00E9, 0x4E2D, 0xD83D, 0xDE00}));
    EXPECT_EQ(win::utf16ToUtf8(w), s);
}

TEST(Utf, IllFormedInputBecomesReplacement) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\x80", u"\uFFFD"},
        {"\xC3", u"\uFFFD"},                      // truncated
        {"\xE4\xB8", u"\uFFFD"},                  // truncated 3-byte
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"x\xFFy", u"x\uFFFDy"},
    };
    // A truncated sequence becomes one U+FFFD. An encoded surrogate gives one per byte, three in
    // all, and an overlong two-byte form gives two.
    for (const auto& c : cases) EXPECT_EQ(win::utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(Utf, LoneSurrogatesBecomeReplacement) {
    const std::u16string lone{u'a', 0xD800, u'b', 0xDC00};
    // Each lone surrogate becomes the three-byte UTF-8 form of U+FFFD.
    EXPECT_EQ(win::utf16ToUtf8(lone),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(CodePage, GbkThroughIconv) {
    const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文
    EXPECT_EQ(win::toUtf16(gbk, win::CP_GBK), u"中文");
    EXPECT_EQ(win::fromUtf16(u"中文", win::CP_GBK), gbk);
    EXPECT_EQ(win::toUtf16("abc", win::CP_ACP), u"abc");
    // An unknown code page, 1234, gives an empty result.
    EXPECT_TRUE(win::toUtf16("abc", 1234).empty());
}

}  // namespace
