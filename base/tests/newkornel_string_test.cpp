/*
 * Checks ZelString's static helpers on narrow and UTF-16 strings: Base64, splitting, replacing,
 * trimming, case, printf-style formatting with a 2047-character limit, number parsing, code-page
 * conversion and URL encoding. Nearly every case compares one call with its expected text, so each
 * expectation states a rule the helper keeps for edge input.
 */
#include <gtest/gtest.h>

#include "base/newkornel/zelstring.h"

namespace {

using newkornel::ZelString;
using V = std::vector<std::string>;

TEST(ZelString, Base64Rfc4648Vectors) {
    const struct {
        const char *plain, *encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    // Each vector is checked both ways. The binary round trip then covers a NUL and bytes above
    // 0x7F.
    for (const auto& c : cases) {
        EXPECT_EQ(ZelString::encodeBase64(c.plain), c.encoded);
        EXPECT_EQ(ZelString::decodeBase64(c.encoded), c.plain);
    }
    const std::string binary("\x00\xff\x10\x80", 4);
    EXPECT_EQ(ZelString::decodeBase64(ZelString::encodeBase64(binary)), binary);
}

TEST(ZelString, Base64DecodingEdges) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"YWI", "ab"},          // padding not required
        {"YWI=garbage", "ab"},  // nothing after '=' is looked at
        {"YW I=", ""},          // a space before '=' spoils the whole text
        {"YWJj\nYWJj", ""},    {"Y", ""}, {std::string("YWJj\0!!", 7), "abc"},
    };
    // In the last case, bytes from the embedded NUL on do not change the result: "YWJj" alone
    // decides it.
    for (const auto& c : cases) EXPECT_EQ(ZelString::decodeBase64(c.in), c.out) << c.in;
}

TEST(ZelString, Split) {
    // With a string separator, empty pieces are dropped, and an empty separator yields no pieces
    // at all.
    EXPECT_EQ(ZelString::splitA("a,,b,", std::string(",")), (V{"a", "b"}));
    EXPECT_EQ(ZelString::splitA(",a", std::string(",")), (V{"a"}));
    EXPECT_EQ(ZelString::splitA("a::b", std::string("::")), (V{"a", "b"}));
    EXPECT_EQ(ZelString::splitA("abc", std::string()), V{});
    // With a char separator, empty pieces inside and at the start are kept but a trailing one is
    // not, and empty input gives no pieces.
    EXPECT_EQ(ZelString::splitA("a,,b", ','), (V{"a", "", "b"}));
    EXPECT_EQ(ZelString::splitA(",a", ','), (V{"", "a"}));
    EXPECT_EQ(ZelString::splitA("a,b,", ','), (V{"a", "b"}));
    EXPECT_EQ(ZelString::splitA("", ','), V{});
    EXPECT_EQ(ZelString::split(u"x;y", u';'), (std::vector<std::u16string>{u"x", u"y"}));
}

TEST(ZelString, ReplaceTrimCase) {
    // "aab" ends as "b": the "ab" that the first replacement forms with the 'a' before it is
    // replaced too. An empty pattern changes nothing.
    EXPECT_EQ(ZelString::replaceAllA("aab", "ab", "b"), "b");
    EXPECT_EQ(ZelString::replaceAllA("abc", "", "x"), "abc");
    EXPECT_EQ(ZelString::replaceAllA("aa", "a", "aa"), "aaaa") << "must end";
    EXPECT_EQ(ZelString::replaceAll(u"1.2.3", u".", u""), u"123");
    // Space, tab, CR, LF, VT and FF are trimmed; U+00A0 is not.
    EXPECT_EQ(ZelString::trimW(u" \t\r\n\v\f "), u"");
    EXPECT_EQ(ZelString::trimW(u"\u00a0x \n"), u"\u00a0x");
    EXPECT_EQ(ZelString::ltrimA("  a "), "a ");
    EXPECT_EQ(ZelString::rtrimA("  a "), "  a");
    // Case changes touch ASCII letters only; the accented letter keeps its bytes either way.
    EXPECT_EQ(ZelString::toupperA("aZ\xc3\xa9"), "AZ\xc3\xa9");
    EXPECT_EQ(ZelString::tolower(u"AbC\u00c9"), u"abc\u00c9");
}

