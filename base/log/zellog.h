#pragma once
// Log statements of every library, and the logging entry of kornel.
//
//   ZELLOG("ProtocolService", 1) << "connected to " << ip << ":" << port;
//
// CZelLogStream is header-only, so every library compiles its own copy and
// carries its own module file name. CZelLog is kornel's exported twin.
// UTF-16 crosses the library boundary as `unsigned short` units.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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

namespace zellog_detail {
// File name (without folder) of the library that compiled this copy of the
// header. Inline with hidden visibility, so each library keeps its own static.
__attribute__((visibility("hidden"))) inline const char* moduleFileOfThisLibrary() {
    static const std::string name = [] {
        static const char anchor = 0;
        Dl_info info{};
        if (!dladdr(&anchor, &info) || !info.dli_fname) return std::string();
        const char* slash = std::strrchr(info.dli_fname, '/');
        return std::string(slash ? slash + 1 : info.dli_fname);
    }();
    return name.c_str();
}
}  // namespace zellog_detail

// One log statement; hands its text to ZelDoLog2 when destroyed.
class CZelLogStream {
public:
    CZelLogStream(const char* module, unsigned short level, const char* file, unsigned short line,
                  const char* function)
        : module_(module),
          level_(level),
          file_(file),
          line_(line),
          function_(function),
          enabled_(ZelIsLogLevelEnabled(level)) {}
    ~CZelLogStream() {
        if (const char* mf = zellog_detail::moduleFileOfThisLibrary())
            ZelDoLog2(level_, module_, file_, line_, function_, win::asUShort(text_.c_str()), mf);
    }
    CZelLogStream(const CZelLogStream&) = delete;
    CZelLogStream& operator=(const CZelLogStream&) = delete;

    bool enabled() const { return enabled_; }
    const std::u16string& text() const { return text_; }

    template <std::size_t N>
    CZelLogStream& operator<<(const char (&s)[N]) {
        if (enabled_) text_ += win::ansiToUtf16(std::string_view(s, N - 1));
        return *this;
    }
    CZelLogStream& operator<<(const char* const& s) {
        if (enabled_ && s) text_ += win::ansiToUtf16(s);
        return *this;
    }
    CZelLogStream& operator<<(const std::string& s) {
        if (enabled_) text_ += win::ansiToUtf16(s);
        return *this;
    }
    template <std::size_t N>
    CZelLogStream& operator<<(const char16_t (&s)[N]) {
        if (enabled_) text_.append(s, N - 1);
        return *this;
    }
    CZelLogStream& operator<<(const char16_t* const& s) {
        if (enabled_ && s) text_ += s;
        return *this;
    }
    CZelLogStream& operator<<(const std::u16string& s) {
        if (enabled_) text_ += s;
        return *this;
    }
    CZelLogStream& operator<<(int v) { return number("%d", v); }
    CZelLogStream& operator<<(unsigned int v) { return number("%u", v); }
    CZelLogStream& operator<<(unsigned short v) { return number("%u", static_cast<unsigned>(v)); }
    CZelLogStream& operator<<(long long v) { return number("%lld", v); }
    CZelLogStream& operator<<(unsigned long long v) { return number("%llu", v); }
    CZelLogStream& operator<<(long v) { return number("%lld", static_cast<long long>(v)); }
    CZelLogStream& operator<<(unsigned long v) {
        return number("%llu", static_cast<unsigned long long>(v));
    }
    CZelLogStream& operator<<(bool v) { return *this << (v ? "true" : "false"); }
    CZelLogStream& operator<<(const void* p) {
        // 32-bit field in the design: the low 32 bits of the address.
        return number("0x%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)));
    }

private:
    template <typename T>
    CZelLogStream& number(const char* fmt, T v) {
        if (!enabled_) return *this;
        char buf[32];
        const int n = std::snprintf(buf, sizeof buf, fmt, v);
        for (int k = 0; k < n && k < 31; ++k) text_.push_back(static_cast<char16_t>(buf[k]));
        return *this;
    }

    const char* module_;
    unsigned short level_;
    const char* file_;
    unsigned short line_;
    const char* function_;
    bool enabled_;
    std::u16string text_;
};

#define ZELLOG(module, level) \
    CZelLogStream((module), (level), __FILE__, static_cast<unsigned short>(__LINE__), __FUNCTION__)
