/*
 * Runs the web API's HTTP requests through a task pool and hands each finished answer to
 * ApiServiceManager. sendRequest files a task, which adds it to the pool and records its kind and
 * callback in httpTaskMgrMap under the task id, then starts it on the service's thread.
 * onHttpsData appends each body chunk to that entry. OnHttpsReqCompleted picks a handler by kind;
 * the handler copies the entry, delivers the body and callback to the manager, and removes the
 * entry. closeAllTask cancels and forgets every pending task, and while closing_ is set, late data
 * and completions of tasks the manager knows are dropped.
 */
#include "webapi/apiservice/apiservice.h"

#include <QMetaObject>
#include <QMetaType>
#include <QString>
#include <QThread>

#include "base/log/zellog.h"
#include "webapi/apiservice/apiserviceConfig.h"
#include "webapi/apiservice/apiserviceManager.h"
#include "webapi/apiservice/urltext.h"

namespace Portavo::https {

ApiService* ApiService::getInstance() {
    // Made on the first call and never deleted here, so it stays valid for the whole process.
    static ApiService* const instance = new ApiService();
    return instance;
}

ApiService::ApiService() : QObject(nullptr) {
    // These types travel through the signal below and through queued calls, which need them
    // registered.
    qRegisterMetaType<pfEventCb>("pfEventCb");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<ZelWebApi::HTTP_Header>("ZelWebApi::HTTP_Header");
    // AutoConnection from this thread calls the slot directly, before emit returns, which is what
    // lets sendRequest read lastFiledId_ afterwards.
    connect(this, &ApiService::signalStartTaskToSendData, this,
            &ApiService::slotStartTaskToSendData, Qt::AutoConnection);
    closing_ = false;
    // The manager belongs to this thread too; the workers must never be the
    // first to ask for it.
    ApiServiceManager::getInstance();
    makePool();
}

void ApiService::makePool() {
    std::lock_guard<std::mutex> lk(poolLock_);
    // Creates the pool once; later calls keep the existing one and its worker count.
    if (pool_) return;
    pool_ = std::make_unique<HttpTaskPool>(ApiServiceConfig::getInstance()->getWorkerCount(), this,
                                           request_);
}

void ApiService::setRequestFunction(HttpRequestFunction request) {
    std::lock_guard<std::mutex> lk(poolLock_);
    // Kept so that a pool made later starts with it as well.
    request_ = request;
    if (pool_) pool_->setRequestFunction(std::move(request));
}

HttpTaskPool* ApiService::taskPool() {
    std::lock_guard<std::mutex> lk(poolLock_);
    return pool_.get();
}

std::size_t ApiService::pendingTaskCount() {
    std::lock_guard<std::recursive_mutex> lk(mapLock_);
    return httpTaskMgrMap.size();
}

int ApiService::sendRequest(quint32 kind, std::string url, std::string headerText, std::string body,
                            std::string method, ZelWebApi::HTTP_Header headers,
                            pfEventCb callback) {
    if (QThread::currentThread() == thread()) {
        // Reset first so that a task that fails to file reads back as id 0.
        lastFiledId_ = 0;
        emit signalStartTaskToSendData(kind, url, headerText, body, method, headers, callback);
        return lastFiledId_;
    }
    // Another thread: the id is made now, so that the caller can key its
    // bookkeeping by it before the answer can arrive; the start waits for
    // the service's thread.
    ZELLOG("PortavoDetailed", 1) << "startTaskToSendData:" << static_cast<unsigned>(kind)
                                 << ", url:" << maskUrl(url);
    makePool();
    const int id = fileTask(kind, url, headerText, body, method, headers, callback);
    if (id < 1) return 0;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (HttpTaskPool* pool = taskPool()) pool->startTask(id);
        },
        Qt::QueuedConnection);
    return id;
}

void ApiService::slotStartTaskToSendData(quint32 kind, std::string url, std::string headerText,
                                         std::string body, std::string method,
                                         ZelWebApi::HTTP_Header headers, pfEventCb callback) {
    ZELLOG("PortavoDetailed", 1) << "startTaskToSendData:" << static_cast<unsigned>(kind)
                                 << ", url:" << maskUrl(url);
    makePool();
    const int id = fileTask(kind, url, headerText, body, method, headers, callback);
    if (id < 1) return;
    // Read by sendRequest straight after its emit.
    lastFiledId_ = id;
    taskPool()->startTask(id);
}

