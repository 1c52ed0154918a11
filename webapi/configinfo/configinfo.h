#pragma once
// Records of the web API: the deployment configuration and one lesson. Both
// are values with a JSON reader and writer; what the writer produces the
// readers take back. A missing key reads as 0, false or ""; a text that
// does not parse leaves the record unchanged.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <string>

#include "wbcommon/json_document.h"
#include "wbcommon/json_writer.h"
#include "webapi/portavo_api.h"

class PORTAVO_API CConfigInfo {
public:
    CConfigInfo();
    explicit CConfigInfo(const JsonObject& o);
    CConfigInfo(const CConfigInfo&) = default;
    CConfigInfo& operator=(const CConfigInfo&) = default;
    ~CConfigInfo() = default;

    void reInit();
    bool isNull() const { return isNull_; }

    // The flat keys (the numbered tag keys among them); the tag list is
    // emptied first. Clears the null flag.
    void unpackeFromJson(const JsonObject& o);
    // The flat keys, then "ApiErrorCodeDescriptions" and "BuildInLessonTags"
    // in their array forms when present.
    void unpackeFromJson(const std::string& text);
    // The flat keys only.
    void unpackeFromJson(const QString& text);
    // An array of tag texts: the count becomes its length; each element
    // with a value is appended.
    void unpackeFromBuildInLessonTagsJson(const JsonObject& o);
    // An array whose first element is [id, description].
    void unpackeFromCodeDescriptionsJson(const JsonObject& o);
    QString toJsonQString() const;

    unsigned long long EarlyLessonMinutes = 0;
    unsigned long long HeartbeatIntervalMillis = 0;
    unsigned long long RemedyMsgIntervalMillis = 0;
    unsigned long long WaitAckTimeoutMillisecs = 0;
    unsigned long long WaitAckTimeoutCycles = 0;
    unsigned long long CallingPartyWaitTimeoutMillisecs = 0;
    unsigned long long CalledPartyWaitTimeoutMillisecs = 0;
    unsigned long long MsgValidityMillisecs = 0;
    bool ReportAfterLessonEnabled = false;
    std::string UploadRealHost;
    std::string UploadMockHost;
    std::string DownloadHost;
    std::string APPOrvantoCOMHost;
    std::string LessonRecordingExpiredMillis;
    std::string ConsultingRecordingExpiredMillis;
    std::string ApiErrorCodeDescriptions;
    long long ApiErrorCodeDescriptionsId = 0;
    QStringList BuildInLessonTags;
    long long BuildInLessonTagsListCount = 0;
    long long DeviceTest = 0;
    long long ChannelTest = 0;
    long long WTeacherCall = 0;
    std::string PayHost;
    std::string AppHost;
    std::string PublicBucket;
    std::string LogBucket;
    std::string EndPoint;

private:
    struct Defaults {};
    explicit CConfigInfo(Defaults) {}

    bool isNull_ = true;
};

struct PORTAVO_API ContentSound {
    std::string tag;
    std::string url;
    int duration = 0;
    std::string desc;
    long long fileSize = 0;
};

struct PORTAVO_API CommentToStudent {
    long long time = 0;
    // The members of its "value" object.
    int version = 0;
    std::string att;
    std::string abi;
    int disposition = 0;
    int degree = 0;
    int effect = 0;
    int coordinate = 0;
    QList<ContentSound> content_sound;
    int homeWork = 0;
    std::string next_lesson_title;
    long long next_lesson_begin_time = 0;
};

struct PORTAVO_API CommentToTeacher {
    long long time = 0;
    // The members of its "value" object; "int" is int_.
    int version = 0;
    int like = -1;
    int pro = -1;
    int pun = -1;
    int int_ = -1;
    int pre = -1;
    int done = -1;
    std::string comment;
};

struct PORTAVO_API ReplayInfo {
    std::string session;
    int idx = 0;
    std::string firstPage;
    int duration = 0;
    long long createTime = 0;
    std::string audio;
    std::string wb;
    std::string wbCompress;
};

struct PORTAVO_API LessonTag {
    std::string id;
    long long creator = 0;
    long long timestamp = 0;
    long long rtimestamp = 0;
    std::string text;
    int type = 0;
    std::string frameId;
    std::string url;
};

class PORTAVO_API CLesson {
public:
    CLesson();
    explicit CLesson(const JsonObject& o);
    CLesson(const CLesson&) = default;
    CLesson& operator=(const CLesson&) = default;
    ~CLesson() = default;

    void reset(const CLesson& other);
    // The flat fields to their defaults; sub-records and tag lists stay.
    void reInit();
    bool isNULL() const { return id.empty(); }

    void unpackeFromJson(const JsonObject& o);
    void unpackeFromJson(const std::string& text);
    void unpackeFromJson(const QString& text);
    void unpackeFromJsonCommentToStudent(const JsonObject& o);
    void unpackeFromJsonCommentToTeacher(const JsonObject& o);
    void unpackeFromJsonReplayInfo(const JsonObject& o);
    // Both lists are emptied before they are read again.
    void unpackeFromJsonTags(const JsonObject& o);
    void unpackeFromJsonNewTags(const JsonObject& o);
    std::string toJsonString() const;

    std::string id;
    int state = 3;
    long long flag = 0;
    long long reason = 0;
    long long abnormal = 0;
    int type = 0;
    long long creater = 0;
    long long parent = 0;
    long long student = 0;
    long long teacher = 0;
    int grade = 0;
    int subject = 0;
    long long beginTime = 0;
    long long lastModified = 0;
    long long validTime = 0;
    long long teacherValidTime = 0;
    std::string title;
    std::string desc;
    std::string ppt;
    std::string preparation;
    long long startTime = 0;
    long long endTime = 0;
    std::string cover;
    long long lessonFrom = 0;
    CommentToStudent commentToStudent;
    CommentToTeacher commentToTeacher;
    ReplayInfo board;
    QList<LessonTag> tags;
    QList<LessonTag> newTags;

private:
    QString _packe2JsonCommentToStudent(JSonObject& w) const;
    QString _packe2JsonCommentToTeacher(JSonObject& w) const;
    QString _packe2JsonReplayInfo(JSonObject& w) const;
    QString _packe2JsonTags(JSonObject& w) const;
    QString _packe2JsonNewTags(JSonObject& w) const;
};

using LessonsList = QList<CLesson>;

Q_DECLARE_METATYPE(CConfigInfo)
Q_DECLARE_METATYPE(CLesson)
