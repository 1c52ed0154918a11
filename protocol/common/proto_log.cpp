/*
 * Passes built session-log text to the logger as one level-1 "ProtocolSession" record under this
 * library's module file.
 */
#include "protocol/common/proto_log.h"

namespace protolog {

void write(const char* file, unsigned short line, const std::u16string& text) {
    const char* moduleFile = zellog_detail::moduleFileOfThisLibrary();
    if (!moduleFile || !*moduleFile) return;
    ZelDoLog2(1, "ProtocolSession", file, line, "PLOG", win::asUShort(text.c_str()), moduleFile);
}

}  // namespace protolog
