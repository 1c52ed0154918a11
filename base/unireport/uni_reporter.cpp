/*
 * Turns log statements into cloud-log records. uplogW reads the statement's UTF-16 text, and
 * buildRecord formats it, together with the fixed ReportIdentity, the current appid and uid and a
 * local timestamp, into a compact JSON object that the sink receives as text. The process-wide
 * reporter from instance() passes its records on to ZelWeb::PushRecord. updateAppid and updateUid
 * change the two mutable fields under mutex_, and buildRecord copies them out before formatting.
 * buildRecord writes the JSON by hand and only turns to nlohmann::json when some text is not
 * well-formed UTF-8, so that the library raises its own error, which uplogW catches and logs.
 */
#include "base/unireport/uni_reporter.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/env/environment.h"
#include "base/json/json_escape.h"
#include "base/webreport/device_id.h"
#include "base/webreport/zel_uni_report.h"
#include "platform/win/guid.h"
#include "platform/win/process.h"
#include "platform/win/strings.h"
#include "platform/win/systemtime.h"

namespace zelunp {
namespace {

// "%d-%02d-%02d %02d:%02d:%02d.%03d\n" of the local time now.
std::string timestampNow() {
    win::SYSTEMTIME t{};
    win::GetLocalTime(&t);
    // As printf writes %0Nd of a value that is never negative.
    std::string out;
    out.reserve(24);
    // Collects decimal digits lowest first, pads with zeros up to width, then appends the digits
    // in reverse. Example: 7 milliseconds with width 3 gives digits "7" and padding "00", so
    // "007".
    auto put = [&out](unsigned v, std::size_t width) {
        char digits[8];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (n < width) out.append(width - n, '0');
        while (n) out += digits[--n];
    };
    put(t.wYear, 1);
    out += '-';
    put(t.wMonth, 2);
    out += '-';
    put(t.wDay, 2);
    out += ' ';
    put(t.wHour, 2);
    out += ':';
    put(t.wMinute, 2);
    out += ':';
    put(t.wSecond, 2);
    out += '.';
    put(t.wMilliseconds, 3);
    // The newline stays part of the timestamp member, which therefore carries an escaped line
    // break in the JSON.
    out += '\n';
    return out;
}

// The statement's text up to its terminating zero.
std::u16string_view statementText(const CZelLogStream& s) {
    // Stops at the first zero, so any text after an embedded zero is not reported.
    const char16_t* b = s.buffer();
    return std::u16string_view(b, win::u16len(b));
}

// Well-formed UTF-8 as the JSON library's writer accepts it: no overlong
// forms, no surrogates, nothing beyond U+10FFFF.
bool wellFormedUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    // cont accepts a byte inside [lo, hi] that still lies within the text, so a sequence cut off
    // at the end fails.
    auto cont = [&](const unsigned char* q, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return q < end && *q >= lo && *q <= hi;
    };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(p + 1)) return false;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // E0 requires a second byte of A0 to BF, which refuses overlong forms; ED allows only
            // 80 to 9F, which refuses the surrogate range. Example: ED A0 80 (U+D800) fails
            // because A0 is above 9F.
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            if (!cont(p + 1, lo, hi) || !cont(p + 2)) return false;
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // F0 requires 90 to BF, which refuses overlong forms, and F4 allows only 80 to 8F,
            // which keeps the value at or below U+10FFFF.
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            if (!cont(p + 1, lo, hi) || !cont(p + 2) || !cont(p + 3)) return false;
            p += 4;
        } else {
            // C0, C1, F5 to FF and a continuation byte met on its own all land here.
            return false;
        }
    }
    return true;
}

// One JSON string as the JSON library's compact writer puts it (control
// characters as lower-case \u00XX); false, with nothing appended, for text
// that is not well-formed UTF-8.
bool appendJsonString(std::string& out, std::string_view s) {
    // Checking first means nothing is appended for refused text, so out stays a valid prefix.
    if (!wellFormedUtf8(s)) return false;
    jsoncore::appendEscapedString(out, s, true);
    return true;
}

void appendMember(std::string& out, const char* key) {
    // A comma goes before every member except the first, when out holds only the opening brace.
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

}  // namespace

ReportIdentity ReportBoker::systemIdentity() {
    ReportIdentity id;
    id.appName = win::executableName();
    // An empty executable name falls back to the fixed application name.
    if (id.appName.empty()) id.appName = "QuirelPc";
    id.lifeId = newLifeId();
    id.deviceId = ZelWeb::deviceId();
    id.platformVer = Kornel::getOsInfo();
    return id;
}

std::string ReportBoker::newLifeId() {
    win::GUID g{};
    // A failed GUID creation gives an empty life id rather than an error.
    if (FAILED(win::CoCreateGuid(&g))) return {};
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    // Eight, four, four, four and twelve hex digits plus four dashes make 36 characters; any other
    // count gives an empty id.
    return n == 36 ? std::string(buf, 36) : std::string();
}

ReportBoker& ReportBoker::instance() {
    // The record is already the text the broker sends: queued as it is.
    static ReportBoker reporter(
        systemIdentity(),
        [](const std::string& project, const std::string& key2, const std::string& logStore,
           std::string record) { ZelWeb::PushRecord(project, key2, logStore, std::move(record)); });
    // A function-local static is built once, on the first call, and C++ makes that first
    // construction safe across threads. If construction throws, the next call tries again.
    return reporter;
}

ReportBoker::ReportBoker(ReportIdentity identity, RecordSink sink)
    : identity_(std::move(identity)), sink_(std::move(sink)) {
    delog("===ReportBoker======\n");
}

