#pragma once
// ApiServiceManager: the face of the web API library. Each request operation
// forwards to the request builder of Portavo::https::ApiService; the answer
// comes back on a request thread, is parsed by its kind into a record, and
// reaches the caller's pfEventCb on the manager's thread, or, without one,
// the operation's for-global signal.
//
// The manager also keeps the login state (0 nobody, 1 logging in, 2 logged
// in) with its uid, ticket and session id, sends a keep-alive every 30 s
// while logged in, keeps the last business configuration, the bookkeeping of
// file downloads, and tells the reporting component who logged in.
//
// Threads: the manager lives on the thread of the first getInstance (the
// host's UI thread), where its public operations are called. Parsers run on
// the service's request threads, one at a time (the service's delivery
// lock); their keyed signals cross to the manager's thread by queued
// delivery. Report results, the Tolvex token and download callbacks are
// delivered on the request thread. The manager's lock guards the callback
// table and everything the two sides share; no callback is called under it.
#include <QList>
#include <QObject>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "webapi/apiconst.h"
#include "webapi/apiservice/apidefine.h"
#include "webapi/configinfo/configinfo.h"
#include "webapi/portavo_api.h"
#include "webapi/userinfo.h"

class CounterTimer;

// The record types by the names the meta object spells them.
using LessonsList = QList<CLesson>;
using StudentPassport = apiconst::StudentPassport;
using Homework = apiconst::Homework;
using ChannelDistributedInfo = apiconst::ChannelDistributedInfo;
using ZQPpt = apiconst::_ZQPpt;
using AuthorizatioInfo = apiconst::AuthorizatioInfo;
using ALiYunAuthorizatio = apiconst::ALiYunAuthorizatio;

enum eApiState : int {
    API_STATE_NONE = 0,
    API_STATE_LOGINING = 1,
    API_STATE_LOGINED = 2,
};

class PORTAVO_API ApiServiceManager : public QObject {
    Q_OBJECT
public:
    static ApiServiceManager* getInstance();
    ~ApiServiceManager() override;

    // Lifecycle and state.
    // 0 started, 1 already logging in for this uid, 2 already logged in
    // (user then receives the stored record).
    int login(quint32 uid, const std::string& ticket, CUserInfo& user, pfEventCb callback);
    void logout();
    void quit();
    void keepAlive(bool inClass, std::string convId, quint32 number);
    void startWhiteboard(bool started, std::string convId);
    bool getIsLogined(const quint32& uid);
    bool getIsLogined();
    bool getIsLogining(const quint32& uid);
    bool getIsLogining();
    quint32 getCurrentLoginUser();
    CUserInfo getMyUserinfo();
    void getConfig(CConfigInfo& out);
    void setCurrentRespTaskId(int taskId);
    bool findTaskId(int taskId);
    void closeAllTask(bool close);

    // Called by the service on its request threads.
    void onHandle(apiconst::API_SERVICE_DATA kind, const std::string& answer, pfEventCb callback);
    void onConnectFailedHandle(apiconst::API_SERVICE_DATA kind, pfEventCb callback);
    void onReportUserAct(std::string answer);
    void onReportUserVolume(std::string answer);
    void onReportFeedback(std::string answer, pfEventCb callback);
    void onReportEnvTest(std::string answer);
    void onReportAudioStatics(std::string answer);
    void onTolvexToken(std::string answer);

