// The answer parsers of ApiServiceManager, the report and token handlers and
// the error judgement. Parsers run on the service's request threads.
#include <cstdio>
#include <memory>

#include "base/log/zellog.h"
#include "platform/win/debugout.h"
#include "wbcommon/json_document.h"
#include "webapi/apiservice/apiserviceConfig.h"
#include "webapi/apiservice/apiserviceManager.h"

namespace {

// The text that stands in for an answer when the connection fails. Every handler tests for it
// first, and the report handlers pass it on unchanged as their error text.
const char kCurlFail[] = "curl connect fail";

// Compares the whole answer, so a body that only contains this text among other text is treated as
// an ordinary answer.
bool isTransportFailure(const std::string& answer) {
    return answer == kCurlFail;
}

// All failure lines go to one log channel at level 1. Each handler passes its own name so the line
// shows which request failed.
void logFail(const char* text) {
    ZELLOG("Portavo", 1) << text;
}

// The judgement of steps 4 and 5 on a parsed root.
bool errorInRoot(const JsonObject& root, std::string& error) {
    // Field names are tried in order: "error", then "Error", then a numeric "Errno". The first
    // non-empty text wins.
    std::string text = root.getString("error");
    if (text.empty()) text = root.getString("Error");
    if (text.empty()) {
        // Errno is printed as an unsigned decimal. A missing or zero Errno gives "0", which is
        // cleared to mean no error. An Errno of 404 gives the error text "404".
        text = std::to_string(static_cast<unsigned>(root.getInt("Errno")));
        if (text == "0") text.clear();
    }
    // "OK" counts as success, so {"error":"OK"} returns false and leaves error untouched. error is
    // written only when true is returned.
    if (text.empty() || text == "OK") return false;
    error = text;
    return true;
}

// A plain substring search on the raw text, done before any parse. An answer that is not JSON
// still counts as an error when it carries this word, and the whole answer becomes the error text.
bool hasDeserializationError(const std::string& answer, std::string& error) {
    if (answer.find("DeserializationError") == std::string::npos) return false;
    error = answer;
    return true;
}

}  // namespace

// Returns true only for an answer judged an error, with error filled. A transport failure, a text
// that does not parse and an invalid root all return false with error unchanged. Callers that must
// treat those cases as failures test them themselves, as answerOk does.
bool ApiServiceManager::_onErrorJudge(const std::string& answer, std::string& error) {
    if (isTransportFailure(answer)) {
        logFail("_onErrorJudge fail ");
        return false;
    }
    if (hasDeserializationError(answer, error)) return true;
    JsonDocument doc;
    if (!doc.parse(answer)) return false;
    const JsonObject root = doc.root();
    if (!root.isValid()) return false;
    return errorInRoot(root, error);
}

// Unlike _onErrorJudge, a text that does not parse or has no valid root counts as an error here,
// with error left empty. doc and obj belong to the caller, so after a false return the caller
// reads its fields from obj.
bool ApiServiceManager::_isResultError(const std::string& answer, std::string& error,
                                       JsonDocument& doc, JsonObject& obj) {
    if (hasDeserializationError(answer, error)) return true;
    if (!doc.parse(answer)) return true;
    obj = doc.root();
    if (!obj.isValid()) return true;
    return errorInRoot(obj, error);
}

