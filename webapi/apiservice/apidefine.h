#pragma once
// Shared types of the web API library: the result callback, the request
// kinds, the parameter records the request builders read and the records the
// answer parsers fill.
#include <QList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The result callback of every operation: ok, the error text on failure,
// and the operation's record (valid only during the call) or null. An empty
// callback means "no callback".
using pfEventCb = std::function<void(bool ok, const std::string& msg, void* data)>;

namespace apiconst {

// The request kind that travels with a request and its answer and selects
// the answer's handler. Kinds 1, 2, 4, 11, 16 to 25, 27, 28 and 49 are sent
// by no request.
enum API_SERVICE_DATA : int {
    API_NONE = 0,
    API_RESERVED = 1,
    API_GET_STUDENT_FIRST_VIEW = 3,
    API_GET_STUDENT_VERIFICATION_CODE = 5,
    API_GET_STUDENT_PASSPORT = 6,
    API_LOGIN = 7,
    API_LOGOUT = 8,
    API_KEEP_ALIVE = 9,
    API_GET_UPDATE_INFO = 10,
    API_GET_USER_VIDEO_CONFIG = 12,
    API_GET_USER_BY_UID = 13,
    API_GET_USERS_BY_UID_LIST = 14,
    API_GET_USERS_BY_MOBILE = 15,
    API_GET_SERVICE_INFO_BY_SID = 26,
    API_GET_ALL_LESSONS = 29,
    API_GET_LESSON_BY_ID = 30,
    API_GET_HOMEWORK_TEACHER = 31,
    API_GET_HOMEWORK_STUDENT = 32,
    API_SUBMIT_HOMEWORK = 33,
    API_GET_ALL_LESSON_TAGS = 34,
    API_CREATE_LESSON_TAG = 35,
    API_DELETE_LESSON_TAG = 36,
    API_REPORT_USER_ACT = 37,
    API_REPORT_USER_VOLUME = 38,
    API_REPORT_FEEDBACK = 39,
    API_REPORT_ENV_TEST = 40,
    API_REPORT_AUDIO_STATICS = 41,
    API_GET_TOLVEX_TOKEN = 42,
    API_GET_CHANNEL_BY_LESSON = 43,
    API_GET_PPT = 44,
    API_GET_PPT_BY_PARAM = 45,
    API_GET_CONFIG = 46,
    API_GET_AUTHORIZATION = 47,
    API_DOWNLOAD_FILE = 48,
    API_GET_ALIYUN_AUTHORIZATION = 50,
    API_GET_ALIYUN_FILE_NAME = 51,
    API_GET_LOGIN_TYPE = 52,
};

// Parameters of the request builders (only the members listed are read).
struct _ZQQueryLessonParam {
    int limit = 0;
    int offset = 0;
    int hasReplay = 0;
    int ppt = 0;
    std::int64_t beginTime = 0;
    std::int64_t endTime = 0;
    std::int64_t teacher = 0;
    std::int64_t student = 0;
    std::int64_t studentComment = 0;
    std::int64_t teacherComment = 0;
    std::string order;
};

struct _ZQQueryStudentHomeworkParam {
    int type = 0;
    int limit = 0;
    int offset = 0;
    int subject = 0;
    std::int64_t student = 0;
    std::int64_t teacherId = 0;
};

// One question of a homework submission.
struct _ZQHomeworkContent {
    int type = 0;
    int idx = 0;
    std::string content;
};

struct _ZQSubmitHomeworkParam {
    int type = 0;
    int subject = 0;
    std::int64_t student = 0;
    std::int64_t teacher = 0;
    std::string lessonId;
    std::vector<_ZQHomeworkContent> contents;
};

struct _ZQQueryPptParam {
    int subject = 0;
    std::int64_t student = 0;
    std::int64_t teacher = 0;
    std::string coursewareId;
    std::string field;
    std::string lessonId;
};

struct APILessonTag {
    std::int64_t absolute = 0;
    std::int64_t relative = 0;
    std::vector<std::string> text;
};

// Arguments of requests that send nothing; their contents are never read.
struct AvailableHoursSetting {};
struct UpdatedUser {};

// Records the answer parsers fill.
struct ChannelDistributedInfo {
    int channel = 0;
    int type = 0;
    int originalTargetUid = 0;
    int targetUid = 0;
    int svrvivalTime = 0;
    std::string value;
};

struct StudentPassport {
    std::string username;
    std::string password;  // a credential: never logged
};

// Temporary object-storage credentials: every text is a credential.
struct ALiYunAuthorizatio {
    std::string AccessKeyId;
    std::string AccessKeySecret;
    std::string SecurityToken;
    std::string Expiration;
    int StatusCode = 0;
};

struct AuthorizatioInfo {
    std::string bucketName;
    std::string url;
    std::string host;
    std::string authorizationData;  // a credential: never logged
    std::string name;
    int status = 1;
    int index = -1;
};

struct PptPage {
    int size = 0;
    int animation = 0;
    std::string url;
    std::string bs2Url;
    std::string pakUrl;
    std::string pakCrc;
};

struct _ZQPpt {
    int fileSize = 0;
    int pageNumber = 0;
    int state = 0;
    int transformState = 0;
    std::int64_t uid = 0;
    std::string sessionid;
    std::string md5;
    std::string pptKey;
    std::string fileName;
    std::string fileUrl;
    std::string thumb;
    QList<PptPage> pages;
};

}  // namespace apiconst