    // Requests whose answers are parsed.
    void getConfig(pfEventCb callback);
    void getUpdateInfo(quint32 number, quint32 platform, pfEventCb callback);
    void getUserByUid(qint64 uid, pfEventCb callback);
    void getUsersByUidList(QList<qint64> uids);
    void getUserVideoConfigByUid(qint64 studentUid, qint64 teacherUid, pfEventCb callback);
    void getServiceInfoBySid(std::string sid, pfEventCb callback);
    void getStudentPassport(const std::string& phone, const std::string& password,
                            const std::string& verificationCode, pfEventCb callback);
    void getStudentVerificationCode(std::string phone, pfEventCb callback);
    void getLoginType(const std::string& mobile, pfEventCb callback);
    void getAllLessons(const apiconst::_ZQQueryLessonParam& param, pfEventCb callback);
    void getLessonsById(const std::string& lessonId, pfEventCb callback);
    void getHomeworkTeacher(qint64 studentUid, const std::string& lessonId, pfEventCb callback);
    void getHomeworkStudent(const apiconst::_ZQQueryStudentHomeworkParam& param,
                            pfEventCb callback);
    void submitHomework(const apiconst::_ZQSubmitHomeworkParam& param, pfEventCb callback);
    void getAllLessonTags();
    void createLessonTag(const std::string& lessonId, const apiconst::APILessonTag& tag,
                         pfEventCb callback);
    void deleteLessonTag(const std::string& lessonId, const std::string& tagId);
    void getChannelByLessonid(const std::string& lessonId, pfEventCb callback);
    void getPpt(const std::string& coursewareId, const std::string& field,
                const std::string& lessonId, pfEventCb callback);
    void getPpt(const apiconst::_ZQQueryPptParam& param, pfEventCb callback);
    void getAuthorization(const std::string& fileName, pfEventCb callback, quint32 count,
                          std::string extension);
    void getUpLoadALiYunAuthorization(pfEventCb callback);
    void getUpLoadALiYunFileName(quint32 count, const std::string& extension, pfEventCb callback);
    void downloadFile(std::string url, std::string path, std::string tag, pfEventCb callback);
    void reportFeedback(apiconst::DataReporter report, pfEventCb callback);
    void reportFeedback(apiconst::AudioVolumeStatics stat);
    void reportUserAct(apiconst::UserActStatics stat);
    void reportUserVolume(apiconst::AudioVolumeStatics stat);
    void reportEnvTest(int passed);
    void reportAudioStatics(apiconst::AudioStaticsReporter stat);
    void getTolvexToken(std::string& sid, std::string& uid, std::string appId, std::string expire);
    void getUsersByMobile(std::string mobile);
    void getStudentFirstView();

    // Operations that send nothing.
    void getAnonymousAction(std::string inviteCode);
    void getAnonymousParentPassportByInvite(std::string inviteCode);
    void getAvailableTimes(std::string begin, std::string end);
    void getAvailableTimesV3(std::string begin, std::string end);
    void getConsume(std::string value);
    void getCurrentPoint();
    void getCurrentUser();
    void getMainTeacher();
    void getMainTeacherByUid(long uid);
    void getServiceInfo();
    void getServiceInfoByUid(long uid);
    void getTokenBySession();
    void registerParent(long a, std::string b, std::string c, std::string d, std::string e,
                        std::string f, std::string g, long h, std::string i, std::string j);
    void setAvailableTimes(std::list<apiconst::AvailableHoursSetting> times);
    void updateUserInfo(apiconst::UpdatedUser user);
    void findNearbyTeachers(std::string a, std::string b, std::string c, int d);

    // Stores a callback for a keyed signal: the key, or 0 for an empty
    // callback (not stored). Keys run from 1 to INT_MAX and then start at 1
    // again.
    int registerCallback(pfEventCb callback);
    // Error judgement of an answer; true when it is an error (error then
    // holds the text). _onErrorJudge: an answer that cannot be read is no
    // error. _isResultError: it is one (with error left as it was), and the
    // parsed document and root are handed back.
    static bool _onErrorJudge(const std::string& answer, std::string& error);
    static bool _isResultError(const std::string& answer, std::string& error, JsonDocument& doc,
                               JsonObject& obj);

    // Tests: the process-wide callback key counter and login retry counter.
    static void setCallbackKeyCounter(int value);
    static int loginRetryCount();
    std::size_t pendingCallbackCount();
    CounterTimer* keepAliveTimer() { return timer_; }

signals:
    void ReportUserActResSignal(bool ok, std::string msg);
    void ReportUserVolumeResSignal(bool ok, std::string msg);
    void ReportFeedbackResSignal(bool ok, std::string msg);
    void ReportEnvTestResSignal(bool ok, std::string msg);
    void ReportAudioStaticsResSignal(bool ok, std::string msg);
    void sigGetTolvexTokenRes(std::string token);
    void signal_test_auth();
    void signalFailedHandle(bool ok, std::string msg, int key);

