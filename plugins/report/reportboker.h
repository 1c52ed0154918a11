#pragma once
// ReportBoker: turns the component's ELK messages into one flat JSON record
// each (19 keys, written in byte order, compact, UTF-8) and pushes it to the
// base library's unified report queue. It describes the client (application,
// device, platform, version, run) and keeps the current login id, user id
// and lesson id, which it puts in place of the messages' placeholders.
//
// No lock inside: the report manager serialises every call.
#include <cstdint>
#include <functional>
#include <string>

#include "wbcommon/istavlo.h"

namespace ZelStatis {

class ReportBoker {
public:
    // (project, application name, log store, JSON text): ZelWeb::Push.
    using Pusher = std::function<bool(const std::string&, const std::string&, const std::string&,
                                      const std::string&)>;

    // What describes the client; the defaults ask the base library.
    struct Device {
        std::string deviceName;       // Kornel::Environment::GetMachineName
        std::string platformVersion;  // Kornel::getOsInfo
        std::string version;          // productVersionForStat
        std::string lifeId;           // a new GUID per run
        static Device current();
    };

    ReportBoker();
    explicit ReportBoker(Device device);
    ~ReportBoker();
    ReportBoker(const ReportBoker&) = delete;
    ReportBoker& operator=(const ReportBoker&) = delete;

    void onMsg(QobElkMsg msg);
    void setLessonId(const std::string& lessonId);
    // Where records go (ZelWeb::Push unless replaced; tests record them).
    void setPusher(Pusher pusher);

    const std::string& loginId() const { return loginId_; }
    const std::string& lessonId() const { return lessonId_; }
    std::uint32_t uid() const { return uid_; }

private:
    std::string lessonId_;
    std::string appName_ = "v12_aduvudo";
    std::string project_ = "zq-orvanto-client-k12app";
    std::string logStore_ = "zq-orvanto-client-k12app";
    std::string deviceName_;
    std::string version_;
    std::string platform_ = "PC";
    std::string platformVersion_;
    std::string netType_ = "None";
    std::string lifeId_;
    std::uint32_t uid_ = 0;
    std::string loginId_;
    Pusher pusher_;
};

}  // namespace ZelStatis