// Steps 1 to 4 of a parser. With judge, an error answer leaves ok false and
// the error text set, and only an answer without error is read. The answer
// is parsed once: the judgement works on the parsed root. Returns the error
// text of a judged error.
template <typename R, typename Read>
std::string ApiServiceManager::parseAnswer(
    const std::string& answer, const pfEventCb& callback, const char* failText, bool judge,
    Read read, void (ApiServiceManager::*signal)(bool, const std::string&, const R&, int)) {
    // record stays value-initialised unless read fills it, so every failure path emits a default
    // record.
    R record{};
    std::string error;
    bool ok = false;
    // A transport failure emits ok false with the failure text as error. The empty return tells
    // callers that no judged error text exists.
    if (isTransportFailure(answer)) {
        logFail(failText);
        // The callback is registered just before the emit on each path. The key travels with the
        // signal so the receiver can find the callback again.
        const int key = registerCallback(callback);
        emit(this->*signal)(false, kCurlFail, record, key);
        return {};
    }
    JsonDocument doc;
    // A text that does not parse, or has no valid root, skips read and emits ok false with an
    // empty error.
    if (doc.parse(answer)) {
        const JsonObject root = doc.root();
        if (root.isValid()) {
            // With judge false, read runs on any valid root and error stays empty. With judge
            // true, the substring test runs first, and errorInRoot runs only when that test finds
            // nothing. If either one fills error, read is skipped. In every case ok is read's own
            // result.
            if (!judge || !(hasDeserializationError(answer, error) || errorInRoot(root, error)))
                ok = read(root, record);
        }
    }
    const int key = registerCallback(callback);
    emit(this->*signal)(ok, error, record, key);
    return error;
}

void ApiServiceManager::_onGetUpdateInfo(const std::string& answer, pfEventCb callback) {
    // Judge is off, so the update information is unpacked from any valid root, even one that
    // carries error fields.
    parseAnswer<CUpdateInfo>(
        answer, callback, "_onGetUpdateInfo fail ", false,
        [](const JsonObject& root, CUpdateInfo& r) {
            r.unpackeFromJson(root);
            ZELLOG("Portavo", 1) << "===>emit this->signalGetUpdateInfo";
            return true;
        },
        &ApiServiceManager::signalGetUpdateInfo);
}

void ApiServiceManager::_onGetServiceBySid(const std::string& answer, pfEventCb callback) {
    parseAnswer<CServiceInfo>(
        answer, callback, "_onGetServiceBySid fail ", false,
        [](const JsonObject& root, CServiceInfo& r) {
            // The record is unpacked from the nested "user" member, not from the root.
            r.unpackeFromJson(root.member("user"));
            return true;
        },
        &ApiServiceManager::signalGetServiceBySid);
}

void ApiServiceManager::_onGetUserVideoConfigByUid(const std::string& answer, pfEventCb callback) {
    parseAnswer<CUserConfig>(
        answer, callback, "_onGetUserVideoConfigByUid fail ", false,
        [](const JsonObject& root, CUserConfig& r) {
            r.unpackeFromJson(root);
            return true;
        },
        &ApiServiceManager::signalGetUserVideoConfigByUid);
}

void ApiServiceManager::_onGetUserByUid(const std::string& answer, pfEventCb callback) {
    parseAnswer<CUserInfo>(
        answer, callback, "_onGetUserByUid fail ", true,
        [](const JsonObject& root, CUserInfo& r) {
            r.unpackeFromJson(root);
            return true;
        },
        &ApiServiceManager::signalGetUserByUid);
}

void ApiServiceManager::_onGetUsersByUidList(const std::string& answer, pfEventCb callback) {
    parseAnswer<QList<CUserInfo>>(
        answer, callback, "_onGetUsersByUidList fail ", true,
        [](const JsonObject& root, QList<CUserInfo>& list) {
            // The root itself is the array, one user per element. Invalid elements are skipped but
            // still counted in n.
            const int n = root.size();
            for (int i = 0; i < n; ++i) {
                const JsonObject e = root.at(i);
                if (e.isValid()) list.append(CUserInfo(e));
            }
            // ok depends on the array length, not on how many users were read. An empty array
            // reports failure with an empty error. An array of three entries with one invalid
            // entry reports success with two users.
            return n > 0;
        },
        &ApiServiceManager::signalGetUserByUidList);
}

void ApiServiceManager::_onGetStudentPassport(const std::string& answer, pfEventCb callback) {
    StudentPassport record;
    std::string error;
    JsonDocument doc;
    JsonObject root;
    // ok is false for a judged error and also for a text that does not parse; in the latter case
    // error is empty. username and password are read only when ok is true.
    const bool ok = !_isResultError(answer, error, doc, root);
    if (ok) {
        record.username = root.getString("username");
        record.password = root.getString("password");
    }
    const int key = registerCallback(std::move(callback));
    emit signalGetStudentPassport(ok, error, record, key);
}

