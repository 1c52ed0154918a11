#pragma once
// The classroom's web API requests go to the host as "wh2api" messages; the
// host's "api2wh" answers come back here, are unpacked (with the web API
// library's records where the class data keeps them) and re-emitted as one
// signal per answer kind. No request state: an answer is matched by its
// name only. UI thread; signals are emitted directly.
#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

#include "plugins/dovadavov/core/wh_data_types.h"
#include "wbcommon/json_value.h"

class WHObject;

class WHPortavo : public QObject {
    Q_OBJECT
public:
    WHPortavo(WHObject* owner, QObject* parent);

    void wh2api_getUserVideoConfig(std::uint32_t studentUid, std::uint32_t teacherUid);
    void wh2api_getServiceInfo(const std::string& sid);
    void wh2api_addTag(const std::string& lessonId, std::int64_t relativeTime);
    void wh2api_addHomework(const std::string& lessonId, std::uint32_t studentId,
                            std::uint32_t teacherId, const WHHomeworkEntry& question, int subject,
                            int type);
    void wh2api_getHomework(std::uint32_t studentUid, const std::string& lessonId);

    // {"cmd":"wh2api","data":{"msg":<request>}} to the host.
    void wh2api(const QString& request);
    // One answer: the "msg" value of an "api2wh" command.
    void api2wh(const JsonValue& msg);

    void api2wh_getUserVideoConfigRes(bool result, const std::string& errorCode,
                                      const std::string& userconfig);
    void api2wh_getUserInfoRes(bool result, const std::string& errorCode,
                               const std::string& userinfo);
    void api2wh_getServiceInfoRes(bool result, const std::string& errorCode,
                                  const std::u16string& serviceinfo);
    void api2wh_getHomeworkRes(bool result, const std::string& errorCode,
                               const std::string& homework);
    void api2wh_addHomeworkRes(bool result, const std::string& errorCode,
                               const std::string& homework);
    void api2wh_addTagRes(bool result, const std::string& errorCode, const std::string& lesson);
    void api2wh_downloadFileRes(bool result, const std::string& taskName);
    void api2wh_getAuthorizationRes(bool result, const std::string& url,
                                    const std::string& authorization);
    void api2wh_getAllLessonsRes(const JsonParser& reader);
    void api2wh_getConfigInfo(const std::string& text);

signals:
    void sig_api2wh_getUserVideoConfigRes(bool result, std::string errorCode,
                                          std::string userconfig);
    void sig_api2wh_getUserInfoRes(bool result, std::string errorCode, std::string userinfo);
    void sig_api2wh_getServiceInfoRes(bool result, std::string errorCode,
                                      std::u16string serviceinfo);
    void sig_api2wh_getHomeworkRes(bool result, std::string errorCode, std::string homework);
    void sig_api2wh_addHomeworkRes(bool result, std::string errorCode, std::string homework);
    void sig_api2wh_addTagRes(bool result, std::string errorCode, std::string lesson);
    void sig_api2wh_downloadFileRes(bool result, std::string taskName);
    void sig_api2wh_getAuthorizationRes(bool result, std::string url, std::string authorization);
    // The reader refers to the answer being handled: valid during the
    // emission only.
    void sig_api2wh_getAllLessonsRes(JsonParser reader);

private:
    WHObject* owner_;
};
