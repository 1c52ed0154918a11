#pragma once
// The media library's log reporter: every reporting statement of the library
// (report_log.h) becomes one JSON record for the cloud log, pushed through
// ZelWeb::Push under the library's own project and log store.
//
// kornel exports functions of the same namespace and names for the login
// library's reporter; each library binds its own (hidden visibility, explicit
// exports, -Bsymbolic), so the two reporters never see each other's fields.
// Never include this header together with base/unireport/uni_reporter.h.
//
// Record members (compact JSON, keys in ascending order): "appid", "code",
// "level", "module", "msg", "nettype", "platform", "platformver", "sid",
// "timestamp", "type", "uid", "version". The records travel over plain HTTP:
// a reporting statement must carry no password, token or key.
//
// Thread rules: every function may be called from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media/mediora_api.h"

namespace zelunp {

// The upload level of a statement; the record carries its number.
enum LOGLevel {
    LOG_INFO = 0,
    LOG_WARN = 1,
    LOG_ERROR = 2,
};

MEDIORA_API void api_updateAppid(unsigned int appid);
MEDIORA_API void api_updateSid(unsigned int sid);
MEDIORA_API void api_updateUid(unsigned int uid);
// Hands the address to the cloud-log broker (ZelWeb::SetWanIp) only.
MEDIORA_API void api_updateWanIp(std::string address);
// Builds the record of one statement (its text in UTF-8) and pushes it.
MEDIORA_API void api_uplogW(std::string module, const std::string& message, LOGLevel level,
                            int code);

// Where the records go and what they say of the client. Namespace constants,
// not inline class members: the base library's reporter has members of the
// same names, and the loader would merge inline variables of one name across
// both libraries.
constexpr const char* kMediaModuleName = "ZelOrnatekPC";
constexpr const char* kMediaProject = "zq-orvanto-client-ornatek";
constexpr const char* kMediaLogStore = "zq-orvanto-client-ornatek";
constexpr const char* kMediaVersion = "Ornatek_2.0.2.1";

class MEDIORA_API ReportBoker {
public:
    // Receives each record as ZelWeb::Push does: (project, key2, logStore, json).
    using RecordSink =
        std::function<void(const std::string& project, const std::string& key2,
                           const std::string& logStore, const std::string& jsonText)>;

    // The library's reporter, made on first use and never destroyed (threads
    // may still report while the process ends). Its records go to ZelWeb::Push.
    static ReportBoker& reporter();

    ReportBoker(std::string osText, RecordSink sink);
    ReportBoker(const ReportBoker&) = delete;
    ReportBoker& operator=(const ReportBoker&) = delete;

    void setAppid(unsigned int appid) { appid_.store(appid, std::memory_order_relaxed); }
    void setSid(unsigned int sid) { sid_.store(sid, std::memory_order_relaxed); }
    void setUid(unsigned int uid) { uid_.store(uid, std::memory_order_relaxed); }

    // Builds and pushes one record; never throws. A failure is logged locally
    // and the record is lost.
    void uplogW(const std::string& module, const std::string& message, LOGLevel level, int code);
    // The record's JSON text; throws the JSON library's type error for a text
    // that is not UTF-8.
    std::string buildRecord(const std::string& module, const std::string& message, LOGLevel level,
                            int code) const;
    // Replaces where records go (tests keep them off the network); an empty
    // sink restores ZelWeb::Push.
    void setSink(RecordSink sink);

    // "%d-%02d-%02d %02d:%02d:%02d.%03d\n" of the local time now; empty when
    // the text does not fit its 80 characters.
    static std::string timestampNow();

private:
    const std::string osText_;
    mutable std::mutex sinkMutex_;
    std::shared_ptr<const RecordSink> sink_;  // swapped whole, so a push never holds the lock
    std::atomic<unsigned int> uid_{0};
    std::atomic<unsigned int> appid_{0};
    std::atomic<unsigned int> sid_{0};
};

}  // namespace zelunp
