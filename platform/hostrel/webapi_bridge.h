#pragma once
// The classroom's own web API requests, which reach the host as "wh2api"
// messages: each goes to the web API library, and its answer returns to the
// classroom as the host command "api2wh" with the answer object
// {"cmd": name, "data": {"result", "errorCode", payload}}:
//
//   getUserVideoConfig {suid, tuid}          -> "userconfig"  (the user configuration)
//   getServiceInfo {sid}                     -> "serviceinfo" (the service information)
//   addTag {lessonId, relativeTime}          -> "lesson"      (the lesson with its tags)
//   addHomework {lessonId, studentId, ...}   -> "homework"
//   getHomework {studentUid, lessonId}       -> "homework"
//
// Payloads are the records' JSON texts. The host also hands the classroom
// the business configuration unasked ("getConfigInfo" with "ConfigInfo").
// An unknown request is logged and gets no answer.
//
// UI thread only: the web API library calls back on the thread of its
// manager, the host's UI thread. Answers that come after the bridge went are
// dropped.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class CConfigInfo;

class WebApiBridge {
public:
    // Sends one host command text to the classroom.
    using Send = std::function<void(const std::string& command)>;

    explicit WebApiBridge(Send send);
    ~WebApiBridge();
    WebApiBridge(const WebApiBridge&) = delete;
    WebApiBridge& operator=(const WebApiBridge&) = delete;

    // The "msg" member of one "wh2api" message.
    void wh2api(const nlohmann::json& msg);
    void sendConfigInfo(const CConfigInfo& config);

private:
    std::shared_ptr<Send> send_;
};
