#pragma once
// The session log, framlek's logging convention: one level-1 record under the
// module tag "ProtocolSession", text "[sess] " + first item, then " " and the
// other items joined with ", ". The text is built only when level 1 is on.
//
//   PLOG("ProtoPacketPoolImp::newPacket, size too large, len/connId=", len, connId);
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/log/zellog.h"

namespace protolog {

inline void appendItem(std::u16string& out, const char* s) {
    if (s) out += win::ansiToUtf16(s);
}
inline void appendItem(std::u16string& out, const std::string& s) {
    out += win::ansiToUtf16(s);
}
inline void appendItem(std::u16string& out, const std::u16string& s) {
    out += s;
}
template <class T>
requires std::is_integral_v<T>
void appendItem(std::u16string& out, T v) {
    const std::string s = std::is_signed_v<T> ? std::to_string(static_cast<long long>(v))
                                              : std::to_string(static_cast<unsigned long long>(v));
    for (char c : s) out.push_back(static_cast<char16_t>(c));
}
// Other pointers as "0x" and at least eight upper-case hex digits.
inline void appendItem(std::u16string& out, const void* p) {
    char buf[2 + 16 + 1];
    std::snprintf(buf, sizeof buf, "0x%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    for (const char* c = buf; *c; ++c) out.push_back(static_cast<char16_t>(*c));
}

// The text of one log line: prefix + first item, then " " and the other
// items joined with ", ".
template <class First, class... Rest>
std::u16string formatWith(const char16_t* prefix, const First& first, const Rest&... rest) {
    std::u16string text = prefix;
    appendItem(text, first);
    if constexpr (sizeof...(rest) > 0) {
        const char16_t* sep = u" ";
        auto one = [&](const auto& item) {
            text += sep;
            sep = u", ";
            appendItem(text, item);
        };
        (one(rest), ...);
    }
    return text;
}

template <class... Items>
std::u16string format(const Items&... items) {
    return formatWith(u"[sess] ", items...);
}

// Hands one finished text to the logger with framlek's own module file name.
void write(const char* file, unsigned short line, const std::u16string& text);

}  // namespace protolog

#define PLOG(...)                                                            \
    do {                                                                     \
        if (ZelIsLogLevelEnabled(1))                                         \
            protolog::write(__FILE__, static_cast<unsigned short>(__LINE__), \
                            protolog::format(__VA_ARGS__));                  \
    } while (0)