void ApiServiceManager::_onGetStudentVerificationCode(const std::string& answer,
                                                      pfEventCb callback) {
    std::string error;
    JsonDocument doc;
    JsonObject root;
    // Only the judgement is reported; no field of this answer is read.
    const bool ok = !_isResultError(answer, error, doc, root);
    const int key = registerCallback(std::move(callback));
    emit signalGetStudentVerificationCode(ok, error, key);
}

void ApiServiceManager::_onGetLoginType(const std::string& answer, pfEventCb callback) {
    std::string error;
    JsonDocument doc;
    JsonObject root;
    const bool ok = !_isResultError(answer, error, doc, root);
    // -1 marks a failed request. On success the value is whatever getInt gives for "loginType".
    const int loginType = ok ? root.getInt("loginType") : -1;
    const int key = registerCallback(std::move(callback));
    emit signalGetLoginType(ok, error, loginType, key);
}

void ApiServiceManager::_onGetLessonsAll(const std::string& answer, pfEventCb callback) {
    // The whole answer is logged before it is parsed.
    ZELLOG("Portavo", 1) << "_onGetLessonsAll data=" << answer;
    const std::string error = parseAnswer<LessonsList>(
        answer, callback, "_onGetLessonsAll fail ", true,
        [](const JsonObject& root, LessonsList& list) {
            const JsonObject lessons = root.member("lessons");
            const int n = lessons.size();
            // reserve uses the element count, invalid elements included, so the list may end up
            // shorter than reserved.
            list.reserve(n);
            for (int i = 0; i < n; ++i) {
                const JsonObject e = lessons.at(i);
                if (!e.isValid()) continue;
                CLesson lesson;
                lesson.unpackeFromJson(e);
                list.append(std::move(lesson));
            }
            return true;
        },
        &ApiServiceManager::signalGetAllLessons);
    // A judged error text also goes to the debugger output. A transport failure returns an empty
    // string, so nothing is printed here for it.
    if (!error.empty()) win::outputDebugStringA(error);
}

namespace {

// Read step for record types that unpack themselves from the root. It always reports success, so
// ok follows the judgement alone.
template <typename R>
bool readRoot(const JsonObject& root, R& r) {
    r.unpackeFromJson(root);
    return true;
}

// Read step for one homework record, built by CHomework::unpackeHomeWork from the root.
bool readHomework(const JsonObject& root, Homework& r) {
    r = CHomework::unpackeHomeWork(root);
    return true;
}

}  // namespace

void ApiServiceManager::_onGetLessonsById(const std::string& answer, pfEventCb callback) {
    parseAnswer<CLesson>(answer, callback, "_onGetLessonsById fail ", true, readRoot<CLesson>,
                         &ApiServiceManager::signalGetLessonsById);
}

void ApiServiceManager::_onGetHomeworkTeacher(const std::string& answer, pfEventCb callback) {
    parseAnswer<Homework>(answer, callback, "_onGetHomeworkTeacher fail ", true, readHomework,
                          &ApiServiceManager::signalGetHomeworkTeacher);
}

void ApiServiceManager::_onGetHomeworkStudent(const std::string& answer, pfEventCb callback) {
    parseAnswer<QList<Homework>>(
        answer, callback, "_onGetHomeworkStudent fail ", true,
        [](const JsonObject& root, QList<Homework>& list) {
            // Homeworks sit under the "homeworks" member. Invalid entries are skipped, and an
            // empty list still reports success.
            const JsonObject items = root.member("homeworks");
            const int n = items.size();
            for (int i = 0; i < n; ++i) {
                const JsonObject e = items.at(i);
                if (e.isValid()) list.append(CHomework::unpackeHomeWork(e));
            }
            return true;
        },
        &ApiServiceManager::signalGetHomeworkStudent);
}

void ApiServiceManager::_onSubmitHomework(const std::string& answer, pfEventCb callback) {
    parseAnswer<Homework>(answer, callback, "_onSubmitHomework fail ", true, readHomework,
                          &ApiServiceManager::signalSubmitHomework);
}

