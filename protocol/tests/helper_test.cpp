// ProtoHelper, ProtoA2U and the session log text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/common/proto_a2u.h"
#include "protocol/common/proto_helper.h"
#include "protocol/common/proto_log.h"

namespace {

// The published Corrected Block TEA routine, as its authors define it: n > 0
// encrypts n words, n < 0 decrypts -n words.
#define MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)))
// The reference for the tests below: n > 1 encrypts n words in place, n < -1 decrypts -n words,
// and 1, 0 or -1 leave v unchanged. The round count is 6 + 52 / n, so 2 words get 32 rounds and 26
// words get 8.
void btea(std::uint32_t* v, int n, const std::uint32_t key[4]) {
    const std::uint32_t DELTA = 0x9e3779b9;
    std::uint32_t y, z, sum;
    unsigned p, rounds, e;
    if (n > 1) {
        rounds = 6 + 52 / n;
        sum = 0;
        z = v[n - 1];
        do {
            sum += DELTA;
            e = (sum >> 2) & 3;
            for (p = 0; p < static_cast<unsigned>(n - 1); p++) {
                y = v[p + 1];
                z = v[p] += MX;
            }
            y = v[0];
            z = v[n - 1] += MX;
        } while (--rounds);
    } else if (n < -1) {
        n = -n;
        rounds = 6 + 52 / n;
        sum = rounds * DELTA;
        y = v[0];
        do {
            e = (sum >> 2) & 3;
            for (p = n - 1; p > 0; p--) {
                z = v[p - 1];
                y = v[p] -= MX;
            }
            z = v[n - 1];
            y = v[0] -= MX;
            sum -= DELTA;
        } while (--rounds);
    }
}
#undef MX

// Packs the bytes little-endian into 32-bit words and zero-fills the last one, so "hello" gives 2
// words, the second holding only 'o'.
std::vector<std::uint32_t> words(const std::string& s) {
    std::vector<std::uint32_t> w((s.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < s.size(); ++i)
        w[i / 4] |= std::uint32_t(static_cast<unsigned char>(s[i])) << (8 * (i % 4));
    return w;
}

// The expected block is the data words followed by one word holding the byte length, all encrypted
// together under the first 16 key bytes; the key text after those is ignored. The cases cover a
// single zero byte, lengths that leave a partly filled last word, and 100 bytes (26 words).
TEST(Xxtea, MatchesTheReferenceRoutine) {
    const std::string key = "0123456789abcdef-ignored";
    std::uint32_t k[4];
    const auto kw = words(key.substr(0, 16));
    std::copy(kw.begin(), kw.begin() + 4, k);
    for (const std::string& data : {std::string("hello"), std::string(1, '\0'),
                                    std::string("exactly eight"), std::string(100, 'z')}) {
        auto v = words(data);
        v.push_back(static_cast<std::uint32_t>(data.size()));
        btea(v.data(), static_cast<int>(v.size()), k);
        const std::string enc = ProtoHelper::XXTeaEncrypt(data, key);
        ASSERT_EQ(enc.size(), v.size() * 4) << data.size();
        EXPECT_EQ(words(enc), v) << data.size();
        EXPECT_EQ(ProtoHelper::XXTeaDecrypt(enc, key), data);
    }
    // A one-byte key still works, and 5 bytes of data give 2 data words plus the length word, 12
    // bytes.
    EXPECT_EQ(ProtoHelper::XXTeaEncrypt("hello", "k").size(), 12u);
}

TEST(Xxtea, ShortKeysPadAndBadInputIsEmpty) {
    // A short key is zero-padded to 16 bytes.
    EXPECT_EQ(ProtoHelper::XXTeaEncrypt("abc", "key"),
              ProtoHelper::XXTeaEncrypt("abc", std::string("key\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)));
    // Empty data encrypts to nothing at all, not even a length word.
    EXPECT_EQ(ProtoHelper::XXTeaEncrypt("", "key"), "");
    // Empty input, a single word and a length that is not a multiple of 4 all decrypt to an empty
    // string.
    for (const std::string& in : {std::string(), std::string("abcd"), std::string("ab")})
        EXPECT_EQ(ProtoHelper::XXTeaDecrypt(in, "key"), "") << in.size();
    // A length word beyond the data gives an empty result.
    std::string enc = ProtoHelper::XXTeaEncrypt("hello", "key");
    // The raw key is the three key bytes followed by zeros. Decrypting, setting the length word to
    // 13 (more than the 8 bytes in "hello"'s two data words) and encrypting again gives a block
    // that is sound except for its length.
    std::uint32_t k[4] = {};
    std::memcpy(k, "key", 3);
    auto v = words(enc);
    btea(v.data(), -static_cast<int>(v.size()), k);
    v.back() = 13;
    btea(v.data(), static_cast<int>(v.size()), k);
    std::string forged(v.size() * 4, '\0');
    std::memcpy(forged.data(), v.data(), forged.size());
    EXPECT_EQ(ProtoHelper::XXTeaDecrypt(forged, "key"), "");
}

// Sequence numbers live in 31 bits: 0x7FFFFFF0 + 0x20 = 0x80000010, whose low 31 bits are 0x10.
// seqlen counts both ends, so 5..5 is 1 and 0x7FFFFFFF..0 across the wrap is 2, and seqcmp gives
// the signed distance from the first to the second.
TEST(Sequences, WrapInThe31BitSpace) {
    EXPECT_EQ(ProtoHelper::incseq(0x7FFFFFFFu), 0u);
    EXPECT_EQ(ProtoHelper::incseq(5u), 6u);
    EXPECT_EQ(ProtoHelper::decseq(0u), 0x7FFFFFFFu);
    EXPECT_EQ(ProtoHelper::incseq(0x7FFFFFF0u, 0x20u), 0x10);
    EXPECT_EQ(ProtoHelper::incseq(1u, 2u), 3);
    EXPECT_EQ(ProtoHelper::seqlen(5u, 5u), 1);
    EXPECT_EQ(ProtoHelper::seqlen(0x7FFFFFFFu, 0u), 2);
    EXPECT_EQ(ProtoHelper::seqcmp(5u, 7u), 2);
    EXPECT_EQ(ProtoHelper::seqcmp(7u, 5u), -2);
    EXPECT_EQ(ProtoHelper::seqoff(5u, 7u), static_cast<int>(0x80000002u));
    EXPECT_EQ(ProtoHelper::seqoff(0x80000000u, 0u), static_cast<int>(0x80000000u));
}

TEST(TextHelpers, NumbersAndDumps) {
    std::vector<std::uint32_t> v{1, 2, 3};
    // The text keeps a trailing NUL, making it 6 chars; the count is clamped to the vector size,
    // and a zero count or an empty vector gives an empty string.
    EXPECT_EQ(ProtoHelper::IntVecToString(v, 3), std::string("1-2-3\0", 6));
    EXPECT_EQ(ProtoHelper::IntVecToString(v, 99), std::string("1-2-3\0", 6));  // clamped
    EXPECT_EQ(ProtoHelper::IntVecToString(v, 0), "");
    std::vector<std::uint32_t> none;
    EXPECT_EQ(ProtoHelper::IntVecToString(none, 4), "");
    // bin2hex writes lowercase pairs each followed by a space, while hex2ascii_format writes
    // uppercase pairs with no separator; with room for 5 chars only two input bytes are written
    // and it returns 4.
    EXPECT_EQ(ProtoHelper::bin2hex("\x0a\xff", 2), "0a ff ");
    char out[8] = {};
    EXPECT_EQ(ProtoA2U::hex2ascii_format(out, 5, "\x01\xab\x02\x03", 4), 4);
    EXPECT_EQ(std::string(out, 4), "01AB");
    // 4294967297 is 2^32 + 1 and comes back as 1, the largest unsigned 64-bit text gives the
    // largest signed 64-bit value, and empty text gives 0.
    EXPECT_EQ(ProtoHelper::toUint32("4294967297"), 1u);
    EXPECT_EQ(ProtoHelper::toUint64("18446744073709551615"), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(ProtoHelper::toUint32(""), 0u);
    EXPECT_TRUE(ProtoHelper::getBool("7"));
    EXPECT_FALSE(ProtoHelper::getBool("x"));
    EXPECT_FALSE(ProtoHelper::isPip(2999999999u));
    EXPECT_TRUE(ProtoHelper::isPip(3000000000u));
    EXPECT_FALSE(ProtoHelper::isValidSid(0));
    EXPECT_FALSE(ProtoHelper::isValidSid(0xFFFFFFFFu));
    EXPECT_TRUE(ProtoHelper::isValidSid(1));
    EXPECT_EQ(ProtoHelper::ProxyTypeToString(static_cast<protocol::ProxyType>(9)),
              "EXPLORER_PROXY");
    EXPECT_EQ(ProtoHelper::ProxyTypeToString(protocol::SOCKS_PROXY), "SOCKS_PROXY");
}

TEST(TextHelpers, UserIdsAndUtf) {
    // uid_to_huli appends "_@U" to the decimal uid; huli_to_id reads it back and gives 0xFFFFFFFF
    // for a zero id or empty text.
    EXPECT_EQ(ProtoA2U::uid_to_huli(123), u"123_@U");
    EXPECT_EQ(ProtoA2U::huli_to_id(u"123_@U"), 123u);
    EXPECT_EQ(ProtoA2U::huli_to_id(u"000_@U"), 0xFFFFFFFFu);
    EXPECT_EQ(ProtoA2U::huli_to_id(u""), 0xFFFFFFFFu);
    EXPECT_EQ(ProtoA2U::app2net(nullptr), "");
    EXPECT_EQ(ProtoA2U::app2net(u"\u00e9t\u00e9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(ProtoA2U::net2app("\xc3\xa9"), u"\u00e9");
    // arr starts as a non-null marker so the check shows that net2app writes nullptr for empty
    // input; non-empty input gets a new array, released with delete[].
    char16_t* arr = reinterpret_cast<char16_t*>(1);
    ProtoA2U::net2app("", &arr);
    EXPECT_EQ(arr, nullptr);
    ProtoA2U::net2app("ab", &arr);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(std::u16string(arr), u"ab");
    delete[] arr;
    std::u16string w;
    // AtoW converts only the given length, 2 chars of "abc"; WtoA with empty text and length -1
    // returns false.
    EXPECT_TRUE(ProtoHelper::AtoW("abc", 2, w));
    EXPECT_EQ(w, u"ab");
    std::string a;
    EXPECT_FALSE(ProtoHelper::WtoA(u"", -1, a));
}

TEST(Addresses, DottedTextAndLoopbackLookup) {
    EXPECT_EQ(ProtoHelper::IPToString(ProtoHelper::IPToUint32("10.1.2.3")), "10.1.2.3");
    // The result keeps the address bytes in text order, which a little-endian host reads as
    // 0x0302010A; text that does not parse gives 0xFFFFFFFF.
    EXPECT_EQ(ProtoHelper::IPToUint32("10.1.2.3"), 0x0302010Au);  // network order
    EXPECT_EQ(ProtoHelper::IPToUint32("not an address"), 0xFFFFFFFFu);
    std::string ip;
    std::vector<std::uint32_t> list;
    ASSERT_TRUE(ProtoHelper::GetHostIp("127.0.0.1", ip, list));
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(list.size(), 2u);
}

TEST(SessionLog, TextLayout) {
    // Each line starts with "[sess] "; further arguments follow after one space and are separated
    // by ", ".
    EXPECT_EQ(protolog::format("msg"), u"[sess] msg");
    EXPECT_EQ(protolog::format("size too large, len/connId=", 4194304, -1),
              u"[sess] size too large, len/connId= 4194304, -1");
    EXPECT_EQ(protolog::format("u", 4000000000u, std::string("t")), u"[sess] u 4000000000, t");
}

}  // namespace
