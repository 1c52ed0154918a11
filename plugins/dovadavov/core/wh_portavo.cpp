/*
 * Carries web-API requests from the classroom to the host and brings their replies back. Each
 * wh2api_ method builds a JSON request named after its call and wraps it as the raw msg member of
 * a wh2api envelope. The envelope goes out through the UI transfer. api2wh picks a handler by the
 * reply's cmd name and reads that handler's fields from the opened data object. Each handler then
 * emits its matching signal. Homework replies are also stored in WHData before their signal;
 * config replies are only stored.
 */
#include "plugins/dovadavov/core/wh_portavo.h"

#include "base/log/zellog.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_uitransfercallback.h"
#include "wbcommon/json_writer.h"
#include "webapi/apiconst.h"
#include "webapi/configinfo/configinfo.h"

namespace {

#define PORTAVO_LOG() \
    CZelLog("ZelDovadAvov", 1, "wh-portavo", static_cast<unsigned short>(__LINE__), __FUNCTION__)

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

WHPortavo::WHPortavo(WHObject* owner, QObject* parent) : QObject(parent), owner_(owner) {}

// The request is added raw rather than as a string, so it stays nested JSON. With no owner or no
// transfer, the request is dropped without a log line.
void WHPortavo::wh2api(const QString& request) {
    JSonObject envelope(QStringLiteral("wh2api"), true);
    envelope.addRaw(QStringLiteral("msg"), request);
    if (WHUiTransferCallback* t = owner_ ? owner_->getUiTransferObject() : nullptr)
        t->send(envelope.toStdString());
}

void WHPortavo::wh2api_getUserVideoConfig(std::uint32_t studentUid, std::uint32_t teacherUid) {
    PORTAVO_LOG() << "wh2api_getUserVideoConfig studentUid:" << studentUid
                  << ", teacherUid:" << teacherUid;
    JSonObject r(QStringLiteral("getUserVideoConfig"), true);
    // The uids are widened to int64, so every uint32 value is written as a non-negative number.
    r.addNumber(QStringLiteral("suid"), static_cast<std::int64_t>(studentUid));
    r.addNumber(QStringLiteral("tuid"), static_cast<std::int64_t>(teacherUid));
    wh2api(r.toQString());
}

void WHPortavo::wh2api_getServiceInfo(const std::string& sid) {
    PORTAVO_LOG() << "wh2api_getServiceInfo sid:" << sid;
    JSonObject r(QStringLiteral("getServiceInfo"), true);
    r.addString(QStringLiteral("sid"), q(sid));
    wh2api(r.toQString());
}

void WHPortavo::wh2api_addTag(const std::string& lessonId, std::int64_t relativeTime) {
    PORTAVO_LOG() << "wh2api_addTag lessonId:" << lessonId
                  << ", relativeTime:" << static_cast<long long>(relativeTime);
    JSonObject r(QStringLiteral("addTag"), true);
    r.addString(QStringLiteral("lessonId"), q(lessonId));
    r.addNumber(QStringLiteral("relativeTime"), relativeTime);
    wh2api(r.toQString());
}

void WHPortavo::wh2api_addHomework(const std::string& lessonId, std::uint32_t studentId,
                                   std::uint32_t teacherId, const WHHomeworkEntry& question,
                                   int subject, int type) {
    PORTAVO_LOG() << "wh2api_addHomework lessonId:" << lessonId << ", studentId:" << studentId
                  << ", teacherId:" << teacherId << ", subject:" << subject << ", type:" << type
                  << ", homeworkQequestion.intdex:" << question.index
                  << ", homeworkQequestion.type:" << question.type;
    JSonObject r(QStringLiteral("addHomework"), true);
    r.addString(QStringLiteral("lessonId"), q(lessonId));
    r.addNumber(QStringLiteral("studentId"), static_cast<std::int64_t>(studentId));
    r.addNumber(QStringLiteral("teacherId"), static_cast<std::int64_t>(teacherId));
    r.addNumber(QStringLiteral("homeworkQequestion.type"),
                static_cast<std::int64_t>(question.type));
    r.addNumber(QStringLiteral("homeworkQequestion.intdex"),
                static_cast<std::int64_t>(question.index));
    r.addString(QStringLiteral("homeworkQequestion.contentUrl"), q(question.contentUrl));
    r.addNumber(QStringLiteral("subject"), static_cast<std::int64_t>(subject));
    r.addNumber(QStringLiteral("type"), static_cast<std::int64_t>(type));
    wh2api(r.toQString());
}

void WHPortavo::wh2api_getHomework(std::uint32_t studentUid, const std::string& lessonId) {
    PORTAVO_LOG() << "wh2api_getHomework lessonId:" << lessonId << ", studentUid:" << studentUid;
    JSonObject r(QStringLiteral("getHomework"), true);
    r.addNumber(QStringLiteral("studentUid"), static_cast<std::int64_t>(studentUid));
    r.addString(QStringLiteral("lessonId"), q(lessonId));
    wh2api(r.toQString());
}

// A reply without cmd or without a data object is ignored.
void WHPortavo::api2wh(const JsonValue& msg) {
    JsonParser p(msg);
    if (!p.hasMember(u"cmd") || !p.openData(u"data")) return;
    const JsonMember* m = p.foundMember();
    // A name that is not a string becomes empty and matches no branch. Unknown names also fall
    // through without effect.
    const std::u16string name = m && m->value.isString() ? m->value.text() : std::u16string();
    if (name == u"getUserVideoConfig") {
        api2wh_getUserVideoConfigRes(p.toBool(u"result"), p.toString(u"errorCode"),
                                     p.toString(u"userconfig"));
    } else if (name == u"getUserInfo") {
        api2wh_getUserInfoRes(p.toBool(u"result"), p.toString(u"errorCode"),
                              p.toString(u"userinfo"));
    } else if (name == u"getConfigInfo") {
        api2wh_getConfigInfo(p.toString(u"ConfigInfo"));
    } else if (name == u"getServiceInfo") {
        // serviceinfo is read as a wide string, unlike the other reply fields.
        api2wh_getServiceInfoRes(p.toBool(u"result"), p.toString(u"errorCode"),
                                 p.toWString(u"serviceinfo"));
    } else if (name == u"getHomework") {
        api2wh_getHomeworkRes(p.toBool(u"result"), p.toString(u"errorCode"),
                              p.toString(u"homework"));
    } else if (name == u"addTag") {
        api2wh_addTagRes(p.toBool(u"result"), p.toString(u"errorCode"), p.toString(u"lesson"));
    } else if (name == u"getAuthorization") {
        api2wh_getAuthorizationRes(p.toBool(u"result"), p.toString(u"url"),
                                   p.toString(u"authorizatio"));
    } else if (name == u"downloadFile") {
        api2wh_downloadFileRes(p.toBool(u"result"), p.toString(u"taskName"));
    } else if (name == u"addHomework") {
        api2wh_addHomeworkRes(p.toBool(u"result"), p.toString(u"errorCode"),
                              p.toString(u"homework"));
    } else if (name == u"getLessonInfo") {
        // Listeners get the parser itself rather than extracted fields, so they read the lesson
        // list on their own.
        api2wh_getAllLessonsRes(p);
    }
}

void WHPortavo::api2wh_getUserVideoConfigRes(bool result, const std::string& errorCode,
                                             const std::string& userconfig) {
    PORTAVO_LOG() << "api2wh_getUserVideoConfigRes success:" << result;
    emit sig_api2wh_getUserVideoConfigRes(result, errorCode, userconfig);
}

void WHPortavo::api2wh_getUserInfoRes(bool result, const std::string& errorCode,
                                      const std::string& userinfo) {
    PORTAVO_LOG() << "api2wh_getUserInfoRes success:" << result;
    emit sig_api2wh_getUserInfoRes(result, errorCode, userinfo);
}

void WHPortavo::api2wh_getServiceInfoRes(bool result, const std::string& errorCode,
                                         const std::u16string& serviceinfo) {
    PORTAVO_LOG() << "api2wh_getServiceInfoRes success:" << result;
    emit sig_api2wh_getServiceInfoRes(result, errorCode, serviceinfo);
}

void WHPortavo::api2wh_getHomeworkRes(bool result, const std::string& errorCode,
                                      const std::string& homework) {
    PORTAVO_LOG() << "api2wh_getHomeworkRes success:" << result;
    // Homework is stored only on success, and before the signal is emitted. The signal fires
    // whether or not the call succeeded.
    if (result && owner_ && owner_->getWHData())
        owner_->getWHData()->setHomework(CHomework::unpackeFromJson(homework));
    emit sig_api2wh_getHomeworkRes(result, errorCode, homework);
}

void WHPortavo::api2wh_addHomeworkRes(bool result, const std::string& errorCode,
                                      const std::string& homework) {
    PORTAVO_LOG() << "api2wh_addHomeworkRes success:" << result;
    emit sig_api2wh_addHomeworkRes(result, errorCode, homework);
}

void WHPortavo::api2wh_addTagRes(bool result, const std::string& errorCode,
                                 const std::string& lesson) {
    PORTAVO_LOG() << "api2wh_addTagRes success:" << result;
    emit sig_api2wh_addTagRes(result, errorCode, lesson);
}

void WHPortavo::api2wh_downloadFileRes(bool result, const std::string& taskName) {
    PORTAVO_LOG() << "api2wh_downloadFileRes success:" << result;
    emit sig_api2wh_downloadFileRes(result, taskName);
}

void WHPortavo::api2wh_getAuthorizationRes(bool result, const std::string& url,
                                           const std::string& authorization) {
    PORTAVO_LOG() << "api2wh_getAuthorizationRes success:" << result;
    emit sig_api2wh_getAuthorizationRes(result, url, authorization);
}

void WHPortavo::api2wh_getAllLessonsRes(const JsonParser& reader) {
    PORTAVO_LOG() << "api2wh_getAllLessonsRes";
    emit sig_api2wh_getAllLessonsRes(reader);
}

void WHPortavo::api2wh_getConfigInfo(const std::string& text) {
    PORTAVO_LOG() << "api2wh_getConfigInfo";
    // The config is parsed into a local and copied into WHData. Without an owner or a data object
    // it is discarded. No signal is emitted for this reply.
    CConfigInfo config;
    config.unpackeFromJson(text);
    if (owner_ && owner_->getWHData()) owner_->getWHData()->setConfigInfo(config);
}