void ApiServiceManager::_onGetAllLessonTags(const std::string& answer, pfEventCb callback) {
    parseAnswer<QList<std::string>>(
        answer, callback, "_onGetAllLessonTags fail ", true,
        [](const JsonObject& root, QList<std::string>& list) {
            // The root itself is the tag array. Each valid element is taken through toString, and
            // an empty array still reports success.
            const int n = root.size();
            for (int i = 0; i < n; ++i) {
                const JsonObject e = root.at(i);
                if (e.isValid()) list.append(e.toString());
            }
            return true;
        },
        &ApiServiceManager::signalGetAllLessonTags);
}

void ApiServiceManager::_onCreateLessonTag(const std::string& answer, pfEventCb callback) {
    // The answer is read as a whole lesson record, as in _onGetLessonsById; deletion below does
    // the same.
    parseAnswer<CLesson>(answer, callback, "_onCreateLessonTag fail ", true, readRoot<CLesson>,
                         &ApiServiceManager::signalCreateLessonTag);
}

void ApiServiceManager::_onDeleteLessonTag(const std::string& answer, pfEventCb callback) {
    parseAnswer<CLesson>(answer, callback, "_onDeleteLessonTag fail ", true, readRoot<CLesson>,
                         &ApiServiceManager::signalDeleteLessonTag);
}

void ApiServiceManager::_onChannelInfoArrived(const std::string& answer, pfEventCb callback) {
    // seen receives a copy of the record from inside the reader, because parseAnswer does not hand
    // the record back. It is logged after the signal has gone out.
    ChannelDistributedInfo seen;
    parseAnswer<ChannelDistributedInfo>(
        answer, callback, "_onChannelInfoArrived fail ", true,
        [&seen](const JsonObject& root, ChannelDistributedInfo& r) {
            r.type = root.getInt("type");
            r.channel = root.getInt("channel");
            r.originalTargetUid = root.getInt("originalTargetUid");
            r.targetUid = root.getInt("targetUid");
            r.svrvivalTime = root.getInt("svrvivalTime");
            r.value = root.getString("value");
            seen = r;
            return true;
        },
        &ApiServiceManager::signalGetChannelDistributed);
    // parseAnswer has already logged a transport failure. For a judged error or an unreadable
    // answer, seen is still default-constructed and is logged in that state.
    if (isTransportFailure(answer)) return;
    ZELLOG("Portavo", 1) << "onChannelInfoArrived type=" << seen.type << "value=" << seen.value
                         << "channel=" << seen.channel << "originaluid=" << seen.originalTargetUid
                         << "targetuid=" << seen.targetUid << "sruvivaltime=" << seen.svrvivalTime;
}

void ApiServiceManager::_onGetPpt(const std::string& answer, pfEventCb callback) {
    ZQPpt record;
    std::string error;
    bool ok = false;
    // Handled here rather than through parseAnswer, because the nested "pages" text needs a second
    // parse of its own.
    if (isTransportFailure(answer)) {
        logFail("_onGetPpt fail ");
        const int key = registerCallback(std::move(callback));
        emit signalGetPpt(false, kCurlFail, record, key);
        return;
    }
    JsonDocument doc;
    JsonObject root;
    // A judged error, or a text that does not parse, leaves ok false and the record default. In
    // the second case error is empty.
    if (!_isResultError(answer, error, doc, root)) {
        ok = true;
        record.pptKey = root.getString("pptKey");
        record.uid = root.getInt("uid");
        record.md5 = root.getString("md5");
        record.fileName = root.getString("fileName");
        record.fileUrl = root.getString("fileUrl");
        record.fileSize = root.getInt("fileSize");
        record.pageNumber = root.getInt("pageNumber");
        record.state = root.getInt("state");
        record.thumb = root.getString("thumb");
        record.transformState = root.getInt("transformState");
        // "pages" is a JSON text of its own.
        JsonDocument pagesDoc;
        // A "pages" text that does not parse, or has no valid root, leaves sessionid and pages
        // empty while ok stays true.
        if (pagesDoc.parse(root.getString("pages"))) {
            const JsonObject pagesRoot = pagesDoc.root();
            if (pagesRoot.isValid()) {
                record.sessionid = pagesRoot.getString("sessionid");
                const JsonObject pages = pagesRoot.member("pages");
                // Pages are appended in array order. A missing or invalid "pages" member gives no
                // pages.
                const int n = pages.isValid() ? pages.size() : 0;
                for (int i = 0; i < n; ++i) {
                    const JsonObject e = pages.at(i);
                    apiconst::PptPage page;
                    page.animation = e.getInt("animation");
                    page.size = e.getInt("size");
                    page.url = e.getString("url");
                    page.bs2Url = e.getString("bs2Url");
                    page.pakUrl = e.getString("pakUrl");
                    page.pakCrc = e.getString("pakCrc");
                    record.pages.append(page);
                }
            }
        }
    }
    const int key = registerCallback(std::move(callback));
    emit signalGetPpt(ok, error, record, key);
}

