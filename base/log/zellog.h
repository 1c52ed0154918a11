#pragma once
// Log statements of every library, and the logging entry of kornel.
//
//   ZELLOG("ProtocolService", 1) << "connected to " << ip << ":" << port;
//
// CZelLogStream is header-only, so every library compiles its own copy and
// carries its own module file name. CZelLog is kornel's exported twin.
// UTF-16 crosses the library boundary as `unsigned short` units.
#include <dlfcn.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/kornel_api.h"
#include "platform/win/strings.h"

extern "C" {
typedef void (*ZelLogFilterProc)(unsigned short level, const char* moduleFile, const char* module,
                                 const unsigned short* message);

KORNEL_API void ZelDoLog2(unsigned short level, const char* module, const char* file,
                          unsigned short line, const char* function, const unsigned short* message,
                          const char* moduleFile);
KORNEL_API void ZelDoLog(unsigned short level, const char* module, const char* file,
                         unsigned short line, const char* function, const unsigned short* message);
KORNEL_API void ZelFlushLog(const unsigned short* text);
KORNEL_API bool ZelIsLogLevelEnabled(unsigned short level);
KORNEL_API void ZelSetLogFilter(ZelLogFilterProc proc);
KORNEL_API void ZelSetLogInfo(unsigned long info);
KORNEL_API void ZelSetLogPath(const char* folder);
KORNEL_API void ZelSetLogPath_(const char* folder);
KORNEL_API void ZelSetLogMaximumFileSize(unsigned long bytes);
KORNEL_API unsigned long ZelGetLogMaximumFileSize();
KORNEL_API void delog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}

// The folder the log file goes to: the one given to ZelSetLogPath, else the
// default log folder; UTF-8, ending in '/'.
KORNEL_API std::string ZelCurrentLogFolder();

namespace zellog_detail {
// Widens n bytes of ASCII text to UTF-16 units at out; false at the first
// byte that is not ASCII (out is then partly written).
inline bool widenAscii(const char* s, std::size_t n, char16_t* out) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (n >= 16) {
        // Whole blocks of 16, the last one overlapping the one before.
        for (;; k += 16) {
            if (k + 16 > n) k = n - 16;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
            if (_mm_movemask_epi8(v)) return false;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), _mm_unpackhi_epi8(v, zero));
            if (k + 16 == n) return true;
        }
    }
    if (n >= 8) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8));
        if (_mm_movemask_epi8(_mm_or_si128(a, b))) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 8), _mm_unpacklo_epi8(b, zero));
        return true;
    }
#endif
    for (; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if (c >= 0x80) return false;
        out[k] = c;
    }
    return true;
}

// File name (without folder) of the library that compiled this copy of the
// header. Inline with hidden visibility, so each library keeps its own static.
// Never destroyed: statements may still end on other threads or in static
// destructors while the process exits.
__attribute__((visibility("hidden"))) inline const char* moduleFileOfThisLibrary() {
    static const std::string* const name = [] {
        static const char anchor = 0;
        Dl_info info{};
        if (!dladdr(&anchor, &info) || !info.dli_fname) return new std::string();
        const char* slash = std::strrchr(info.dli_fname, '/');
        return new std::string(slash ? slash + 1 : info.dli_fname);
    }();
    return name->c_str();
}
}  // namespace zellog_detail

// One log statement; hands its text to ZelDoLog2 when destroyed, whatever the
// gate said at construction (the entry asks the gate again). The text stays
// NUL-terminated; up to 511 units live inline, longer texts on the heap.
class CZelLogStream {
public:
    CZelLogStream(const char* module, unsigned short level, const char* file, unsigned short line,
                  const char* function)
        : text_(inline_),
          module_(module),
          level_(level),
          file_(file),
          line_(line),
          function_(function),
          enabled_(ZelIsLogLevelEnabled(level)) {
        inline_[0] = 0;
    }
    ~CZelLogStream() {
        const char* mf = zellog_detail::moduleFileOfThisLibrary();
        if (mf && *mf)
            ZelDoLog2(level_, module_, file_, line_, function_, win::asUShort(text_), mf);
        if (text_ != inline_) delete[] text_;
    }
    CZelLogStream(const CZelLogStream&) = delete;
    CZelLogStream& operator=(const CZelLogStream&) = delete;

