/*
 * Checks Md5Context against the RFC 1321 test suite, fed in one call and in small pieces, then
 * against a million-byte input. It also checks that final seals the digest, that toHex is empty
 * before final, and that init starts the context over.
 */
#include "launcher/common/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string hexOf(Md5Context& md5) {
    char hex[33];
    md5.toHex(hex);
    // toHex writes a terminating zero even before final, so the conversion to a string always
    // stops in the buffer.
    return hex;
}

TEST(Md5ContextTest, RfcTestSuite) {
    const struct {
        const char* input;
        const char* digest;
    } suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456"
         "7890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : suite) {
        Md5Context whole;
        whole.update(c.input, std::strlen(c.input));
        whole.final();
        EXPECT_EQ(hexOf(whole), c.digest) << c.input;
        // Fed in pieces of 1, 2 and 3 bytes that straddle the 64-byte blocks.
        Md5Context pieces;
        const std::size_t len = std::strlen(c.input);
        // Pieces go 1, 2, 3, 1, 2, 3 bytes, so the 80-byte input has a piece over bytes 63 to 65,
        // across the first block boundary.
        for (std::size_t off = 0, k = 0; off < len; ++k) {
            const std::size_t n = std::min(len - off, 1 + k % 3);
            pieces.update(c.input + off, n);
            off += n;
        }
        pieces.final();
        EXPECT_EQ(hexOf(pieces), c.digest) << c.input;
    }
}

TEST(Md5ContextTest, MillionAs) {
    const std::string a(1000000, 'a');
    Md5Context md5;
    md5.update(a.data(), a.size());
    md5.final();
    // Most of the million bytes go through the loop that hashes whole blocks straight from the
    // input.
    EXPECT_EQ(hexOf(md5), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5ContextTest, FinalSealsTheDigest) {
    Md5Context md5;
    EXPECT_EQ(hexOf(md5), "");  // before final
    md5.update("abc", 3);
    md5.final();
    // Once finalised, the extra update and final leave the digest of "abc" unchanged.
    md5.update("more", 4);
    md5.final();
    EXPECT_EQ(hexOf(md5), "900150983cd24fb0d6963f7d28e17f72");
    // init clears the flag, so final with no input then gives the digest of the empty message.
    md5.init();
    EXPECT_FALSE(md5.finalised());
    md5.final();
    EXPECT_EQ(hexOf(md5), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
