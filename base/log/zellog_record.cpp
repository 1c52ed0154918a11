#include "base/log/zellog_record.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/win/settings.h"

namespace zellog {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9;
// Designed record key; readers of existing files need the same value.
constexpr const char* kDefaultKey = "{6B1F3A2C-9D4E-4C7A-8E15-2F3B7C9D0A41}";
constexpr std::size_t kMaxString = 65535;

std::uint32_t get32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Whether every unit is below 0x80.
bool asciiUnits(const char16_t* u, std::size_t n) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    __m128i any = _mm_setzero_si128();
    for (; k + 8 <= n; k += 8)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + k)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, high), _mm_setzero_si128())) != 0xFFFF)
        return false;
#endif
    unsigned all = 0;
    for (; k < n; ++k) all |= u[k];
    return all < 0x80;
}

// n ASCII units to as many bytes.
void narrowAscii(const char16_t* u, std::size_t n, unsigned char* out) {
    std::size_t k = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        // Whole blocks of 16, the last one overlapping the one before.
        for (;; k += 16) {
            if (k + 16 > n) k = n - 16;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + k + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(a, b));
            if (k + 16 == n) return;
        }
    }
#endif
    for (; k < n; ++k) out[k] = static_cast<unsigned char>(u[k]);
}

unsigned unitBytes(char16_t u) {
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

RecordLayout measureRecord(const RecordFields& f) {
    RecordLayout l;
    l.module = std::min(f.module.size(), kMaxString);
    l.function = std::min(f.function.size(), kMaxString);
    l.sourceFile = std::min(f.sourceFile.size(), kMaxString);
    l.moduleFile = std::min(f.moduleFile.size(), kMaxString);
    // Units go in whole while they fit before the last byte, which holds the zero.
    std::size_t textBytes = 0;
    bool cut = false;
    if (f.message.size() * 3 <= kMaxString - 1) {
        // Short enough to fit whatever it holds: only its size is asked, and
        // plain ASCII (the usual case) is one byte a unit.
        if (asciiUnits(f.message.data(), f.message.size()))
            textBytes = f.message.size();
        else
            for (char16_t u : f.message) textBytes += unitBytes(u);
        l.units = f.message.size();
    } else {
        for (char16_t u : f.message) {
            if (textBytes + unitBytes(u) > kMaxString - 1) {
                cut = true;
                break;
            }
            textBytes += unitBytes(u);
            ++l.units;
        }
    }
    l.message = cut ? kMaxString : textBytes + 1;
    l.size = kRecordHeaderSize +
             (l.module + l.function + l.sourceFile + l.moduleFile + l.message + 7) / 8 * 8;
    return l;
}

namespace {

// The header and the four narrow parts; returns where the message goes.
std::size_t writeHead(const RecordFields& f, const RecordLayout& l, unsigned char* out) {
    auto put16 = [out](std::size_t at, std::uint16_t v) {
        out[at] = static_cast<unsigned char>(v & 0xFF);
        out[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    std::memset(out, 0, kRecordHeaderSize);
    put32(out, static_cast<std::uint32_t>(l.size));
    put32(out + 4, kRecordMarker);
    put16(8, 1);
    put32(out + 12, f.processId);
    put32(out + 16, f.threadId);
    const std::uint16_t t[8] = {f.time.year, f.time.month,  f.time.dayOfWeek, f.time.day,
                                f.time.hour, f.time.minute, f.time.second,    f.time.milliseconds};
    for (int i = 0; i < 8; ++i) put16(20 + 2 * i, t[i]);
    put16(36, f.level);
    put16(38, f.line);
    put32(out + 40, f.info);
    put16(44, static_cast<std::uint16_t>(l.module));
    put16(46, static_cast<std::uint16_t>(l.function));
    put16(48, static_cast<std::uint16_t>(l.sourceFile));
    put16(50, static_cast<std::uint16_t>(l.moduleFile));
    put16(52, static_cast<std::uint16_t>(l.message));
    std::size_t at = kRecordHeaderSize;
    for (auto [p, n] :
         {std::pair{f.module.data(), l.module}, std::pair{f.function.data(), l.function},
          std::pair{f.sourceFile.data(), l.sourceFile},
          std::pair{f.moduleFile.data(), l.moduleFile}}) {
        if (n) std::memcpy(out + at, p, n);
        at += n;
    }
    return at;
}

}  // namespace

void writeRecord(const RecordFields& f, const RecordLayout& l, unsigned char* out) {
    std::size_t at = writeHead(f, l, out);
    std::memset(out + at, 0, l.size - at);
    // Unit by unit: surrogate halves become three bytes each, as readers expect.
    const char16_t* text = f.message.data();
    std::size_t i = 0;
    if (l.message == l.units + 1) {
        // All of it ASCII: one byte a unit.
        narrowAscii(text, l.units, out + at);
        return;
    }
    for (; i < l.units; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            out[at++] = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            out[at++] = static_cast<unsigned char>(0xC0 | (u >> 6));
            out[at++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            out[at++] = static_cast<unsigned char>(0xE0 | (u >> 12));
            out[at++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            out[at++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
}

namespace {

// Copies the units of a NUL-terminated text to bytes while they are below
// 0x80, eight at a time once aligned; an aligned 16-byte read never leaves
// the page it starts in, so the units it may read past the terminator are
// the caller's readable memory. Up to eight bytes past the text may be
// written, all within `room`. False at the first other unit, or when the
// text and those eight bytes would not fit.
__attribute__((no_sanitize("address", "thread"))) bool narrowAsciiUpToNul(const char16_t* s,
                                                                          unsigned char* out,
                                                                          std::size_t room,
                                                                          std::size_t* count) {
    std::size_t k = 0;
#if defined(__SSE2__)
    while (reinterpret_cast<std::uintptr_t>(s + k) & 15) {
#else
    for (;;) {
#endif
        const char16_t c = s[k];
        if (!c) {
            *count = k;
            return true;
        }
        if (c >= 0x80 || k >= room) return false;
        out[k++] = static_cast<unsigned char>(c);
    }
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (;; k += 8) {
        if (k + 8 > room) return false;
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(s + k));
        const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)));
        const unsigned wide =
            0xFFFFu ^
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(v, v));
        if (ends) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(ends));  // 2 bits a unit
            if (wide & ((1u << at) - 1)) return false;
            *count = k + at / 2;
            return true;
        }
        if (wide) return false;
    }
#endif
}

}  // namespace

bool writeAsciiRecord(const RecordFields& f, const char16_t* message, unsigned char* out,
                      std::size_t room, RecordLayout* layout) {
    RecordLayout l;
    l.module = std::min(f.module.size(), kMaxString);
    l.function = std::min(f.function.size(), kMaxString);
    l.sourceFile = std::min(f.sourceFile.size(), kMaxString);
    l.moduleFile = std::min(f.moduleFile.size(), kMaxString);
    const std::size_t at = kRecordHeaderSize + l.module + l.function + l.sourceFile + l.moduleFile;
    // Room for the zero and the padding after the text.
    if (!message || at + 8 > room) return false;
    std::size_t n = 0;
    if (!narrowAsciiUpToNul(message, out + at, room - at - 8, &n)) return false;
    // Long texts take the measuring path, which knows where to cut.
    if (n * 3 > kMaxString - 1) return false;
    l.units = n;
    l.message = n + 1;
    l.size = kRecordHeaderSize +
             (l.module + l.function + l.sourceFile + l.moduleFile + l.message + 7) / 8 * 8;
    std::memset(out + at + n, 0, l.size - at - n);
    writeHead(f, l, out);
    *layout = l;
    return true;
}

std::string buildRecord(const RecordFields& f) {
    const RecordLayout l = measureRecord(f);
    std::string r(l.size, '\0');
    writeRecord(f, l, reinterpret_cast<unsigned char*>(r.data()));
    return r;
}

bool parseGuidKey(const std::string& text, std::uint32_t key[4]) {
    std::string hex;
    for (char c : text) {
        if (c == '{' || c == '}' || c == '-') continue;
        if (hexValue(c) < 0) return false;
        hex += c;
    }
    if (hex.size() != 32) return false;
    unsigned char bytes[16];
    auto byteAt = [&](std::size_t i) {
        return static_cast<unsigned char>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    };
    // The GUID's binary layout: Data1, Data2, Data3 little-endian, then Data4 as written.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) bytes[i] = byteAt(static_cast<std::size_t>(order[i]));
    for (int i = 0; i < 4; ++i) key[i] = get32(bytes + 4 * i);
    return true;
}

void recordKey(std::uint32_t key[4]) {
    if (!parseGuidKey(win::settingString("kornel", "LogRecordKey", kDefaultKey), key))
        parseGuidKey(kDefaultKey, key);
}

namespace {

// Sixteen blocks at once, as two vectors of eight lanes: the blocks are
// independent, and one vector alone would wait on its own rounds. Compiled
// for AVX2 where the processor has it, and for the baseline otherwise; the
// choice is made when first needed (an ifunc would run before the
// sanitizers are ready).
typedef std::uint32_t Lanes __attribute__((vector_size(32)));
constexpr std::size_t kBatch = 16;

inline __attribute__((always_inline)) void teaBatchBody(unsigned char* const* b,
                                                        const std::uint32_t k[4]) {
    Lanes y0, z0, y1, z1;
    for (int l = 0; l < 8; ++l) {
        y0[l] = get32(b[l]);
        z0[l] = get32(b[l] + 4);
        y1[l] = get32(b[8 + l]);
        z1[l] = get32(b[8 + l] + 4);
    }
    const std::uint32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
    std::uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += kDelta;
        y0 += ((z0 << 4) + k0) ^ (z0 + sum) ^ ((z0 >> 5) + k1);
        y1 += ((z1 << 4) + k0) ^ (z1 + sum) ^ ((z1 >> 5) + k1);
        z0 += ((y0 << 4) + k2) ^ (y0 + sum) ^ ((y0 >> 5) + k3);
        z1 += ((y1 << 4) + k2) ^ (y1 + sum) ^ ((y1 >> 5) + k3);
    }
    for (int l = 0; l < 8; ++l) {
        put32(b[l], y0[l]);
        put32(b[l] + 4, z0[l]);
        put32(b[8 + l], y1[l]);
        put32(b[8 + l] + 4, z1[l]);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void teaBatchAvx2(unsigned char* const* b,
                                                  const std::uint32_t k[4]) {
    teaBatchBody(b, k);
}

// Thirty-two blocks at once, as two vectors of sixteen lanes, where the
// processor has the 512-bit forms: a block is one 64-bit word (y in its low
// half), fetched and put back by address, eight at a time; the three-way xor
// is one instruction.
constexpr std::size_t kWideBatch = 32;

typedef std::uint32_t WideLanes __attribute__((vector_size(64)));

// ((v << 4) + ka) ^ (v + s) ^ ((v >> 5) + kb), the three-way xor in one step.
__attribute__((target("avx512f"), always_inline)) inline WideLanes mix(WideLanes v, std::uint32_t s,
                                                                       std::uint32_t ka,
                                                                       std::uint32_t kb) {
    return reinterpret_cast<WideLanes>(_mm512_ternarylogic_epi32(
        reinterpret_cast<__m512i>((v << 4) + ka), reinterpret_cast<__m512i>(v + s),
        reinterpret_cast<__m512i>((v >> 5) + kb), 0x96));
}

__attribute__((target("avx512f"))) void teaBatchAvx512(unsigned char* const* b,
                                                       const std::uint32_t k[4]) {
    __m512i at[4], w[4];
    for (int v = 0; v < 4; ++v) {
        at[v] = _mm512_loadu_si512(b + 8 * v);
        w[v] = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), 0xFF, at[v],
                                           static_cast<const void*>(nullptr), 1);
    }
    const __m512i even =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd =
        _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    WideLanes y0 = reinterpret_cast<WideLanes>(_mm512_permutex2var_epi32(w[0], even, w[1]));
    WideLanes z0 = reinterpret_cast<WideLanes>(_mm512_permutex2var_epi32(w[0], odd, w[1]));
    WideLanes y1 = reinterpret_cast<WideLanes>(_mm512_permutex2var_epi32(w[2], even, w[3]));
    WideLanes z1 = reinterpret_cast<WideLanes>(_mm512_permutex2var_epi32(w[2], odd, w[3]));
    const std::uint32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
    std::uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += kDelta;
        y0 += mix(z0, sum, k0, k1);
        y1 += mix(z1, sum, k0, k1);
        z0 += mix(y0, sum, k2, k3);
        z1 += mix(y1, sum, k2, k3);
    }
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high =
        _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    w[0] = _mm512_permutex2var_epi32(reinterpret_cast<__m512i>(y0), low,
                                     reinterpret_cast<__m512i>(z0));
    w[1] = _mm512_permutex2var_epi32(reinterpret_cast<__m512i>(y0), high,
                                     reinterpret_cast<__m512i>(z0));
    w[2] = _mm512_permutex2var_epi32(reinterpret_cast<__m512i>(y1), low,
                                     reinterpret_cast<__m512i>(z1));
    w[3] = _mm512_permutex2var_epi32(reinterpret_cast<__m512i>(y1), high,
                                     reinterpret_cast<__m512i>(z1));
    for (int v = 0; v < 4; ++v) _mm512_i64scatter_epi64(nullptr, at[v], w[v], 1);
}
#endif

