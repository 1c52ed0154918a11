#pragma once
// Unified log reporter: copies the login library's log statements to the
// cloud log, one JSON record per statement, through ZelWeb::Push.
//
//   CZelLogStream s = ZELLOG("Quirel", 1);
//   s << "ZelProto_Login account:" << name;
//   zelunp::api_uplogW("Quirel", s, zelunp::LOG_INFO, 0, "log");
//
// Record members, in this order: "appid", "appname", "code", "deviceid",
// "level", "lifeid", "log", "module", "nettype", "platform", "platformver",
// "timestamp", "type", "uid", "version". The reports travel over plain HTTP:
// a statement handed here must carry no password, token, cookie or SMS code.
//
// Thread rules: every function may be called from any thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/kornel_api.h"
#include "base/log/zellog.h"

namespace zelunp {

// The level of a statement; the record carries its number.
enum LOGLevel {
    LOG_INFO = 0,
    LOG_WARN = 1,
    LOG_ERROR = 2,
};

KORNEL_API void api_updateAppid(const char* tag, std::string appid);
KORNEL_API void api_updateUid(const char* tag, unsigned int uid);
// Hands the address to the cloud-log broker (ZelWeb::SetWanIp) only.
KORNEL_API void api_updateWanIp(std::string ip);
// Builds the statement's record and pushes it; never throws. The statement is
// only read: it still writes its own log line when it ends.
KORNEL_API void api_uplogW(std::string module, CZelLogStream& text, LOGLevel level, int code,
                           std::string type);
// The calling thread's id in decimal.
KORNEL_API std::string getThreadIdOfString();

// What a record says about the client; fixed for the reporter's life.
struct ReportIdentity {
    std::string appName;      // the executable's file name, else "QuirelPc"
    std::string lifeId;       // a GUID made at start; empty when none could be made
    std::string deviceId;     // the machine id
    std::string platformVer;  // machine name, a blank, OS version
};

// Receives each record: (project, key2, logStore, jsonText), as ZelWeb::Push;
// the text is the sink's to keep.
using RecordSink = std::function<void(const std::string& project, const std::string& key2,
                                      const std::string& logStore, std::string jsonText)>;

class KORNEL_API ReportBoker {
public:
    static constexpr const char* kProject = "zq-orvanto-client-quirel";
    static constexpr const char* kLogStore = "zq-orvanto-client-quirel";
    static constexpr const char* kVersion = "1.0.0.1";

    // The process's reporter: this machine's identity, records to ZelWeb::Push.
    static ReportBoker& instance();
    static ReportIdentity systemIdentity();
    // "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x" of a new GUID; empty
    // when none can be made.
    static std::string newLifeId();

    ReportBoker(ReportIdentity identity, RecordSink sink);
    ReportBoker(const ReportBoker&) = delete;
    ReportBoker& operator=(const ReportBoker&) = delete;

    void updateAppid(const char* tag, const std::string& appid);
    void updateUid(const char* tag, unsigned int uid);
    void uplogW(const std::string& module, const CZelLogStream& text, LOGLevel level, int code,
                const std::string& type);
    // The record's JSON text (the statement's text as UTF-16); throws the JSON
    // library's type error for a member that is not UTF-8.
    std::string buildRecord(const std::string& module, const std::u16string& text, LOGLevel level,
                            int code, const std::string& type);
    std::string buildRecord(std::string_view module, std::u16string_view text, LOGLevel level,
                            int code, std::string_view type);

private:
    const ReportIdentity identity_;
    const RecordSink sink_;
    std::mutex mutex_;  // guards the two fields below
    unsigned int uid_ = 0;
    std::string appid_;
};

}  // namespace zelunp
