/*
 * Checks the record format and its cipher without a running logger. It covers buildRecord's exact
 * bytes and length caps, and TEA over contiguous and scattered blocks against a block-by-block
 * reference. It also covers turning GUID text into a key and reading records back with parseRecord
 * after enciphering. A record is a 56-byte header followed by its texts, padded so the part after
 * the header is a multiple of eight bytes and can be enciphered whole. The stream tests cover
 * CZelLogStream's buffer growth, its operand formats and writeAsciiRecord, which must give
 * buildRecord's bytes or decline. CZelLog's operand formats come last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log/zellog.h"
#include "base/log/zellog_record.h"
#include "platform/win/strings.h"

namespace {

// Builds a byte string from values 0 to 255, so golden bytes can be written as numbers.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

TEST(LogRecord, GoldenBytes) {
    zellog::RecordFields f;
    f.level = 1;
    f.line = 0x0102;
    f.processId = 0x01020304;
    f.threadId = 5;
    f.info = 0xAABBCCDD;
    f.time = {2024, 3, 1, 4, 5, 6, 7, 8};
    f.module = "m";
    f.function = "f";
    f.sourceFile = "b.cpp";
    f.moduleFile = "x.dll";
    f.message = u"abc";
    const std::string r = zellog::buildRecord(f);
    // Header fields are little-endian. The total length 72 comes first, then processId at offset
    // 12, threadId at 16, the SYSTEMTIME words from 20, level and line at 36 and 38, and info at
    // 40. The 16-bit text lengths start at 44 (module, function, source file, module file, then
    // the message with its zero). The texts follow without separators from 56.
    const std::string expected =
        bytes({72,   0,    0, 0, 0x02, 0x02, 0x81, 0x19, 1, 0, 0, 0, 4, 3, 2, 1, 5, 0, 0, 0,
               0xE8, 0x07, 3, 0, 1,    0,    4,    0,    5, 0, 6, 0, 7, 0, 8, 0,  // SYSTEMTIME
               1,    0,    2, 1, 0xDD, 0xCC, 0xBB, 0xAA, 1, 0, 1, 0, 5, 0, 5, 0, 4, 0, 0, 0}) +
        std::string("mfb.cppx.dllabc\0", 16);
    EXPECT_EQ(r, expected);
}

// The message is stored as UTF-8 plus a trailing zero, and that byte count sits at offset 52. é
// takes 2 bytes (count 3), 中 takes 3 (count 4), and the emoji takes 6 because each surrogate is
// encoded alone. The empty message still takes its zero.
TEST(LogRecord, MessageEncodingAndCaps) {
    const struct {
        std::u16string message;
        std::string encoded;
    } cases[] = {
        {u"\u00e9", "\xC3\xA9"},
        {u"\u4e2d", "\xE4\xB8\xAD"},
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},  // each surrogate half on its own
        {u"", ""},
    };
    for (const auto& c : cases) {
        zellog::RecordFields f;
        f.message = c.message;
        const std::string r = zellog::buildRecord(f);
        EXPECT_EQ(static_cast<unsigned char>(r[52]), c.encoded.size() + 1);
        EXPECT_EQ(r.substr(56, c.encoded.size() + 1), c.encoded + '\0');
        // The texts after the 56-byte header are padded to a multiple of 8, the cipher's block
        // size.
        EXPECT_EQ((r.size() - 56) % 8, 0u);
    }
    // Over-long parts: narrow ones cut at 65,535 bytes, the message at 65,534 + zero.
    const std::string longNarrow(70000, 'n');
    const std::u16string longMessage(40000, u'\u4e2d');
    zellog::RecordFields f;
    f.module = longNarrow;
    f.message = longMessage;
    const std::string r = zellog::buildRecord(f);
    auto len16 = [&](int at) {
        return static_cast<unsigned char>(r[at]) | (static_cast<unsigned char>(r[at + 1]) << 8);
    };
    // The 70,000-byte module is cut to 65,535 bytes.
    EXPECT_EQ(len16(44), 65535);
    EXPECT_EQ(len16(52), 65535);
    // 21,844 whole three-byte characters fit before the last byte; the rest is zero.
    EXPECT_NE(r[56 + 65535 + 65531], '\0');
    EXPECT_EQ(r.substr(56 + 65535 + 65532, 3), std::string(3, '\0'));
    // 65,535 + 65,535 = 131,070 bytes of text, rounded up to 131,072, the next multiple of 8.
    EXPECT_EQ(r.size(), 56u + (65535 + 65535 + 7) / 8 * 8);
}

TEST(LogRecord, TeaStandardVectorAndRoundTrip) {
    const std::uint32_t zeroKey[4] = {0, 0, 0, 0};
    unsigned char block[8] = {};
    zellog::teaEncipher(block, 8, zeroKey);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8),
              bytes({0x0A, 0x3A, 0xEA, 0x41, 0x40, 0xA9, 0xBA, 0x94}));  // 41EA3A0A 94BAA940
    // Deciphering under the same key restores the original block.
    zellog::teaDecipher(block, 8, zeroKey);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), std::string(8, '\0'));
}

// Block by block, as the algorithm is written down.
void teaReference(unsigned char* data, std::size_t size, const std::uint32_t k[4]) {
    // Reads four bytes as a little-endian 32-bit word.
    auto get = [](const unsigned char* p) {
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    };
    // Only whole eight-byte blocks are processed; a tail shorter than eight bytes is left as it
    // is.
    for (std::size_t b = 0; b + 8 <= size; b += 8) {
        std::uint32_t y = get(data + b), z = get(data + b + 4), sum = 0;
        // Each block gets 32 rounds, and each round adds the constant to sum and updates both
        // halves.
        for (int i = 0; i < 32; ++i) {
            sum += 0x9E3779B9;
            y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
            z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
        }
        for (int i = 0; i < 4; ++i) {
            data[b + i] = static_cast<unsigned char>(y >> (8 * i));
            data[b + 4 + i] = static_cast<unsigned char>(z >> (8 * i));
        }
    }
}

// The cipher works on many blocks at once; any count and a tail below 8
// bytes give what one block at a time gives.
TEST(LogRecord, TeaOfManyBlocksMatchesOneAtATime) {
    const std::uint32_t key[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
    // The sizes cover one block, one block with a 7-byte tail, counts around 16 and 32 blocks, 33
    // blocks with a 5-byte tail, and 100 blocks.
    for (std::size_t size : {8u, 15u, 16u * 8, 16u * 8 + 8, 32u * 8, 33u * 8 + 5, 100u * 8}) {
        std::string a(size, '\0');
        // The fill depends on size, so every size gets different data.
        for (std::size_t i = 0; i < size; ++i) a[i] = static_cast<char>(i * 37 + size);
        std::string b = a;
        zellog::teaEncipher(reinterpret_cast<unsigned char*>(a.data()), size, key);
        teaReference(reinterpret_cast<unsigned char*>(b.data()), size, key);
        EXPECT_EQ(a, b) << size;
        // Scattered blocks, as the writer hands them over.
        std::string c(b.size(), '\0');
        for (std::size_t i = 0; i < size; ++i) c[i] = static_cast<char>(i * 37 + size);
        std::vector<unsigned char*> blocks;
        // Pointers are inserted at the front, so the blocks reach teaEncipherBlocks in reverse
        // order. Each block must still be enciphered in place, and the tail stays untouched.
        for (std::size_t at = 0; at + 8 <= size; at += 8)
            blocks.insert(blocks.begin(), reinterpret_cast<unsigned char*>(&c[at]));
        zellog::teaEncipherBlocks(blocks.data(), blocks.size(), key);
        EXPECT_EQ(c, b) << size;
    }
}

TEST(LogRecord, KeyFromGuidTextAndParseBack) {
    std::uint32_t key[4];
    // The first group is taken as one number. The next two 16-bit groups are joined with the later
    // one in the high half. The last eight bytes go little-endian into two words, so 88 99 AA BB
    // gives 0xBBAA9988.
    ASSERT_TRUE(zellog::parseGuidKey("{00112233-4455-6677-8899-AABBCCDDEEFF}", key));
    EXPECT_EQ(key[0], 0x00112233u);
    EXPECT_EQ(key[1], 0x66774455u);
    EXPECT_EQ(key[2], 0xBBAA9988u);
    EXPECT_EQ(key[3], 0xFFEEDDCCu);
    // Text with non-hex characters is refused.
    EXPECT_FALSE(zellog::parseGuidKey("{0011-zz}", key));

    zellog::recordKey(key);
    zellog::RecordFields f;
    f.module = "Mod";
    f.message = u"hello \u00e9";
    std::string r = zellog::buildRecord(f);
    zellog::teaEncipher(reinterpret_cast<unsigned char*>(&r[56]), r.size() - 56, key);
    // Byte 8 is cleared as in the file, and parseRecord must recover the texts, with the message
    // back in UTF-8.
    r[8] = 0;
    zellog::ParsedRecord p;
    ASSERT_TRUE(zellog::parseRecord(r, key, p));
    EXPECT_EQ(p.module, "Mod");
    EXPECT_EQ(p.message, "hello \xC3\xA9");
    // One byte short, the record no longer matches its own length, and parsing fails.
    EXPECT_FALSE(zellog::parseRecord(r.substr(0, r.size() - 1), key, p)) << "torn record";
}

TEST(LogStream, GrowsFromInlineBuffer) {
    const struct {
        std::size_t units;
        std::uint32_t capacity;
    } cases[] = {{511, 511}, {600, 1023}, {1100, 2047}};
    for (const auto& c : cases) {
        CZelLogStream s("T", 1, __FILE__, __LINE__, __FUNCTION__);
        s << std::u16string(c.units, u'x');
        EXPECT_EQ(s.length(), c.units);
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(s.buffer()[c.units], 0);
    }
}

TEST(LogStream, OperandsAppendAsDesigned) {
    CZelLogStream s("T", 1, __FILE__, __LINE__, __FUNCTION__);
    const char16_t fixed[4] = {u'a', 0, u'b', 0};
    const char* nullText = nullptr;
    // The char16_t array keeps its embedded zero but not its last unit, and a null char pointer
    // adds nothing. The UTF-8 string is decoded, integers print in decimal, and a null pointer
    // prints as 0x followed by eight zeros.
    s << fixed << nullText << std::string("\xC3\xA9") << -7 << 7u << 123456789012LL
      << static_cast<const void*>(nullptr);
    EXPECT_EQ(s.text(), std::u16string(u"a\0b", 3) + u"\u00e9-77123456789012" + u"0x00000000");
}

// Text is taken sixteen and eight units at a time: every length around those
// steps, plain and with a character beyond ASCII at any place, gives the
// text unit by unit, in the stream and in the record.
TEST(LogStream, TextOfEveryLengthAroundTheBlocks) {
    for (std::size_t n = 0; n <= 40; ++n) {
        std::string plain;
        for (std::size_t i = 0; i < n; ++i) plain += static_cast<char>('a' + i % 26);
        std::vector<std::string> texts{plain};
        // Each variant replaces two letters at offsets 0, 3, 6 and so on with the two-byte é. The
        // byte length stays n while the unit count drops by one.
        for (std::size_t at = 0; at + 2 <= n; at += 3)
            texts.push_back(plain.substr(0, at) + "\xC3\xA9" + plain.substr(at + 2));
        for (const std::string& t : texts) {
            CZelLogStream s("T", 1, __FILE__, __LINE__, __FUNCTION__);
            s << t << "|";
            const std::u16string expected = win::utf8ToUtf16(t) + u"|";
            ASSERT_EQ(s.text(), expected) << t;
            zellog::RecordFields f;
            f.message = expected;
            const std::string r = zellog::buildRecord(f);
            const std::string utf8 = t + "|";
            ASSERT_EQ(r.substr(56, utf8.size() + 1), utf8 + '\0') << t;
            // In one pass from the terminated text, at any alignment: the
            // same record for ASCII, none for the rest.
            f.module = "Mod";
            f.sourceFile = "a.cpp";
            f.line = 7;
            const std::string built = zellog::buildRecord(f);
            // The text is pure ASCII exactly when its UTF-8 and UTF-16 lengths agree.
            const bool ascii = utf8.size() == expected.size();
            for (std::size_t shift = 0; shift < 8; ++shift) {
                const std::u16string padded =
                    std::u16string(shift, u'x') + expected + u'\0' + std::u16string(8, u'y');
                unsigned char out[256];
                zellog::RecordLayout l;
                const bool done =
                    zellog::writeAsciiRecord(f, padded.data() + shift, out, sizeof out, &l);
                // writeAsciiRecord must succeed exactly for ASCII text, and then give
                // buildRecord's bytes with the size in l.size.
                ASSERT_EQ(done, ascii) << t << " at " << shift;
                if (!done) continue;
                ASSERT_EQ(std::string(reinterpret_cast<char*>(out), l.size), built) << t;
            }
        }
    }
}

TEST(LogStream, DisabledLevelCollectsNothing) {
    // Level 9 is not enabled, so the stream ignores its operands and its text stays empty.
    CZelLogStream s("T", 9, __FILE__, __LINE__, __FUNCTION__);
    s << "text" << 5;
    EXPECT_FALSE(s.enabled());
    EXPECT_EQ(s.text(), u"");
}

TEST(ZelLogClass, OperandTable) {
    CZelLog l("T", 1, __FILE__, __LINE__, __FUNCTION__);
    // CZelLog formats differently from the stream: a char prints as its code (A as 65), bools
    // print as true and false, and floats get six decimals. Both the null char pointer and the
    // null void pointer add nothing.
    l << 'A' << " " << static_cast<unsigned char>(200) << " " << static_cast<short>(-5) << " "
      << static_cast<const char*>(nullptr) << static_cast<const void*>(nullptr) << true << " "
      << false << " " << 1.5f << " " << std::string("s") << " " << static_cast<const void*>(&l);
    const std::string text = l.toUtf8String();
    EXPECT_EQ(text.substr(0, 34), "65 200 -5 true false 1.500000 s 0x");
    // The 34 characters checked above, plus the eight hex digits of the address, give 42.
    EXPECT_EQ(text.size(), 42u);
    // GetResult holds the same text in UTF-16.
    EXPECT_EQ(std::u16string(win::asU16(l.GetResult())), win::utf8ToUtf16(text));
}

}  // namespace
