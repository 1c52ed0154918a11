#include "base/unireport/uni_reporter.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/env/environment.h"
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
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d.%03d\n", t.wYear,
                                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, n) : std::string();
}

// The statement's text up to its terminating zero.
std::u16string statementText(const CZelLogStream& s) {
    const char16_t* b = s.buffer();
    return std::u16string(b, win::u16len(b));
}

}  // namespace

ReportIdentity ReportBoker::systemIdentity() {
    ReportIdentity id;
    id.appName = win::executableName();
    if (id.appName.empty()) id.appName = "QuirelPc";
    id.lifeId = newLifeId();
    id.deviceId = ZelWeb::deviceId();
    id.platformVer = Kornel::getOsInfo();
    return id;
}

std::string ReportBoker::newLifeId() {
    win::GUID g{};
    if (FAILED(win::CoCreateGuid(&g))) return {};
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return n == 36 ? std::string(buf, 36) : std::string();
}

ReportBoker& ReportBoker::instance() {
    static ReportBoker reporter(
        systemIdentity(),
        [](const std::string& project, const std::string& key2, const std::string& logStore,
           const std::string& jsonText) { ZelWeb::Push(project, key2, logStore, jsonText); });
    return reporter;
}

ReportBoker::ReportBoker(ReportIdentity identity, RecordSink sink)
    : identity_(std::move(identity)), sink_(std::move(sink)) {
    delog("===ReportBoker======\n");
}

void ReportBoker::updateAppid(const char* tag, const std::string& appid) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        appid_ = appid;
    }
    CZelLogStream("UNP", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                  "zelunp::ReportBoker::updateAppid")
        << tag << "update quirelappid:" << appid;
}

void ReportBoker::updateUid(const char* tag, unsigned int uid) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uid_ = uid;
    }
    CZelLogStream("UNP", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                  "zelunp::ReportBoker::updateUid")
        << tag << "update uid:" << uid;
}

std::string ReportBoker::buildRecord(const std::string& module, const std::u16string& text,
                                     LOGLevel level, int code, const std::string& type) {
    std::string mappedModule = module;
    std::string mappedType = type;
    if (module == "QuirelCallBack") {
        mappedModule = "Quirel";
        mappedType = "callback";
    } else if (module == "Quirel") {
        mappedType = "interface";
    }
    unsigned int uid;
    std::string appid;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uid = uid_;
        appid = appid_;
    }
    nlohmann::json record = {
        {"version", kVersion},
        {"type", mappedType},
        {"deviceid", identity_.deviceId},
        {"platform", "PC"},
        {"platformver", identity_.platformVer},
        {"nettype", "None"},
        {"timestamp", timestampNow()},
        {"lifeid", identity_.lifeId},
        {"uid", uid},
        {"module", mappedModule},
        {"level", static_cast<int>(level)},
        {"code", code},
        {"appid", appid},
        {"appname", identity_.appName},
        // Surrogate pairs become one code point, lone surrogates U+FFFD.
        {"log", win::utf16ToUtf8(text)},
    };
    return record.dump();
}

void ReportBoker::uplogW(const std::string& module, const CZelLogStream& text, LOGLevel level,
                         int code, const std::string& type) {
    std::u16string log;
    try {
        log = statementText(text);
        const std::string record = buildRecord(module, log, level, code, type);
        if (sink_) sink_(kProject, identity_.appName, kLogStore, record);
    } catch (const std::exception& e) {
        CZelLogStream("[report]", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                      "zelunp::ReportBoker::uplogW")
            << "uplogW EXCEPTION " << e.what() << " log:" << win::utf16ToAnsi(log);
    }
}

void api_updateAppid(const char* tag, std::string appid) {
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
    try {
        ReportBoker::instance().uplogW(module, text, level, code, type);
    } catch (const std::exception&) {
        // Creating the reporter failed (no memory): nothing to report with.
    }
}

std::string getThreadIdOfString() {
    return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

}  // namespace zelunp
