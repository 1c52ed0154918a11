/*
 * Turns each ELK message into one JSON report and hands it to a replaceable pusher, ZelWeb::Push
 * by default. The constructor takes the client description from a Device, and Device::current
 * fills that from the environment plus a fresh GUID. onMsg combines this fixed description with
 * the login id, user id and lesson id that the object keeps between calls and updates from the
 * messages. A std::exception raised while building or pushing is logged and goes no further.
 */
#include "plugins/report/reportboker.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "base/env/environment.h"
#include "base/webreport/zel_uni_report.h"
#include "platform/win/debugout.h"
#include "plugins/report/qoblog.h"
#include "plugins/report/qobreport.h"
#include "plugins/report/qobtools.h"

namespace ZelStatis {

namespace {

// A message field that holds exactly this text is replaced by the matching stored id.
const char* const kPlaceholder = "QOB_LOGINID_DOVADAVOV";

std::string u8(const std::string& ansi) {
    return QobUtils::ansiToUtf8(ansi);
}

}  // namespace

ReportBoker::Device ReportBoker::Device::current() {
    Device d;
    d.deviceName = Kornel::Environment::GetMachineName();
    d.platformVersion = Kornel::getOsInfo();
    d.version = productVersionForStat();
    d.lifeId = QobUtils::NewGuid();
    return d;
}

ReportBoker::ReportBoker() : ReportBoker(Device::current()) {}

ReportBoker::ReportBoker(Device device)
    : deviceName_(std::move(device.deviceName)),
      version_(std::move(device.version)),
      platformVersion_(std::move(device.platformVersion)),
      lifeId_(std::move(device.lifeId)),
      pusher_(&ZelWeb::Push) {}

ReportBoker::~ReportBoker() {
    RPT_LOG << "ReportBoker::~ReportBoker";
    win::outputDebugStringA("ReportBoker::~ReportBoker");
}

void ReportBoker::setPusher(Pusher pusher) {
    // An empty function brings back the default, so pusher_ can be called without a check.
    pusher_ = pusher ? std::move(pusher) : Pusher(&ZelWeb::Push);
}

void ReportBoker::setLessonId(const std::string& lessonId) {
    ELK_LOG << "[changed]setLessonId from " << lessonId_ << " to " << lessonId;
    lessonId_ = lessonId;
}

void ReportBoker::onMsg(QobElkMsg msg) {
    // A flagged message only updates the stored login id; nothing is pushed.
    if (msg.flag) {
        loginId_ = msg.loginid;
        return;
    }
    if (msg.module == "login") {
        if (!msg.loginid.empty() && msg.loginid != kPlaceholder && msg.loginid != loginId_)
            ELK_LOG << "[changed]loginid from " << loginId_ << " to " << msg.loginid
                    << " module:" << msg.module << " ext:" << msg.ext << " msg: " << msg.msg;
        // The login id of a "login" message is stored exactly as given, even when it is empty;
        // only a real change to another id is logged.
        loginId_ = msg.loginid;
    }
    if (msg.loginid == kPlaceholder) {
        msg.loginid = loginId_;
        if (loginId_.empty())
            ELK_LOG << " bug!!! still no loginid for " << msg.module << " " << msg.ext << " "
                    << msg.msg;
    }
    try {
        nlohmann::json j = nlohmann::json::object();
        j["version"] = u8(version_);
        j["type"] = u8(msg.type);
        j["appname"] = u8(appName_);
        j["deviceId"] = u8(deviceName_);
        j["platform"] = u8(platform_);
        j["platformver"] = u8(platformVersion_);
        j["nettype"] = u8(netType_);
        j["timestamp"] = u8(QobUtils::NowText());
        j["lifeid"] = u8(lifeId_);
        j["loginid"] = u8(msg.loginid);
        // A uid of 0 keeps the stored one; any other new value replaces it for this record and all
        // later ones.
        if (msg.uid != 0 && msg.uid != uid_) {
            ELK_LOG << "change uid from " << uid_ << " to " << msg.uid;
            uid_ = msg.uid;
        }
        j["uid"] = uid_;
        j["module"] = u8(msg.module);
        std::string moduleId = msg.moduleid;
        // The module id depends on the case: "login" uses the login id, an empty or placeholder id
        // takes the stored lesson id, and a "lesson" id that differs from it is kept but logged.
        if (msg.module == "login") {
            moduleId = msg.loginid;
        } else if (moduleId.empty() || moduleId == kPlaceholder) {
            moduleId = lessonId_;
        } else if (msg.module == "lesson" && moduleId != lessonId_) {
            ELK_LOG << "bug!!! QOB_MD_LESSON id  " << moduleId << " differ to " << lessonId_;
        }
        j["moduleid"] = u8(moduleId);
        j["env"] = u8(envName());
        if (msg.type == "statistics") {
            j["delay"] = msg.delay;
            j["result"] = msg.result;
        }
        j["action"] = u8(msg.action);
        j["ext"] = u8(msg.ext);
        j["msg"] = u8(msg.msg);
        // The strict handler throws on text that is not valid UTF-8; the catch below then drops
        // the record, and nothing is pushed.
        const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        pusher_(project_, appName_, logStore_, text);
    } catch (const std::exception& e) {
        ELK_LOG << "onMsg EXCEPTION " << e.what();
    }
}

}  // namespace ZelStatis
