// Page ids, their order and numbering, and the frame JSON.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <limits>
#include <set>
#include <string>

#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"

namespace {

using dovadavov_test::ClassroomTest;

// A thirteen-digit page number that the cases offset from: B + 10000 and B + 20000 are neighbours
// with whole numbers between them, while B + 10000 and B + 10001 have none.
constexpr quint64 B = 1400000000000ULL;

// Builds a blank-page id from a numeric page number. The uid is 1 unless given, so cases that
// compare numbers alone keep their uids equal.
QString blank(quint64 n, quint32 uid = 1) {
    return makePageId(n, QString(), uid);
}

// Like blank, but takes the digit text, which is the only way to build a number that no longer
// fits in 64 bits.
QString blankText(const QString& n, quint32 uid = 1) {
    return makePageId(n, QString(), uid);
}

TEST(PageId, Md5HexVectors) {
    // RFC 1321's test suite, except that empty data gives an empty text.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Each digest is compared as lower-case hex text, and the input is streamed into the failure
    // message so that a miss names its vector.
    for (const auto& [in, hex] : vectors)
        EXPECT_EQ(md5Hex(QByteArray(in)), QString::fromLatin1(hex)) << in;
}

TEST(PageId, MakeAndRecognise) {
    // A blank id has six underscore-joined fields: the number, the uid, the word blank and three
    // zeros.
    EXPECT_EQ(makePageId(B, QString(), 5), QStringLiteral("1400000000000_5_blank_0_0_0"));
    const QString url = QStringLiteral("http://cdn.example.com/ppt/page1.png");
    // A picture id has seven fields. The fourth is the MD5 of the URL's UTF-8 bytes: 32 hex
    // digits, checked for length and against its own lower-cased copy.
    const QString picture = makePageId(B + 10000, url, 12);
    const QStringList parts = picture.split(QLatin1Char('_'));
    ASSERT_EQ(parts.size(), 7);
    EXPECT_EQ(parts[0], QStringLiteral("1400000010000"));
    EXPECT_EQ(parts[1], QStringLiteral("12"));
    EXPECT_EQ(parts[2], QStringLiteral("image"));
    EXPECT_EQ(parts[3], md5Hex(url.toUtf8()));
    EXPECT_EQ(parts[3].size(), 32);
    EXPECT_EQ(parts[3], parts[3].toLower());
    // The digit-text form: any length, canonical, 0 for a text that is not digits.
    EXPECT_EQ(blankText(QStringLiteral("140000001000055555555555"), 7),
              QStringLiteral("140000001000055555555555_7_blank_0_0_0"));
    // Leading zeros are dropped, so 0070 becomes 70, with the uid left at its default of 1.
    EXPECT_EQ(blankText(QStringLiteral("0070")), QStringLiteral("70_1_blank_0_0_0"));
    EXPECT_EQ(blankText(QStringLiteral("12a")), QStringLiteral("0_1_blank_0_0_0"));

    // Each row gives an id and what the five readers should return for it. Any of these makes the
    // id neither blank nor image and empties its prefix and uid: one field too few, one extra
    // after a trailing underscore, an image tag without its hash, or the tag in another letter
    // case. Even so, pageIdNumber still reads the leading digits, here B.
    struct Case {
        const char* id;
        bool blank, image;
        const char* prefix;
        quint32 uid;
        quint64 number;
    } cases[] = {
        {"1400000000000_5_blank_0_0_0", true, false, "1400000000000", 5, B},
        {"1400000000000_5_image_0cc175b9c0f1b6a831c399e269772661_0_0_0", false, true,
         "1400000000000", 5, B},
        {"1400000000000_5_blank_0_0", false, false, "", 0, B},
        {"1400000000000_5_image_0_0_0", false, false, "", 0, B},
        {"1400000000000_5_Blank_0_0_0", false, false, "", 0, B},
        {"1400000000000_5_blank_0_0_0_", false, false, "", 0, B},
        {"77_9x_blank_0_0_0", true, false, "77", 9, 77},
        {"77_4294967296_blank_0_0_0", true, false, "77", 4294967295u, 77},
        {"99999999999999999999999_1_blank_0_0_0", true, false, "99999999999999999999999", 1,
         std::numeric_limits<quint64>::max()},
        {"abc", false, false, "", 0, 0},
        {"", false, false, "", 0, 0},
    };
    // The uid field reads only its leading digits, so 9x gives 9, and it stops at 4294967295 when
    // the digits go past it. A 23-digit number keeps its full text as the prefix, while
    // pageIdNumber saturates at the quint64 maximum. Text with no underscores, or no text at all,
    // gives zero and empty from every reader.
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(isBlankPageId(c.id), c.blank) << c.id;
        EXPECT_EQ(isImagePageId(id), c.image) << c.id;
        EXPECT_EQ(pageIdPrefix(id), QString::fromLatin1(c.prefix)) << c.id;
        EXPECT_EQ(pageNumberFromPageId(id), c.uid) << c.id;
        EXPECT_EQ(pageIdNumber(c.id), c.number) << c.id;
    }
}