// A failed request keeps the stored configuration and reports the failure.
void ApiServiceManager::_onGetConfig(const std::string& answer, pfEventCb callback) {
    // On a transport failure the stored config_ is left as it is. A snapshot is taken under lock_
    // and reported with ok false.
    if (isTransportFailure(answer)) {
        CConfigInfo stored;
        {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            stored = config_;
        }
        const int key = registerCallback(std::move(callback));
        emit signalGetConfig(false, kCurlFail, stored, key);
        return;
    }
    CConfigInfo stored;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // Any other answer is unpacked from its raw text into config_, without error judgement,
        // and reported as success. The update and the copy happen under one lock, so no other
        // thread sees a half-updated configuration. The emit then works on the copy, outside the
        // lock.
        config_.unpackeFromJson(answer);
        stored = config_;
    }
    const int key = registerCallback(std::move(callback));
    emit signalGetConfig(true, "", stored, key);
}

void ApiServiceManager::_onGetAuthorization(const std::string& answer, pfEventCb callback) {
    ZELLOG("Portavo", 1) << "_onGetAuthorization";
    QList<AuthorizatioInfo> list;
    std::string error;
    bool ok = false;
    if (isTransportFailure(answer)) {
        logFail("_onGetAuthorization fail ");
        const int key = registerCallback(std::move(callback));
        emit signalGetAuthorization(false, kCurlFail, list, key);
        return;
    }
    JsonDocument doc;
    // Error fields are not judged here. ok turns true only once a valid fileList entry is read, so
    // an empty or missing fileList reports failure with an empty error.
    if (doc.parse(answer) && doc.root().isValid()) {
        const JsonObject root = doc.root();
        const std::string bucket = root.getString("bucketName");
        std::string uploadHost;
        {
            std::lock_guard<std::recursive_mutex> lk(lock_);
            // Copied under lock_ so the whole loop works on one value even if the configuration is
            // replaced meanwhile.
            uploadHost = config_.UploadRealHost;
        }
        const JsonObject files = root.member("fileList");
        const int n = files.size();
        for (int i = 0; i < n; ++i) {
            const JsonObject e = files.at(i);
            if (!e.isValid()) continue;
            AuthorizatioInfo info;
            info.name = e.getString("name");
            info.authorizationData = e.getString("authorizationData");
            ok = true;
            if (uploadHost.empty())
                ZELLOG("ZelRPT", 1) << "==>_onGetAuthorization UploadRealHost empty ";
            std::string host = uploadHost;
            const std::size_t mark = host.find("%s");
            if (mark != std::string::npos) host.replace(mark, 2, bucket);
            info.bucketName = bucket;
            // The upload component chooses the transport; the address is
            // handed on as the service names it.
            info.url = "http://" + host + "/" + info.name;
            info.host = host;
            info.status = 0;
            // index keeps the entry's position in fileList, skipped entries included, so indexes
            // can have gaps.
            info.index = i;
            list.append(info);
        }
    }
    ZELLOG("Portavo", 1) << "=========emit signal GetAuthorization==========";
    const int key = registerCallback(std::move(callback));
    emit signalGetAuthorization(ok, error, list, key);
}

