/*
 * Implements the exported report functions over a process-wide registry of report contexts keyed
 * by application name and guarded by g_mutex. StartReport adds a context and starts the stavlo
 * module when the registry was empty; CloseReport removes one and closes the module when none
 * remain. A report copies its context out under the lock, then builds the JSON record and pushes
 * it to stavlo without the lock. The update functions edit a context in place while the lock is
 * held.
 */
#include "base/newkornel/report/elk_report.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "base/newkornel/json_document.h"
#include "base/newkornel/report/zel_elk.h"
#include "base/newkornel/zelstring.h"
#include "base/webreport/device_id.h"
#include "platform/win/strings.h"

namespace {

// Copied into every record. device_id is fixed when the context starts.
struct ReportContext {
    std::string appid;
    std::string app_name;
    std::string app_version;
    std::string uid;
    std::string user_name;
    std::string device_id;
};

// The values index kReportKinds.
enum ReportKind { kLog = 0, kError = 1, kStatistics = 2 };

const char* const kReportKinds[] = {"log", "error", "statistics"};
// Indexed by the kind argument of ReportStatistics, so the order is part of the interface: 2 gives
// "join_group".
const char* const kStatisticKinds[] = {
    "init",
    "release",
    "join_group",
    "leave_group",
    "start_publish_video",
    "start_publish_audio",
    "start_subscribe_video",
    "start_subscribe_audio",
};
// 8, the bound ReportStatistics checks.
constexpr int kStatisticKindCount = sizeof kStatisticKinds / sizeof kStatisticKinds[0];

// The registry; the module counts as started while it is not empty. The lock
// is held across starting and stopping the module, so that a report never
// sees a context whose module is not there.
std::mutex g_mutex;
std::map<std::string, ReportContext> g_contexts;
// Empty means that StartReport asks ZelWeb for the real device id.
std::string g_deviceIdOverride;

std::optional<ReportContext> findContext(const std::string& app_name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_contexts.find(app_name);
    if (it == g_contexts.end()) return std::nullopt;
    // Returns a copy, so the caller can use it after the lock is released.
    return it->second;
}

// Applies `change` to the context of that name; false when there is none.
template <class F>
bool updateContext(const std::string& app_name, F change) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_contexts.find(app_name);
    if (it == g_contexts.end()) return false;
    change(it->second);
    return true;
}

std::string dateText(const SYSTEMTIME& t) {
    // Fields are not zero-padded, and milliseconds follow the seconds after a colon: hour 9,
    // minute 5, second 7 and millisecond 30 give "9:5:7:30".
    return newkornel::ZelString::formatA("%d-%d-%d %d:%d:%d:%d", t.wYear, t.wMonth, t.wDay, t.wHour,
                                         t.wMinute, t.wSecond, t.wMilliseconds);
}

struct ReportFields {
    std::string sub_report_type;
    std::string statistics;
    std::string statistics_result;
    std::string detail;
};

bool report(const std::string& app_name, ReportKind kind, const SYSTEMTIME& time,
            const ReportFields& f) {
    const auto context = findContext(app_name);
    // An unknown name sends nothing and returns false.
    if (!context) return false;
    newkornel::jsonObject record;
    record.writeA("uid", context->uid.c_str());
    // "sid" is always empty and "apptype" is always "pc".
    record.writeA("sid", "");
    record.writeA("appid", context->appid.c_str());
    record.writeA("apptype", "pc");
    record.writeA("date", dateText(time).c_str());
    record.writeA("report_type", kReportKinds[kind]);
    record.writeA("sub_report_type", f.sub_report_type.c_str());
    record.writeA("statistics", f.statistics.c_str());
    record.writeA("statistics_result", f.statistics_result.c_str());
    record.writeA("detail", f.detail.c_str());
    record.writeA("user_name", context->user_name.c_str());
    record.writeA("device_id", context->device_id.c_str());
    std::string text;
    newkornel::jsonDocument().saveToDataA(record, text);
    // Pushed as event type "client_sdk" under the context's application name and version.
    stavlo::Push("client_sdk", text, context->app_name, context->app_version);
    return true;
}

bool reportAt(const std::string& app_name, ReportKind kind, const SYSTEMTIME* time,
              const std::string& detail, const std::string& source, int line,
              const std::string& scope) {
    if (!time) return false;
    ReportFields f;
    f.sub_report_type =
        newkornel::ZelString::formatA("%s:%s[%d]", scope.c_str(), source.c_str(), line);
    f.detail = detail;
    return report(app_name, kind, *time, f);
}

