#pragma once
// Plain report functions for a host application: one report context per
// application name, whose logs, errors and statistics events become JSON
// records for the ELK report module (event type "client_sdk").
//
//   StartReport("appid", "MyApp", "1.0", "42", "alice", false);
//   ReportStatistics("MyApp", 2, "ok");        // "join_group"
//   CloseReport("MyApp");                      // the last one stops the module
//
// A record's members, all strings, in this order: "appid", "apptype",
// "date", "detail", "device_id", "report_type", "sid", "statistics",
// "statistics_result", "sub_report_type", "uid", "user_name"; then a line
// feed. Every function may be called from any thread.
#include <string>

#include "base/kornel_api.h"
#include "platform/win/systemtime.h"

using win::SYSTEMTIME;

extern "C" {

// False for an empty or already registered name, or when the module does
// not start; `test` only counts for the first context.
KORNEL_API bool StartReport(std::string appid, std::string app_name, std::string app_version,
                            std::string uid, std::string user_name, bool test);
// Kind "log" / "error" at the given time; false for an unknown name or a null time.
KORNEL_API bool ReportLog(std::string app_name, SYSTEMTIME* time, std::string detail,
                          std::string source, int line, std::string scope);
KORNEL_API bool ReportError(std::string app_name, SYSTEMTIME* time, std::string detail,
                            std::string source, int line, std::string scope);
// The same at the local time now, with a UTF-16 detail (null: false).
KORNEL_API bool ReportLogW(std::string app_name, const char16_t* detail, std::string source,
                           int line, std::string scope);
KORNEL_API bool ReportErrorW(std::string app_name, const char16_t* detail, std::string source,
                             int line, std::string scope);
// Kind "statistics", `kind` 0 to 7 ("init" ... "start_subscribe_audio");
// false outside that range.
KORNEL_API bool ReportStatistics(std::string app_name, int kind, std::string result);
KORNEL_API bool UpdateReportInfo(std::string app_name, std::string uid, std::string user_name);
KORNEL_API bool UpdateReportUid(std::string app_name, unsigned int uid);
KORNEL_API bool UpdateReportUsername(std::string app_name, const char* user_name);
KORNEL_API bool UpdateReportUsernameW(std::string app_name, const char16_t* user_name);
// Removes the context; with none left, stops the module's workers.
KORNEL_API void CloseReport(std::string app_name);
// printf-style, into a buffer of the calling thread that stays valid until
// its next call; "" for a result of 2048 characters or more or a bad format.
KORNEL_API const char* FormatA(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

namespace stavlo {
namespace detail {

// The machine id of new contexts; tests put a fixed one in (empty: the real one).
KORNEL_API void setReportDeviceId(const std::string& id);

}  // namespace detail
}  // namespace stavlo