    bool enabled() const { return enabled_; }
    std::u16string text() const { return std::u16string(text_, length_); }
    const char16_t* buffer() const { return text_; }
    std::uint32_t length() const { return length_; }
    std::uint32_t capacity() const { return capacity_; }

    // Room for n more units; returns where they go. The caller adds what it
    // wrote with commit().
    char16_t* getBuffer(std::uint32_t n) {
        if (length_ + static_cast<std::uint64_t>(n) > capacity_) {
            std::uint64_t c = 512;
            while (c < length_ + static_cast<std::uint64_t>(n) + 1) c *= 2;
            char16_t* grown = new char16_t[c];
            std::memcpy(grown, text_, length_ * sizeof(char16_t));
            grown[length_] = 0;
            if (text_ != inline_) delete[] text_;
            text_ = grown;
            capacity_ = static_cast<std::uint32_t>(c - 1);
        }
        return text_ + length_;
    }
    void commit(std::uint32_t written) {
        length_ += written;
        text_[length_] = 0;
    }

    // Narrow text in the ANSI code page; converts to at most that many units.
    void appendAnsi(const char* s, std::size_t n) {
        if (!enabled_ || !s || n == 0) return;
        // ASCII widens unit for unit; anything else goes through the converter.
        char16_t* at = getBuffer(static_cast<std::uint32_t>(n));
        if (!zellog_detail::widenAscii(s, n, at)) {
            at[0] = 0;  // the text stays terminated where it was
            const std::u16string w = win::ansiToUtf16(std::string_view(s, n));
            appendUnits(w.data(), w.size());
            return;
        }
        commit(static_cast<std::uint32_t>(n));
    }
    void appendUnits(const char16_t* s, std::size_t n) {
        if (!enabled_ || !s || n == 0) return;
        char16_t* at = getBuffer(static_cast<std::uint32_t>(n));
        std::memcpy(at, s, n * sizeof(char16_t));
        commit(static_cast<std::uint32_t>(n));
    }
    // Integers as "%d", "%u", "%lld" and "%llu" print them, without the
    // formatter: most statements carry a few.
    CZelLogStream& appendSigned(long long v) {
        const unsigned long long magnitude =
            v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        return appendDigits(magnitude, v < 0);
    }
    CZelLogStream& appendUnsigned(unsigned long long v) { return appendDigits(v, false); }
    // "0x%08X" of a 32-bit value.
    CZelLogStream& appendHex8(std::uint32_t v) {
        if (!enabled_) return *this;
        char16_t* at = getBuffer(32);
        at[0] = u'0';
        at[1] = u'x';
        for (int k = 0; k < 8; ++k)
            at[2 + k] = static_cast<char16_t>("0123456789ABCDEF"[(v >> (28 - 4 * k)) & 0xF]);
        commit(10);
        return *this;
    }
    // One number, printf-style, truncated to 32 units.
    template <typename T>
    CZelLogStream& appendNumber(const char* fmt, T v) {
        if (!enabled_) return *this;
        char buf[32];
        const int n = std::snprintf(buf, sizeof buf, fmt, v);
        if (n <= 0) return *this;
        const int used = n < 31 ? n : 31;
        char16_t* at = getBuffer(32);
        for (int k = 0; k < used; ++k) at[k] = static_cast<char16_t>(buf[k]);
        commit(static_cast<std::uint32_t>(used));
        return *this;
    }

