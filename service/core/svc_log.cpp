/*
 * Passes a finished service-log text to ZelDoLog2 with the library's module file name, and writes
 * nothing when that name is null or empty.
 */
#include "service/core/svc_log.h"

namespace svclog {

void write(const char* file, unsigned short line, const std::u16string& text) {
    const char* moduleFile = zellog_detail::moduleFileOfThisLibrary();
    if (!moduleFile || !*moduleFile) return;
    ZelDoLog2(1, "ProtocolService", file, line, "SVCLOG", win::asUShort(text.c_str()), moduleFile);
}

}  // namespace svclog