void ApiServiceManager::_onGetUpLoadALiYunAuthorization(const std::string& answer,
                                                        pfEventCb callback) {
    parseAnswer<ALiYunAuthorizatio>(
        answer, callback, "_onGetUpLoadALiYunAuthorization fail ", false,
        [](const JsonObject& root, ALiYunAuthorizatio& r) {
            r.StatusCode = root.getInt("StatusCode");
            r.AccessKeyId = root.getString("AccessKeyId");
            r.AccessKeySecret = root.getString("AccessKeySecret");
            r.SecurityToken = root.getString("SecurityToken");
            r.Expiration = root.getString("Expiration");
            return true;
        },
        &ApiServiceManager::signalGetUpLoadALiYunAuthorization);
}

void ApiServiceManager::_onGetUpLoadALiYunFileName(const std::string& answer, pfEventCb callback) {
    parseAnswer<QList<std::string>>(
        answer, callback, "_onGetUpLoadALiYunFileName fail ", true,
        [](const JsonObject& root, QList<std::string>& list) {
            // A missing fileList makes the reader fail, which gives ok false with an empty error.
            const JsonObject files = root.member("fileList");
            if (!files.isValid()) return false;
            const int n = files.size();
            for (int i = 0; i < n; ++i) {
                const JsonObject e = files.at(i);
                if (e.isValid()) list.append(e.toString());
            }
            return true;
        },
        &ApiServiceManager::signalGetUpLoadALiYunFileNamn);
}

void ApiServiceManager::_onDownloadFile(const std::string& answer, pfEventCb callback) {
    std::string path, tag;
    bool havePath = false;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // currentRespTaskId_ is read under lock_ and names the request this answer belongs to. Its
        // path and tag entries are removed on every answer, success or failure, so finished tasks
        // do not stay in the maps.
        const int id = currentRespTaskId_;
        if (isTransportFailure(answer)) {
            // Nothing will answer this task any more.
            auto p = downloadPaths_.find(id);
            if (p != downloadPaths_.end()) downloadPaths_.erase(p);
            auto t = downloadTags_.find(id);
            if (t != downloadTags_.end()) downloadTags_.erase(t);
        } else {
            auto p = downloadPaths_.find(id);
            if (p != downloadPaths_.end()) {
                path = p->second;
                havePath = true;
                downloadPaths_.erase(p);
            }
            auto t = downloadTags_.find(id);
            if (t != downloadTags_.end()) {
                tag = t->second;
                downloadTags_.erase(t);
            }
        }
    }
    // The callback is called directly, with no registerCallback and no signal, and only when it is
    // set.
    if (isTransportFailure(answer)) {
        logFail("_onDownloadFile fail ");
        if (callback) callback(false, kCurlFail, nullptr);
        return;
    }
    bool ok = false;
    if (havePath) {
        // Opened in binary write mode, and the answer bytes are written unchanged. The deleter
        // closes the file if nothing releases it first.
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
        ok = f && std::fwrite(answer.data(), 1, answer.size(), f.get()) == answer.size();
        // release hands the file to an explicit fclose so that a failing close counts against ok.
        // The deleter then has nothing left to close a second time.
        if (f) ok = std::fclose(f.release()) == 0 && ok;
        if (!ok) logFail("_onDownloadFile fail ");
    }
    // Without a stored path nothing is written and ok is false. The tag, when one was stored,
    // still goes back to the callback in the text position.
    if (callback) callback(ok, tag, nullptr);
}

void ApiServiceManager::_onKeepAlive(const std::string& answer, pfEventCb) {
    if (isTransportFailure(answer)) {
        logFail("_onKeepAlive fail ");
        return;
    }
    std::string error;
    // A keep-alive error only reaches the debugger output; nothing is emitted.
    if (_onErrorJudge(answer, error)) win::outputDebugStringA(error);
}

