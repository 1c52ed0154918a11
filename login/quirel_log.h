#pragma once
// Log statements of the library. Every statement is a CZelLogStream at level
// 1, written to the log when it ends; most are first handed to the unified
// reporter as well. No statement carries a password, SMS code, credit,
// cookie, token or the app key.
#include <string>

#include "base/log/zellog.h"
#include "base/unireport/uni_reporter.h"

namespace protocol {

// The library's reporting identity.
inline constexpr const char* kReportClientId = "zq-orvanto-client-quirel";
inline constexpr const char* kReportModule = "quirel";
inline constexpr const char* kReportVersion = "1.0.0.1";

// A level-1 statement with the given tag, source file and function.
#define QUIREL_LOG(tag, file, function) \
    CZelLogStream((tag), 1, (file), static_cast<unsigned short>(__LINE__), (function))

// Hands the statement to the reporter; it reaches the log when it ends.
inline void uplog(const char* module, CZelLogStream& statement,
                  zelunp::LOGLevel level = zelunp::LOG_INFO, int code = 0) {
    zelunp::api_uplogW(module, statement, level, code, "log");
}

}  // namespace protocol
