/*
 * Exercises QvString and QvByteArray as implicitly shared bodies: copies point at one body until a
 * write detaches a private one, and one shared empty body keeps "empty" apart from "null". The
 * helper text copies exactly length() UTF-16 units out of a string. The helper sharesBody compares
 * the body pointers two strings expose, which is how sharing is seen from outside. The tables pin
 * exact capacities and the results for negative or out-of-range positions. A death test covers a
 * resize that asks for more than append may hold.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "installer/qvui/core/qvbytearray.h"
#include "installer/qvui/core/qvstring.h"
#include "platform/win/strings.h"

namespace {

std::u16string text(const QvString& s) {
    return std::u16string(s.utf16(), static_cast<std::size_t>(s.length()));
}

bool sharesBody(const QvString& a, const QvString& b) {
    return a.utf16() == b.utf16();
}

TEST(QvString, NullEmptyAndConversions) {
    const QvString null;
    const QvString fromEmpty("");
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.length(), 0);
    EXPECT_FALSE(fromEmpty.isNull());
    EXPECT_EQ(fromEmpty.length(), 0);
    EXPECT_EQ(fromEmpty.capacity(), 0);
    // A null string and a non-null empty one still compare equal, so callers that need the
    // difference must ask isNull.
    EXPECT_TRUE(null == fromEmpty);

    // UTF-8 in, UTF-16 out; the body is sized by the byte count.
    const QvString chinese("\xE5\xAE\x89\xE8\xA3\x85 ok");
    EXPECT_EQ(text(chinese), u"\u5B89\u88C5 ok");
    // Nine input bytes give a capacity of 9 while the length is only five units: two CJK units
    // plus " ok".
    EXPECT_EQ(chinese.capacity(), 9);
    EXPECT_EQ(text(QvString::fromUtf8("\xF0\x9F\x98\x80", 4)), u"\U0001F600");
    EXPECT_EQ(text(QvString("abcdef", 3)), u"abc");
    EXPECT_EQ(text(QvString(u"wide", 2)), u"wi");
    EXPECT_EQ(text(QvString(u'x')), u"x");
    EXPECT_TRUE(QvString(static_cast<const char*>(nullptr)).isNull());

    // The smallest int is spelled -2147483647 - 1 because the literal 2147483648 alone does not
    // fit in an int.
    const struct {
        int value, base;
        const char16_t* out;
    } numbers[] = {{0, 10, u"0"},
                   {-42, 10, u"-42"},
                   {255, 16, u"ff"},
                   {5, 2, u"101"},
                   {-1, 16, u"ffffffff"},
                   {-2147483647 - 1, 10, u"-2147483648"},
                   {35, 36, u"z"},
                   {-1, 2, u"11111111111111111111111111111111"},
                   {7, 1, u""}};
    // Negative values outside base 10 come out as their unsigned 32-bit pattern, -1 giving
    // ffffffff in base 16 and 32 ones in base 2, while base 1 yields an empty string rather than
    // failing.
    for (const auto& n : numbers) EXPECT_EQ(text(QvString::number(n.value, n.base)), n.out);
}

TEST(QvString, GrowthRule) {
    // Capacities for a fresh null string are matched exactly; they may equal the request (11 stays
    // 11, 2000 stays 2000) or exceed it (1 becomes 9, 2500 becomes 4548), so any change to the
    // growth policy must update this table.
    const struct {
        int needed, capacity;
    } cases[] = {{1, 9},    {5, 13},   {11, 11},     {14, 22},
                 {90, 122}, {96, 128}, {2000, 2000}, {2500, 4548}};
    for (const auto& c : cases) {
        QvString s;
        s.resize(c.needed);
        EXPECT_EQ(s.capacity(), c.capacity) << c.needed;
        EXPECT_EQ(s.length(), c.needed);
        // Every resize leaves a zero unit just past the last one, even when the capacity equals
        // the length, so utf16() reads as a terminated string.
        EXPECT_EQ(s.utf16()[c.needed], 0);
    }
    // Appending one unit at a time reallocates only when the capacity runs out.
    QvString s(u"a");
    const int first = s.capacity();
    for (int i = 1; i <= 40; ++i) s.append(u'b');
    EXPECT_EQ(s.length(), 41);
    // Construction from a literal allocates exactly its length; only the later appends add
    // headroom, which is bounded here only from below.
    EXPECT_EQ(first, 1);
    EXPECT_GE(s.capacity(), 41);
    EXPECT_EQ(s.at(40), u'b');
}

TEST(QvString, CopiesShareUntilWritten) {
    QvString a(u"hello");
    QvString b = a;
    EXPECT_TRUE(sharesBody(a, b));
    b.append(u'!');
    // The append sees a shared body and detaches b into its own buffer before writing, so a keeps
    // its text.
    EXPECT_FALSE(sharesBody(a, b));
    EXPECT_EQ(text(a), u"hello");
    EXPECT_EQ(text(b), u"hello!");

    QvString c = b;
    // Shrinking a shared copy detaches it too, so b keeps all six units.
    c.resize(3);
    EXPECT_EQ(text(b), u"hello!");
    EXPECT_EQ(text(c), u"hel");

    // An unshared string grows in place while its pool block covers it.
    QvString d(u"abcdefghij");
    const char16_t* before = d.utf16();
    d.append(u'k');
    // An unchanged pointer proves no reallocation happened: the eleventh unit fit in the block the
    // constructor chose.
    EXPECT_EQ(d.utf16(), before);
    EXPECT_EQ(text(d), u"abcdefghijk");

    QvString self(u"ab");
    // The argument aliases the receiver, and "abab" shows the source units are read correctly
    // although the same string grows.
    self.append(self);
    EXPECT_EQ(text(self), u"abab");

    QvString n;
    n.append(a);  // appending to a null string shares
    // Appending to a null string adopts the other's body without copying, and appending a null
    // string changes nothing, so the sharing survives both calls.
    EXPECT_TRUE(sharesBody(n, a));
    n.append(QvString());
    EXPECT_TRUE(sharesBody(n, a));

    QvString r(u"abc");
    r.resize(0);
    QvString r2(u"x");
    r2.resize(-5);
    EXPECT_FALSE(r.isNull());
    // Sizes of zero and below all land on one shared empty body, which is not null; only clear
    // returns to the null state.
    EXPECT_TRUE(sharesBody(r, r2));  // the shared empty body
    r.clear();
    EXPECT_TRUE(r.isNull());

    QvString cut(u"abcdef");
    // Reserving below the current length truncates the text and sets the capacity to exactly the
    // request.
    cut.reserve(2);
    EXPECT_EQ(text(cut), u"ab");
    EXPECT_EQ(cut.capacity(), 2);
}

TEST(QvString, Substrings) {
    const QvString five(u"abcde");
    EXPECT_EQ(text(five.mid(3, 50)), u"de");
    EXPECT_TRUE(five.mid(7, 1).isNull());
    EXPECT_TRUE(five.mid(5).isNull());
    // A negative position is clamped to 0 and the length shrinks by the same amount: -2 with 4
    // keeps 2 units, while -3 with 2 keeps none and gives a null string.
    EXPECT_EQ(text(five.mid(-2, 4)), u"ab");
    EXPECT_TRUE(five.mid(-3, 2).isNull());
    EXPECT_EQ(text(five.mid(1)), u"bcde");
    // Requests covering the whole string return a copy sharing the original body; left and right
    // do the same for a negative count or one past the length.
    EXPECT_TRUE(sharesBody(five.mid(0), five));
    EXPECT_TRUE(sharesBody(five.mid(-1, -1), five));
    EXPECT_TRUE(QvString().mid(0).isNull());

    const QvString three(u"xyz");
    EXPECT_TRUE(sharesBody(three.left(-1), three));
    EXPECT_TRUE(sharesBody(three.right(10), three));
    EXPECT_EQ(text(three.left(2)), u"xy");
    EXPECT_EQ(text(three.right(2)), u"yz");
    EXPECT_FALSE(three.left(0).isNull());
    EXPECT_EQ(three.left(0).length(), 0);
}

TEST(QvString, SearchAndCompare) {
    const QvString s(u"a/b/c");
    EXPECT_EQ(s.indexOf(QvString(u"/")), 1);
    EXPECT_EQ(s.indexOf(QvString(u"/"), 2), 3);
    EXPECT_EQ(s.indexOf(QvString(u"/c/")), -1);
    // An empty needle matches at the start position of a non-empty string, but an empty haystack
    // reports -1 even for an empty needle.
    EXPECT_EQ(s.indexOf(QvString(u""), 2), 2);
    EXPECT_EQ(s.indexOf(QvString(u"a"), 5), -1);
    EXPECT_EQ(QvString(u"").indexOf(QvString(u"")), -1);
    EXPECT_EQ(s.indexOf(u'c'), 4);
    EXPECT_EQ(s.indexOf(u'a', 5), -1);
    EXPECT_EQ(s.lastIndexOf(u'/'), 3);
    // A negative start counts from the end: 5 + (-3) = 2, so the backward search starts at index 2
    // and finds the '/' at 1, as starting from 2 does.
    EXPECT_EQ(s.lastIndexOf(u'/', -3), 1);
    EXPECT_EQ(s.lastIndexOf(u'/', 2), 1);
    EXPECT_EQ(QvString().lastIndexOf(u'a'), -1);

    EXPECT_TRUE(s.startsWith(QvString(u"a/")));
    EXPECT_FALSE(s.startsWith(QvString(u"a/b/c/")));
    // A null prefix matches anything, a null string included, but a null string does not start
    // with a non-null empty prefix.
    EXPECT_TRUE(s.startsWith(QvString()));
    EXPECT_FALSE(QvString().startsWith(QvString(u"")));
    EXPECT_TRUE(QvString().startsWith(QvString()));
    EXPECT_TRUE(QvString(u"").startsWith(QvString()));

    const struct {
        const char16_t *a, *b;
        int sign;
    } order[] = {{u"abc", u"abd", -1},
                 {u"abc", u"ab", 1},
                 {u"", u"a", -1},
                 {u"b", u"abc", 1},
                 {u"abc", u"abc", 0}};
    for (const auto& o : order) {
        const int c = QvString(o.a).compare(QvString(o.b));
        // Only the sign is compared per row, because compare returns the difference of units
        // rather than -1, 0 or 1, as the check of 'a' against 'c' expecting -2 shows.
        EXPECT_EQ((c > 0) - (c < 0), o.sign) << win::utf16ToUtf8(o.a);
        EXPECT_EQ(QvString(o.a) < QvString(o.b), o.sign < 0);
    }
    EXPECT_EQ(QvString(u"a").compare(QvString(u"c")), -2);
    EXPECT_TRUE(s == u"a/b/c");
    EXPECT_TRUE(QvString() == static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(s != u"a/b");
}

TEST(QvString, ReplaceAndUpper) {
    const struct {
        const char16_t *source, *before, *after, *out;
    } cases[] = {
        {u"a/b/c", u"/", u"\\", u"a\\b\\c"}, {u"aab", u"ab", u"b", u"ab"},
        {u"aaaa", u"aa", u"a", u"aa"},       {u"abc", u"x", u"y", u"abc"},
        {u"abc", u"abc", u"", u""},          {u"abc", u"", u"y", u"abc"},
    };
    for (const auto& c : cases) {
        QvString s(c.source);
        // Matches are taken left to right in the original text and inserted text is not rescanned:
        // "aaaa" with "aa" to "a" gives "aa"; an empty search string leaves the text as it was.
        s.replace(QvString(c.before), QvString(c.after));
        EXPECT_EQ(text(s), c.out) << win::utf16ToUtf8(c.source);
    }
    const QvString mixed(u"Setup-\u00e9x1");
    // Only ASCII letters are upper-cased, and toUpper returns a new string, leaving mixed
    // unchanged.
    EXPECT_EQ(text(mixed.toUpper()), u"SETUP-\u00e9X1");
    EXPECT_EQ(text(mixed), u"Setup-\u00e9x1");
}

TEST(QvString, PairHoldsBoth) {
    QvStringPair p{QvString(u"name"), QvString(u"value")};
    const QvStringPair q = p;
    EXPECT_TRUE(sharesBody(p.name, q.name));
    EXPECT_EQ(text(q.value), u"value");
}

TEST(QvByteArray, ConstructionAndResize) {
    EXPECT_TRUE(QvByteArray().isNull());
    EXPECT_TRUE(QvByteArray(nullptr, 4).isNull());
    const QvByteArray empty("");
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    // Binary data that starts with a zero byte is kept whole.
    const QvByteArray icon("\0\0\1\0", 4);
    ASSERT_EQ(icon.length(), 4);
    EXPECT_EQ(icon.constData()[2], 1);
    EXPECT_EQ(QvByteArray("abc").length(), 3);

    QvByteArray a;
    a.resize(80);
    EXPECT_EQ(a.capacity(), 80);  // from the null body: exactly n
    EXPECT_EQ(a.constData()[80], 0);
    QvByteArray b = a;
    b.resize(50);  // shared: a private grown body
    EXPECT_NE(b.constData(), a.constData());
    EXPECT_EQ(a.length(), 80);

    QvByteArray c(
        "0123456789012345678901234567890123456789012345678901234567890123456789"
        "0123456789");
    ASSERT_EQ(c.capacity(), 80);
    c.resize(50);
    EXPECT_EQ(c.capacity(), 80);  // not a large shrink: kept
    c.resize(10);
    EXPECT_EQ(c.capacity(), 26);  // a large one: a smaller body
    EXPECT_EQ(std::string(c.constData(), 10), "0123456789");
    c.resize(0);
    QvByteArray d("x");
    d.resize(-1);
    // As with QvString, sizes of zero and below share one empty body that is not null.
    EXPECT_EQ(c.constData(), d.constData());
    EXPECT_FALSE(c.isNull());
}

// Growing past the largest length that append takes ends the program as
// running out of memory does, before anything is allocated or written.
TEST(QvTextDeathTest, ResizeIsBoundedAsAppendIs) {
    // The threadsafe style re-executes the test binary for each death statement instead of
    // forking, so the child starts from a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both values are tried on both types, and each must end with the out-of-memory message.
    for (const int n : {INT_MAX - 8191, INT_MAX}) {
        EXPECT_DEATH(
            {
                QvString s(u"abc");
                s.resize(n);
            },
            "qvui: out of memory")
            << n;
        EXPECT_DEATH(
            {
                QvByteArray b("abc");
                b.resize(n);
            },
            "qvui: out of memory")
            << n;
    }
}

TEST(QvByteArray, DetachAndReserve) {
    QvByteArray a("payload");
    QvByteArray b = a;
    EXPECT_EQ(a.constData(), b.constData());
    // Writing through data() detaches b first, and the private body is sized to exactly the seven
    // bytes.
    b.data()[0] = 'P';
    EXPECT_EQ(std::string(a.constData()), "payload");
    EXPECT_EQ(std::string(b.constData()), "Payload");
    EXPECT_EQ(b.capacity(), 7);

    QvByteArray n;
    // Detaching a null array gives it a private empty body of capacity 0, which makes it non-null.
    n.detach();
    EXPECT_FALSE(n.isNull());
    EXPECT_EQ(n.capacity(), 0);

    a.reserve(300);  // past the pool's largest block: the body moves to the heap
    EXPECT_EQ(a.capacity(), 300);
    EXPECT_EQ(std::string(a.constData()), "payload");
    // As QvString's reserve does, reserving below the length truncates the bytes.
    a.reserve(3);
    EXPECT_EQ(std::string(a.constData()), "pay");
}

}  // namespace
