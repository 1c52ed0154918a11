/*
 * Routes the classroom's web API requests by name to the API manager and turns each callback into
 * an api2wh command. wh2api() reads typed members out of the request's data with integer() and
 * text(). These fall back to 0 or an empty string, so a missing field never stops a request. Each
 * callback from answerWith() holds only a weak pointer to the shared Send, so an answer that comes
 * after the bridge is destroyed finds it expired and is dropped. sendConfigInfo() uses the same
 * Send directly, with no request.
 */
#include "platform/hostrel/webapi_bridge.h"

#include <QDateTime>
#include <utility>

#include "base/log/zellog.h"
#include "platform/hostrel/host_commands.h"
#include "webapi/apiconst.h"
#include "webapi/apiservice/apiserviceManager.h"
#include "webapi/configinfo/configinfo.h"
#include "webapi/userinfo.h"

namespace {

std::int64_t integer(const nlohmann::json& o, const char* name) {
    const auto it = o.find(name);
    if (it == o.end() || !it->is_number()) return 0;
    return it->is_number_float() ? static_cast<std::int64_t>(it->get<double>())
                                 : it->get<std::int64_t>();
}

// Anything other than a string, a number included, reads as empty.
std::string text(const nlohmann::json& o, const char* name) {
    const auto it = o.find(name);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The callback of one request: the answer named `name`, its payload member
// from the record when the call succeeded.
template <typename Record>
pfEventCb answerWith(std::weak_ptr<WebApiBridge::Send> send, std::string name, std::string member,
                     std::function<std::string(const Record&)> payload) {
    // The manager keeps this callback. The weak pointer keeps the callback from extending the life
    // of the bridge's Send.
    return [send = std::move(send), name = std::move(name), member = std::move(member),
            payload = std::move(payload)](bool ok, const std::string& msg, void* data) {
        const auto s = send.lock();
        if (!s) return;
        hostcmd::Json d;
        // A success without a record counts as a failure. result is false, yet errorCode stays
        // empty, because errorCode depends only on ok.
        d["result"] = ok && data;
        d["errorCode"] = ok ? std::string() : msg;
        // data is cast to Record, so each call must name the record type that the manager hands to
        // that request's callback.
        d[member] = ok && data ? payload(*static_cast<const Record*>(data)) : std::string();
        ZELLOG("Hostrel", 1) << "api2wh " << name << " result:" << (ok && data);
        (*s)(hostcmd::api2wh({{"cmd", name}, {"data", std::move(d)}}));
    };
}

}  // namespace

// Only the bridge owns the Send. The callbacks keep weak pointers that expire with it.
WebApiBridge::WebApiBridge(Send send) : send_(std::make_shared<Send>(std::move(send))) {}

WebApiBridge::~WebApiBridge() = default;

void WebApiBridge::wh2api(const nlohmann::json& msg) {
    if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
        ZELLOG("Hostrel", 1) << "wh2api without a request name";
        return;
    }
    const std::string name = msg["cmd"].get<std::string>();
    // Missing or non-object data becomes an empty object, so every member below takes its
    // fallback.
    const nlohmann::json d =
        msg.contains("data") && msg["data"].is_object() ? msg["data"] : nlohmann::json::object();
    ZELLOG("Hostrel", 1) << "wh2api " << name;
    ApiServiceManager* api = ApiServiceManager::getInstance();
    const std::weak_ptr<Send> send = send_;
    if (name == "getUserVideoConfig") {
        api->getUserVideoConfigByUid(
            integer(d, "suid"), integer(d, "tuid"),
            answerWith<CUserConfig>(send, name, "userconfig",
                                    [](const CUserConfig& c) { return c.toJsonString(); }));
    } else if (name == "getServiceInfo") {
        api->getServiceInfoBySid(
            text(d, "sid"),
            answerWith<CServiceInfo>(send, name, "serviceinfo",
                                     [](const CServiceInfo& c) { return c.toJsonString(); }));
    } else if (name == "addTag") {
        apiconst::APILessonTag tag;
        // The absolute time is the host's clock, in milliseconds since the epoch, when the request
        // arrives. The relative time comes from the classroom.
        tag.absolute = QDateTime::currentMSecsSinceEpoch();
        tag.relative = integer(d, "relativeTime");
        api->createLessonTag(text(d, "lessonId"), tag,
                             answerWith<CLesson>(send, name, "lesson", [](const CLesson& l) {
                                 return l.toJsonString();
                             }));
    } else if (name == "addHomework") {
        apiconst::_ZQSubmitHomeworkParam p;
        p.lessonId = text(d, "lessonId");
        p.student = integer(d, "studentId");
        p.teacher = integer(d, "teacherId");
        p.subject = static_cast<int>(integer(d, "subject"));
        p.type = static_cast<int>(integer(d, "type"));
        apiconst::_ZQHomeworkContent q;
        q.type = static_cast<int>(integer(d, "homeworkQequestion.type"));
        q.idx = static_cast<int>(integer(d, "homeworkQequestion.intdex"));
        q.content = text(d, "homeworkQequestion.contentUrl");
        // Each request carries exactly one question as its content.
        p.contents.push_back(std::move(q));
        api->submitHomework(p, answerWith<apiconst::Homework>(send, name, "homework",
                                                              [](const apiconst::Homework& h) {
                                                                  return CHomework::toJsonString(h);
                                                              }));
    } else if (name == "getHomework") {
        api->getHomeworkTeacher(
            integer(d, "studentUid"), text(d, "lessonId"),
            answerWith<apiconst::Homework>(send, name, "homework", [](const apiconst::Homework& h) {
                return CHomework::toJsonString(h);
            }));
    } else {
        // No manager call is made, so no callback exists and the classroom gets no answer.
        ZELLOG("Hostrel", 1) << "wh2api " << name << ": no such request";
    }
}

// The configuration goes as its JSON text, nested as a string under ConfigInfo.
void WebApiBridge::sendConfigInfo(const CConfigInfo& config) {
    (*send_)(hostcmd::api2wh({{"cmd", "getConfigInfo"},
                              {"data", {{"ConfigInfo", config.toJsonQString().toStdString()}}}}));
}
