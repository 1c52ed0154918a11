/*
 * Checks tessim's ZelString helpers and ZelSerialize stream against literal results. They cover
 * formatting limits, splitting, trimming, case, replacement, number and text conversion, URL and
 * base64 coding, and writing into a fixed buffer. Where tessim and newkornel differ, as with
 * base64 around a zero byte and the width of a printed pointer, both are run on the same input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/newkornel/zelserialize.h"
#include "base/newkornel/zelstring.h"
#include "mediakit/tessim/zelserialize.h"
#include "mediakit/tessim/zelstring.h"

namespace {

using zel::ZelString;
using V = std::vector<std::string>;

TEST(TessimString, Formatting) {
    // Output of up to 2047 characters comes back whole; at 2048 the result is empty, not cut
    // short, in both the narrow and wide forms.
    EXPECT_EQ(ZelString::formatA("%s", std::string(2047, 'x').c_str()), std::string(2047, 'x'));
    EXPECT_EQ(ZelString::formatA("%s", std::string(2048, 'x').c_str()), "");
    EXPECT_EQ(ZelString::format("%d-%s", 7, "a"), "7-a");
    EXPECT_EQ(ZelString::formatW(u"%s=%d", u"k", 3), u"k=3");
    EXPECT_EQ(ZelString::formatW(u"%2047d", 1).size(), 2047u) << "a padded number is whole";
    EXPECT_EQ(ZelString::formatW(u"%2048d", 1), u"");
}

TEST(TessimString, SplitTrimCaseReplace) {
    // splitA drops every empty piece. split keeps leading and inner empty pieces but not a
    // trailing one, as the next two lines show.
    EXPECT_EQ(ZelString::splitA("a,,b,", ","), (V{"a", "b"}));
    EXPECT_EQ(ZelString::split("a,,b,", ','), (V{"a", "", "b"}));
    EXPECT_EQ(ZelString::split(",a,,b,", ','), (V{"", "a", "", "b"}));
    // An empty separator or empty input gives no pieces at all.
    EXPECT_TRUE(ZelString::splitA("abc", "").empty());
    EXPECT_TRUE(ZelString::split("", ',').empty());
    EXPECT_EQ(ZelString::splitW(u"x;y", u';'), (std::vector<std::u16string>{u"x", u"y"}));
    // Space, tab, CR, LF, vertical tab and form feed are trimmed; U+3000 is not.
    EXPECT_EQ(ZelString::trimA(" \tab\r\n"), "ab");
    EXPECT_EQ(ZelString::trimW(u"\u3000a "), u"\u3000a") << "an ideographic space stays";
    EXPECT_EQ(ZelString::ltrim("  a "), "a ");
    EXPECT_EQ(ZelString::rtrimW(u" a\v\f"), u" a");
    // Only ASCII letters change case; the bytes of é and U+00C9 pass through unchanged.
    EXPECT_EQ(ZelString::toupper("aZ\xc3\xa9"), "AZ\xc3\xa9");
    EXPECT_EQ(ZelString::tolowerW(u"AB\u00c9"), u"ab\u00c9");
    // A match formed by a replacement is replaced too: "aab" becomes "ab", then "b". Yet doubling
    // each dash ends after one pass, and an empty pattern changes nothing.
    EXPECT_EQ(ZelString::replaceAllA("aab", "ab", "b"), "b");
    EXPECT_EQ(ZelString::replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ZelString::replaceAllW(u"a-b-c", u"-", u"--"), u"a--b--c");
}

TEST(TessimString, NumbersAndTexts) {
    EXPECT_EQ(ZelString::toStringA(1.5), "1.500000");
    EXPECT_EQ(ZelString::toString(true), "true");
    EXPECT_EQ(ZelString::toStringW(false), u"false");
    EXPECT_EQ(ZelString::toString(-5), "-5");
    EXPECT_EQ(ZelString::toString(4000000000u), "4000000000");
    EXPECT_EQ(ZelString::toString(-9000000000LL), "-9000000000");
    EXPECT_EQ(ZelString::toStringW(18000000000000000000ULL), u"18000000000000000000");
    // Leading spaces are skipped and reading stops at the first non-digit; text with no number
    // gives 0.
    EXPECT_EQ(ZelString::toInt("12abc"), 12);
    EXPECT_EQ(ZelString::toInt("  -7"), -7);
    EXPECT_EQ(ZelString::toInt("x"), 0);
    EXPECT_EQ(ZelString::toString(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(ZelString::toString(u"\u00e9"), "\xc3\xa9");
    EXPECT_EQ(ZelString::toStringW("\xc3\xa9"), u"\u00e9");
    // Code page 936 conversion in both directions, one character of two bytes.
    EXPECT_EQ(ZelString::toStringW(std::string("\xd6\xd0"), 936), u"\u4e2d") << "GBK";
    EXPECT_EQ(ZelString::WideToMBCP(u"\u4e2d", 936), "\xd6\xd0");
    EXPECT_EQ(ZelString::UTF8ToWide(u"\u00e9"), ZelString::WideToUTF8(u"\u00e9"));
    EXPECT_EQ(ZelString::ToUTF8A("\xc3\xa9"), "\xc3\xa9");
}

TEST(TessimString, UrlEncoding) {
    // Space becomes '+', '~' stays, and '/' becomes uppercase %2F. A single byte is encoded as is,
    // and wide text is encoded through its UTF-8 bytes.
    EXPECT_EQ(ZelString::urlEncodeA("a b~c/"), "a+b~c%2F");
    EXPECT_EQ(ZelString::urlEncode("\xe9"), "%E9");
    EXPECT_EQ(ZelString::urlEncodeW(u"\u00e9 x"), u"%C3%A9+x");
    EXPECT_EQ(ZelString::urlDecodeA("a%20b"), "a%20b");
}

// RFC 4648, section 10.
TEST(TessimString, Base64) {
    const char* vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(ZelString::encodeBase64(v[0]), v[1]);
        EXPECT_EQ(ZelString::decodeBase64(v[1]), v[0]);
    }
    // Missing padding is accepted, but one character outside the alphabet empties the whole
    // result.
    EXPECT_EQ(ZelString::decodeBase64("YWI"), "ab");
    EXPECT_EQ(ZelString::decodeBase64("YW I="), "");
    const std::string binary("\x00\xff\x10", 3);
    EXPECT_EQ(ZelString::decodeBase64(ZelString::encodeBase64(binary)), binary);
    // A zero byte counts as outside the alphabet here; kornel stops reading at it.
    const std::string withZero("YWJj\0YWJj", 9);
    EXPECT_EQ(ZelString::decodeBase64(withZero), "");
    EXPECT_EQ(newkornel::ZelString::decodeBase64(withZero), "abc");
}

TEST(TessimSerialize, FillsAndStops) {
    char buf[8];
    zel::ZelSerialize s(buf, sizeof buf);
    s << "abc";
    EXPECT_EQ(s.length(), 3);
    // "defgh" would not fit in what is left of 8 bytes, so none of it is written and the stream
    // counts as full; later writes are dropped.
    s << "defgh";
    EXPECT_STREQ(s.str(), "abc");
    EXPECT_EQ(s.length(), 8) << "full";
    s << 1;
    EXPECT_STREQ(s.str(), "abc");
    s.clear();
    // After clear, 1.0f prints as "1.0000" and the two items after it do not fit.
    s << 1.0f << static_cast<unsigned char>(65) << 'A';
    EXPECT_STREQ(s.str(), "1.0000");
    EXPECT_EQ(s.length(), 8);

    zel::ZelSerialize big;
    big << 42 << 'x' << true << -7L << 9000000000ULL << 2.5 << u"\u00e9" << static_cast<short>(-3)
        << static_cast<unsigned short>(3);
    // Concatenation in order: 42, x, true, -7, 9000000000, 2.5000, é as UTF-8, -3, 3.
    EXPECT_STREQ(big.str(), "42xtrue-790000000002.5000\xc3\xa9-33");
}

// tessim prints a pointer with all sixteen digits, kornel with at least eight.
TEST(TessimSerialize, PointersAreSixteenDigits) {
    zel::ZelSerialize s;
    s << static_cast<const void*>(nullptr) << "|"
      << reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0xABCDEF));
    // Lowercase hex, padded with zeros to sixteen digits.
    EXPECT_STREQ(s.str(), "0000000000000000|0000000000abcdef");
    newkornel::ZelSerialize k;
    k << static_cast<const void*>(nullptr);
    EXPECT_STREQ(k.str(), "00000000");
}

}  // namespace
