#pragma once
// WHData: what the classroom knows about the current lesson. The host
// commands and the web API answers write the user and lesson values, the
// whiteboard server messages the session, status, break, user-list,
// homework and tag values; the whiteboard client, the window and the canvas
// read them. Changes the window shows are signalled, directly, on the UI
// thread. One per root.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_data_types.h"
#include "webapi/apiconst.h"
#include "webapi/configinfo/configinfo.h"

class NewPPTMgr;
class WHObject;

class IWHData {
public:
    virtual ~IWHData() = default;
    virtual void setServerSettings(const WHServerSettings* settings) = 0;
    virtual void setChannelInfo(const WHChannelInfo* channel) = 0;
    // "whiteboard.ini" in the business folder: the value, cut to 1023
    // characters (the profile reader's buffer of 1024), or the default when
    // the file, section or key is missing.
    virtual QString readIni(const std::u16string& section, const std::u16string& key,
                            const std::u16string& defaultValue) = 0;
    // Non-zero when written.
    virtual int writeIni(const std::u16string& section, const std::u16string& key,
                         const std::u16string& value) = 0;
    virtual void setUid(std::uint32_t uid) = 0;
    virtual std::uint32_t getUid() = 0;
    virtual void setRole(std::uint16_t role) = 0;
    virtual std::uint16_t getRole() = 0;
    virtual void setSession(const std::string& session) = 0;
};

class WHData : public QObject, public IWHData {
    Q_OBJECT
public:
    static constexpr std::uint16_t kOwnTerminalId = 3000;

    explicit WHData(WHObject* owner);
    ~WHData() override;

    // IWHData
    void setServerSettings(const WHServerSettings* settings) override;
    void setChannelInfo(const WHChannelInfo* channel) override;
    QString readIni(const std::u16string& section, const std::u16string& key,
                    const std::u16string& defaultValue) override;
    int writeIni(const std::u16string& section, const std::u16string& key,
                 const std::u16string& value) override;
    void setUid(std::uint32_t uid) override { uid_ = uid; }
    std::uint32_t getUid() override { return uid_; }
    void setRole(std::uint16_t role) override { role_ = role; }
    std::uint16_t getRole() override { return role_; }
    void setSession(const std::string& session) override { session_ = session; }

    // Host command values.
    void setStudentDisplayName(const std::u16string& name) { studentDisplayName_ = name; }
    void setTeacherDisplayName(const std::u16string& name) { teacherDisplayName_ = name; }
    void setStudentAvatar(const std::string& url) { studentAvatar_ = url; }
    void setTeacherAvatar(const std::string& url) { teacherAvatar_ = url; }
    void setSessionId(const std::string& id) { lesson_.board.session = id; }
    void setLessonId(const std::string& id) { lesson_.id = id; }
    void setLessonTitle(const std::string& title) { lesson_.title = title; }
    void setTopic(const std::string& topic) { topic_ = topic; }
    void setMediaId(const std::string& id) { mediaId_ = id; }
    void setTeacherUid(std::uint32_t uid) { lesson_.teacher = static_cast<long long>(uid); }
    void setStudentUid(std::uint32_t uid) { lesson_.student = static_cast<long long>(uid); }
    void setTagStarCount(std::uint32_t count) { tagStarCount_ = count; }
    void setLessonSubject(std::uint32_t subject) { lesson_.subject = static_cast<int>(subject); }
    void setComponentVersion(std::uint32_t version) { componentVersion_ = version; }
    void setBeginTime(std::uint64_t t) { lesson_.beginTime = static_cast<long long>(t); }
    void setEndTime(std::uint64_t t) { lesson_.endTime = static_cast<long long>(t); }
    void setLessonFrom(std::int64_t from) { lesson_.lessonFrom = from; }

