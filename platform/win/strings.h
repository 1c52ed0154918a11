#pragma once
// UTF-16 text and the conversions the system uses in place of
// MultiByteToWideChar / WideCharToMultiByte.
//
// Wide text is char16_t (never wchar_t, which is 32-bit here). The ANSI code
// page is UTF-8. Code page 936 (GBK) goes through iconv. Invalid input never
// fails a conversion: ill-formed UTF-8 sequences and lone surrogates become
// U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/platwin_api.h"

namespace win {

// Code page numbers as Windows names them.
inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_GBK = 936;
inline constexpr unsigned CP_UTF8 = 65001;

PLATWIN_API std::u16string utf8ToUtf16(std::string_view s);
PLATWIN_API std::string utf16ToUtf8(std::u16string_view s);

// The ANSI code page: UTF-8 on this platform.
inline std::u16string ansiToUtf16(std::string_view s) {
    return utf8ToUtf16(s);
}
inline std::string utf16ToAnsi(std::u16string_view s) {
    return utf16ToUtf8(s);
}

// Conversions by code page number (CP_ACP, CP_UTF8, CP_GBK). An unknown code
// page or a failed iconv conversion yields an empty string.
PLATWIN_API std::u16string toUtf16(std::string_view s, unsigned codePage);
PLATWIN_API std::string fromUtf16(std::u16string_view s, unsigned codePage);

// Length of a NUL-terminated UTF-16 string (0 for null).
inline std::size_t u16len(const char16_t* s) {
    if (!s) return 0;
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// The exported interfaces spell a UTF-16 unit `unsigned short`.
inline const char16_t* asU16(const unsigned short* s) {
    return reinterpret_cast<const char16_t*>(s);
}
inline const unsigned short* asUShort(const char16_t* s) {
    return reinterpret_cast<const unsigned short*>(s);
}

}  // namespace win