int ApiService::fileTask(quint32 kind, const std::string& url, const std::string& headerText,
                         const std::string& body, const std::string& method,
                         const ZelWebApi::HTTP_Header& headers, const pfEventCb& callback) {
    // The body is passed through QString, read as UTF-8 and written back as UTF-8.
    const std::string utf8 = QString::fromStdString(body).toUtf8().toStdString();
    HttpTaskPool* pool = taskPool();
    // makePool ran before each caller got here, so the pool is set.
    const int id = pool->addTask(url, headerText, utf8, method, headers);
    if (id < 1) return 0;
    ApiTaskEntry entry;
    entry.taskId = id;
    entry.kind = static_cast<apiconst::API_SERVICE_DATA>(kind);
    entry.callback = callback;
    std::lock_guard<std::recursive_mutex> lk(mapLock_);
    ZELLOG("PortavoDetailed", 1) << "httpTaskMgrMap insertTask id:" << id;
    // The entry is in the map before startTask runs in either path, so no chunk or completion can
    // miss it.
    httpTaskMgrMap.emplace(id, std::move(entry));
    return id;
}

bool ApiService::findEntry(int taskId, ApiTaskEntry& out) {
    std::lock_guard<std::recursive_mutex> lk(mapLock_);
    auto it = httpTaskMgrMap.find(taskId);
    if (it == httpTaskMgrMap.end()) return false;
    // A copy is returned so that handlers run without holding mapLock_ while the manager works.
    out = it->second;
    return true;
}

void ApiService::_mapRemove(int taskId) {
    ZELLOG("PortavoDetailed", 1) << "httpTaskMgrMap removeTask id:" << taskId;
    std::lock_guard<std::recursive_mutex> lk(mapLock_);
    httpTaskMgrMap.erase(taskId);
}

void ApiService::closeAllTask(bool close) {
    ZELLOG("PortavoDetailed", 1) << "httpTaskMgrMap closeAllTask";
    // closeAllTask(false) only clears the flag; true also cancels each pending task in the pool
    // and erases its entry, even without a pool.
    closing_ = close;
    if (!close) return;
    HttpTaskPool* pool = taskPool();
    std::lock_guard<std::recursive_mutex> lk(mapLock_);
    while (!httpTaskMgrMap.empty()) {
        auto it = httpTaskMgrMap.begin();
        if (pool) pool->cancelTask(it->first);
        httpTaskMgrMap.erase(it);
    }
}

void ApiService::onTaskStateChanged(int, int) {}

bool ApiService::onHttpsData(bool, int taskId, std::string body) {
    // While closing, chunks of tasks the manager knows are dropped; chunks for ids with no entry
    // are ignored.
    if (closing_ && ApiServiceManager::getInstance()->findTaskId(taskId)) return true;
    std::lock_guard<std::recursive_mutex> lk(mapLock_);
    auto it = httpTaskMgrMap.find(taskId);
    if (it != httpTaskMgrMap.end()) it->second.body += body;
    return true;
}

bool ApiService::OnHttpsReqCompleted(int taskId, bool ok, int) {
    if (closing_ && ApiServiceManager::getInstance()->findTaskId(taskId)) {
        ZELLOG("PortavoDetailed", 1) << "OnHttpsReqCompleted fail, not find task:" << taskId;
        return true;
    }
    // A task the pool no longer holds returns false with no callback and no entry removed.
    HttpTask task;
    HttpTaskPool* pool = taskPool();
    if (!pool || !pool->getTask(taskId, task)) {
        ZELLOG("PortavoDetailed", 1) << "OnHttpsReqCompleted fail, not find http task:" << taskId;
        return false;
    }
    ApiTaskEntry entry;
    const bool found = findEntry(taskId, entry);
    // With no entry, kind is 0, and a successful answer matches no branch below.
    const int kind = found ? entry.kind : 0;
    if (ok) {
        ZELLOG("PortavoDetailed", 1) << "OnHttpsReqCompleted,"
                                     << "  api url =" << maskUrl(task.url) << " id =" << taskId
                                     << " curentCallbackId =" << kind;
        if (kind == apiconst::API_RESERVED) {
            _mapRemove(taskId);  // no handler: nothing else would ever remove it
        } else if ((kind >= 2 && kind <= 36) || (kind >= 43 && kind <= 52)) {
            _onHandleData(taskId);
        } else if (kind == apiconst::API_REPORT_USER_ACT) {
            _onReportUserAct(taskId);
        } else if (kind == apiconst::API_REPORT_USER_VOLUME) {
            _onReportUserVolume(taskId);
        } else if (kind == apiconst::API_REPORT_FEEDBACK) {
            _onReportFeedback(taskId);
        } else if (kind == apiconst::API_REPORT_ENV_TEST) {
            _onReportEnvTest(taskId);
        } else if (kind == apiconst::API_REPORT_AUDIO_STATICS) {
            _onReportAudioStatics(taskId);
        } else if (kind == apiconst::API_GET_TOLVEX_TOKEN) {
            _onTolvexTokenRecived(taskId);
        }
        return true;
    }
    ZELLOG("PortavoDetailed", 1) << "OnHttpsReqCompleted fail,"
                                 << "  api connect fail url =" << maskUrl(task.url)
                                 << " id =" << taskId << " curentCallbackId =" << kind;
    // Without an entry there is no callback to tell; with one, the manager's failure handler gets
    // the kind and callback before the entry is removed.
    if (found) {
        {
            std::lock_guard<std::recursive_mutex> lk(deliveryLock_);
            ApiServiceManager* m = ApiServiceManager::getInstance();
            // The failure's handler finds its own task's bookkeeping (downloads).
            m->setCurrentRespTaskId(taskId);
            m->onConnectFailedHandle(entry.kind, entry.callback);
        }
        _mapRemove(taskId);
    }
    return false;
}

