// Interim logging entry: statements go to stderr when ORV_LOG_STDERR is set.
// The binary log file and live viewers replace this.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/log/zellog.h"

namespace {
// Only stored and returned by the two size functions below; nothing in this file acts on it.
unsigned long g_maxSize = 0;
}

extern "C" {

void ZelDoLog2(unsigned short level, const char* module, const char* file, unsigned short line,
               const char* function, const unsigned short* message, const char* moduleFile) {
    // Both checks must pass: levels above 3 are dropped, and the variable is looked up on every
    // call.
    if (!ZelIsLogLevelEnabled(level) || !std::getenv("ORV_LOG_STDERR")) return;
    const std::string text = win::utf16ToUtf8(message ? win::asU16(message) : u"");
    std::fprintf(stderr, "[%s] %u %s %s:%u %s: %s\n", moduleFile ? moduleFile : "",
                 static_cast<unsigned>(level), module ? module : "", file ? file : "",
                 static_cast<unsigned>(line), function ? function : "", text.c_str());
}

void ZelDoLog(unsigned short level, const char* module, const char* file, unsigned short line,
              const char* function, const unsigned short* message) {
    // An empty module file prints as [] in the prefix.
    ZelDoLog2(level, module, file, line, function, message, "");
}

void ZelFlushLog(const unsigned short*) {}
bool ZelIsLogLevelEnabled(unsigned short level) {
    return level <= 3;
}
void ZelSetLogFilter(ZelLogFilterProc) {}
void ZelSetLogInfo(unsigned long) {}
void ZelSetLogPath(const char*) {}
void ZelSetLogPath_(const char*) {}
void ZelSetLogMaximumFileSize(unsigned long bytes) {
    g_maxSize = bytes;
}
unsigned long ZelGetLogMaximumFileSize() {
    return g_maxSize;
}

void delog(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    // Longer output is cut to 4095 characters plus the terminator; formatting runs even when the
    // variable is unset.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // No newline is added, unlike ZelDoLog2, so fmt must carry its own.
    if (std::getenv("ORV_LOG_STDERR")) std::fputs(buf, stderr);
}
}
