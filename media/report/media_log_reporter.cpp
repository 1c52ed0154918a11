#include "media/report/media_log_reporter.h"

#include <cstdio>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/env/environment.h"
#include "base/webreport/zel_uni_report.h"
#include "media/report/report_log.h"
#include "platform/win/systemtime.h"

namespace zelunp {
namespace {

ReportBoker::RecordSink pushToCloudLog() {
    return [](const std::string& project, const std::string& key2, const std::string& logStore,
              const std::string& jsonText) { ZelWeb::Push(project, key2, logStore, jsonText); };
}

// Set while this thread builds or pushes a record: a reporting statement made
// meanwhile (the push's own logging, the failure line below) is written
// locally only, so a record can never feed itself.
thread_local bool t_inUplog = false;

}  // namespace

ReportBoker& ReportBoker::reporter() {
    static ReportBoker* const r = new ReportBoker(Kornel::getOsInfo(), pushToCloudLog());
    return *r;
}

ReportBoker::ReportBoker(std::string osText, RecordSink sink)
    : osText_(std::move(osText)),
      sink_(std::make_shared<const RecordSink>(sink ? std::move(sink) : pushToCloudLog())) {
    MLOG("[ELKREPORT]", "reporter", "zelunp::ReportBoker::ReportBoker")
        << "start media reporter " << kMediaVersion;
}

void ReportBoker::setSink(RecordSink sink) {
    auto next = std::make_shared<const RecordSink>(sink ? std::move(sink) : pushToCloudLog());
    std::lock_guard<std::mutex> g(sinkMutex_);
    sink_ = std::move(next);
}

std::string ReportBoker::timestampNow() {
    win::SYSTEMTIME t{};
    win::GetLocalTime(&t);
    char buf[80];
    const int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d.%03d\n", t.wYear,
                                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buf ? std::string(buf, n) : std::string();
}

std::string ReportBoker::buildRecord(const std::string& module, const std::string& message,
                                     LOGLevel level, int code) const {
    const nlohmann::json record = {
        {"version", kMediaVersion},
        {"type", "log"},
        {"appid", appid_.load(std::memory_order_relaxed)},
        {"platform", "PC"},
        {"platformver", osText_},
        {"nettype", "None"},
        {"timestamp", timestampNow()},
        {"sid", sid_.load(std::memory_order_relaxed)},
        {"uid", uid_.load(std::memory_order_relaxed)},
        {"module", module},
        {"level", static_cast<int>(level)},
        {"code", code},
        {"msg", message},
    };
    return record.dump();
}

void ReportBoker::uplogW(const std::string& module, const std::string& message, LOGLevel level,
                         int code) {
    if (t_inUplog) return;
    t_inUplog = true;
    try {
        const std::string text = buildRecord(module, message, level, code);
        std::shared_ptr<const RecordSink> sink;
        {
            std::lock_guard<std::mutex> g(sinkMutex_);
            sink = sink_;
        }
        (*sink)(kMediaProject, kMediaModuleName, kMediaLogStore, text);
    } catch (const std::exception& e) {
        MRLOG("[ELKREPORT]", "reporter", "zelunp::ReportBoker::uplogW")
            << "uplogW EXCEPTION " << e.what();
    }
    t_inUplog = false;
}

void api_updateAppid(unsigned int appid) {
    ReportBoker::reporter().setAppid(appid);
}

void api_updateSid(unsigned int sid) {
    ReportBoker::reporter().setSid(sid);
}

void api_updateUid(unsigned int uid) {
    ReportBoker::reporter().setUid(uid);
}

void api_updateWanIp(std::string address) {
    ZelWeb::SetWanIp(address);
}

void api_uplogW(std::string module, const std::string& message, LOGLevel level, int code) {
    ReportBoker::reporter().uplogW(module, message, level, code);
}

}  // namespace zelunp
