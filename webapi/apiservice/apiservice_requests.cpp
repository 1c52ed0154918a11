// The request builders of ApiService: one per web API operation.
#include <QString>
#include <cstdint>

#include "base/log/zellog.h"
#include "platform/win/clock.h"
#include "wbcommon/json_writer.h"
#include "webapi/apiservice/apiservice.h"
#include "webapi/apiservice/apiserviceConfig.h"
#include "webapi/apiservice/urltext.h"

namespace Portavo::https {

namespace {

using ZelWebApi::HTTP_Header;
using namespace apiconst;

// The header-line form of the JSON content type. The map form is added separately wherever it is
// needed.
const char kJsonLine[] = "Content-Type:application/json";
// Application id used both in the update-info query and in its AppInfo header.
const char kAppId[] = "OrvantoTutorStudentPC";

// text holds raw header lines joined by CRLF; map holds headers keyed by name. Both go to
// sendRequest and need not match: bare() puts the content type only in text.
struct HeaderSet {
    std::string text;
    HTTP_Header map;
};

// Before login the authorization line and map are empty.
HeaderSet bearer() {
    // Read from the shared configuration on each call, so a token set at login applies to the next
    // request built.
    ApiServiceConfig* c = ApiServiceConfig::getInstance();
    return {c->getAuthHeaderLine(), c->getAuthHeaders()};
}

HeaderSet bearerJson() {
    ApiServiceConfig* c = ApiServiceConfig::getInstance();
    // The authorization line and the content-type line are joined by CRLF. The map is the
    // authorization headers plus Content-Type.
    HeaderSet h{c->getAuthHeaderLine() + "\r\n" + kJsonLine, c->getAuthHeaders()};
    h.map["Content-Type"] = "application/json";
    return h;
}

// Carries no authorization. login uses it, since login runs before a token exists.
HeaderSet json() {
    return {kJsonLine, {{"Content-Type", "application/json"}}};
}

// The content type appears in the line form only, and the map is empty. The verification-code,
// passport and login-type requests use this set.
HeaderSet bare() {
    return {kJsonLine, {}};
}

// Fetched for each request, so a change of base URL applies to every later request.
std::string base() {
    return ApiServiceConfig::getInstance()->getBaseUrl();
}

// dec: unsigned 32-bit decimal (64-bit arguments give their low 32 bits);
// sdec: signed 64-bit decimal.
std::string dec(std::uint64_t v) {
    return std::to_string(static_cast<std::uint32_t>(v));
}

std::string sdec(std::int64_t v) {
    return std::to_string(v);
}

// Every caller-supplied text placed in a path segment or query value goes through this.
std::string enc(const std::string& v) {
    return urlEncode(v);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// extra is appended after the id. urlLabel replaces the label in front of the URL. The URL always
// passes through maskUrl before it reaches the log.
void trace(const char* tag, const char* name, int kind, const std::string& url,
           const std::string& extra = {}, const char* urlLabel = " url:") {
    ZELLOG(tag, 1) << name << " id:" << kind << extra << urlLabel << maskUrl(url);
}

// Requests that send nothing log their name and the URL they compose.
void traceOnly(const char* name, const std::string& url = {}) {
    // With no URL only the name is logged.
    if (url.empty())
        ZELLOG("Portavo", 1) << name;
    else
        ZELLOG("Portavo", 1) << name << " url:" << maskUrl(url);
}

// Runs the text through QString and back out as UTF-8 bytes before it becomes a request body.
std::string utf8(const std::string& text) {
    return QString::fromStdString(text).toUtf8().toStdString();
}

}  // namespace

int ApiService::login(quint32 uid, std::string ticket, pfEventCb callback) {
    const std::string url = base() + "/api/v2/session";
    trace("Portavo", "login", API_LOGIN, url, " uid：" + std::to_string(uid));
    JSonObject body;
    // uid and ticket go in a JSON body; the json() headers carry no authorization.
    body.addNumber("uid", uid);
    body.addString("ticket", q(ticket));
    const HeaderSet h = json();
    return sendRequest(API_LOGIN, url, h.text, body.toStdString(), "POST", h.map, callback);
}

int ApiService::logout() {
    const std::string url = base() + "/api/v2/session";
    trace("Portavo", "logout", API_LOGOUT, url);
    const HeaderSet h = bearer();
    // DELETE on the session path with an empty body and no callback.
    return sendRequest(API_LOGOUT, url, h.text, "", "DELETE", h.map, {});
}

int ApiService::keepAlive(bool inClass, std::string convId, quint32) {
    const std::string url = base() + "/api/v2/session/keepalive";
    trace("Portavo", "keepAlive", API_KEEP_ALIVE, url);
    JSonObject whiteboard;
    // In class, the state is 1 and convId is included. Outside class, only state 0 is sent.
    if (inClass) {
        whiteboard.addString("convId", q(convId));
        whiteboard.addNumber("state", 1);
    } else {
        whiteboard.addNumber("state", 0);
    }
    JSonObject body;
    // The whiteboard object goes in through addString, not addRaw as in createLessonTag, so it is
    // sent as a string field holding its serialized text.
    body.addString("whiteboard", whiteboard.toQString());
    const HeaderSet h = bearerJson();
    return sendRequest(API_KEEP_ALIVE, url, h.text, body.toStdString(), "POST", h.map, {});
}

int ApiService::getUpdateInfo(quint32 number, quint32 platform, pfEventCb callback) {
    const std::string url =
        base() + "/api/v2/misc/app-updateinfo?appId=" + kAppId + "&platform=" + dec(platform);
    trace("Portavo", "getUpdateInfo", API_GET_UPDATE_INFO, url);
    // Platform 1 and number 250 give the value "1," + kAppId + ",250". The map holds only this
    // header; authorization travels in the header line alone.
    const HTTP_Header map{{"AppInfo", dec(platform) + "," + kAppId + "," + dec(number)}};
    return sendRequest(API_GET_UPDATE_INFO, url,
                       ApiServiceConfig::getInstance()->getAuthHeaderLine(), "", "GET", map,
                       callback);
}

int ApiService::getUserVideoConfigByUid(qint64 studentUid, qint64 teacherUid, pfEventCb callback) {
    // Both uids pass through dec, the same as the other uid queries.
    const std::string url = base() + "/api/v2/session/config?student_uid=" + dec(studentUid) +
                            "&teacher_uid=" + dec(teacherUid);
    trace("Portavo", "getUserVideoConfigByUid", API_GET_USER_VIDEO_CONFIG, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_USER_VIDEO_CONFIG, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getUserByUid(qint64 uid, pfEventCb callback) {
    const std::string url = base() + "/api/v2/user/" + dec(uid);
    trace("Portavo", "getUserByUid", API_GET_USER_BY_UID, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_USER_BY_UID, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getUsersByUidList(QList<qint64> uids) {
    std::string url = base() + "/api/v2/user?";
    // Each uid becomes a repeated uid[] parameter, so uids 5 and 7 give "uid[]=5&uid[]=7". An
    // empty list leaves the URL ending in "?".
    for (int i = 0; i < uids.size(); ++i) url += (i ? "&uid[]=" : "uid[]=") + dec(uids[i]);
    trace("Portavo", "getUsersByUidList", API_GET_USERS_BY_UID_LIST, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_USERS_BY_UID_LIST, url, h.text, "", "GET", h.map, {});
}

int ApiService::getUsersByMobile(std::string mobile) {
    const std::string url = base() + "/api/v2/user/find-by-mobile?mobile=" + enc(mobile);
    trace("Portavo", "getUsersByMobile", API_GET_USERS_BY_MOBILE, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_USERS_BY_MOBILE, url, h.text, "", "GET", h.map, {});
}

int ApiService::getStudentVerificationCode(std::string phone, pfEventCb callback) {
    const std::string url =
        base() + "/api/v2/session/student/verification-code?phone=" + enc(phone);
    trace("Portavo", "getStudentVerificationCode", API_GET_STUDENT_VERIFICATION_CODE, url);
    const HeaderSet h = bare();
    // Sent without authorization, as the code is requested before login.
    return sendRequest(API_GET_STUDENT_VERIFICATION_CODE, url, h.text, "", "GET", h.map, callback);
}

// The password travels in the query, as the server expects; the log masks it.
int ApiService::getStudentPassport(const std::string& phone, const std::string& password,
                                   const std::string& verificationCode, pfEventCb callback) {
    const std::string url = base() + "/api/v2/session/student?phone=" + enc(phone) +
                            "&password=" + enc(password) +
                            "&verificationCode=" + enc(verificationCode);
    trace("Portavo", "getStudentPassport", API_GET_STUDENT_PASSPORT, url);
    const HeaderSet h = bare();
    return sendRequest(API_GET_STUDENT_PASSPORT, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getStudentFirstView() {
    const std::string url = base() + "/api/v2/strategy/student/first-view";
    trace("Portavo", "getStudentFirstView", API_GET_STUDENT_FIRST_VIEW, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_STUDENT_FIRST_VIEW, url, h.text, "", "GET", h.map, {});
}

int ApiService::getServiceInfoBySid(std::string sid, pfEventCb callback) {
    const std::string url = base() + "/api/v2/user/service-info/by-sid/" + enc(sid);
    trace("Portavo", "getServiceInfoBySid", API_GET_SERVICE_INFO_BY_SID, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_SERVICE_INFO_BY_SID, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getAllLessons(const _ZQQueryLessonParam& p, pfEventCb callback) {
    std::string query;
    // Filters are left out when zero. beginTime, endTime, both comment flags and order are always
    // sent, and the state filter always asks for 1, 6 and 2. For example, student 42 with order
    // "desc" and all else zero gives
    // "student=42&beginTime=0&endTime=0&studentComment=0&teacherComment=0&order=desc&state[]=1&state[]=6&state[]=2".
    if (p.student != 0) query += "student=" + dec(p.student) + "&";
    if (p.teacher != 0) query += "teacher=" + dec(p.teacher) + "&";
    query += "beginTime=" + dec(p.beginTime) + "&";
    query += "endTime=" + dec(p.endTime) + "&";
    if (p.hasReplay != 0) query += "hasReplay=" + dec(p.hasReplay) + "&";
    if (p.limit != 0) query += "limit=" + dec(p.limit) + "&";
    if (p.offset != 0) query += "offset=" + dec(p.offset) + "&";
    if (p.ppt != 0) query += "ppt=" + dec(p.ppt) + "&";
    query += "studentComment=" + dec(p.studentComment) + "&";
    query += "teacherComment=" + dec(p.teacherComment) + "&";
    query += "order=" + enc(p.order) + "&state[]=1&state[]=6&state[]=2";
    const std::string url = base() + "/api/v2/lesson?" + query;
    trace("Portavo", "getAllLessons", API_GET_ALL_LESSONS, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_ALL_LESSONS, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getLessonsById(const std::string& lessonId, pfEventCb callback) {
    const std::string url = base() + "/api/v2/lesson/" + enc(lessonId);
    trace("Portavo", "getLessonsById", API_GET_LESSON_BY_ID, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_LESSON_BY_ID, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getHomeworkTeacher(qint64 student, const std::string& lessonId,
                                   pfEventCb callback) {
    // The student id goes through sdec, so it keeps its sign and full 64-bit width, unlike the dec
    // fields.
    const std::string url = base() + "/api/v2/homework/teacher?&student=" + sdec(student) +
                            "&lessonId=" + enc(lessonId);
    trace("Portavo", "getHomeworkTeacher", API_GET_HOMEWORK_TEACHER, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_HOMEWORK_TEACHER, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getHomeworkStudent(const _ZQQueryStudentHomeworkParam& p, pfEventCb callback) {
    const std::string url = base() + "/api/v2/homework?&student=" + sdec(p.student) +
                            "&teacherId=" + sdec(p.teacherId) + "&subject=" + dec(p.subject) +
                            "&type=" + dec(p.type) + "&offset=" + dec(p.offset) +
                            "&limit=" + dec(p.limit);
    trace("Portavo", "getHomeworkStudent", API_GET_HOMEWORK_STUDENT, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_HOMEWORK_STUDENT, url, h.text, "", "GET", h.map, callback);
}

int ApiService::submitHomework(const _ZQSubmitHomeworkParam& p, pfEventCb callback) {
    const std::string url = base() + "/api/v2/homework";
    trace("Portavo", "submitHomework", API_SUBMIT_HOMEWORK, url);
    QString items;
    // Each content becomes an object with idx, content and type. The objects are joined with
    // commas in list order, so an empty list gives "[]".
    for (const auto& c : p.contents) {
        JSonObject item;
        item.addNumber("idx", c.idx);
        item.addString("content", q(c.content));
        item.addNumber("type", c.type);
        if (!items.isEmpty()) items += ',';
        items += item.toQString();
    }
    JSonObject body;
    body.addString("lessonId", q(p.lessonId));
    // Inserted raw, so contents arrives as a JSON array rather than a string.
    body.addRaw("contents", "[" + items + "]");
    body.addNumber("type", p.type);
    body.addNumber("student", p.student);
    body.addNumber("teacher", p.teacher);
    body.addNumber("subject", p.subject);
    const HeaderSet h = bearerJson();
    return sendRequest(API_SUBMIT_HOMEWORK, url, h.text, body.toStdString(), "PUT", h.map,
                       callback);
}

int ApiService::getAllLessonTags() {
    const std::string url = base() + "/api/v2/lesson/all-tag";
    trace("Portavo", "getAllLessonTags", API_GET_ALL_LESSON_TAGS, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_ALL_LESSON_TAGS, url, h.text, "", "GET", h.map, {});
}

int ApiService::createLessonTag(const std::string& lessonId, const APILessonTag& tag,
                                pfEventCb callback) {
    const std::string url = base() + "/api/v2/lesson/" + enc(lessonId) + "/tag";
    trace("Portavo", "createLessonTag", API_CREATE_LESSON_TAG, url);
    // Each tag text is added as an element. The array and the timestamp object are then inserted
    // raw, so both arrive as nested JSON.
    JSonObject texts(true);
    for (const auto& t : tag.text) texts.addElement(q(t));
    JSonObject timestamp;
    timestamp.addNumber("absolute", tag.absolute);
    timestamp.addNumber("relative", tag.relative);
    JSonObject body;
    body.addRaw("text", texts.toQString());
    body.addRaw("timestamp", timestamp.toQString());
    const HeaderSet h = bearerJson();
    return sendRequest(API_CREATE_LESSON_TAG, url, h.text, body.toStdString(), "POST", h.map,
                       callback);
}

int ApiService::deleteLessonTag(const std::string& lessonId, const std::string& tagId) {
    const std::string url = base() + "/api/v2/lesson/" + enc(lessonId) + "/tag/" + enc(tagId);
    trace("Portavo", "deleteLessonTag", API_DELETE_LESSON_TAG, url);
    const HeaderSet h = bearer();
    return sendRequest(API_DELETE_LESSON_TAG, url, h.text, "", "DELETE", h.map, {});
}

int ApiService::reportUserAct(UserActStatics stat) {
    const std::string url = base() + "/api/v2/misc/report/user-act";
    trace("PortavoDetailed", "reportUserAct", API_REPORT_USER_ACT, url);
    const HeaderSet h = bearerJson();
    // The serialized statistics pass through utf8 before being sent.
    return sendRequest(API_REPORT_USER_ACT, url, h.text, utf8(CUserActStatics::toJsonString(stat)),
                       "POST", h.map, {});
}

int ApiService::reportUserVolume(AudioVolumeStatics stat) {
    const std::string url = base() + "/api/v2/misc/report/audio/volume-statics";
    trace("Portavo", "reportUserVolume", API_REPORT_USER_VOLUME, url);
    // A prepared rawJson body is sent as it stands when non-empty; otherwise the statistics are
    // serialized.
    const std::string body =
        !stat.rawJson.empty() ? stat.rawJson : utf8(CAudioVolumeStatics::toJsonString(stat));
    const HeaderSet h = bearerJson();
    return sendRequest(API_REPORT_USER_VOLUME, url, h.text, body, "POST", h.map, {});
}

// Same endpoint as the DataReporter overload, but with no callback, so the answer carries no key.
int ApiService::reportFeedback(AudioVolumeStatics stat) {
    const std::string url = base() + "/api/v2/misc/report";
    trace("PortavoDetailed", "reportFeedback", API_REPORT_FEEDBACK, url);
    const HeaderSet h = bearerJson();
    return sendRequest(API_REPORT_FEEDBACK, url, h.text,
                       utf8(CAudioVolumeStatics::toJsonString(stat)), "POST", h.map, {});
}

int ApiService::reportFeedback(DataReporter report, pfEventCb callback) {
    const std::string url = base() + "/api/v2/misc/report";
    trace("PortavoDetailed", "reportFeedback DataReporter ", API_REPORT_FEEDBACK, url);
    // The C-string encoding is UTF-8: the wide text leaves as UTF-8 too.
    const std::string body =
        report.useWideFeedback
            ? QString::fromStdU16String(CDataReporter::toJsonWString(report)).toStdString()
            : utf8(CDataReporter::toJsonString(report));
    const HeaderSet h = bearerJson();
    return sendRequest(API_REPORT_FEEDBACK, url, h.text, body, "POST", h.map, callback);
}

int ApiService::reportEnvTest(int passed) {
    const std::string url = base() + "/api/v2/misc/report/test-result";
    trace("PortavoDetailed", "reportEnvTest", API_REPORT_ENV_TEST, url);
    JSonObject body;
    body.addNumber("passed", passed);
    const HeaderSet h = bearerJson();
    return sendRequest(API_REPORT_ENV_TEST, url, h.text, body.toStdString(), "POST", h.map, {});
}

int ApiService::reportAudioStatics(AudioStaticsReporter stat) {
    const std::string url = base() + "/api/v2/misc/report/audio-statics";
    trace("PortavoDetailed", "reportAudioStatics", API_REPORT_AUDIO_STATICS, url);
    const HeaderSet h = bearerJson();
    return sendRequest(API_REPORT_AUDIO_STATICS, url, h.text,
                       utf8(CAudioStaticsReporter::toJsonString(stat)), "POST", h.map, {});
}

int ApiService::getTolvexToken(std::string& sid, std::string& uid, std::string appId,
                               std::string expire) {
    ApiServiceConfig* c = ApiServiceConfig::getInstance();
    // Uses the production URL rather than base(), with the sid as the channel query value.
    const std::string url = c->getProductionUrl() + "/api/v2/misc/vod-token?channel=" + enc(sid);
    // The sid is the session's credential: the trace shows it masked.
    ZELLOG("Portavo", 1) << "getTolvexToken"
                         << " id:" << static_cast<int>(API_GET_TOLVEX_TOKEN) << "sid=***"
                         << " uid=" << uid << " appid=" << appId << " expire=" << expire
                         << " url:" << maskUrl(url);
    // The authorization line is built from the raw token here, not through getAuthHeaderLine.
    return sendRequest(API_GET_TOLVEX_TOKEN, url, "Authorization:Bearer " + c->getToken(), "",
                       "GET", c->getAuthHeaders(), {});
}

int ApiService::getChannelByLessonid(const std::string& lessonId, pfEventCb callback) {
    // devId is a fixed prefix followed by the wall-clock time in seconds, cut to 32 bits by dec.
    const std::string url = base() + "/api/v2/channel?type=1&value=" + enc(lessonId) +
                            "&devId=OrvantoPC_" + dec(win::wallClockMs() / 1000);
    trace("Portavo", "getChannelByLessonid", API_GET_CHANNEL_BY_LESSON, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_CHANNEL_BY_LESSON, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getPpt(const std::string& coursewareId, const std::string& field,
                       const std::string& lessonId, pfEventCb callback) {
    const std::string url = base() + "/api/v2/ppt/" + enc(coursewareId) + "?field=" + enc(field) +
                            "&lessonId=" + enc(lessonId);
    trace("Portavo", "getPpt", API_GET_PPT, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_PPT, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getPpt(const _ZQQueryPptParam& p, pfEventCb callback) {
    // Same path as the other overload, with subject, student and teacher added. It reports under
    // its own request id.
    const std::string url = base() + "/api/v2/ppt/" + enc(p.coursewareId) +
                            "?field=" + enc(p.field) + "&subject=" + dec(p.subject) +
                            "&student=" + dec(p.student) + "&teacher=" + dec(p.teacher) +
                            "&lessonId=" + enc(p.lessonId);
    trace("Portavo", "getPpt", API_GET_PPT_BY_PARAM, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_PPT_BY_PARAM, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getConfig(pfEventCb callback) {
    const std::string url = base() + "/api/v2/deploy/bizconfigs.json";
    trace("Portavo", "getConfig", API_GET_CONFIG, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_CONFIG, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getAuthorization(quint32 count, std::string extension, pfEventCb callback) {
    // count and extension go in the query. The log's extra text repeats them, with the extension
    // unencoded.
    const std::string url = base() + "/api/v2/misc/bs2-authorization-data?count=" + dec(count) +
                            "&extension=" + enc(extension);
    trace("Portavo", "getAuthorization", API_GET_AUTHORIZATION, url,
          " count:" + std::to_string(count) + " extension:" + extension);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_AUTHORIZATION, url, h.text, "", "GET", h.map, callback);
}

// The bearer token goes only to the web API's own host; a file elsewhere is
// fetched without it.
int ApiService::downloadFile(std::string url, std::string, pfEventCb callback) {
    // The label " URL:" replaces the default one in the log line.
    trace("Portavo", "downloadFile", API_DOWNLOAD_FILE, url, {}, " URL:");
    HeaderSet h = bearer();
    // When the URL's origin differs from the base URL's, authorization is removed from both forms.
    // The map entry is erased and the whole header line is cleared.
    if (!sameOrigin(url, base())) {
        h.map.erase("Authorization");
        h.text.clear();
    }
    return sendRequest(API_DOWNLOAD_FILE, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getUpLoadALiYunAuthorization(pfEventCb callback) {
    const std::string url = base() + "/api/v2/misc/aliyun-oss-authorization-data";
    trace("Portavo", "getUpLoadALiYunAuthorization", API_GET_ALIYUN_AUTHORIZATION, url);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_ALIYUN_AUTHORIZATION, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getUpLoadALiYunFileName(quint32 count, const std::string& extension,
                                        pfEventCb callback) {
    const std::string url = base() + "/api/v2/misc/upload-fileList?count=" + dec(count) +
                            "&extension=" + enc(extension);
    trace("Portavo", "getUpLoadALiYunFileName", API_GET_ALIYUN_FILE_NAME, url,
          " count:" + std::to_string(count) + " extension:" + extension);
    const HeaderSet h = bearer();
    return sendRequest(API_GET_ALIYUN_FILE_NAME, url, h.text, "", "GET", h.map, callback);
}

int ApiService::getLoginType(const std::string& mobile, pfEventCb callback) {
    const std::string url = base() + "/api/v2/user/loginType?mobile=" + enc(mobile);
    trace("Portavo", "getLoginType", API_GET_LOGIN_TYPE, url);
    // No authorization, since the login type is asked before login.
    const HeaderSet h = bare();
    return sendRequest(API_GET_LOGIN_TYPE, url, h.text, "", "GET", h.map, callback);
}

// ---- requests that send nothing ------------------------------------------

void ApiService::getAnonymousAction(std::string inviteCode) {
    // The invite code is URL-encoded, and the URL ends with a fixed magic parameter.
    traceOnly("getAnonymousAction", base() + "/api/v2/strategy/anonymous?inviteCode=" +
                                        enc(inviteCode) + "&magic=1234567890");
}

void ApiService::getAnonymousParentPassportByInvite(std::string inviteCode) {
    traceOnly("getAnonymousParentPassportByInvite",
              base() + "/api/v2/session/parent-anonymous?inviteCode=" + enc(inviteCode));
}

void ApiService::getAvailableTimes(std::string begin, std::string end) {
    // Both times are URL-encoded; the V3 variant differs only in the API version in the path.
    traceOnly("getAvailableTimes", base() + "/api/v2/session/freetime2?beginTime=" + enc(begin) +
                                       "&endTime=" + enc(end));
}

void ApiService::getAvailableTimesV3(std::string begin, std::string end) {
    traceOnly("getAvailableTimesV3", base() + "/api/v3/session/freetime2?beginTime=" + enc(begin) +
                                         "&endTime=" + enc(end));
}

void ApiService::getConsume(std::string value) {
    traceOnly("getConsume", base() + "/api/v3/user/student-consume/" + enc(value));
}

void ApiService::getCurrentPoint() {
    traceOnly("getCurrentPoint", base() + "/api/v2/session/current-point");
}

void ApiService::getCurrentUser() {
    traceOnly("getCurrentUser", base() + "/api/v2/session/current-user");
}

void ApiService::getMainTeacher() {
    traceOnly("getMainTeacher", base() + "/api/v2/user/find-class-teacher");
}

void ApiService::getMainTeacherByUid(long uid) {
    // The long uid is narrowed to quint32 before formatting.
    traceOnly("getMainTeacherByUid",
              base() + "/api/v2/user/class-teacher/by-uid?uid=" + dec(static_cast<quint32>(uid)));
}

void ApiService::getServiceInfo() {
    traceOnly("getServiceInfo", base() + "/api/v2/user/service-info");
}

void ApiService::getServiceInfoByUid(long uid) {
    traceOnly("getServiceInfoByUid",
              base() + "/api/v2/user/service-info/by-uid/" + dec(static_cast<quint32>(uid)));
}

void ApiService::getTokenBySession() {
    traceOnly("getTokenBySession", base() + "/api/v2/session/token");
}

void ApiService::registerParent(long, std::string, std::string, std::string, std::string,
                                std::string, std::string, long, std::string, std::string) {
    // Only the name is logged, with no URL.
    traceOnly("registerParent");
}

void ApiService::setAvailableTimes(std::list<AvailableHoursSetting>) {
    traceOnly("setAvailableTimes");
}

void ApiService::updateUserInfo(UpdatedUser) {
    traceOnly("updateUserInfo");
}

void ApiService::findNearbyTeachers(std::string, std::string, std::string, int) {
    traceOnly("findNearbyTeachers");
}

}  // namespace Portavo::https
