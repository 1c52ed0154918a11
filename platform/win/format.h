#pragma once
// printf-style formatting into UTF-16, in place of _snwprintf_s and swprintf.
//
// Conversions: %d %i %u %x %X %o %c %f %F %e %E %g %G %p %%, %s (UTF-16 text,
// const char16_t*), %S (narrow UTF-8 text, const char*), %C (narrow char); flags
// - + space # 0, width and precision (numbers or *), and the sizes h hh l ll
// I64 I32 z L. A null string prints "(null)".
#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

// Formats the whole text. False on a bad conversion specifier.
PLATWIN_API bool vformatU16(std::u16string& out, const char16_t* fmt, va_list ap);
PLATWIN_API std::u16string formatU16(const char16_t* fmt, ...);

// Bounded form (_snwprintf_s with _TRUNCATE): writes at most cap - 1 units and
// a terminator. Returns the units written, or -1 when the text was truncated
// (the buffer then holds the truncated text) or the format was bad (empty).
PLATWIN_API int vsnprintfU16(char16_t* buf, std::size_t cap, const char16_t* fmt, va_list ap);
PLATWIN_API int snprintfU16(char16_t* buf, std::size_t cap, const char16_t* fmt, ...);

}  // namespace win