void ApiServiceManager::_onLogout(const std::string& answer, pfEventCb) {
    // The logout answer is not read; only a transport failure is logged.
    if (isTransportFailure(answer)) logFail("_onLogout fail ");
}

// ---- report and token handlers (on the request thread) -----------------------

namespace {

// True only for an answer that parses to a valid root and is not judged an error. Text that does
// not parse gives false with error empty. The answer is parsed here and again inside
// _onErrorJudge.
bool answerOk(const std::string& answer, std::string& error) {
    JsonDocument doc;
    if (!doc.parse(answer) || !doc.root().isValid()) return false;
    return !ApiServiceManager::_onErrorJudge(answer, error);
}

}  // namespace

void ApiServiceManager::onReportUserAct(std::string answer) {
    if (isTransportFailure(answer)) {
        ZELLOG("PortavoDetailed", 1) << "onReportUserAct fail ";
        // The failure text itself is sent as the error text.
        emit ReportUserActResSignal(false, answer);
        return;
    }
    std::string error;
    const bool ok = answerOk(answer, error);
    emit ReportUserActResSignal(ok, error);
}

void ApiServiceManager::onReportUserVolume(std::string answer) {
    if (isTransportFailure(answer)) {
        logFail("onReportUserVolume fail ");
        emit ReportUserVolumeResSignal(false, answer);
        return;
    }
    std::string error;
    const bool ok = answerOk(answer, error);
    emit ReportUserVolumeResSignal(ok, error);
}

void ApiServiceManager::onReportEnvTest(std::string answer) {
    if (isTransportFailure(answer)) {
        logFail("onReportEnvTest fail ");
        emit ReportEnvTestResSignal(false, answer);
        return;
    }
    std::string error;
    const bool ok = answerOk(answer, error);
    emit ReportEnvTestResSignal(ok, error);
}

void ApiServiceManager::onReportAudioStatics(std::string answer) {
    if (isTransportFailure(answer)) {
        logFail("onReportAudioStatics fail ");
        emit ReportAudioStaticsResSignal(false, answer);
        return;
    }
    std::string error;
    const bool ok = answerOk(answer, error);
    emit ReportAudioStaticsResSignal(ok, error);
}

// With a callback, results go through signalReportFeedbackRes with a registered key. Without one,
// they go through ReportFeedbackResSignal. Both paths below follow this choice.
void ApiServiceManager::onReportFeedback(std::string answer, pfEventCb callback) {
    if (isTransportFailure(answer)) {
        logFail("onReportFeedback fail ");
        ZELLOG("ZelRPT", 1) << "onReportFeedback fail " << answer;
        // For a transport failure this gives "onReportFeedback fail curl connect fail".
        const std::string error = "onReportFeedback fail " + answer;
        if (callback) {
            const int key = registerCallback(std::move(callback));
            emit signalReportFeedbackRes(false, error, key);
        } else {
            emit ReportFeedbackResSignal(false, error);
        }
        return;
    }
    std::string error;
    const bool ok = answerOk(answer, error);
    if (callback) {
        const int key = registerCallback(std::move(callback));
        emit signalReportFeedbackRes(ok, error, key);
    } else {
        emit ReportFeedbackResSignal(ok, error);
    }
}

void ApiServiceManager::onTolvexToken(std::string answer) {
    // token stays empty on every failure path.
    std::string token;
    if (isTransportFailure(answer)) {
        logFail("onTolvexToken fail ");
    } else {
        JsonDocument doc;
        std::string error;
        // The token is read only when the answer parses, has a valid root and is not judged an
        // error.
        if (doc.parse(answer) && doc.root().isValid() && !_onErrorJudge(answer, error))
            token = doc.root().getString("token");
        // Reached on every answer except a transport failure, so an error answer or an unreadable
        // one passes an empty token to setTolvexToken.
        ApiServiceConfig::getInstance()->setTolvexToken(token);
        ZELLOG("Portavo", 1) << "onTolvexToken=";
    }
    // Emitted in every case, with an empty token on failure.
    emit sigGetTolvexTokenRes(token);
}
