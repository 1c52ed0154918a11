/*
 * Computes the RFC 1321 digest in pieces. update adds to the bit count, keeps a partial 64-byte
 * block in buffer_, and passes each full block to transform, which runs 64 steps over the four
 * chaining words. final feeds 0x80, zeros and the little-endian bit count, then stores the
 * chaining words as the digest, which toHex formats. After the first final, the finalised flag
 * turns update and final into no-ops until init resets it.
 */
#include "launcher/common/md5.h"

#include <cstring>

namespace {

// n always comes from kShift, so it lies between 4 and 23 and the right shift by 32 - n stays in
// range.
inline std::uint32_t rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Words are read little-endian whatever the host's byte order: the bytes 01 02 03 04 load as
// 0x04030201.
inline std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// The inverse of load32: the low byte is written first.
inline void store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Per-step additive constants (the integer part of 2^32 * |sin(i + 1)|) and
// shift amounts of RFC 1321.
constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// One row per round, picked in each step by its index modulo 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void Md5Context::init() {
    count_[0] = count_[1] = 0;
    finalised_ = false;
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    std::memset(digest_, 0, sizeof digest_);
}

void Md5Context::transform(const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load32(block + 4 * i);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        // Steps 0 to 15 form round 0, 16 to 31 round 1, and so on; each round has its own mixing
        // function and word order.
        const int round = i / 16;
        std::uint32_t f;
        int k;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                // Round 1 takes message words in the order (5i + 1) mod 16: step 16 reads word 81
                // mod 16 = 1, and step 17 reads word 6.
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        // The new word goes into b and the others shift one place along, so after 64 steps each
        // register has been rewritten 16 times.
        const std::uint32_t next = b + rotl(a + f + x[k] + kT[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the previous chaining words, not put in their place, and the
    // unsigned sums wrap modulo 2^32.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5Context::update(const void* bytes, std::size_t count) {
    if (finalised_ || count == 0) return;
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    // Bytes already waiting in buffer_, found from the bit count before it grows: after 70 bytes,
    // 560 >> 3 = 70 and 70 & 63 = 6.
    std::size_t used = (count_[0] >> 3) & 0x3F;
    // The bit count modulo 2^64, in two halves with the carry.
    const std::uint64_t bits = static_cast<std::uint64_t>(count) << 3;
    const std::uint32_t low = count_[0] + static_cast<std::uint32_t>(bits);
    // A low half that wrapped is smaller than before, which is the sign to carry into the high
    // half.
    if (low < count_[0]) ++count_[1];
    count_[0] = low;
    count_[1] += static_cast<std::uint32_t>(bits >> 32);
    if (used) {
        const std::size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(buffer_ + used, in, take);
        used += take;
        in += take;
        count -= take;
        // Still short of a full block: the bytes wait for the next call.
        if (used < 64) return;
        transform(buffer_);
    }
    // Whole blocks are hashed straight from the caller's memory without being copied.
    for (; count >= 64; in += 64, count -= 64) transform(in);
    // The tail, fewer than 64 bytes, waits in buffer_ for the next update or for final.
    if (count) std::memcpy(buffer_, in, count);
}

void Md5Context::final() {
    if (finalised_) return;
    std::uint8_t length[8];
    // The length is taken before padding, so the fill bytes are not counted in it.
    store32(length, count_[0]);
    store32(length + 4, count_[1]);
    const std::size_t used = (count_[0] >> 3) & 0x3F;
    static const std::uint8_t kFill[64] = {0x80};
    // Fills up to 56 bytes modulo 64, so the 8 length bytes end a block: with 3 bytes in use, 53
    // fill bytes are fed; with 60 in use, 60 are fed, reaching 120 = 56 + 64.
    update(kFill, used < 56 ? 56 - used : 120 - used);
    update(length, 8);
    for (int i = 0; i < 4; ++i) store32(digest_ + 4 * i, state_[i]);
    // Set only after the two updates above, because update refuses input once the context is
    // finalised.
    finalised_ = true;
}

void Md5Context::toHex(char* buffer) const {
    // Before final, the output is an empty string rather than hex of a half-done state.
    if (!finalised_) {
        buffer[0] = '\0';
        return;
    }
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        buffer[2 * i] = kDigits[digest_[i] >> 4];
        buffer[2 * i + 1] = kDigits[digest_[i] & 0xF];
    }
    buffer[32] = '\0';
}
