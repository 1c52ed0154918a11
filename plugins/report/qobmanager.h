#pragma once
// QobManager: the report manager of the reporting plug-in, one per process,
// made on first use and never destroyed.
//
// A log upload: UpLog (caller's thread) → a report context "qob_req_<n>" and
// an object-name request to the web API (job thread) → the names answer (web
// API thread) → packing and hand-over to the upload component (job thread) →
// the upload result (upload worker) → statistics message and report post →
// the post's answer (web API thread) → the caller's callback for a
// synchronous request (onNotifySyncUser). A failed upload is written to the
// retry file; a start-up uploads what it names again.
//
// Threads: the contexts map, the folder map and the collection counters are
// touched only by jobs on the job thread. The manager lock guards the context
// counter, the lesson id and every retry-file operation; it is never held
// while a job, a callback or another component runs. The broker lock
// serialises calls into the ELK broker.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/report/qobfolder.h"
#include "plugins/report/reportboker.h"
#include "plugins/report/zconfig.h"
#include "plugins/upload/brenlo_types.h"
#include "plugins/upload/webport/iwebapiport.h"
#include "wbcommon/istavlo.h"

namespace ZelStatis {

class QobJobThread;

// One object name from the web API.
struct QobUploadTarget {
    std::string bucket;
    std::string url;
    std::string endpoint;
    std::string objectName;
};

// The work item of one archive.
struct QobUploadJob {
    std::string bucket;
    std::string objectName;
    std::string url;
    std::string endpoint;
    std::string objectPath;         // "/" + objectName
    std::filesystem::path zipPath;  // set by GenZipPath
    QobUpLogReq request;
    std::uint64_t created = 0;  // ms since 1970, the context's
};

// One registered request, shared by the contexts map and the callbacks of the
// steps that follow.
struct QobReqContext {
    QobUpLogReq request;
    std::vector<QobUploadJob> jobs;
    std::string contextId;
    std::uint64_t created = 0;
    std::function<void(QobLogResult)> callback;
};
using QobReqContextPtr = std::shared_ptr<QobReqContext>;

// Delivers a result to the context's caller when the request is synchronous
// (logs it otherwise); the result carries the request's context id.
void onNotifySyncUser(QobLogResult result, QobReqContextPtr context);

class QobManager {
public:
    static QobManager& instance();

    QobManager(const QobManager&) = delete;
    QobManager& operator=(const QobManager&) = delete;

    // Stored only (the first is read by nothing and set by no caller).
    virtual void setReserved(std::string text);
    virtual void setLoginUser(std::string user);
    virtual void setClientTexts(QobClientTexts texts);
    // The client's log folder; the application log lies directly in it.
    virtual void setLogDir(std::filesystem::path folder);

    std::string newContextId();
    void UpLog(QobUpLogReq request);

    void sendAuthorization(std::uint32_t count, std::string extension,
                           std::function<void(QobLogResult)> callback, QobUpLogReq request);
    void sendAuthByApiAliyun(std::string contextId, std::uint32_t count, std::string extension,
                             bool reupload);
    void onAliyunAuthResByApisvr(std::vector<QobUploadTarget> targets, std::string contextId,
                                 bool reupload);
    // Queues a job on the job thread.
    bool post(std::function<void()> job);

    // Start-up collection (job thread).
    void OnStartUp();
    std::filesystem::path checkCollectFolder(const std::filesystem::path& folder);
    bool onMove(const std::filesystem::path& folder, std::filesystem::path& newFolder,
                std::int32_t index);
    void onCollect(const std::filesystem::path& folder);
    bool collectAndCleanZip(const std::filesystem::path& folder);

    // Re-upload of the retry file's archives (job thread).
    void onStartReUp(const std::filesystem::path& folder);
    bool onZipzip(const std::filesystem::path& logFolder, QobUploadJob* job);

    // Packing, upload and report post.
    std::filesystem::path GenZipPath(QobUploadJob* job, const std::filesystem::path& logFolder);
    bool onZipAll(const std::filesystem::path& logFolder, QobUploadJob* job);
    bool onUploadAliyun(const QobUploadJob& job, ZelAli::OSSResultCb callback);
    void onNotifyApisvr(const QobUploadJob& job, IWebApiPort::ResultCallback callback);

    // Statistics and ELK messages (caller's thread).
    void OnElkMsg(QobElkMsg msg);
    void LoginResultStat(QobLoginResult record);
    void reportClickStat(QobClickStat record);

    std::filesystem::path logDir() const;
    std::filesystem::path appLogPath() const;
    std::string lessonId() const;
    std::string loginUser() const;
    // Job thread only.
    const std::map<std::uint64_t, QobFolder>& folderMap() const { return folderMap_; }
    std::size_t contextCount() const { return contexts_.size(); }
    // Runs f(config_) under the manager lock.
    template <typename F>
    auto withConfig(F f) {
        std::lock_guard<std::mutex> g(lock_);
        return f(config_);
    }
    // Where the broker's records go (tests).
    void setElkPusher(ReportBoker::Pusher pusher);
    QobJobThread& jobThread() { return *jobs_; }

private:
    QobManager();
    virtual ~QobManager();

    void normalBranch(QobUploadJob& job, QobReqContextPtr context);
    void reuploadBranch(QobUploadJob& job, QobReqContextPtr context);
    // Ends a context that cannot go on: out of the map, failure to the caller.
    void failContext(const std::string& contextId, QobLogResult result);
    void recordFailure(const QobUploadJob& job, const std::filesystem::path& archive);

    std::string reserved_;
    QobClientTexts clientTexts_;
    std::string loginUser_;
    ZConfig config_;
    std::filesystem::path logDir_;
    std::filesystem::path appLogPath_;
    std::map<std::uint64_t, QobFolder> folderMap_;
    std::map<std::string, QobReqContextPtr> contexts_;
    std::unique_ptr<ReportBoker> broker_;
    mutable std::mutex brokerLock_;
    std::string lessonId_;
    mutable std::mutex lock_;
    mutable std::mutex pathLock_;  // the log folder and application log path
    QobJobThread* jobs_ = nullptr;
};

}  // namespace ZelStatis
