/*
 * Checks ZelSerialize, a text builder fed with <<. Each value is written in a fixed format, into
 * the builder's own buffer or into one the caller supplies. A piece that does not fit in a
 * caller's buffer is dropped whole.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/newkornel/zelserialize.h"

namespace {

using newkornel::ZelSerialize;

TEST(ZelSerialize, ValuesInTheirFormats) {
    // Each case feeds values into a fresh builder. Bools print as words, unsigned char as a number
    // and char as a letter, floats with four decimals, and pointers as eight hex digits. A null
    // UTF-16 pointer adds nothing, and UTF-16 text comes out as UTF-8.
    const struct {
        void (*insert)(ZelSerialize&);
        const char* text;
    } cases[] = {
        {[](ZelSerialize& s) { s << 42 << 'x' << true; }, "42xtrue"},
        {[](ZelSerialize& s) { s << static_cast<unsigned char>(65) << static_cast<char>(65); },
         "65A"},
        {[](ZelSerialize& s) { s << 1.5f << " " << 1.5; }, "1.5000 1.5000"},
        {[](ZelSerialize& s) { s << static_cast<const void*>(nullptr); }, "00000000"},
        {[](ZelSerialize& s) { s << reinterpret_cast<const void*>(0x80000000u); }, "80000000"},
        {[](ZelSerialize& s) { s << -5L << " " << 18446744073709551615ULL; },
         "-5 18446744073709551615"},
        {[](ZelSerialize& s) { s << static_cast<short>(-3) << static_cast<unsigned short>(9); },
         "-39"},
        {[](ZelSerialize& s) { s << u"\u00e9" << static_cast<const char16_t*>(nullptr); },
         "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        ZelSerialize s;
        c.insert(s);
        EXPECT_STREQ(s.data(), c.text);
        EXPECT_EQ(s.length(), static_cast<int>(std::strlen(c.text)));
    }
}

TEST(ZelSerialize, FullBufferDropsThePiece) {
    char buf[4];
    // Four bytes hold three characters and the terminator.
    ZelSerialize s(buf, 4);
    s << "abc";
    EXPECT_EQ(s.length(), 3);
    // "d" would need a fifth byte: the text stays "abc", yet length() is expected to read 4 from
    // here on.
    s << "d";
    EXPECT_EQ(s.length(), 4);
    EXPECT_STREQ(s.data(), "abc");
    s << "e";
    EXPECT_EQ(s.length(), 4);
    // clear() sets the length back to 0, and writing works again.
    s.clear();
    EXPECT_EQ(s.length(), 0);
    s << 12;
    EXPECT_STREQ(s.str(), "12");
}

TEST(ZelSerialize, EmptyCallerBufferTakesNothing) {
    char buf[1] = {'z'};
    // A size of zero or below: nothing is written, not even a terminator, so buf[0] keeps its 'z'.
    for (int size : {0, -1}) {
        ZelSerialize s(buf, size);
        s << "abc" << 5;
        EXPECT_EQ(s.length(), 0);
        EXPECT_EQ(buf[0], 'z');
    }
}

}  // namespace