    void signalGetUpdateInfo(bool, const std::string&, const CUpdateInfo&, int);
    void signalLogin(bool, const std::string&, const CUserInfo&, int);
    void signalGetUserVideoConfigByUid(bool, const std::string&, const CUserConfig&, int);
    void signalGetUserByUid(bool, const std::string&, const CUserInfo&, int);
    void signalGetServiceBySid(bool, const std::string&, const CServiceInfo&, int);
    void signalGetUserByUidList(bool, const std::string&, const QList<CUserInfo>&, int);
    void signalGetStudentPassport(bool, const std::string&, const StudentPassport&, int);
    void signalGetStudentVerificationCode(bool, const std::string&, int);
    void signalGetAllLessons(bool, const std::string&, const LessonsList&, int);
    void signalGetLessonsById(bool, const std::string&, const CLesson&, int);
    void signalGetHomeworkTeacher(bool, const std::string&, const Homework&, int);
    void signalGetHomeworkStudent(bool, const std::string&, const QList<Homework>&, int);
    void signalSubmitHomework(bool, const std::string&, const Homework&, int);
    void signalGetAllLessonTags(bool, const std::string&, const QList<std::string>&, int);
    void signalCreateLessonTag(bool, const std::string&, const CLesson&, int);
    void signalDeleteLessonTag(bool, const std::string&, const CLesson&, int);
    void signalGetChannelDistributed(bool, const std::string&, const ChannelDistributedInfo&, int);
    void signalGetPpt(bool, const std::string&, const ZQPpt&, int);
    void signalGetConfig(bool, const std::string&, const CConfigInfo&, int);
    void signalGetAuthorization(bool, const std::string&, const QList<AuthorizatioInfo>&, int);
    void signalGetUpLoadALiYunFileNamn(bool, const std::string&, const QList<std::string>&, int);
    void signalGetUpLoadALiYunAuthorization(bool, const std::string&, const ALiYunAuthorizatio&,
                                            int);
    void signalGetLoginType(bool, const std::string&, const int&, int);
    void signalReportFeedbackRes(bool, const std::string&, int);

    void signalLoginForGlobal(bool, const std::string&, const CUserInfo&);
    void signalGetUserByUidForGlobal(bool, const std::string&, const CUserInfo&);
    void signalGetServiceBySidForGlobal(bool, const std::string&, const CServiceInfo&);
    void signalGetUserByUidListForGlobal(bool, const std::string&, const QList<CUserInfo>&);
    void signalGetStudentPassportForGlobal(bool, const std::string&, const StudentPassport&);
    void signalGetStudentVerificationCodeForGlobal(bool, const std::string&);
    void signalGetAllLessonsForGlobal(bool, const std::string&, const LessonsList&);
    void signalGetLessonsByIdForGlobal(bool, const std::string&, const CLesson&);
    void signalGetHomeworkTeacherForGlobal(bool, const std::string&, const Homework&);
    void signalGetHomeworkStudentForGlobal(bool, const std::string&, const QList<Homework>&);
    void signalSubmitHomeworkForGlobal(bool, const std::string&, const Homework&);
    void signalGetAllLessonTagsForGlobal(bool, const std::string&, const QList<std::string>&);
    void signalCreateLessonTagForGlobal(bool, const std::string&, const CLesson&);
    void signalDeleteLessonTagForGlobal(bool, const std::string&, const CLesson&);
    void signalGetChannelDistributedForGlobal(bool, const std::string&,
                                              const ChannelDistributedInfo&);
    void signalGetPptForGlobal(bool, const std::string&, const ZQPpt&);
    void signalGetAuthorizationForGlobal(bool, const std::string&, const QList<AuthorizatioInfo>&);
    void signalGetUpLoadALiYunFileNamnForGlobal(bool, const std::string&,
                                                const QList<std::string>&);
    void signalGetUpLoadALiYunAuthorizationForGlobal(bool, const std::string&,
                                                     const ALiYunAuthorizatio&);
    void signalGetConfigForGlobal(bool, const std::string&, const CConfigInfo&);
    void signalGetLoginTypeForGlobal(bool, const std::string&, const int&);

private slots:
    void onTimeOut();
    void slot_test_auth();
    void slotGetUpdateInfo(bool, const std::string&, const CUpdateInfo&, int);
    void slotLogin(bool, const std::string&, const CUserInfo&, int);
    void slotGetUserVideoConfigByUid(bool, const std::string&, const CUserConfig&, int);
    void slotGetUserByUid(bool, const std::string&, const CUserInfo&, int);
    void slotGetServiceBySid(bool, const std::string&, const CServiceInfo&, int);
    void slotGetUserByUidList(bool, const std::string&, const QList<CUserInfo>&, int);
    void slotGetStudentPassport(bool, const std::string&, const StudentPassport&, int);
    void slotGetStudentVerificationCode(bool, const std::string&, int);
    void slotGetAllLessons(bool, const std::string&, const LessonsList&, int);
    void slotGetLessonsById(bool, const std::string&, const CLesson&, int);
    void slotGetHomeworkTeacher(bool, const std::string&, const Homework&, int);
    void slotGetHomeworkStudent(bool, const std::string&, const QList<Homework>&, int);
    void slotSubmitHomework(bool, const std::string&, const Homework&, int);
    void slotGetAllLessonTags(bool, const std::string&, const QList<std::string>&, int);
    void slotCreateLessonTag(bool, const std::string&, const CLesson&, int);
    void slotDeleteLessonTag(bool, const std::string&, const CLesson&, int);
    void slotGetChannelDistributed(bool, const std::string&, const ChannelDistributedInfo&, int);
    void slotGetPpt(bool, const std::string&, const ZQPpt&, int);
    void slotGetAuthorization(bool, const std::string&, const QList<AuthorizatioInfo>&, int);
    void slotGetConfig(bool, const std::string&, const CConfigInfo&, int);
    void slotGetUpLoadALiYunFileNamn(bool, const std::string&, const QList<std::string>&, int);
    void slotGetUpLoadALiYunAuthorization(bool, const std::string&, const ALiYunAuthorizatio&, int);
    void slotGetLoginType(bool, const std::string&, const int&, int);
    void slotReportFeedbackRes(bool, const std::string&, int);
    void slotFailedHandle(bool, std::string, int);

private:
    using Parser = std::function<void(const std::string& answer, pfEventCb callback)>;