    std::uint32_t getStudentUid() const { return static_cast<std::uint32_t>(lesson_.student); }
    std::uint32_t getTeacherUid() const { return static_cast<std::uint32_t>(lesson_.teacher); }
    std::string getLessonId() const { return lesson_.id; }
    std::string getLessonTitle() const { return lesson_.title; }
    std::string getSessionId() const { return lesson_.board.session; }
    int getLessonSubject() const { return lesson_.subject; }
    std::uint64_t getBeginTime() const { return static_cast<std::uint64_t>(lesson_.beginTime); }
    std::uint64_t getEndTime() const { return static_cast<std::uint64_t>(lesson_.endTime); }
    std::int64_t getLessonFrom() const { return lesson_.lessonFrom; }
    std::u16string getStudentDisplayName() const { return studentDisplayName_; }
    std::u16string getTeacherDisplayName() const { return teacherDisplayName_; }
    std::string getStudentAvatar() const { return studentAvatar_; }
    std::string getTeacherAvatar() const { return teacherAvatar_; }
    std::string getMediaId() const { return mediaId_; }
    std::string getTopic() const { return topic_; }
    std::string getAppName() const { return appName_; }
    std::string getSpareText() const { return spareText_; }
    std::uint32_t getTagStarCount() const { return tagStarCount_; }
    std::uint32_t getComponentVersion() const { return componentVersion_; }
    std::uint16_t getOwnTerminalId() const { return ownTerminalId_; }
    std::string getSession() const { return session_; }
    bool hasSession() const { return session_.size() > 1; }
    bool isCurrentSession(const std::string& session) const { return session == session_; }
    WHChannelInfo* getChannelInfo() { return &channel_; }
    WHServerSettings* getServerSettings() { return &serverSettings_; }
    std::uint32_t getHeartbeatInterval() const { return serverSettings_.heartbeatInterval; }
    WHClassStatus getClassStatusInfo() const { return classStatus_; }
    bool isInClass() const { return (classStatus_.flag_bit & 6) == 2; }
    bool isFlagBit6Set() const { return (classStatus_.flag_bit & 0x40) != 0; }
    WHClassBreakInfo* getClassBreakInfo() { return &breakInfo_; }
    std::uint8_t getClassBreakStatus() const { return breakInfo_.status; }
    bool isTeacherRole() const { return role_ == 3; }
    bool isTeacherInLesson() const { return role_ == 3 && !lesson_.id.empty(); }
    bool isTeacherInClass() const;
    std::uint32_t getHomeworkCount() const {
        return static_cast<std::uint32_t>(homework_.questions.size());
    }
    bool isHomeworkAdded(const QString& url) const;
    bool isCoursewarePage(const QString& url) const;
    // The download folder + the own uid + '/', made when missing.
    QString getUserPath() const;
    QString getConfigValue(const QString& key) const;
    // The user present under the terminal last seen for the uid (the
    // lesson's student or teacher), else the first with that uid. False, out
    // untouched, when there is none.
    bool getUserInfo(std::uint32_t uid, WHUserInfo& out) const;
    const std::vector<WHUserInfo>& getUsers() const { return users_; }
    std::uint16_t getStudentTerminalId() const { return studentTerminalId_; }
    std::uint16_t getTeacherTerminalId() const { return teacherTerminalId_; }
    const apiconst::Homework& getHomework() const { return homework_; }
    const CConfigInfo& getConfigInfo() const { return config_; }
    // The courseware list that "user.SetPPTInfo" fills; null once deleted.
    NewPPTMgr* getPPTManager() const;

    // Whiteboard protocol and web API bridge.
    void setClassStatusInfo(const WHClassStatus& status);
    void setClassStatusFlags(std::uint32_t flags);
    void setClassBreakInfo(const WHClassBreakInfo* info);
    void resetClass();
    void userListChange(const std::vector<WHUserItem>& users);
    void userInOutChange(std::uint32_t uid, std::uint16_t terminalId, std::uint8_t action,
                         const std::vector<WHUserItem>& users);
    void uerInfoChange(std::uint32_t uid, std::uint16_t terminalId, const std::string& status);
    std::uint32_t addTagStar(std::uint32_t count);
    std::uint32_t addHomeworkQuestion(std::uint32_t count, const WHHomeworkEntry& entry);
    // The room's "msg.addTag" and "msg.addHomework" messages. Any peer of the
    // room can send one, so they count only from this client itself or from
    // a user of role 3 in the class user table; from anyone else they change
    // and signal nothing (false).
    bool isClassNoticeSender(std::uint32_t uid) const;
    bool addTagStarFrom(std::uint32_t fromUid, std::uint32_t count);
    bool addHomeworkQuestionFrom(std::uint32_t fromUid, std::uint32_t count,
                                 const WHHomeworkEntry& entry);
    void setHomework(const apiconst::Homework& homework) { homework_ = homework; }
    void setConfigInfo(const CConfigInfo& config) { config_ = config; }

    // Applies a device status text to a record: each member present sets its
    // field; a text that is not a JSON object changes nothing.
    static void applyDeviceStatus(const std::string& status, WHUserInfo& user);

signals:
    void sigTeacherRoleChanged();
    void sigClassStatusChanged();
    void sigUserListChanged();
    void sigUserInfoChanged(uint32_t uid, uint16_t terminalId);
    void sigUserInOutChanged(uint32_t uid, uint16_t terminalId, uint8_t action);
    void sigUpdateClassBreakInfo(bool statusChanged);
    void sigAddTagStar(uint32_t count);
    void sigAddHomeWork(uint32_t count);

private:
    void trackTerminal(std::uint32_t uid, std::uint16_t terminalId);
    void rebuildUsers(const std::vector<WHUserItem>& users, bool trackTerminals);
    void logUsers(const char* prefix) const;
    // Notification kind 2: the backup domain rules go to the transfers.
    void onTransferNotify(int kind);
    std::string iniPath() const;

    WHObject* owner_;
    QPointer<NewPPTMgr> pptManager_;
    std::string appName_ = "orvanto_ask";
    std::uint16_t teacherTerminalId_ = 0;
    std::uint16_t studentTerminalId_ = 0;
    WHClassStatus classStatus_;
    CLesson lesson_;
    CConfigInfo config_;
    std::string spareText_;
    std::uint32_t uid_ = 0;
    std::uint16_t role_ = 0;
    std::uint16_t ownTerminalId_ = kOwnTerminalId;
    std::u16string studentDisplayName_ = u"学生";
    std::string studentAvatar_;
    std::u16string teacherDisplayName_ = u"老师";
    std::string teacherAvatar_;
    std::string mediaId_;
    std::string topic_;
    std::uint32_t tagStarCount_ = 0;
    std::vector<WHUserInfo> users_;
    apiconst::Homework homework_;
    std::string session_;
    WHChannelInfo channel_;
    WHServerSettings serverSettings_;
    std::uint32_t componentVersion_ = 0;
    QString configText_;
    WHClassBreakInfo breakInfo_;
};
