#pragma once
// Misuse reports and debug output of the data center, and the one place all of
// its log lines pass through.
//
// Formats are wide printf-style: %s takes a const char16_t*, %d/%u/%x/%X an
// int, %I64u an unsigned 64-bit value; flags '0' and a width are honoured.
// A report never blocks: it is logged and handed to the non-blocking alert.
#include <cstdarg>
#include <string>

#include "base/kornel_api.h"

namespace Data {

namespace Error {
KORNEL_API void OutputError(const char16_t* format, ...);
KORNEL_API void OutputWarning(const char16_t* format, ...);
KORNEL_API void debugPrint(const char16_t* format, ...);
}  // namespace Error

// What leaves the data center, for observers (tests) that cannot see the log.
enum class OutputKind { Log, Error, Warning, Debug };
using OutputTap = void (*)(OutputKind kind, const std::u16string& text);
// Installs a tap (null removes it); returns the previous one.
KORNEL_API OutputTap setOutputTap(OutputTap tap);

// Formats like the Error functions; the text is cut at 4095 units.
KORNEL_API std::u16string formatMessage(const char16_t* format, va_list args);
// A level-1 "DataCenter" log line.
KORNEL_API void logLine(const std::u16string& text);

}  // namespace Data