void ReportBoker::updateAppid(const char* tag, const std::string& appid) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock covers only the assignment; the log statement is written after it is released.
        appid_ = appid;
    }
    CZelLogStream("UNP", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                  "zelunp::ReportBoker::updateAppid")
        << tag << "update quirelappid:" << appid;
}

void ReportBoker::updateUid(const char* tag, unsigned int uid) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Same pattern as updateAppid: assign under the lock, log outside it.
        uid_ = uid;
    }
    CZelLogStream("UNP", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                  "zelunp::ReportBoker::updateUid")
        << tag << "update uid:" << uid;
}

std::string ReportBoker::buildRecord(const std::string& module, const std::u16string& text,
                                     LOGLevel level, int code, const std::string& type) {
    return buildRecord(module, std::u16string_view(text), level, code, type);
}

std::string ReportBoker::buildRecord(std::string_view module, std::u16string_view text,
                                     LOGLevel level, int code, std::string_view type) {
    std::string_view mappedModule = module;
    std::string_view mappedType = type;
    // Maps the module name: "QuirelCallBack" is reported as module "Quirel" with type "callback",
    // and "Quirel" keeps its name with type "interface". Any other module keeps both its module
    // and the caller's type.
    if (module == "QuirelCallBack") {
        mappedModule = "Quirel";
        mappedType = "callback";
    } else if (module == "Quirel") {
        mappedType = "interface";
    }
    unsigned int uid;
    std::string appid;
    {
        // uid and appid are copied together under the lock, so a record never pairs a new uid with
        // an old appid, and the lock is not held while formatting.
        std::lock_guard<std::mutex> lock(mutex_);
        uid = uid_;
        appid = appid_;
    }
    const std::string timestamp = timestampNow();
    // Surrogate pairs become one code point, lone surrogates U+FFFD.
    const std::string log = win::utf16ToUtf8(text);

    // Written as the JSON library writes such an object: members in the
    // order of their keys, compact. Only text that library would refuse
    // goes through it, so that the refusal is its own.
    std::string out;
    out.reserve(256 + log.size() + identity_.platformVer.size() + appid.size());
    out += '{';
    bool ok = true;
    // ok stays false once any value fails; later members are still written, but the text is then
    // thrown away.
    auto str = [&](const char* key, std::string_view value) {
        appendMember(out, key);
        ok = ok && appendJsonString(out, value);
    };
    auto num = [&](const char* key, long long value) {
        appendMember(out, key);
        out += std::to_string(value);
    };
    // Keys go in alphabetical order because nlohmann::json objects keep their members sorted by
    // key. The hand-built text then matches the library's dump byte for byte.
    str("appid", appid);
    str("appname", identity_.appName);
    num("code", code);
    str("deviceid", identity_.deviceId);
    num("level", static_cast<int>(level));
    str("lifeid", identity_.lifeId);
    str("log", log);
    str("module", mappedModule);
    str("nettype", "None");
    str("platform", "PC");
    str("platformver", identity_.platformVer);
    str("timestamp", timestamp);
    str("type", mappedType);
    num("uid", uid);
    str("version", kVersion);
    out += '}';
    if (ok) return out;

    // Reached only for text that is not well-formed UTF-8. dump() then throws the library's
    // type_error for it; the initializer order here does not matter, since the object sorts its
    // keys.
    nlohmann::json record = {
        {"version", kVersion},
        {"type", std::string(mappedType)},
        {"deviceid", identity_.deviceId},
        {"platform", "PC"},
        {"platformver", identity_.platformVer},
        {"nettype", "None"},
        {"timestamp", timestamp},
        {"lifeid", identity_.lifeId},
        {"uid", uid},
        {"module", std::string(mappedModule)},
        {"level", static_cast<int>(level)},
        {"code", code},
        {"appid", appid},
        {"appname", identity_.appName},
        {"log", log},
    };
    return record.dump();
}

void ReportBoker::uplogW(const std::string& module, const CZelLogStream& text, LOGLevel level,
                         int code, const std::string& type) {
    // The view points into the statement's own buffer and is only valid while text lives.
    const std::u16string_view log = statementText(text);
    try {
        std::string record = buildRecord(module, log, level, code, type);
        // An empty sink drops the record; otherwise the text moves to the sink.
        if (sink_) sink_(kProject, identity_.appName, kLogStore, std::move(record));
    } catch (const std::exception& e) {
        // Any exception from building or sinking is logged with the statement's text converted to
        // ANSI, and is not rethrown.
        CZelLogStream("[report]", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                      "zelunp::ReportBoker::uplogW")
            << "uplogW EXCEPTION " << e.what() << " log:" << win::utf16ToAnsi(log);
    }
}

void api_updateAppid(const char* tag, std::string appid) {
    // The first call of any api_ function creates the reporter.
    ReportBoker::instance().updateAppid(tag, appid);
}

void api_updateUid(const char* tag, unsigned int uid) {
    ReportBoker::instance().updateUid(tag, uid);
}

void api_updateWanIp(std::string ip) {
    ZelWeb::SetWanIp(ip);
}

void api_uplogW(std::string module, CZelLogStream& text, LOGLevel level, int code,
                std::string type) {
    // Catches the reporter's construction failure as well as anything uplogW lets through, so the
    // caller never sees an exception.
    try {
        ReportBoker::instance().uplogW(module, text, level, code, type);
    } catch (const std::exception&) {
        // Creating the reporter failed (no memory): nothing to report with.
    }
}

std::string getThreadIdOfString() {
    // On Linux, gettid gives the kernel's id of the calling thread, which is printed in decimal.
    return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

}  // namespace zelunp
