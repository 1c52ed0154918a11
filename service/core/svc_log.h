#pragma once
// The service log, linkora's logging convention: one level-1 record under the
// module tag "ProtocolService" (function tag "SVCLOG"), text "[linkora] " +
// first item, then " " and the other items joined with ", "; numbers in
// decimal, pointers as "0x%08X". The text is built only when level 1 is on.
//
//   svcLog("SvcTransport::watch, size/p=", watchers.size(), watcher);
#include <string>

#include "protocol/common/proto_log.h"
#include "service/linkora_api.h"

namespace svclog {

// Hands one finished text to the logger with linkora's own module file name.
LINKORA_API void write(const char* file, unsigned short line, const std::u16string& text);

}  // namespace svclog

#define svcLog(...)                                                          \
    do {                                                                     \
        if (ZelIsLogLevelEnabled(1))                                         \
            svclog::write(__FILE__, static_cast<unsigned short>(__LINE__),   \
                          protolog::formatWith(u"[linkora] ", __VA_ARGS__)); \
    } while (0)
