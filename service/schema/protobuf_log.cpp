#include "service/schema/protobuf_log.h"

#include "base/log/zellog.h"

namespace {

const char* levelName(google::protobuf::LogLevel level) {
    switch (level) {
        case google::protobuf::LOGLEVEL_INFO:
            return "INFO";
        case google::protobuf::LOGLEVEL_WARNING:
            return "WARNING";
        case google::protobuf::LOGLEVEL_ERROR:
            return "ERROR";
        case google::protobuf::LOGLEVEL_FATAL:
            return "FATAL";
    }
    return "?";
}

// At load, before any message of the schema is parsed or serialised.
const bool g_installed = [] {
    google::protobuf::SetLogHandler(&protobufLogToZel);
    return true;
}();

}  // namespace

void protobufLogToZel(google::protobuf::LogLevel level, const char* filename, int line,
                      const std::string& message) {
    // The statement carries the runtime's own source position.
    CZelLogStream("protobuf", 1, filename ? filename : "", static_cast<unsigned short>(line),
                  "libprotobuf")
        << "[libprotobuf " << levelName(level) << "] " << message;
}
