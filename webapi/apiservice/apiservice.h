#pragma once
// Portavo::https::ApiService: the process-wide request dispatcher of the web
// API, with one request builder per operation.
//
// A builder composes kind, URL, header text, header map and body and hands
// them to sendRequest, which files the request as a task of the service's
// HttpTaskPool and returns the task id (0 when refused). On the service's
// own thread (the thread that first used it) the task is filed inside the
// call; from another thread the id is allocated at once and only the start
// is queued to the service's thread, whose event loop must run.
//
// When a worker thread reports a task finished, the answer is routed by its
// kind to ApiServiceManager: ordinary answers under the delivery lock (the
// manager never receives two at once), report and token answers without it.
// A transport failure reaches the manager as onConnectFailedHandle.
//
// Threads: builders may be called on any thread; the sink operations and the
// completion handlers run on the pool's workers.
#include <QList>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/webreport/api_client.h"
#include "webapi/apiconst.h"
#include "webapi/apiservice/apidefine.h"
#include "webapi/httptaskpool.h"
#include "webapi/portavo_api.h"

namespace Portavo::https {

struct ApiTaskEntry {
    int taskId = 0;
    apiconst::API_SERVICE_DATA kind = apiconst::API_NONE;
    std::string body;
    pfEventCb callback;
};

class PORTAVO_API ApiService : public QObject, public IHttpsTaskSink {
    Q_OBJECT
public:
    static ApiService* getInstance();

    int sendRequest(quint32 kind, std::string url, std::string headerText, std::string body,
                    std::string method, ZelWebApi::HTTP_Header headers, pfEventCb callback);
    void closeAllTask(bool close);
    void _mapRemove(int taskId);

    // IHttpsTaskSink, called by the pool.
    void onTaskStateChanged(int taskId, int state) override;
    bool onHttpsData(bool ok, int taskId, std::string body) override;
    bool OnHttpsReqCompleted(int taskId, bool ok, int failCount) override;

    // Completion handlers, on the pool's workers.
    void _onHandleData(int taskId);
    void _onReportUserAct(int taskId);
    void _onReportUserVolume(int taskId);
    void _onReportFeedback(int taskId);
    void _onReportEnvTest(int taskId);
    void _onReportAudioStatics(int taskId);
    void _onTolvexTokenRecived(int taskId);

    // The exchange the workers make (ZelWebApi::SyncRequest when empty).
    void setRequestFunction(HttpRequestFunction request);
    // Entries waiting for their completion (tests).
    std::size_t pendingTaskCount();
    HttpTaskPool* taskPool();

    // Requests that send.
    int login(quint32 uid, std::string ticket, pfEventCb callback);
    int logout();
    int keepAlive(bool inClass, std::string convId, quint32 number);
    int getUpdateInfo(quint32 number, quint32 platform, pfEventCb callback);
    int getUserVideoConfigByUid(qint64 studentUid, qint64 teacherUid, pfEventCb callback);
    int getUserByUid(qint64 uid, pfEventCb callback);
    int getUsersByUidList(QList<qint64> uids);
    int getUsersByMobile(std::string mobile);
    int getStudentVerificationCode(std::string phone, pfEventCb callback);
    int getStudentPassport(const std::string& phone, const std::string& password,
                           const std::string& verificationCode, pfEventCb callback);
    int getStudentFirstView();
    int getServiceInfoBySid(std::string sid, pfEventCb callback);
    int getAllLessons(const apiconst::_ZQQueryLessonParam& param, pfEventCb callback);
    int getLessonsById(const std::string& lessonId, pfEventCb callback);
    int getHomeworkTeacher(qint64 student, const std::string& lessonId, pfEventCb callback);
    int getHomeworkStudent(const apiconst::_ZQQueryStudentHomeworkParam& param, pfEventCb callback);
    int submitHomework(const apiconst::_ZQSubmitHomeworkParam& param, pfEventCb callback);
    int getAllLessonTags();
    int createLessonTag(const std::string& lessonId, const apiconst::APILessonTag& tag,
                        pfEventCb callback);
    int deleteLessonTag(const std::string& lessonId, const std::string& tagId);
    int reportUserAct(apiconst::UserActStatics stat);
    int reportUserVolume(apiconst::AudioVolumeStatics stat);
    int reportFeedback(apiconst::AudioVolumeStatics stat);
    int reportFeedback(apiconst::DataReporter report, pfEventCb callback);
    int reportEnvTest(int passed);
    int reportAudioStatics(apiconst::AudioStaticsReporter stat);
    int getTolvexToken(std::string& sid, std::string& uid, std::string appId, std::string expire);
    int getChannelByLessonid(const std::string& lessonId, pfEventCb callback);
    int getPpt(const std::string& coursewareId, const std::string& field,
               const std::string& lessonId, pfEventCb callback);
    int getPpt(const apiconst::_ZQQueryPptParam& param, pfEventCb callback);
    int getConfig(pfEventCb callback);
    int getAuthorization(quint32 count, std::string extension, pfEventCb callback);
    int downloadFile(std::string url, std::string unused, pfEventCb callback);
    int getUpLoadALiYunAuthorization(pfEventCb callback);
    int getUpLoadALiYunFileName(quint32 count, const std::string& extension, pfEventCb callback);
    int getLoginType(const std::string& mobile, pfEventCb callback);

    // Requests that send nothing: they compose and log a URL, or their name.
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

signals:
    void signalStartTaskToSendData(quint32 kind, std::string url, std::string headerText,
                                   std::string body, std::string method,
                                   ZelWebApi::HTTP_Header headers, pfEventCb callback);

private slots:
    void slotStartTaskToSendData(quint32 kind, std::string url, std::string headerText,
                                 std::string body, std::string method,
                                 ZelWebApi::HTTP_Header headers, pfEventCb callback);

private:
    ApiService();
    void makePool();
    int fileTask(quint32 kind, const std::string& url, const std::string& headerText,
                 const std::string& body, const std::string& method,
                 const ZelWebApi::HTTP_Header& headers, const pfEventCb& callback);
    bool findEntry(int taskId, ApiTaskEntry& out);
    // The report handlers' common course.
    template <typename Call>
    void reportDone(int taskId, Call call);

    std::map<int, ApiTaskEntry> httpTaskMgrMap;
    std::unique_ptr<HttpTaskPool> pool_;
    std::recursive_mutex deliveryLock_;
    std::recursive_mutex mapLock_;
    std::atomic<bool> closing_{false};
    std::mutex poolLock_;  // the pool pointer and the request function
    HttpRequestFunction request_;
    int lastFiledId_ = 0;  // set by the slot for sendRequest on this thread
};

}  // namespace Portavo::https