    ApiServiceManager();
    void setLoginState(eApiState state, quint32 uid);
    // Takes the callback stored under key out of the table; false when none.
    bool takeCallback(int key, pfEventCb& out);
    template <typename R>
    void deliver(bool ok, const std::string& msg, const R& record, int key,
                 void (ApiServiceManager::*forGlobal)(bool, const std::string&, const R&));
    // The common course of the judged and the plain parsers.
    template <typename R, typename Read>
    std::string parseAnswer(const std::string& answer, const pfEventCb& callback,
                            const char* failText, bool judge, Read read,
                            void (ApiServiceManager::*signal)(bool, const std::string&, const R&,
                                                              int));
    void tellReportComponent(const std::string& sid);
    // Sends a login request and notes the uid it asks for by its task id.
    void sendLogin(quint32 uid, const std::string& ticket, pfEventCb callback);
    // True when the login answer being handled belongs to a login that is
    // no longer in progress (logged; the answer is then dropped).
    bool takeStaleLoginAnswer();

    void _onGetUpdateInfo(const std::string& answer, pfEventCb callback);
    void _onLogin(const std::string& answer, pfEventCb callback);
    void _onLogout(const std::string& answer, pfEventCb callback);
    void _onKeepAlive(const std::string& answer, pfEventCb callback);
    void _onGetServiceBySid(const std::string& answer, pfEventCb callback);
    void _onGetUserVideoConfigByUid(const std::string& answer, pfEventCb callback);
    void _onGetUserByUid(const std::string& answer, pfEventCb callback);
    void _onGetUsersByUidList(const std::string& answer, pfEventCb callback);
    void _onGetStudentPassport(const std::string& answer, pfEventCb callback);
    void _onGetStudentVerificationCode(const std::string& answer, pfEventCb callback);
    void _onGetLessonsAll(const std::string& answer, pfEventCb callback);
    void _onGetLessonsById(const std::string& answer, pfEventCb callback);
    void _onGetHomeworkTeacher(const std::string& answer, pfEventCb callback);
    void _onGetHomeworkStudent(const std::string& answer, pfEventCb callback);
    void _onSubmitHomework(const std::string& answer, pfEventCb callback);
    void _onGetAllLessonTags(const std::string& answer, pfEventCb callback);
    void _onCreateLessonTag(const std::string& answer, pfEventCb callback);
    void _onDeleteLessonTag(const std::string& answer, pfEventCb callback);
    void _onChannelInfoArrived(const std::string& answer, pfEventCb callback);
    void _onGetPpt(const std::string& answer, pfEventCb callback);
    void _onGetConfig(const std::string& answer, pfEventCb callback);
    void _onGetAuthorization(const std::string& answer, pfEventCb callback);
    void _onGetUpLoadALiYunAuthorization(const std::string& answer, pfEventCb callback);
    void _onGetUpLoadALiYunFileName(const std::string& answer, pfEventCb callback);
    void _onDownloadFile(const std::string& answer, pfEventCb callback);
    void _onGetLoginType(const std::string& answer, pfEventCb callback);

    eApiState state_ = API_STATE_NONE;
    quint32 uid_ = 0;
    std::string ticket_;
    std::string sid_;
    CUserInfo user_;
    CounterTimer* timer_ = nullptr;
    bool whiteboard_ = false;
    std::string whiteboardConvId_;
    std::recursive_mutex lock_;
    int currentRespTaskId_ = 0;
    std::map<int, pfEventCb> callbacks_;
    std::map<int, std::string> downloadTags_;
    std::map<int, std::string> downloadPaths_;
    std::map<int, quint32> loginTasks_;  // login requests in flight: task id to uid
    std::map<int, Parser> handlers_;
    CConfigInfo config_;
};
