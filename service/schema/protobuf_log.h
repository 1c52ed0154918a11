#pragma once
// The protobuf runtime's own log (UTF-8 errors, version checks) goes to the
// system logger. linkora installs the handler when it is loaded.
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "service/linkora_api.h"

// The handler that linkora installs with google::protobuf::SetLogHandler.
LINKORA_API void protobufLogToZel(google::protobuf::LogLevel level, const char* filename, int line,
                                  const std::string& message);