void ApiService::_onHandleData(int taskId) {
    ApiTaskEntry entry;
    if (!findEntry(taskId, entry)) return;
    ZELLOG("PortavoDetailed", 1) << "Handle data" << static_cast<int>(entry.kind);
    {
        // deliveryLock_ holds the id setting and the onHandle call together, so another completion
        // cannot change the current response task id in between.
        std::lock_guard<std::recursive_mutex> lk(deliveryLock_);
        ApiServiceManager* m = ApiServiceManager::getInstance();
        m->setCurrentRespTaskId(taskId);
        m->onHandle(entry.kind, entry.body, entry.callback);
    }
    _mapRemove(taskId);
}

// Report handlers get only the body, not the callback, and run without deliveryLock_; the entry is
// removed after the call returns.
template <typename Call>
void ApiService::reportDone(int taskId, Call call) {
    ApiTaskEntry entry;
    if (!findEntry(taskId, entry)) return;
    call(*ApiServiceManager::getInstance(), entry);
    _mapRemove(taskId);
}

void ApiService::_onReportUserAct(int taskId) {
    ZELLOG("PortavoDetailed", 1) << "_onReportUserAct";
    ZELLOG("ZelElk", 1) << "_onReportUserAct" << taskId;
    reportDone(taskId, [](ApiServiceManager& m, ApiTaskEntry& e) { m.onReportUserAct(e.body); });
}

void ApiService::_onReportUserVolume(int taskId) {
    ZELLOG("Portavo", 1) << "_onReportUserVolume";
    reportDone(taskId, [](ApiServiceManager& m, ApiTaskEntry& e) { m.onReportUserVolume(e.body); });
}

void ApiService::_onReportFeedback(int taskId) {
    ZELLOG("PortavoDetailed", 1) << "_onReportFeedback " << taskId;
    ApiTaskEntry entry;
    if (!findEntry(taskId, entry)) {
        ZELLOG("ZelElk", 1) << "_onReportFeedback not find " << taskId;
        return;
    }
    // Unlike the other report kinds, feedback also passes the callback, so it is not routed
    // through reportDone.
    ApiServiceManager::getInstance()->onReportFeedback(entry.body, entry.callback);
    _mapRemove(taskId);
}

void ApiService::_onReportEnvTest(int taskId) {
    ZELLOG("Portavo", 1) << "_onReportEnvTest";
    reportDone(taskId, [](ApiServiceManager& m, ApiTaskEntry& e) { m.onReportEnvTest(e.body); });
}

void ApiService::_onReportAudioStatics(int taskId) {
    ZELLOG("Portavo", 1) << "_onReportAudioStatics";
    reportDone(taskId,
               [](ApiServiceManager& m, ApiTaskEntry& e) { m.onReportAudioStatics(e.body); });
}

void ApiService::_onTolvexTokenRecived(int taskId) {
    ZELLOG("Portavo", 1) << "_onTolvexTokenRecived";
    reportDone(taskId, [](ApiServiceManager& m, ApiTaskEntry& e) { m.onTolvexToken(e.body); });
}

}  // namespace Portavo::https
