#include "service/schema/trace_id.h"

#include <openssl/rand.h>
#include <pthread.h>
#include <sys/random.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// A GUID's text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x" of its
// fields, from its 16 bytes as those fields are written big-endian: two
// digits a byte, with the dashes between. Each byte is first masked with
// keep and or-ed with set (a random GUID's version and variant bits), in the
// register: bytes stored one by one and read back as a block would wait for
// the stores.
void writeGuidText(const unsigned char (&b)[16], const unsigned char (&keep)[16],
                   const unsigned char (&set)[16], char* out) {
    char digits[32];
#if defined(__SSE2__)
    auto load = [](const unsigned char(&a)[16]) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    };
    const __m128i v = _mm_or_si128(_mm_and_si128(load(b), load(keep)), load(set));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
    const __m128i lo = _mm_and_si128(v, low4);
    // '0' + n, and 'a' - 10 + n past nine.
    auto text = [](__m128i n) {
        const __m128i letter = _mm_cmpgt_epi8(n, _mm_set1_epi8(9));
        return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')),
                            _mm_and_si128(letter, _mm_set1_epi8('a' - '0' - 10)));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), text(_mm_unpacklo_epi8(hi, lo)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 16), text(_mm_unpackhi_epi8(hi, lo)));
#else
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        const unsigned c = (b[i] & keep[i]) | set[i];
        digits[2 * i] = hex[c >> 4];
        digits[2 * i + 1] = hex[c & 0xF];
    }
#endif
    std::memcpy(out, digits, 8);
    out[8] = '-';
    std::memcpy(out + 9, digits + 8, 4);
    out[13] = '-';
    std::memcpy(out + 14, digits + 12, 4);
    out[18] = '-';
    std::memcpy(out + 19, digits + 16, 4);
    out[23] = '-';
    std::memcpy(out + 24, digits + 20, 12);
}

constexpr unsigned char kKeepAll[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr unsigned char kSetNone[16] = {};

}  // namespace

std::string traceIdText(const win::GUID& g) {
    unsigned char b[16];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(g.Data1 >> (24 - 8 * i));
    for (int i = 0; i < 2; ++i) {
        b[4 + i] = static_cast<unsigned char>(g.Data2 >> (8 - 8 * i));
        b[6 + i] = static_cast<unsigned char>(g.Data3 >> (8 - 8 * i));
    }
    std::memcpy(b + 8, g.Data4, 8);
    std::string out(36, '-');
    writeGuidText(b, kKeepAll, kSetNone, out.data());
    return out;
}

namespace {

// Random bytes for the ids, a block at a time: a received packet makes an id
// for its trace report, and one system call per id would cost more than the
// report. The block comes from the crypto library's generator (seeded from
// the kernel, and cheaper per byte than the kernel's own), or from the
// kernel when that fails. A child after fork reads blocks of its own, so
// parent and child never share an id.
std::atomic<unsigned> g_forks{0};

bool kernelBytes(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

struct IdBytes {
    unsigned char block[4096];
    std::size_t used = sizeof block;
    unsigned forks = 0;
};
thread_local IdBytes t_bytes;

bool randomBytes(unsigned char* out, std::size_t n) {
    static const bool atFork = [] {
        pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)atFork;
    IdBytes& t = t_bytes;
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (t.forks != forks || t.used + n > sizeof t.block) {
        if (RAND_bytes(t.block, static_cast<int>(sizeof t.block)) != 1 &&
            !kernelBytes(t.block, sizeof t.block))
            return false;
        t.used = 0;
        t.forks = forks;
    }
    std::memcpy(out, t.block + t.used, n);
    // Bytes handed out are not kept.
    std::memset(t.block + t.used, 0, n);
    t.used += n;
    return true;
}

}  // namespace

std::string newTraceId() {
    char id[36];
    return newTraceId(id) ? std::string(id, sizeof id) : std::string();
}

bool newTraceId(char (&out)[36]) {
    unsigned char b[16];
    if (!randomBytes(b, sizeof b)) return false;
    // A random GUID as the system makes one: version 4, the RFC 4122 variant.
    static constexpr unsigned char keep[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF,
                                               0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr unsigned char set[16] = {0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
    writeGuidText(b, keep, set, out);
    return true;
}