TEST(ZelString, Formatting) {
    // 2047 characters is the most a result holds: one more and the whole result is empty, never
    // cut short.
    EXPECT_EQ(ZelString::formatA("%s", std::string(2047, 'x').c_str()), std::string(2047, 'x'));
    EXPECT_EQ(ZelString::formatA("%s", std::string(2048, 'x').c_str()), "");
    // In the UTF-16 variant, %s takes UTF-16 text and %S narrow text.
    EXPECT_EQ(ZelString::format(u"%s=%S %d", u"k", "v", 3), u"k=v 3");
    EXPECT_EQ(ZelString::formatW(u"%s", std::u16string(2048, u'x').c_str()), u"");
    EXPECT_EQ(ZelString::formatW(u"%s", std::u16string(2047, u'x').c_str()).size(), 2047u);
    // A padded number is whole when it fits, and nothing when it does not.
    const std::u16string padded = ZelString::formatW(u"%2047d", 5);
    EXPECT_EQ(padded, std::u16string(2046, u' ') + u"5");
    EXPECT_EQ(ZelString::format(u"%2048d", 5), u"");
}

TEST(ZelString, NumbersAndConversions) {
    EXPECT_EQ(ZelString::toStringA(-5), "-5");
    // Doubles print with six decimals and bools as words.
    EXPECT_EQ(ZelString::toStringA(1.5), "1.500000");
    EXPECT_EQ(ZelString::toStringA(true), "true");
    EXPECT_EQ(ZelString::toString(18446744073709551615ULL), u"18446744073709551615");
    // Null pointers convert to empty strings.
    EXPECT_EQ(ZelString::toString(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(ZelString::toStringA(static_cast<const char16_t*>(nullptr), 0), "");
    const struct {
        std::u16string in;
        int out;
    } ints[] = {{u"  -42x", -42},
                {u"+7", 7},
                {u"x1", 0},
                {u"99999999999", 2147483647},
                {u"-99999999999", -2147483647 - 1},
                {u"", 0}};
    // toInt skips leading spaces, takes a sign and stops at the first non-digit. It gives 0 when
    // no digit comes first and clamps to the int range.
    for (const auto& c : ints) EXPECT_EQ(ZelString::toInt(c.in), c.out);
    // Given UTF-16, UTF8ToWide returns UTF-8, the same bytes WideToUTF8 gives.
    EXPECT_EQ(ZelString::UTF8ToWide(std::u16string(u"\u00e9")), "\xc3\xa9");
    EXPECT_EQ(ZelString::UTF8ToWide(std::u16string(u"\u00e9")),
              ZelString::WideToUTF8(std::u16string(u"\u00e9")));
    EXPECT_EQ(ZelString::UTF8ToWide(std::string("\xc3\xa9")), u"\u00e9");
    // With code page 65001 the conversion stops at the embedded NUL, keeping "ab".
    EXPECT_EQ(ZelString::MBCPToWide(std::string("ab\0cd", 5), 65001), u"ab");
    EXPECT_EQ(ZelString::MBCPToWide("\xd6\xd0", 936), u"\u4e2d");
    // An invalid byte becomes U+FFFD, three bytes in UTF-8.
    EXPECT_EQ(ZelString::ToUTF8A("a\xff"), "a\xef\xbf\xbd");
}

TEST(ZelString, UrlEncoding) {
    // Space becomes '+' and '/' becomes %2F. The unreserved -_.~ stay, and other bytes become
    // uppercase %XX. UTF-16 text is encoded as its UTF-8 bytes.
    EXPECT_EQ(ZelString::urlEncodeA("a b/c"), "a+b%2Fc");
    EXPECT_EQ(ZelString::urlEncodeA("-_.~\xe4"), "-_.~%E4");
    EXPECT_EQ(ZelString::urlEncode(u"\u4e2d"), u"%E4%B8%AD");
    // urlDecodeA is expected to return this text unchanged.
    EXPECT_EQ(ZelString::urlDecodeA("a+b%2Fc"), "a+b%2Fc");
}

}  // namespace
