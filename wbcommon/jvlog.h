#pragma once
// printf-style log lines of the whiteboard code: one CZelLog record at level
// 1 under the given tag, the text being the prefix and the formatted text.
//
//   jvloginfo("ZelWhiteboardJV", u"user info:(uid:%I64d role:%d)", uid, role);
//
// Formats follow the wide printf of the original platform: %s, %ls and %ws
// take a UTF-16 text (const char16_t*), %hs and %S a narrow UTF-8 text, %c a
// UTF-16 unit; I64/I32/ll/l/h/z lengths are understood. %n is not
// supported and fails the format. A format that yields nothing writes
// nothing.
#include <cstdarg>
#include <string>

void jvlog(const char* prefix, const char* tag, const char16_t* format, ...);
void jvlogv(const char* prefix, const char* tag, const char16_t* format, va_list args);
void jvloginfo(const char* tag, const char16_t* format, ...);
void jvlogerror(const char* tag, const char16_t* format, ...);

// The text jvlog would write after its prefix; false when the format fails.
bool jvformat(std::string& out, const char16_t* format, va_list args);
