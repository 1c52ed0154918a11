// The report manager: records, contexts, object names and statistics.
#include "plugins/report/qobmanager.h"

#include <nlohmann/json.hpp>

#include "platform/kavrin/kavrin.h"
#include "plugins/report/qobjobthread.h"
#include "plugins/report/qoblog.h"
#include "plugins/report/qobtools.h"
#include "plugins/upload/ibrenlo.h"

namespace ZelStatis {

namespace {

// Context ids of the process; never reused while it runs.
std::uint64_t g_contextCounter = 0;

// Looks up the upload component by its registered name on every call. When the component is
// missing, the caller gets a default-constructed OssConfig.
OssConfig uploadConfig(const std::string& forName) {
    comptr<IBrenlo> brenlo = kavrin::comMgr()->find<IBrenlo>("com.zq.brenlo");
    if (!brenlo) {
        AOSS_LOG << "bug!!! no com.zq.brenlo for " << forName;
        return {};
    }
    return brenlo->GetConfig();
}

}  // namespace

QobManager& QobManager::instance() {
    // Allocated once and never deleted, so the manager and the worker it owns stay alive until the
    // process ends.
    static QobManager* const manager = new QobManager;
    return *manager;
}

QobManager::QobManager() : broker_(std::make_unique<ReportBoker>()) {
    // The manager's own worker: made and started once, never stopped.
    jobs_ = new QobJobThread;
    jobs_->start();
}

QobManager::~QobManager() = default;

void QobManager::setReserved(std::string text) {
    std::lock_guard<std::mutex> g(pathLock_);
    reserved_ = std::move(text);
}

void QobManager::setLoginUser(std::string user) {
    std::lock_guard<std::mutex> g(pathLock_);
    loginUser_ = std::move(user);
}

void QobManager::setClientTexts(QobClientTexts texts) {
    std::lock_guard<std::mutex> g(pathLock_);
    clientTexts_ = std::move(texts);
}

void QobManager::setLogDir(std::filesystem::path folder) {
    std::lock_guard<std::mutex> g(pathLock_);
    logDir_ = std::move(folder);
    // The folder and the app log path are replaced under one lock, so appLogPath() always returns
    // a path built from the folder stored with it.
    appLogPath_ = logDir_ / config_.app_log_name_;
}

std::filesystem::path QobManager::logDir() const {
    std::lock_guard<std::mutex> g(pathLock_);
    return logDir_;
}

std::filesystem::path QobManager::appLogPath() const {
    std::lock_guard<std::mutex> g(pathLock_);
    return appLogPath_;
}

std::string QobManager::loginUser() const {
    std::lock_guard<std::mutex> g(pathLock_);
    return loginUser_;
}

std::string QobManager::lessonId() const {
    std::lock_guard<std::mutex> g(lock_);
    return lessonId_;
}

std::string QobManager::newContextId() {
    std::lock_guard<std::mutex> g(lock_);
    // The counter is read and bumped only under lock_, so concurrent callers get distinct ids. The
    // first call returns "qob_req_1" and the next "qob_req_2".
    return "qob_req_" + std::to_string(++g_contextCounter);
}

bool QobManager::post(std::function<void()> job) {
    return jobs_->post(std::move(job));
}

void QobManager::setElkPusher(ReportBoker::Pusher pusher) {
    std::lock_guard<std::mutex> g(brokerLock_);
    broker_->setPusher(std::move(pusher));
}

void QobManager::UpLog(QobUpLogReq request) {
    // A once-per-lesson request only records the lesson id, even an empty one, and hands it to the
    // broker. Nothing is uploaded and no callback runs.
    if (request.oncePerLesson) {
        std::string lesson;
        {
            std::lock_guard<std::mutex> g(lock_);
            lessonId_ = request.lessonId;
            lesson = lessonId_;
        }
        RPT_LOG << "QobManager::UpLog set lessionid from " << request.lessonId << " to " << lesson;
        std::lock_guard<std::mutex> g(brokerLock_);
        broker_->setLessonId(lesson);
        return;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        // A request with a different lesson id adopts it only when none is stored; otherwise the
        // stored id stays and the request keeps its own. A request without an id inherits the
        // stored one.
        if (!request.lessonId.empty() && request.lessonId != lessonId_) {
            if (!lessonId_.empty()) {
                RPT_LOG << "bug!!!QobManager::UpLog lessionid " << request.lessonId
                        << " diff with set " << lessonId_;
            } else {
                lessonId_ = request.lessonId;
                RPT_LOG << "QobManager::UpLog update lessionid " << lessonId_;
            }
        } else if (request.lessonId.empty()) {
            request.lessonId = lessonId_;
        }
    }
    // The callback is copied out first because the call below also moves request, and the order in
    // which arguments are evaluated is unspecified.
    auto callback = request.callback;
    sendAuthorization(config_.names_per_request_, "zip", std::move(callback), std::move(request));
}

void QobManager::sendAuthorization(std::uint32_t count, std::string extension,
                                   std::function<void(QobLogResult)> callback,
                                   QobUpLogReq request) {
    RPT_LOG << "[UPLOG]getAuthorization async " << request.async << " count:" << count
            << " extension:" << extension;
    // The context is built inside the posted job, so contexts_ changes on the worker thread. It is
    // keyed by the caller's request.context, not by newContextId().
    post([this, count, extension = std::move(extension), callback = std::move(callback),
          request = std::move(request)] {
        auto context = std::make_shared<QobReqContext>();
        context->request = request;
        context->contextId = request.context;
        context->created = QobUtils::nowMs();
        context->callback = callback;
        contexts_.emplace(request.context, context);
        RPT_LOG << "[UPLOG]sendAuthorization ctx " << context->contextId << " master threadid["
                << QobUtils::threadIdText() << "]";
        sendAuthByApiAliyun(context->contextId, count, extension, request.reupload);
    });
}

void QobManager::sendAuthByApiAliyun(std::string contextId, std::uint32_t count,
                                     std::string extension, bool reupload) {
    // Without a web API port the context fails at once inside the current job, and a sync caller's
    // callback runs there.
    IWebApiPort* port = webApiPort();
    if (!port) {
        RPT_LOG << "getUpLoadALiYunFileName fail: errorCode:no web api";
        QobLogResult r;
        r.message = "getUpLoadALiYunFileName fail: errorCode:no web api";
        failContext(contextId, std::move(r));
        return;
    }
    port->getUpLoadALiYunFileName(
        count, extension,
        [this, contextId, reupload](bool ok, const std::string& message,
                                    const std::vector<std::string>* names) {
            // The failure is posted to the worker instead of being handled here, so failContext
            // and contexts_ are used from jobs.
            if (!ok || !names) {
                RPT_LOG << "getUpLoadALiYunFileName fail: errorCode:" << message;
                QobLogResult r;
                r.message = "getUpLoadALiYunFileName fail: errorCode:" + message;
                post([this, contextId, r] { failContext(contextId, r); });
                return;
            }
            RPT_LOG << "getUpLoadALiYunFileName success:" << reupload
                    << ", count:" << static_cast<unsigned long long>(names->size());
            std::vector<QobUploadTarget> targets;
            for (std::size_t i = 0; i < names->size(); ++i) {
                const std::string& name = (*names)[i];
                QobUploadTarget t;
                t.objectName = name;
                t.bucket = uploadConfig(name).logBucket;
                t.endpoint = uploadConfig(name).endpoint;
                t.url = "https://" + t.bucket + "." + t.endpoint + "/" + t.objectName;
                AOSS_LOG << "getUpLoadALiYunFileName name" << static_cast<unsigned long long>(i)
                         << ":" << name << " url " << t.url;
                targets.push_back(std::move(t));
            }
            // The success path also reaches contexts_ only through a posted job, inside
            // onAliyunAuthResByApisvr.
            onAliyunAuthResByApisvr(std::move(targets), contextId, reupload);
        });
}

void QobManager::failContext(const std::string& contextId, QobLogResult result) {
    const auto it = contexts_.find(contextId);
    if (it == contexts_.end()) {
        RPT_LOG << "failContext cannot find context: " << contextId;
        return;
    }
    QobReqContextPtr context = it->second;
    // The entry is erased before notifying, so the callback cannot reach the same context again.
    // The local shared pointer keeps the context alive for the call.
    contexts_.erase(it);
    onNotifySyncUser(std::move(result), std::move(context));
}

void QobManager::onAliyunAuthResByApisvr(std::vector<QobUploadTarget> targets,
                                         std::string contextId, bool reupload) {
    post([this, targets = std::move(targets), contextId = std::move(contextId), reupload] {
        const auto it = contexts_.find(contextId);
        if (it == contexts_.end()) {
            RPT_LOG << "onAliyunAuthResByApisvr err cannot find context: " << contextId;
            return;
        }
        QobReqContextPtr context = it->second;
        for (const QobUploadTarget& t : targets) {
            QobUploadJob job;
            job.bucket = t.bucket;
            job.objectName = t.objectName;
            job.url = t.url;
            job.endpoint = t.endpoint;
            job.objectPath = "/" + t.objectName;
            job.request = context->request;
            job.created = context->created;
            context->jobs.push_back(std::move(job));
        }
        // The count must equal what UpLog asked for. With names_per_request_ of 1, a reply of two
        // names (or none) fails the request, with the size in the message.
        if (context->jobs.size() != config_.names_per_request_) {
            const std::string line = "onAliyunAuthResByApisvr  filelist err size : " +
                                     std::to_string(context->jobs.size());
            RPT_LOG << line;
            QobLogResult r;
            r.message = line;
            failContext(contextId, std::move(r));
            return;
        }
        // Only the first job goes to a branch. The branch receives its own shared pointer to the
        // context, so the erase below drops only the map's reference.
        if (reupload)
            reuploadBranch(context->jobs.front(), context);
        else
            normalBranch(context->jobs.front(), context);
        contexts_.erase(contextId);
    });
}

void onNotifySyncUser(QobLogResult result, QobReqContextPtr context) {
    if (!context) {
        RPT_LOG << "onNotifySyncUser no req ";
        return;
    }
    result.context = context->request.context;
    // For async requests the result is only logged; the stored callback, if any, is not called.
    if (context->request.async) {
        RPT_LOG << "onNotifyUserAsync " << result.success << " desc " << result.detail << " err "
                << result.message;
        return;
    }
    if (context->callback) {
        RPT_LOG << "onNotifySyncUser suc[" << result.success << "] desc " << result.detail
                << " err " << result.message << " ctx[" << result.context << "]";
        // In the shown paths this runs inside a posted job, so the user's callback runs on the job
        // thread.
        context->callback(result);
        return;
    }
    RPT_LOG << "bug!!!req is sync but no req callback " << result.success << " desc "
            << result.detail << " err " << result.message << " ctx[" << result.context << "]";
}

void QobManager::OnElkMsg(QobElkMsg msg) {
    // brokerLock_ serializes broker access with setElkPusher and with the lesson update in UpLog.
    std::lock_guard<std::mutex> g(brokerLock_);
    if (!broker_) {
        RPT_LOG << "bug!!! onElkMsg no elk ";
        return;
    }
    broker_->onMsg(std::move(msg));
}

void QobManager::LoginResultStat(QobLoginResult record) {
    WebApiUserActStatics act;
    act.eventId = "EvtLoginResult";
    act.label = record.label;
    act.path = record.path;
    act.from = record.from;
    act.duration = record.duration;
    act.result = record.result;
    if (!record.param.empty()) {
        try {
            // The parameter is converted to UTF-8 and wrapped as {"param": ...}. With the strict
            // handler, dump throws on invalid UTF-8, and the catch then sends the raw text.
            // ensure_ascii false keeps non-ASCII text unescaped.
            const nlohmann::json j = {{"param", QobUtils::ansiToUtf8(record.param)}};
            act.content = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        } catch (const std::exception& e) {
            RPT_LOG << "LoginResultStat exception " << e.what();
            act.content = record.param;
        }
    }
    // Without a port the event is dropped after logging.
    if (IWebApiPort* port = webApiPort())
        port->reportUserAct(act);
    else
        RPT_LOG << "LoginResultStat no web api";
}

void QobManager::reportClickStat(QobClickStat record) {
    WebApiUserActStatics act;
    act.eventId = record.eventId;
    // Click events always carry the label "click" and the result "other"; only the event id and
    // the path come from the record.
    act.label = "click";
    act.path = record.path;
    act.result = "other";
    if (IWebApiPort* port = webApiPort())
        port->reportUserAct(act);
    else
        RPT_LOG << "reportClickStat no web api";
}

}  // namespace ZelStatis