// Checks the digest against an independent MD5 from a Python hashlib run on the same URL encoded
// as UTF-8, so non-ASCII characters are hashed as their multi-byte UTF-8 sequences. Python's print
// adds the trailing newline that the comparison appends.
TEST(PageId, NonAsciiUrlsHashTheirUtf8Bytes) {
    const QString url = QStringLiteral("http://cdn.example.com/课件/页1.png");
    const auto r = dovadavov_test::runProgram(
        {dovadavov_test::debianPython(), "-c",
         "import hashlib,sys; print(hashlib.md5(sys.argv[1].encode('utf-8')).hexdigest())",
         url.toStdString()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(md5Hex(url.toUtf8()).toStdString() + "\n", r.out);
}

// Each row is checked twice: pageIdLess gives the bool, and comparePageIds gives 1 where that bool
// is true and -1 otherwise. Numbers are compared as digit texts padded to one length. So
// 14000000100005, that is (B + 10000) * 10 + 5, comes before B + 10001, which pads to
// 14000000100010. Numbers that are equal after padding fall back to the uid.
TEST(PageId, Order) {
    struct Case {
        QString a, b;
        bool less;
    } cases[] = {
        {QString(), blank(B), true},
        {QString(), QString(), true},
        {blank(B), QString(), false},
        {blank(B, 9), blank(B, 12), true},  // same number: the uid decides
        {blank(B, 12), blank(B, 9), false},
        {blank(B, 9), blank(B, 9), false},
        {blank(B + 10000), blank(B + 20000), true},
        {blank(B + 20000), blank(B + 10000), false},
        // Unequal lengths compare as decimal fractions of equal length.
        {blank((B + 10000) * 10 + 5), blank(B + 10001), true},
        {blank(B + 10000), blank((B + 10000) * 10 + 5), true},
        {blank(14), blank(B), false},  // 14 reads as 1400000000000: the uids tie
        {blank(14, 1), blank(B, 2), true},
        {blank(15), blank(B), false},
        // Past 64 bits.
        {blankText(QStringLiteral("14000000100005555555555555")), blank(B + 10001), true},
        {blankText(QStringLiteral("14000000100005555555555555")),
         blankText(QStringLiteral("14000000100005555555555556")), true},
        // A malformed id has no number and orders before every page.
        {QStringLiteral("junk"), blank(1), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageIdLess(c.a, c.b), c.less) << c.a.toStdString() << " < " << c.b.toStdString();
        EXPECT_EQ(comparePageIds(c.a, c.b), c.less ? 1 : -1);
    }
}

using PageNumber = ClassroomTest;

// manualClock pins the server time, so the fallback rows have a known answer. With a gap, the
// midpoint is taken: B + 10000 and B + 20000 give B + 15000. With no whole number between, a 5 is
// appended: B + 10000 and B + 10001 give 14000000100005. Against that longer number, B + 10000
// pads to 14000000100000, and the midpoint of the last digits 0 and 5 truncates to 2. Equal
// numbers with different uids also get the appended 5.
TEST_F(PageNumber, Between) {
    manualClock(1'700'000'123'456);
    struct Case {
        QString current, next, number;
    } cases[] = {
        {blank(B + 10000), blank(B + 20000), QString::number(B + 15000)},
        {blank(B + 10000), blank(B + 10001), QString::number((B + 10000) * 10 + 5)},
        {blank(B + 10000), blank((B + 10000) * 10 + 5), QString::number((B + 10000) * 10 + 2)},
        {blank(B + 10000, 3), blank(B + 10000, 4), QString::number((B + 10000) * 10 + 5)},
        // The last page, or an id without a number: the server time.
        {blank(B), blank(B), QStringLiteral("1700000123456")},
        {blank(B), QStringLiteral("junk"), QStringLiteral("1700000123456")},
        {QString(), QString(), QStringLiteral("1700000123456")},
    };
    // The text form and the numeric form must agree whenever the answer fits in 64 bits.
    for (const Case& c : cases) {
        EXPECT_EQ(pageNumberTextBetween(c.current, c.next), c.number) << c.current.toStdString();
        EXPECT_EQ(pageNumberBetween(c.current, c.next), c.number.toULongLong());
    }
}

TEST_F(PageNumber, NestedInsertionsKeepStrictOrderPast64Bits) {
    // Pages inserted each right after the first page (a digit more every
    // few insertions: 64 bits no longer hold the 22nd number), then
    // each right before the last.
    const QString first = blank(B + 10000);
    const QString last = blank(B + 10001);
    QString next = last;
    std::set<QString> ids{first, last};
    for (int depth = 0; depth < 30; ++depth) {
        // Each step narrows toward first, so the gap shrinks and the text gains a digit once no
        // whole number is left. Each new id must sort strictly between first and the previous
        // insert.
        const QString number = pageNumberTextBetween(first, next);
        const QString id = blankText(number);
        EXPECT_TRUE(pageIdLess(first, id)) << depth << " " << id.toStdString();
        EXPECT_TRUE(pageIdLess(id, next)) << depth << " " << id.toStdString();
        // std::set::insert reports false on a repeat, so two steps that yield the same id fail
        // here.
        EXPECT_TRUE(ids.insert(id).second) << "duplicate " << id.toStdString();
        next = id;
    }
    EXPECT_GT(pageIdPrefix(next).size(), 20);  // beyond 64 bits
    // Past 64 bits the numeric form saturates at the quint64 maximum instead of wrapping, while
    // the text form above still orders correctly.
    EXPECT_EQ(pageNumberBetween(first, next), std::numeric_limits<quint64>::max());

    QString current = first;
    ids = {first, last};
    // The second run narrows toward last instead, and each new id becomes the lower bound for the
    // next insert.
    for (int depth = 0; depth < 10; ++depth) {
        const QString id = blankText(pageNumberTextBetween(current, last));
        EXPECT_TRUE(pageIdLess(current, id)) << depth;
        EXPECT_TRUE(pageIdLess(id, last)) << depth;
        EXPECT_TRUE(ids.insert(id).second);
        current = id;
    }
}

// sessionIdNumber reads the digits after the first hyphen, up to the next hyphen or the end:
// room-123 gives 123 and a-42-b gives 42. Each of these gives 0: no hyphen, nothing after it, a
// non-digit in that run, or a value past 4294967295. The uid field of a page id clamps instead.
TEST(PageId, SessionIdNumber) {
    struct Case {
        const char* id;
        quint32 number;
    } cases[] = {
        {"", 0},
        {"room-123", 123},
        {"a-42-b", 42},
        {"abc", 0},
        {"abc-x1", 0},
        {"abc-", 0},
        {"a-4294967295", 4294967295u},
        {"a-4294967296", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(sessionIdNumber(c.id), c.number) << c.id;
}

TEST(FrameJson, WrittenByteForByte) {
    EXPECT_EQ(makeFrameJson(QStringLiteral("http://cdn.example.com/a.png"), QString(), QString(),
                            B + 10000),
              QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"PakCrc\":0,\"backgroundPakCrc\":0,"
                             "\"frameHeight\":15000,\"frameWidth\":20000,"
                             "\"jpgUrl\":\"http:\\/\\/cdn.example.com\\/a.png\","
                             "\"msec\":1400000010000,\"pakUrl\":\"\",\"backgroundPakUrl\":\"\"}}"));
    // Texts escaped by the writer's rules; msec as its digits, however many.
    EXPECT_EQ(
        makeFrameJson(QString(), QStringLiteral("q\"b\\s\tc\x01"), QStringLiteral("图"),
                      QStringLiteral("14000000100005555555555555")),
        QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"PakCrc\":0,\"backgroundPakCrc\":0,"
                       "\"frameHeight\":15000,\"frameWidth\":20000,\"jpgUrl\":\"\","
                       "\"msec\":14000000100005555555555555,"
                       "\"pakUrl\":\"q\\\"b\\\\s\\tc\\u0001\",\"backgroundPakUrl\":\"图\"}}"));

    // writePageFrameJson writes a whole record and, unlike makeFrameJson, puts pageType first. A
    // negative crc, a value past 32 bits and the full quint64 msec are all written as plain
    // digits.
    FrameJson item;
    item.pageType = 1;
    item.pakCrc = -7;
    item.backgroundPakCrc = 3000000000LL;
    item.frameHeight = 375;
    item.frameWidth = 500;
    item.jpgUrl = QStringLiteral("j");
    item.msec = std::numeric_limits<quint64>::max();
    item.pakUrl = QStringLiteral("p");
    item.backgroundPakUrl = QStringLiteral("b");
    EXPECT_EQ(writePageFrameJson(item),
              QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"pageType\":1,\"PakCrc\":-7,"
                             "\"backgroundPakCrc\":3000000000,\"frameHeight\":375,"
                             "\"frameWidth\":500,\"jpgUrl\":\"j\",\"msec\":18446744073709551615,"
                             "\"pakUrl\":\"p\",\"backgroundPakUrl\":\"b\"}}"));
}

// Each of these texts must give false and leave every field, checked through pageType, as it was:
// text that is not an object, text with no cmd, or a cmd of another value or type.
TEST(FrameJson, Reading) {
    FrameJson f;
    f.pageType = 9;
    // Nothing to apply: the record is left alone.
    for (const char* text : {"", "not json", "[1,2]", "{\"data\":{\"pageType\":1}}",
                             "{\"cmd\":\"frames\",\"data\":{}}", "{\"cmd\":5,\"data\":{}}"}) {
        EXPECT_FALSE(parseFrameJson(QString::fromUtf8(text), f)) << text;
        EXPECT_EQ(f.pageType, 9);
    }

    // What this client writes reads back; no pageType means a blank page.
    ASSERT_TRUE(parseFrameJson(
        makeFrameJson(QStringLiteral("http://x/a.png"), QStringLiteral("p"), QString(), B), f));
    // The 9 set earlier is overwritten, so a successful parse replaces the record's old values
    // rather than merging with them.
    EXPECT_EQ(f.pageType, 0);
    EXPECT_EQ(f.frameWidth, 20000);
    EXPECT_EQ(f.frameHeight, 15000);
    EXPECT_EQ(f.jpgUrl, QStringLiteral("http://x/a.png"));
    EXPECT_EQ(f.pakUrl, QStringLiteral("p"));
    EXPECT_EQ(f.msec, B);

    // Missing members and members of another type read as 0 and "".
    ASSERT_TRUE(parseFrameJson(QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"jpgUrl\":7,"
                                              "\"PakCrc\":\"12\",\"frameWidth\":1.9,"
                                              "\"msec\":-4}}"),
                               f));
    EXPECT_EQ(f.jpgUrl, QString());
    EXPECT_EQ(f.pakCrc, 0);
    EXPECT_EQ(f.frameWidth, 1);  // a fraction truncates
    EXPECT_EQ(f.frameHeight, 0);
    // msec is unsigned, and -4 reads as 0 rather than wrapping.
    EXPECT_EQ(f.msec, 0u);
    // A frame with no data object still parses, and its text fields come out empty.
    ASSERT_TRUE(parseFrameJson(QStringLiteral("{\"cmd\":\"frame\"}"), f));
    EXPECT_EQ(f.pakUrl, QString());

    // msec keeps its 64 bits.
    ASSERT_TRUE(parseFrameJson(
        QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"msec\":9223372036854775807}}"), f));
    // The largest signed 64-bit value and the unsigned maximum both read exactly, while a longer
    // digit text saturates at the unsigned maximum.
    EXPECT_EQ(f.msec, 9223372036854775807ULL);
    ASSERT_TRUE(parseFrameJson(
        QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"msec\":18446744073709551615}}"), f));
    EXPECT_EQ(f.msec, std::numeric_limits<quint64>::max());
    ASSERT_TRUE(parseFrameJson(
        QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"msec\":14000000100005555555555555}}"), f));
    EXPECT_EQ(f.msec, std::numeric_limits<quint64>::max());
}

// WHScaleHelper::instance() is one shared record, so the test first sets a known size.
// storeFrameSize leaves the record alone when a parse gave no sizes (both 0) and when a width does
// not fit in an int. Otherwise it copies both sizes.
TEST(FrameJson, FrameSizeGoesToTheScaleRecordOnlyWhenGiven) {
    WHScaleHelper& scale = *WHScaleHelper::instance();
    scale.setFrameSize(500, 375);
    FrameJson f;
    ASSERT_TRUE(parseFrameJson(QStringLiteral("{\"cmd\":\"frame\",\"data\":{\"msec\":5}}"), f));
    storeFrameSize(f);  // no sizes: no zero stored
    EXPECT_EQ(scale.frameWidth(), 500);
    f.frameWidth = 20000;
    f.frameHeight = 15000;
    storeFrameSize(f);
    EXPECT_EQ(scale.frameWidth(), 20000);
    EXPECT_EQ(scale.frameHeight(), 15000);
    f.frameWidth = 10000000000LL;  // beyond int
    storeFrameSize(f);
    EXPECT_EQ(scale.frameWidth(), 20000);
}

}  // namespace