void teaBatchBaseline(unsigned char* const* b, const std::uint32_t k[4]) {
    teaBatchBody(b, k);
}

enum class TeaForm { Baseline, Avx2, Avx512 };

TeaForm teaForm() {
#if defined(__x86_64__)
    static const TeaForm form = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return TeaForm::Avx512;
        if (__builtin_cpu_supports("avx2")) return TeaForm::Avx2;
        return TeaForm::Baseline;
    }();
    return form;
#else
    return TeaForm::Baseline;
#endif
}

void teaBatch(unsigned char* const* b, const std::uint32_t k[4]) {
#if defined(__x86_64__)
    if (teaForm() != TeaForm::Baseline) return teaBatchAvx2(b, k);
#endif
    teaBatchBaseline(b, k);
}

// The last few of a run: the empty lanes work on a block of their own.
template <std::size_t Width, class Batch>
void teaTail(unsigned char* const* blocks, std::size_t n, const std::uint32_t key[4], Batch batch) {
    unsigned char spare[8] = {};
    unsigned char* tail[Width];
    for (std::size_t l = 0; l < Width; ++l) tail[l] = l < n ? blocks[l] : spare;
    batch(tail, key);
}

}  // namespace

void teaEncipherBlocks(unsigned char* const* blocks, std::size_t n, const std::uint32_t key[4]) {
    std::size_t i = 0;
#if defined(__x86_64__)
    if (teaForm() == TeaForm::Avx512) {
        for (; i + kWideBatch <= n; i += kWideBatch) teaBatchAvx512(blocks + i, key);
        if (i < n) teaTail<kWideBatch>(blocks + i, n - i, key, teaBatchAvx512);
        return;
    }
#endif
    for (; i + kBatch <= n; i += kBatch) teaBatch(blocks + i, key);
    if (i < n) teaTail<kBatch>(blocks + i, n - i, key, teaBatch);
}

