#pragma once
// Records of users, services and client updates. Values with a JSON reader
// and writer; a missing key reads as 0, false or "", and a text that does
// not parse (or whose root is no object) leaves the record unchanged.
// Wide texts are UTF-16; narrow texts UTF-8.
#include <QMetaType>
#include <QString>
#include <string>

#include "wbcommon/json_document.h"
#include "webapi/portavo_api.h"

struct PORTAVO_API ClassHour {
    int totalPayLesson = 0;
    int totalGiftLesson = 0;
    int totalMakeUpLesson = 0;
    int spendPayLesson = 0;
    int spendGiftLesson = 0;
    int spendMakeUpLesson = 0;
};

struct PORTAVO_API Achievement {
    int lessonTime = 0;
    int studentCount = 0;
    int teacherCount = 0;
    ClassHour classHour;
};

class PORTAVO_API CUserInfo {
public:
    CUserInfo();
    explicit CUserInfo(const JsonObject& o);
    CUserInfo(const CUserInfo&) = default;
    CUserInfo& operator=(const CUserInfo&) = default;
    ~CUserInfo() = default;

    // Every keyed field to its default; the achievement counters stay.
    void reInit();
    bool isNULL() const { return uid == 0; }
    void unpackeFromJson(const JsonObject& o);
    void unpackeFromJson(const std::string& text);
    void unpackeFromJson(const QString& text);
    // The JSON form, "password" included: it is the host's to send, never
    // anyone's to log.
    std::string toJsonString() const;

    // The translated role name ("parents", "student", "teacher",
    // "classteacher", "sales", else "unknown").
    std::string getRoleName() const;
    std::string getGradeName() const;
    std::string getSubjectName() const;

    int role = 0;  // 1 parent, 2 student, 3 teacher, 4 class teacher, 5 sales
    int sex = -1;
    long long uid = 0;
    std::string name;
    std::string nick;
    std::u16string displayName;
    std::string avatar;
    std::string mobile;
    std::string desc;
    std::string school;
    int grade = 0;
    int subject = 0;
    int starLevel = 0;
    int seniority = 0;
    int price = 0;
    bool isPaid = false;
    long long attachUid = 0;
    long long createTime = 0;
    long long lastModified = 0;
    std::string password;
    Achievement achievement;
    std::string officialIntroduct;
    // Carried with the record only; never read or written as JSON.
    std::string reserved;

private:
    struct Defaults {};
    explicit CUserInfo(Defaults) {}
};

class PORTAVO_API CUserConfig {
public:
    CUserConfig();
    explicit CUserConfig(const JsonObject& o);
    CUserConfig(const CUserConfig&) = default;
    CUserConfig& operator=(const CUserConfig&) = default;
    ~CUserConfig() = default;

    void reInit();
    bool isNULL() const { return isNULL_; }
    void unpackeFromJson(const JsonObject& o);
    void unpackeFromJson(const std::string& text);
    void unpackeFromJson(const QString& text);
    std::string toJsonString() const;
    std::u16string toJsonWString() const;

    int liveType = 0;
    bool onLiveView = false;  // start the live video
    std::string liveViewNote;

private:
    bool isNULL_ = true;
};

class PORTAVO_API CServiceInfo {
public:
    CServiceInfo();
    explicit CServiceInfo(const JsonObject& o);
    CServiceInfo(const CServiceInfo&) = default;
    CServiceInfo& operator=(const CServiceInfo&) = default;
    ~CServiceInfo() = default;

    void reInit();
    bool isNULL() const { return uid == 0; }
    void unpackeFromJson(const JsonObject& o);
    void unpackeFromJson(const std::string& text);
    void unpackeFromJson(const QString& text);
    std::string toJsonString() const;
    std::u16string toJsonWString() const;

    int role = 0;
    long long uid = 0;
    long long createTime = 0;
    long long lastModified = 0;
    long long attachUid = 0;
    std::u16string name;
    std::u16string nick;
    std::u16string displayName;
    std::string avatar;
    std::string mobile;
    std::string desc;
    std::u16string wechat;
};

class PORTAVO_API CUpdateInfo {
public:
    CUpdateInfo();
    explicit CUpdateInfo(const JsonObject& o);
    CUpdateInfo(const CUpdateInfo&) = default;
    CUpdateInfo& operator=(const CUpdateInfo&) = default;
    ~CUpdateInfo() = default;

    void reInit();
    bool isNULL() const { return versionId == 0; }
    void unpackeFromJson(const JsonObject& o);
    void unpackeFromJson(const std::string& text);
    void unpackeFromJson(const QString& text);
    std::string toJsonString() const;

    int platform = 0;
    long long versionId = 0;
    long long publishTime = 0;
    long long updateTime = 0;
    long long forceVerId = 0;
    long long pakSize = 0;
    std::string appId;
    std::string appName;
    std::string downloadUrl;
    std::string version;
    std::string upgradeInfo;
    std::string memo;
    std::string md5;
};

Q_DECLARE_METATYPE(CUserInfo)
Q_DECLARE_METATYPE(CUserConfig)
Q_DECLARE_METATYPE(CServiceInfo)
Q_DECLARE_METATYPE(CUpdateInfo)
