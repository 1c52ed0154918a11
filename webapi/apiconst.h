#pragma once
// Plain value records of the web API and the static JSON functions of each.
// A missing key reads as 0, false or ""; a text that does not parse gives
// the default record.
#include <QList>
#include <QMetaType>
#include <QString>
#include <string>

#include "wbcommon/json_document.h"
#include "webapi/portavo_api.h"

namespace apiconst {

struct PORTAVO_API HomeworkItem {
    int type = 0;
    int idx = 0;
    std::string content;
};

struct PORTAVO_API Homework {
    std::string lessonId;
    int subject = 0;
    long long teacher = 0;  // user ids
    long long student = 0;
    QList<HomeworkItem> questions;
    QList<HomeworkItem> answer;
};

// A feedback or log report.
struct PORTAVO_API DataReporter {
    std::string appName;
    int type = 0;
    int cause = 0;
    std::string log;
    std::string feedback;
    std::u16string wideFeedback;   // written as "feedback" by the wide writer
    bool useWideFeedback = false;  // the service sends the wide writer's text
    long long reportTime = 0;
    std::string versionName;
    int versionCode = 0;
    std::string channel;
    int osType = 0;
    std::string osVersion;
    std::string deviceModel;
    std::string deviceId;
    std::string macAddr;
    std::string reserve1;
    std::string reserve2;
    std::string reserve3;
    std::string reserve4;
    std::string reserve5;
};

struct PORTAVO_API UserActStatics {
    std::string eventId;
    std::string label;
    std::string path;
    std::string content;
    std::string from;
    std::string duration;
    std::string result;
};

struct PORTAVO_API AudioStaticsRecord {
    long long time = 0;
    int rtt = 0;
    int upSendNum = 0;
    int upRecvNum = 0;
    int downSendNum = 0;
    int downRecvNum = 0;
    int state = 0;
};

struct PORTAVO_API AudioStaticsReporter {
    int version = 1;
    std::string convId;
    long long channelId = 0;
    long long uid = 0;
    std::string audioSDKVersion;
    QList<AudioStaticsRecord> audioStaticsRecords;
};

struct PORTAVO_API AudioVolume {
    long long time = 0;
    int volume = 0;
};

struct PORTAVO_API AudioVolumeStatics {
    std::string rawJson;  // when set, sent as the body instead of the record's JSON
    int version = 1;
    std::string convId;
    int purpose = 0;
    long long channel = 0;
    long long uid = 0;
    AudioVolume volume;
};

}  // namespace apiconst

class PORTAVO_API CHomework {
public:
    static apiconst::Homework unpackeHomeWork(const JsonObject& o);
    static apiconst::Homework unpackeFromJson(const std::string& text);
    static apiconst::Homework unpackeFromJson(const QString& text);
    // The homework of a JSON array, in order.
    static QList<apiconst::Homework> unpackeFromJsonList(const std::string& text);
    static QList<apiconst::Homework> unpackeFromJsonList(const QString& text);
    static std::string toJsonString(const apiconst::Homework& h);
    static std::string toJsonString(const QList<apiconst::Homework>& list);
};

class PORTAVO_API CDataReporter {
public:
    // "feedback" from the narrow text.
    static std::string toJsonString(const apiconst::DataReporter& r);
    // "feedback" from the wide text.
    static std::u16string toJsonWString(const apiconst::DataReporter& r);
    // Leaves the wide feedback and its flag at their defaults.
    static apiconst::DataReporter unpackeJson(const std::string& text);
};

class PORTAVO_API CUserActStatics {
public:
    static std::string toJsonString(const apiconst::UserActStatics& r);
    static apiconst::UserActStatics unpackeJson(const std::string& text);
};

class PORTAVO_API CAudioStaticsReporter {
public:
    static std::string toJsonString(const apiconst::AudioStaticsReporter& r);
    static apiconst::AudioStaticsReporter unpackeJson(const std::string& text);
};

class PORTAVO_API CAudioVolumeStatics {
public:
    static std::string toJsonString(const apiconst::AudioVolumeStatics& r);
    // Leaves the raw JSON text empty.
    static apiconst::AudioVolumeStatics unpackeJson(const std::string& text);
};

Q_DECLARE_METATYPE(apiconst::Homework)