void teaEncipher(unsigned char* data, std::size_t size, const std::uint32_t k[4]) {
    unsigned char* blocks[kBatch * 2];
    std::size_t n = 0;
    for (std::size_t b = 0; b + 8 <= size; b += 8) {
        blocks[n++] = data + b;
        if (n == sizeof blocks / sizeof blocks[0]) {
            teaEncipherBlocks(blocks, n, k);
            n = 0;
        }
    }
    if (n) teaEncipherBlocks(blocks, n, k);
}

void teaDecipher(unsigned char* data, std::size_t size, const std::uint32_t k[4]) {
    for (std::size_t b = 0; b + 8 <= size; b += 8) {
        std::uint32_t y = get32(data + b), z = get32(data + b + 4), sum = kDelta * 32;
        for (int i = 0; i < 32; ++i) {
            z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
            y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
            sum -= kDelta;
        }
        for (int i = 0; i < 4; ++i) {
            data[b + i] = static_cast<unsigned char>(y >> (8 * i));
            data[b + 4 + i] = static_cast<unsigned char>(z >> (8 * i));
        }
    }
}

bool parseRecord(std::string_view data, const std::uint32_t key[4], ParsedRecord& out) {
    if (data.size() < kRecordHeaderSize) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    out.length = get32(p);
    if (get32(p + 4) != kRecordMarker || out.length < kRecordHeaderSize ||
        out.length > data.size() || (out.length - kRecordHeaderSize) % 8 != 0)
        return false;
    out.state = get16(p + 8);
    out.processId = get32(p + 12);
    out.threadId = get32(p + 16);
    std::uint16_t* t = &out.time.year;
    for (int i = 0; i < 8; ++i) t[i] = get16(p + 20 + 2 * i);
    out.level = get16(p + 36);
    out.line = get16(p + 38);
    out.info = get32(p + 40);
    const std::size_t lens[5] = {get16(p + 44), get16(p + 46), get16(p + 48), get16(p + 50),
                                 get16(p + 52)};
    std::string area(data.substr(kRecordHeaderSize, out.length - kRecordHeaderSize));
    if (out.state == 0)
        teaDecipher(reinterpret_cast<unsigned char*>(area.data()), area.size(), key);
    std::size_t at = 0;
    std::string* dst[5] = {&out.module, &out.function, &out.sourceFile, &out.moduleFile,
                           &out.message};
    for (int i = 0; i < 5; ++i) {
        if (at + lens[i] > area.size()) return false;
        *dst[i] = area.substr(at, lens[i]);
        at += lens[i];
    }
    if (lens[4] == 0) return false;
    out.message = out.message.substr(0, out.message.find('\0'));
    return true;
}

}  // namespace zellog