    template <std::size_t N>
    CZelLogStream& operator<<(const char (&s)[N]) {
        appendAnsi(s, N - 1);
        return *this;
    }
    // Pointers only: an array argument must take the whole-array form above.
    template <typename P, typename = std::enable_if_t<std::is_pointer_v<P> &&
                                                      std::is_convertible_v<P, const char*>>>
    CZelLogStream& operator<<(const P& s) {
        if (s) appendAnsi(s, std::strlen(s));
        return *this;
    }
    CZelLogStream& operator<<(const std::string& s) {
        appendAnsi(s.data(), s.size());
        return *this;
    }
    // A fixed buffer is copied whole, its terminator and what follows included.
    template <std::size_t N>
    CZelLogStream& operator<<(const char16_t (&s)[N]) {
        appendUnits(s, N - 1);
        return *this;
    }
    template <typename P,
              typename = std::enable_if_t<std::is_pointer_v<P> &&
                                          std::is_convertible_v<P, const char16_t*>>,
              typename = void>
    CZelLogStream& operator<<(const P& s) {
        if (s) appendUnits(s, win::u16len(s));
        return *this;
    }
    CZelLogStream& operator<<(const std::u16string& s) {
        appendUnits(s.data(), s.size());
        return *this;
    }
    CZelLogStream& operator<<(int v) { return appendSigned(v); }
    CZelLogStream& operator<<(unsigned int v) { return appendUnsigned(v); }
    CZelLogStream& operator<<(unsigned short v) { return appendUnsigned(v); }
    CZelLogStream& operator<<(long long v) { return appendSigned(v); }
    CZelLogStream& operator<<(unsigned long long v) { return appendUnsigned(v); }
    CZelLogStream& operator<<(long v) { return appendSigned(v); }
    CZelLogStream& operator<<(unsigned long v) { return appendUnsigned(v); }
    CZelLogStream& operator<<(bool v) { return *this << (v ? "true" : "false"); }
    CZelLogStream& operator<<(const void* p) {
        // 32-bit field in the design: the low 32 bits of the address.
        return appendHex8(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)));
    }

private:
    CZelLogStream& appendDigits(unsigned long long v, bool negative) {
        if (!enabled_) return *this;
        char16_t digits[21];
        char16_t* first = digits + 21;
        do {
            *--first = static_cast<char16_t>(u'0' + v % 10);
            v /= 10;
        } while (v);
        if (negative) *--first = u'-';
        const auto n = static_cast<std::uint32_t>(digits + 21 - first);
        std::memcpy(getBuffer(32), first, n * sizeof(char16_t));
        commit(n);
        return *this;
    }

    char16_t inline_[512];
    char16_t* text_;
    std::uint32_t length_ = 0;
    std::uint32_t capacity_ = 511;
    const char* module_;
    unsigned short level_;
    const char* file_;
    unsigned short line_;
    const char* function_;
    bool enabled_;
};

// kornel's exported statement: one CZelLogStream on the heap, carrying
// kornel's module file whichever library logs. Does nothing when that
// allocation failed.
class KORNEL_API CZelLog {
public:
    CZelLog(const char* module, unsigned short level, const char* file, unsigned short line,
            const char* function);
    ~CZelLog();
    CZelLog(const CZelLog&) = delete;
    CZelLog& operator=(const CZelLog&) = delete;

    CZelLog& operator<<(const std::string& s);
    CZelLog& operator<<(char v);
    CZelLog& operator<<(unsigned char v);
    CZelLog& operator<<(short v);
    CZelLog& operator<<(unsigned short v);
    CZelLog& operator<<(int v);
    CZelLog& operator<<(long v);
    CZelLog& operator<<(unsigned int v);
    CZelLog& operator<<(unsigned long v);
    CZelLog& operator<<(float v);
    CZelLog& operator<<(double v);
    CZelLog& operator<<(const char* s);
    CZelLog& operator<<(const void* p);
    CZelLog& operator<<(long long v);
    CZelLog& operator<<(unsigned long long v);
    CZelLog& operator<<(bool v);

    const unsigned short* GetResult() const;
    const std::string toUtf8String() const;

private:
    CZelLogStream* stream_;
};

#define ZELLOG(module, level) \
    CZelLogStream((module), (level), __FILE__, static_cast<unsigned short>(__LINE__), __FUNCTION__)