bool reportNow(const std::string& app_name, ReportKind kind, const char16_t* detail,
               const std::string& source, int line, const std::string& scope) {
    if (!detail) return false;
    SYSTEMTIME now{};
    // Log and error reports made now take the machine's local time.
    win::GetLocalTime(&now);
    return reportAt(app_name, kind, &now, win::utf16ToUtf8(detail), source, line, scope);
}

}  // namespace

bool StartReport(std::string appid, std::string app_name, std::string app_version, std::string uid,
                 std::string user_name, bool test) {
    // Held across stavlo::Init, so a second StartReport cannot also start the module.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (app_name.empty() || g_contexts.count(app_name)) return false;
    // Only the first context starts the module, so only its test flag is used.
    if (g_contexts.empty()) {
        stavlo::Option option;
        option.test = test;
        // On failure nothing is registered.
        if (!stavlo::Init(option)) return false;
    }
    const std::string device_id =
        g_deviceIdOverride.empty() ? ZelWeb::deviceId() : g_deviceIdOverride;
    g_contexts.emplace(app_name,
                       ReportContext{appid, app_name, app_version, uid, user_name, device_id});
    return true;
}

bool ReportLog(std::string app_name, SYSTEMTIME* time, std::string detail, std::string source,
               int line, std::string scope) {
    return reportAt(app_name, kLog, time, detail, source, line, scope);
}

bool ReportError(std::string app_name, SYSTEMTIME* time, std::string detail, std::string source,
                 int line, std::string scope) {
    return reportAt(app_name, kError, time, detail, source, line, scope);
}

bool ReportLogW(std::string app_name, const char16_t* detail, std::string source, int line,
                std::string scope) {
    return reportNow(app_name, kLog, detail, source, line, scope);
}

bool ReportErrorW(std::string app_name, const char16_t* detail, std::string source, int line,
                  std::string scope) {
    return reportNow(app_name, kError, detail, source, line, scope);
}

bool ReportStatistics(std::string app_name, int kind, std::string result) {
    // Rejects kinds outside 0 to 7 before indexing the table.
    if (kind < 0 || kind >= kStatisticKindCount) return false;
    SYSTEMTIME now{};
    win::GetLocalTime(&now);
    ReportFields f;
    f.statistics = kStatisticKinds[kind];
    f.statistics_result = result;
    return report(app_name, kStatistics, now, f);
}

bool UpdateReportInfo(std::string app_name, std::string uid, std::string user_name) {
    // The lambda runs under the lock; its by-reference captures outlive it because updateContext
    // calls it synchronously.
    return updateContext(app_name, [&](ReportContext& c) {
        c.uid = uid;
        c.user_name = user_name;
    });
}

bool UpdateReportUid(std::string app_name, unsigned int uid) {
    // Stored as decimal text, so 42 becomes "42".
    return updateContext(app_name, [&](ReportContext& c) { c.uid = std::to_string(uid); });
}

bool UpdateReportUsername(std::string app_name, const char* user_name) {
    if (!user_name) return false;
    return updateContext(app_name, [&](ReportContext& c) { c.user_name = user_name; });
}

bool UpdateReportUsernameW(std::string app_name, const char16_t* user_name) {
    if (!user_name) return false;
    // Converted before the lock is taken, so the lock covers only the assignment.
    const std::string utf8 = win::utf16ToUtf8(user_name);
    return updateContext(app_name, [&](ReportContext& c) { c.user_name = utf8; });
}

void CloseReport(std::string app_name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Erasing an unknown name does nothing, but stavlo::Close is still called whenever the
    // registry is then empty.
    g_contexts.erase(app_name);
    if (g_contexts.empty()) stavlo::Close();
}

const char* FormatA(const char* format, ...) {
    // Each thread has its own buffer; the returned pointer is overwritten by that thread's next
    // call.
    thread_local char buffer[2048];
    buffer[0] = 0;
    if (!format) return buffer;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    // Never a cut text: a result that does not fit gives "".
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) buffer[0] = 0;
    return buffer;
}

namespace stavlo {
namespace detail {

void setReportDeviceId(const std::string& id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Affects only contexts started afterwards; existing contexts keep their device id.
    g_deviceIdOverride = id;
}

}  // namespace detail
}  // namespace stavlo
