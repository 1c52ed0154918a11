/*
 * Keeps the client's login state and hands each web API answer back to whoever asked for it.
 * Requests are forwarded to ApiService. When a worker finishes a task, onHandle or
 * onConnectFailedHandle finds the kind in handlers_. The matching _on* handler reads the answer
 * and emits a signal carrying a callback key. Each signal is connected to a slot on this object,
 * so an emit from a worker is queued to the manager's thread. There deliver runs the registered
 * callback once or, if none is registered, emits the ForGlobal signal. One recursive mutex guards
 * the login state, the callbacks and the download maps, and a timer sends keep-alives while logged
 * in.
 */
#include "webapi/apiservice/apiserviceManager.h"

#include <QMetaType>
#include <climits>

#include "base/log/zellog.h"
#include "platform/kavrin/kavrin.h"
#include "platform/win/debugout.h"
#include "wbcommon/counter_timer.h"
#include "wbcommon/istavlo.h"
#include "wbcommon/json_document.h"
#include "webapi/apiservice/apiservice.h"
#include "webapi/apiservice/apiserviceConfig.h"

using Portavo::https::ApiService;

namespace {

// onConnectFailedHandle passes this text as the answer, and handlers compare the answer with it.
// An answer consisting of exactly this text is therefore treated as a transport failure.
const char kCurlFail[] = "curl connect fail";

// Process-wide, beside the instance.
std::atomic<int> g_callbackKey{0};
// Counts the connection-failure retries of the pending login. Every settled outcome resets it to
// 0.
std::atomic<int> g_loginRetry{0};

ApiService* service() {
    return ApiService::getInstance();
}

}  // namespace

ApiServiceManager* ApiServiceManager::getInstance() {
    // Created on the first call and never deleted. Its thread is the thread of that call, and that
    // is where queued slots and the timer run.
    static ApiServiceManager* const instance = new ApiServiceManager();
    return instance;
}

ApiServiceManager::ApiServiceManager() : QObject(nullptr) {
    // Queued connections must copy their arguments across threads. Registering these types lets a
    // worker's emit of them be queued to this object's thread.
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<StudentPassport>("StudentPassport");
    qRegisterMetaType<CUserInfo>("CUserInfo");
    qRegisterMetaType<QList<CUserInfo>>("QList<CUserInfo>");
    qRegisterMetaType<CLesson>("CLesson");
    qRegisterMetaType<Homework>("Homework");
    qRegisterMetaType<AuthorizatioInfo>("AuthorizatioInfo");
    qRegisterMetaType<QList<AuthorizatioInfo>>("QList<AuthorizatioInfo>");
    qRegisterMetaType<std::vector<AuthorizatioInfo>>("std::vector<AuthorizatioInfo>");
    qRegisterMetaType<QList<Homework>>("QList<Homework>");
    qRegisterMetaType<LessonsList>("LessonsList");
    qRegisterMetaType<ChannelDistributedInfo>("ChannelDistributedInfo");
    qRegisterMetaType<ZQPpt>("ZQPpt");
    qRegisterMetaType<CConfigInfo>("CConfigInfo");
    qRegisterMetaType<ALiYunAuthorizatio>("ALiYunAuthorizatio");
    qRegisterMetaType<QList<std::string>>("QList<std::string>");

    timer_ = new CounterTimer(this);
    connect(timer_, &QTimer::timeout, this, &ApiServiceManager::onTimeOut, Qt::AutoConnection);
    // The interval is read once, here: the default of 30 seconds gives 30000 ms.
    timer_->start(ApiServiceConfig::getInstance()->getKeepAliveSeconds() * 1000);

    // Maps each answer kind to its handler; onHandle logs kinds that are not listed and goes no
    // further. Kinds 44 and 45 share _onGetPpt.
    handlers_ = {
        {10, [this](const std::string& a, pfEventCb c) { _onGetUpdateInfo(a, c); }},
        {7, [this](const std::string& a, pfEventCb c) { _onLogin(a, c); }},
        {8, [this](const std::string& a, pfEventCb c) { _onLogout(a, c); }},
        {9, [this](const std::string& a, pfEventCb c) { _onKeepAlive(a, c); }},
        {26, [this](const std::string& a, pfEventCb c) { _onGetServiceBySid(a, c); }},
        {12, [this](const std::string& a, pfEventCb c) { _onGetUserVideoConfigByUid(a, c); }},
        {13, [this](const std::string& a, pfEventCb c) { _onGetUserByUid(a, c); }},
        {14, [this](const std::string& a, pfEventCb c) { _onGetUsersByUidList(a, c); }},
        {6, [this](const std::string& a, pfEventCb c) { _onGetStudentPassport(a, c); }},
        {5, [this](const std::string& a, pfEventCb c) { _onGetStudentVerificationCode(a, c); }},
        {29, [this](const std::string& a, pfEventCb c) { _onGetLessonsAll(a, c); }},
        {30, [this](const std::string& a, pfEventCb c) { _onGetLessonsById(a, c); }},
        {31, [this](const std::string& a, pfEventCb c) { _onGetHomeworkTeacher(a, c); }},
        {32, [this](const std::string& a, pfEventCb c) { _onGetHomeworkStudent(a, c); }},
        {33, [this](const std::string& a, pfEventCb c) { _onSubmitHomework(a, c); }},
        {34, [this](const std::string& a, pfEventCb c) { _onGetAllLessonTags(a, c); }},
        {35, [this](const std::string& a, pfEventCb c) { _onCreateLessonTag(a, c); }},
        {36, [this](const std::string& a, pfEventCb c) { _onDeleteLessonTag(a, c); }},
        {43, [this](const std::string& a, pfEventCb c) { _onChannelInfoArrived(a, c); }},
        {44, [this](const std::string& a, pfEventCb c) { _onGetPpt(a, c); }},
        {45, [this](const std::string& a, pfEventCb c) { _onGetPpt(a, c); }},
        {46, [this](const std::string& a, pfEventCb c) { _onGetConfig(a, c); }},
        {47, [this](const std::string& a, pfEventCb c) { _onGetAuthorization(a, c); }},
        {50, [this](const std::string& a, pfEventCb c) { _onGetUpLoadALiYunAuthorization(a, c); }},
        {51, [this](const std::string& a, pfEventCb c) { _onGetUpLoadALiYunFileName(a, c); }},
        {48, [this](const std::string& a, pfEventCb c) { _onDownloadFile(a, c); }},
        {52, [this](const std::string& a, pfEventCb c) { _onGetLoginType(a, c); }},
    };

    using M = ApiServiceManager;
    // With AutoConnection, an emit on this object's thread runs the slot at once. An emit on a
    // worker thread is queued to this object's thread.
    const auto a = Qt::AutoConnection;
    connect(this, &M::signalGetUpdateInfo, this, &M::slotGetUpdateInfo, a);
    connect(this, &M::signalLogin, this, &M::slotLogin, a);
    connect(this, &M::signalGetUserByUid, this, &M::slotGetUserByUid, a);
    connect(this, &M::signalGetServiceBySid, this, &M::slotGetServiceBySid, a);
    connect(this, &M::signalGetUserByUidList, this, &M::slotGetUserByUidList, a);
    connect(this, &M::signalGetStudentPassport, this, &M::slotGetStudentPassport, a);
    connect(this, &M::signalGetStudentVerificationCode, this, &M::slotGetStudentVerificationCode,
            a);
    connect(this, &M::signalGetAllLessons, this, &M::slotGetAllLessons, a);
    connect(this, &M::signalGetLessonsById, this, &M::slotGetLessonsById, a);
    connect(this, &M::signalGetHomeworkTeacher, this, &M::slotGetHomeworkTeacher, a);
    connect(this, &M::signalGetHomeworkStudent, this, &M::slotGetHomeworkStudent, a);
    connect(this, &M::signalSubmitHomework, this, &M::slotSubmitHomework, a);
    connect(this, &M::signalGetAllLessonTags, this, &M::slotGetAllLessonTags, a);
    connect(this, &M::signalCreateLessonTag, this, &M::slotCreateLessonTag, a);
    connect(this, &M::signalDeleteLessonTag, this, &M::slotDeleteLessonTag, a);
    connect(this, &M::signalGetChannelDistributed, this, &M::slotGetChannelDistributed, a);
    connect(this, &M::signalGetUserVideoConfigByUid, this, &M::slotGetUserVideoConfigByUid, a);
    connect(this, &M::signalGetPpt, this, &M::slotGetPpt, a);
    connect(this, &M::signalGetConfig, this, &M::slotGetConfig, a);
    connect(this, &M::signalGetAuthorization, this, &M::slotGetAuthorization, a);
    connect(this, &M::signalGetLoginType, this, &M::slotGetLoginType, a);
    connect(this, &M::signalGetUpLoadALiYunFileNamn, this, &M::slotGetUpLoadALiYunFileNamn, a);
    connect(this, &M::signalGetUpLoadALiYunAuthorization, this,
            &M::slotGetUpLoadALiYunAuthorization, a);
    connect(this, &M::signalFailedHandle, this, &M::slotFailedHandle, a);
    connect(this, &M::signalReportFeedbackRes, this, &M::slotReportFeedbackRes, a);
}

ApiServiceManager::~ApiServiceManager() {
    // A logout is sent only from the logged-in state; a login still in progress sends nothing.
    if (state_ == API_STATE_LOGINED) logout();
}

// ---- state ----------------------------------------------------------------

void ApiServiceManager::setLoginState(eApiState state, quint32 uid) {
    // Sets the state and uid together and leaves the ticket, sid and user record as they are.
    std::lock_guard<std::recursive_mutex> lk(lock_);
    state_ = state;
    uid_ = uid;
}

// True only when logged in as exactly this uid; any other uid, or a login in progress, gives
// false.
bool ApiServiceManager::getIsLogined(const quint32& uid) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return state_ == API_STATE_LOGINED && uid == uid_;
}

bool ApiServiceManager::getIsLogined() {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return state_ == API_STATE_LOGINED;
}

// True only while a login for exactly this uid is pending.
bool ApiServiceManager::getIsLogining(const quint32& uid) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return state_ == API_STATE_LOGINING && uid == uid_;
}

bool ApiServiceManager::getIsLogining() {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return state_ == API_STATE_LOGINING;
}

quint32 ApiServiceManager::getCurrentLoginUser() {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return uid_;
}

// Returns a copy taken under the lock; after logout or a failed login it is the reinitialised
// record.
CUserInfo ApiServiceManager::getMyUserinfo() {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return user_;
}

void ApiServiceManager::getConfig(CConfigInfo& out) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // A null config leaves out unchanged, so the caller keeps whatever out held before.
    if (!config_.isNull()) out = config_;
}

void ApiServiceManager::setCurrentRespTaskId(int taskId) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // takeStaleLoginAnswer reads this to find which task the current answer belongs to, so it must
    // be set before that answer's handler runs.
    currentRespTaskId_ = taskId;
}

bool ApiServiceManager::findTaskId(int taskId) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // Only downloads that downloadFile filed with an id above 0 are counted.
    return downloadPaths_.count(taskId) != 0;
}

void ApiServiceManager::closeAllTask(bool close) {
    service()->closeAllTask(close);
}

// onTimeOut reads these flags when it sends the next keep-alive.
void ApiServiceManager::startWhiteboard(bool started, std::string convId) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    whiteboard_ = started;
    whiteboardConvId_ = std::move(convId);
}

void ApiServiceManager::setCallbackKeyCounter(int value) {
    // The next registerCallback returns value + 1, or 1 when value is INT_MAX.
    g_callbackKey = value;
}

int ApiServiceManager::loginRetryCount() {
    return g_loginRetry;
}

std::size_t ApiServiceManager::pendingCallbackCount() {
    // Counts callbacks registered and not yet taken. Callbacks for results that reach no slot stay
    // counted.
    std::lock_guard<std::recursive_mutex> lk(lock_);
    return callbacks_.size();
}

// ---- login ----------------------------------------------------------------

int ApiServiceManager::login(quint32 uid, const std::string& ticket, CUserInfo& user,
                             pfEventCb callback) {
    // Returns 2 when already logged in as uid (user is filled in), 1 when a login for that uid is
    // pending, and otherwise 0 after sending. Another uid's session or pending login is logged out
    // first.
    if (getIsLogined(uid)) {
        ZELLOG("Portavo", 1) << "login 2 已经登录 uid：" << uid;
        user = getMyUserinfo();
        return 2;
    }
    if (getIsLogining(uid)) {
        ZELLOG("Portavo", 1) << "login 1 正在登录中 uid：" << uid;
        return 1;
    }
    if (getIsLogining() || getIsLogined()) {
        ZELLOG("Portavo", 1) << "login 3 原本登录的跟现在登录的不一样 登出 old uid："
                             << getCurrentLoginUser() << "new uid：" << uid;
        logout();
    }
    {
        // The pending state is set before the request goes out, so the answer's handler finds
        // LOGINING with this uid.
        std::lock_guard<std::recursive_mutex> lk(lock_);
        state_ = API_STATE_LOGINING;
        uid_ = uid;
        ticket_ = ticket;
        sid_.clear();
        user_.reInit();
    }
    ZELLOG("Portavo", 1) << "login 0 登录 uid：" << uid;
    sendLogin(uid, ticket, std::move(callback));
    return 0;
}

void ApiServiceManager::sendLogin(quint32 uid, const std::string& ticket, pfEventCb callback) {
    // Under the lock, so that the request's uid is known before its answer
    // can be handled (the answer's handling takes the lock first).
    std::lock_guard<std::recursive_mutex> lk(lock_);
    const int id = service()->login(uid, ticket, std::move(callback));
    // A refused request (id 0) is not recorded, so no answer is ever matched to it.
    if (id > 0) loginTasks_[id] = uid;
}

// Returns true when the current answer belongs to a login that no longer matches the pending one.
// Example: uid 5 is sent as task 3, then uid 8 as task 4. Task 3's answer finds LOGINING with uid
// 8 and is dropped. An answer whose task id is not in loginTasks_ is never judged stale.
bool ApiServiceManager::takeStaleLoginAnswer() {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // Each login task is erased on its first answer, so a second answer for the same id is not
    // judged stale.
    const auto it = loginTasks_.find(currentRespTaskId_);
    if (it == loginTasks_.end()) return false;
    const quint32 asked = it->second;
    loginTasks_.erase(it);
    if (state_ == API_STATE_LOGINING && asked == uid_) return false;
    // A login superseded by another one, or given up: its answer must not
    // touch the login state of the one that followed.
    ZELLOG("Portavo", 1) << "onLogin answer for uid：" << asked << " dropped, state "
                         << static_cast<int>(state_) << " uid：" << uid_;
    // The retry count is cleared only when no login is pending, so a pending login keeps its own
    // count.
    if (state_ != API_STATE_LOGINING) g_loginRetry = 0;
    return true;
}

void ApiServiceManager::logout() {
    ZELLOG("Portavo", 1) << "logout 登出 uid：" << getCurrentLoginUser();
    // The logout request is sent before the local state is cleared, and outside the lock.
    service()->logout();
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // Every session field goes back to empty, so the next login starts from the NONE state.
    state_ = API_STATE_NONE;
    uid_ = 0;
    ticket_.clear();
    sid_.clear();
    user_.reInit();
}

void ApiServiceManager::quit() {
    if (getIsLogined()) logout();
}

void ApiServiceManager::tellReportComponent(const std::string& sid) {
    // Passes the session id to the stavlo component when one is registered; otherwise nothing
    // happens.
    comptr<IStavlo> stavlo = kavrin::comMgr()->find<IStavlo>("com.zq.stavlo");
    if (stavlo) stavlo->setLoginUser(sid);
}

void ApiServiceManager::_onLogin(const std::string& answer, pfEventCb callback) {
    // Stale answers are dropped before any state or retry handling.
    if (takeStaleLoginAnswer()) return;
    if (answer == kCurlFail) {
        std::unique_lock<std::recursive_mutex> lk(lock_);
        const quint32 uid = uid_;
        if (state_ != API_STATE_LOGINING) {
            lk.unlock();
            ZELLOG("Portavo", 1) << "onLogin 连接不上 现在状态不是在登录中 uid：" << uid;
            g_loginRetry = 0;
            return;
        }
        // Retries while the count is at most 5: counts 0 to 5 send attempts 1 to 6, and the next
        // failure, at count 6, gives up. The ticket is copied under the lock, because sendLogin
        // takes the lock again.
        if (g_loginRetry <= 5) {
            const int attempt = ++g_loginRetry;
            const std::string ticket = ticket_;
            lk.unlock();
            ZELLOG("Portavo", 1) << "onLogin 连接不上 尝试登录第" << attempt << "次 uid：" << uid;
            sendLogin(uid, ticket, std::move(callback));
            return;
        }
        // Giving up clears the whole session. The failure is then reported through a callback key
        // with an empty user.
        state_ = API_STATE_NONE;
        uid_ = 0;
        ticket_.clear();
        sid_.clear();
        user_.reInit();
        lk.unlock();
        ZELLOG("Portavo", 1) << "onLogin 连接不上 尝试登录操过五次都连接不上 登录失败 uid：" << uid;
        g_loginRetry = 0;
        const int key = registerCallback(std::move(callback));
        emit signalLogin(false, "", CUserInfo(), key);
        return;
    }

    // failed stays true unless the answer parses, has a valid root, and _onErrorJudge finds no
    // error.
    CUserInfo record;
    std::string error;
    bool ok = false;
    bool failed = true;  // an error or unreadable answer
    const quint32 uid = getCurrentLoginUser();
    JsonDocument doc;
    // The parse and root failures log only the answer's length and emit no error text.
    if (!doc.parse(answer)) {
        // The answer may carry the session id: only its length is logged.
        ZELLOG("Portavo", 1) << "onLogin 登录失败 loadFromData fail, uid：" << uid
                             << ", length:" << static_cast<unsigned long long>(answer.size());
    } else if (!doc.root().isValid()) {
        ZELLOG("Portavo", 1) << "onLogin 登录失败 obj is not Valid, uid：" << uid
                             << ", length:" << static_cast<unsigned long long>(answer.size());
    } else if (_onErrorJudge(answer, error)) {
        ZELLOG("Portavo", 1) << "onLogin 登录失败 uid：" << uid << ", errCode:" << error
                             << ", length:" << static_cast<unsigned long long>(answer.size());
        win::outputDebugStringA(error);
    } else {
        failed = false;
        const JsonObject root = doc.root();
        const std::string sid = root.getString("sid");
        // The token and the stavlo session are set before the uid check below, so they stay set
        // even when that check returns early.
        ApiServiceConfig::getInstance()->setToken(sid);
        tellReportComponent(sid);
        const JsonObject userNode = root.member("user");
        if (userNode.isValid()) record.unpackeFromJson(userNode);
        const quint32 recordUid = static_cast<quint32>(record.uid);
        // The uid in the answer's user record must equal the pending uid. Otherwise the handler
        // returns without changing state, resetting the retry count or emitting, and the callback
        // is never called.
        if (!getIsLogining(recordUid)) {
            ZELLOG("Portavo", 1) << "onLogin 登录成功 现在状态不是在登录中 uid：" << uid
                                 << ", userinfo.uid:" << static_cast<long long>(record.uid);
            return;
        }
        ZELLOG("Portavo", 1) << "onLogin 登录成功 uid：" << uid
                             << ", userinfo.uid:" << static_cast<long long>(record.uid);
        std::lock_guard<std::recursive_mutex> lk(lock_);
        sid_ = sid;
        user_ = record;
        ok = true;
    }
    // Any answer that gets past the connection-failure branch ends the current retry run.
    g_loginRetry = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        if (failed) {
            // Nobody is logged in after a refused or unreadable answer.
            state_ = API_STATE_NONE;
            uid_ = 0;
            ticket_.clear();
            sid_.clear();
            user_.reInit();
        } else {
            // uid_ takes the uid from the answer, which passed the check above.
            uid_ = static_cast<quint32>(record.uid);
            state_ = API_STATE_LOGINED;
        }
    }
    const int key = registerCallback(std::move(callback));
    // On failure, the error text from _onErrorJudge goes out with an empty user, or empty text
    // after a parse failure. slotLogin receives the emit on the manager's thread.
    emit signalLogin(ok, error, failed ? CUserInfo() : record, key);
}

void ApiServiceManager::keepAlive(bool inClass, std::string convId, quint32 number) {
    service()->keepAlive(inClass, std::move(convId), number);
}

void ApiServiceManager::onTimeOut() {
    bool inClass = false;
    std::string convId;
    {
        std::lock_guard<std::recursive_mutex> lk(lock_);
        // Keep-alives are sent only while logged in. The whiteboard flag and conversation id are
        // copied under the lock, and the request is sent after the lock is released.
        if (state_ != API_STATE_LOGINED) return;
        inClass = whiteboard_;
        convId = whiteboardConvId_;
    }
    keepAlive(inClass, convId, 1);
}

// ---- answer routing and delivery -------------------------------------------

void ApiServiceManager::onHandle(apiconst::API_SERVICE_DATA kind, const std::string& answer,
                                 pfEventCb callback) {
    // How much is logged depends on the kind: some kinds log only their id, some the answer's
    // length, and all others the whole answer text.
    switch (kind) {
        case 6:
        case 7:
        case 42:
        case 50:
            ZELLOG("Portavo", 1) << "onHandle id:" << static_cast<int>(kind);
            break;
        case 13:
        case 14:
        case 47:
        case 48:
            // Passwords, authorisation values and files.
            ZELLOG("Portavo", 1) << "onHandle id:" << static_cast<int>(kind)
                                 << ", length:" << static_cast<unsigned long long>(answer.size());
            break;
        default:
            ZELLOG("Portavo", 1) << "onHandle id:" << static_cast<int>(kind) << ", data:" << answer;
    }
    auto it = handlers_.find(kind);
    // Kinds without a handler stop here, so any callback sent with them is never called.
    if (it == handlers_.end()) return;
    it->second(answer, std::move(callback));
}

void ApiServiceManager::onConnectFailedHandle(apiconst::API_SERVICE_DATA kind, pfEventCb callback) {
    ZELLOG("Portavo", 1) << "onConnectFailedHandle id:" << static_cast<int>(kind)
                         << ", errorCode:" << kCurlFail;
    auto it = handlers_.find(kind);
    if (it == handlers_.end()) return;
    // Handlers receive the failure text as the answer and must check for it before parsing.
    it->second(kCurlFail, std::move(callback));
}

// An empty callback gets key 0, which takeCallback always refuses. Keys count up from 1; once the
// counter has reached INT_MAX it restarts, so the next key is 1.
int ApiServiceManager::registerCallback(pfEventCb callback) {
    if (!callback) return 0;
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (g_callbackKey >= INT_MAX) g_callbackKey = 0;
    const int key = ++g_callbackKey;
    callbacks_[key] = std::move(callback);
    return key;
}

// The entry is removed whatever it holds, so each key is used at most once. Returns false for key
// 0, for unknown keys and for empty callbacks.
bool ApiServiceManager::takeCallback(int key, pfEventCb& out) {
    if (key == 0) return false;
    std::lock_guard<std::recursive_mutex> lk(lock_);
    auto it = callbacks_.find(key);
    if (it == callbacks_.end()) return false;
    out = std::move(it->second);
    callbacks_.erase(it);
    return static_cast<bool>(out);
}

// A registered callback gets ok, msg and a pointer to a copy of the record, valid only during the
// call. With no callback, the ForGlobal signal is emitted if one is given; with nullptr the result
// is dropped.
template <typename R>
void ApiServiceManager::deliver(bool ok, const std::string& msg, const R& record, int key,
                                void (ApiServiceManager::*forGlobal)(bool, const std::string&,
                                                                     const R&)) {
    pfEventCb callback;
    if (takeCallback(key, callback)) {
        R copy = record;
        callback(ok, msg, &copy);
    } else if (forGlobal) {
        emit(this->*forGlobal)(ok, msg, record);
    }
}

void ApiServiceManager::slot_test_auth() {
    ZELLOG("Portavo", 1) << "=========slot_test_auth==========";
}

void ApiServiceManager::slotGetUpdateInfo(bool ok, const std::string& msg, const CUpdateInfo& r,
                                          int key) {
    ZELLOG("Portavo", 1) << "=====slotGetUpdateInfo==success:" << ok << " nkey " << key;
    // The signal is nullptr here, so an update result with no callback reaches no one.
    deliver<CUpdateInfo>(ok, msg, r, key, nullptr);
}

void ApiServiceManager::slotLogin(bool ok, const std::string& msg, const CUserInfo& r, int key) {
    // Only a login with no callback key, or whose key was already taken, reaches
    // signalLoginForGlobal.
    deliver(ok, msg, r, key, &ApiServiceManager::signalLoginForGlobal);
}

void ApiServiceManager::slotGetUserVideoConfigByUid(bool ok, const std::string& msg,
                                                    const CUserConfig& r, int key) {
    deliver<CUserConfig>(ok, msg, r, key, nullptr);
}

void ApiServiceManager::slotGetUserByUid(bool ok, const std::string& msg, const CUserInfo& r,
                                         int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetUserByUidForGlobal);
}

void ApiServiceManager::slotGetServiceBySid(bool ok, const std::string& msg, const CServiceInfo& r,
                                            int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetServiceBySidForGlobal);
}

void ApiServiceManager::slotGetUserByUidList(bool ok, const std::string& msg,
                                             const QList<CUserInfo>& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetUserByUidListForGlobal);
}

void ApiServiceManager::slotGetStudentPassport(bool ok, const std::string& msg,
                                               const StudentPassport& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetStudentPassportForGlobal);
}

// There is no record: the callback gets nullptr, and the global signal carries only ok and msg.
void ApiServiceManager::slotGetStudentVerificationCode(bool ok, const std::string& msg, int key) {
    pfEventCb callback;
    if (takeCallback(key, callback))
        callback(ok, msg, nullptr);
    else
        emit signalGetStudentVerificationCodeForGlobal(ok, msg);
}

void ApiServiceManager::slotGetAllLessons(bool ok, const std::string& msg, const LessonsList& r,
                                          int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetAllLessonsForGlobal);
}

void ApiServiceManager::slotGetLessonsById(bool ok, const std::string& msg, const CLesson& r,
                                           int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetLessonsByIdForGlobal);
}

void ApiServiceManager::slotGetHomeworkTeacher(bool ok, const std::string& msg, const Homework& r,
                                               int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetHomeworkTeacherForGlobal);
}

void ApiServiceManager::slotGetHomeworkStudent(bool ok, const std::string& msg,
                                               const QList<Homework>& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetHomeworkStudentForGlobal);
}

void ApiServiceManager::slotSubmitHomework(bool ok, const std::string& msg, const Homework& r,
                                           int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalSubmitHomeworkForGlobal);
}

void ApiServiceManager::slotGetAllLessonTags(bool ok, const std::string& msg,
                                             const QList<std::string>& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetAllLessonTagsForGlobal);
}

void ApiServiceManager::slotCreateLessonTag(bool ok, const std::string& msg, const CLesson& r,
                                            int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalCreateLessonTagForGlobal);
}

void ApiServiceManager::slotDeleteLessonTag(bool ok, const std::string& msg, const CLesson& r,
                                            int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalDeleteLessonTagForGlobal);
}

void ApiServiceManager::slotGetChannelDistributed(bool ok, const std::string& msg,
                                                  const ChannelDistributedInfo& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetChannelDistributedForGlobal);
}

void ApiServiceManager::slotGetPpt(bool ok, const std::string& msg, const ZQPpt& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetPptForGlobal);
}

void ApiServiceManager::slotGetAuthorization(bool ok, const std::string& msg,
                                             const QList<AuthorizatioInfo>& r, int key) {
    ZELLOG("Portavo", 1) << "=========slotGetAuthorization====success " << ok;
    pfEventCb callback;
    if (takeCallback(key, callback)) {
        // Callbacks get a std::vector copy, while the global signal keeps the QList.
        std::vector<AuthorizatioInfo> entries(r.begin(), r.end());
        callback(ok, msg, &entries);
    } else {
        emit signalGetAuthorizationForGlobal(ok, msg, r);
    }
}

void ApiServiceManager::slotGetConfig(bool ok, const std::string& msg, const CConfigInfo& r,
                                      int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetConfigForGlobal);
}

void ApiServiceManager::slotGetUpLoadALiYunFileNamn(bool ok, const std::string& msg,
                                                    const QList<std::string>& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetUpLoadALiYunFileNamnForGlobal);
}

void ApiServiceManager::slotGetUpLoadALiYunAuthorization(bool ok, const std::string& msg,
                                                         const ALiYunAuthorizatio& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetUpLoadALiYunAuthorizationForGlobal);
}

void ApiServiceManager::slotGetLoginType(bool ok, const std::string& msg, const int& r, int key) {
    deliver(ok, msg, r, key, &ApiServiceManager::signalGetLoginTypeForGlobal);
}

// Only callbacks receive these results; without a registered key the result is dropped.
void ApiServiceManager::slotReportFeedbackRes(bool ok, const std::string& msg, int key) {
    pfEventCb callback;
    if (takeCallback(key, callback)) callback(ok, msg, nullptr);
}

// msg is taken by value, so the queued copy is handed straight to the callback.
void ApiServiceManager::slotFailedHandle(bool ok, std::string msg, int key) {
    pfEventCb callback;
    if (takeCallback(key, callback)) callback(ok, msg, nullptr);
}

// ---- requests ---------------------------------------------------------------

void ApiServiceManager::getConfig(pfEventCb callback) {
    // Each request forwarder drops the task id that the service returns; the answer comes back
    // through onHandle and the slots.
    service()->getConfig(std::move(callback));
}

void ApiServiceManager::getUpdateInfo(quint32 number, quint32 platform, pfEventCb callback) {
    service()->getUpdateInfo(number, platform, std::move(callback));
}

void ApiServiceManager::getUserByUid(qint64 uid, pfEventCb callback) {
    service()->getUserByUid(uid, std::move(callback));
}

void ApiServiceManager::getUsersByUidList(QList<qint64> uids) {
    service()->getUsersByUidList(std::move(uids));
}

void ApiServiceManager::getUserVideoConfigByUid(qint64 studentUid, qint64 teacherUid,
                                                pfEventCb callback) {
    service()->getUserVideoConfigByUid(studentUid, teacherUid, std::move(callback));
}

void ApiServiceManager::getServiceInfoBySid(std::string sid, pfEventCb callback) {
    service()->getServiceInfoBySid(std::move(sid), std::move(callback));
}

void ApiServiceManager::getStudentPassport(const std::string& phone, const std::string& password,
                                           const std::string& verificationCode,
                                           pfEventCb callback) {
    service()->getStudentPassport(phone, password, verificationCode, std::move(callback));
}

void ApiServiceManager::getStudentVerificationCode(std::string phone, pfEventCb callback) {
    service()->getStudentVerificationCode(std::move(phone), std::move(callback));
}

void ApiServiceManager::getLoginType(const std::string& mobile, pfEventCb callback) {
    service()->getLoginType(mobile, std::move(callback));
}

void ApiServiceManager::getAllLessons(const apiconst::_ZQQueryLessonParam& param,
                                      pfEventCb callback) {
    service()->getAllLessons(param, std::move(callback));
}

void ApiServiceManager::getLessonsById(const std::string& lessonId, pfEventCb callback) {
    service()->getLessonsById(lessonId, std::move(callback));
}

void ApiServiceManager::getHomeworkTeacher(qint64 studentUid, const std::string& lessonId,
                                           pfEventCb callback) {
    service()->getHomeworkTeacher(studentUid, lessonId, std::move(callback));
}

void ApiServiceManager::getHomeworkStudent(const apiconst::_ZQQueryStudentHomeworkParam& param,
                                           pfEventCb callback) {
    service()->getHomeworkStudent(param, std::move(callback));
}

void ApiServiceManager::submitHomework(const apiconst::_ZQSubmitHomeworkParam& param,
                                       pfEventCb callback) {
    service()->submitHomework(param, std::move(callback));
}

void ApiServiceManager::getAllLessonTags() {
    service()->getAllLessonTags();
}

void ApiServiceManager::createLessonTag(const std::string& lessonId,
                                        const apiconst::APILessonTag& tag, pfEventCb callback) {
    service()->createLessonTag(lessonId, tag, std::move(callback));
}

void ApiServiceManager::deleteLessonTag(const std::string& lessonId, const std::string& tagId) {
    service()->deleteLessonTag(lessonId, tagId);
}

void ApiServiceManager::getChannelByLessonid(const std::string& lessonId, pfEventCb callback) {
    service()->getChannelByLessonid(lessonId, std::move(callback));
}

void ApiServiceManager::getPpt(const std::string& coursewareId, const std::string& field,
                               const std::string& lessonId, pfEventCb callback) {
    service()->getPpt(coursewareId, field, lessonId, std::move(callback));
}

void ApiServiceManager::getPpt(const apiconst::_ZQQueryPptParam& param, pfEventCb callback) {
    service()->getPpt(param, std::move(callback));
}

void ApiServiceManager::getAuthorization(const std::string& fileName, pfEventCb callback,
                                         quint32 count, std::string extension) {
    // The extension is chosen in this order: a non-empty extension argument, then the file name's
    // suffix among .jpg, .jpeg, .bmp and .png, otherwise jpg. Suffixes are case-sensitive:
    // photo.jpeg gives jpeg, and photo.PNG gives jpg.
    std::string ext = "jpg";
    auto endsWith = [&](const char* suffix) {
        const std::string s(suffix);
        return fileName.size() >= s.size() &&
               fileName.compare(fileName.size() - s.size(), s.size(), s) == 0;
    };
    if (!extension.empty())
        ext = extension;
    else if (endsWith(".jpg"))
        ext = "jpg";
    else if (endsWith(".jpeg"))
        ext = "jpeg";
    else if (endsWith(".bmp"))
        ext = "bmp";
    else if (endsWith(".png"))
        ext = "png";
    service()->getAuthorization(count, ext, std::move(callback));
}

void ApiServiceManager::getUpLoadALiYunAuthorization(pfEventCb callback) {
    service()->getUpLoadALiYunAuthorization(std::move(callback));
}

void ApiServiceManager::getUpLoadALiYunFileName(quint32 count, const std::string& extension,
                                                pfEventCb callback) {
    service()->getUpLoadALiYunFileName(count, extension, std::move(callback));
}

// The path and tag are filed under the task id before the answer can be
// handled: on this thread the id is known when the request is filed, from
// another one it is made before the start is queued.
void ApiServiceManager::downloadFile(std::string url, std::string path, std::string tag,
                                     pfEventCb callback) {
    std::lock_guard<std::recursive_mutex> lk(lock_);
    // path is passed by value, so it is copied and is still available to store below.
    const int id = service()->downloadFile(std::move(url), path, std::move(callback));
    // An id of 0 or below means the request was refused. Nothing is recorded, and findTaskId stays
    // false for that id.
    if (id < 1) return;
    downloadPaths_[id] = std::move(path);
    downloadTags_[id] = std::move(tag);
}

void ApiServiceManager::reportFeedback(apiconst::DataReporter report, pfEventCb callback) {
    // This overload registers a callback, while the AudioVolumeStatics one below sends without
    // one.
    service()->reportFeedback(std::move(report), std::move(callback));
}

void ApiServiceManager::reportFeedback(apiconst::AudioVolumeStatics stat) {
    service()->reportFeedback(std::move(stat));
}

void ApiServiceManager::reportUserAct(apiconst::UserActStatics stat) {
    service()->reportUserAct(std::move(stat));
}

void ApiServiceManager::reportUserVolume(apiconst::AudioVolumeStatics stat) {
    service()->reportUserVolume(std::move(stat));
}

void ApiServiceManager::reportEnvTest(int passed) {
    service()->reportEnvTest(passed);
}

void ApiServiceManager::reportAudioStatics(apiconst::AudioStaticsReporter stat) {
    service()->reportAudioStatics(std::move(stat));
}

void ApiServiceManager::getTolvexToken(std::string& sid, std::string& uid, std::string appId,
                                       std::string expire) {
    // sid and uid are forwarded by reference, so the service sees the caller's own strings.
    service()->getTolvexToken(sid, uid, std::move(appId), std::move(expire));
}

void ApiServiceManager::getUsersByMobile(std::string mobile) {
    service()->getUsersByMobile(std::move(mobile));
}

void ApiServiceManager::getStudentFirstView() {
    service()->getStudentFirstView();
}

// The forwarders from here on call service builders that return nothing, so no task id is kept for
// them.
void ApiServiceManager::getAnonymousAction(std::string inviteCode) {
    service()->getAnonymousAction(std::move(inviteCode));
}

void ApiServiceManager::getAnonymousParentPassportByInvite(std::string inviteCode) {
    service()->getAnonymousParentPassportByInvite(std::move(inviteCode));
}

void ApiServiceManager::getAvailableTimes(std::string begin, std::string end) {
    service()->getAvailableTimes(std::move(begin), std::move(end));
}

void ApiServiceManager::getAvailableTimesV3(std::string begin, std::string end) {
    service()->getAvailableTimesV3(std::move(begin), std::move(end));
}

void ApiServiceManager::getConsume(std::string value) {
    service()->getConsume(std::move(value));
}

void ApiServiceManager::getCurrentPoint() {
    service()->getCurrentPoint();
}

void ApiServiceManager::getCurrentUser() {
    service()->getCurrentUser();
}

void ApiServiceManager::getMainTeacher() {
    service()->getMainTeacher();
}

void ApiServiceManager::getMainTeacherByUid(long uid) {
    service()->getMainTeacherByUid(uid);
}

void ApiServiceManager::getServiceInfo() {
    service()->getServiceInfo();
}

void ApiServiceManager::getServiceInfoByUid(long uid) {
    service()->getServiceInfoByUid(uid);
}

void ApiServiceManager::getTokenBySession() {
    service()->getTokenBySession();
}

void ApiServiceManager::registerParent(long a, std::string b, std::string c, std::string d,
                                       std::string e, std::string f, std::string g, long h,
                                       std::string i, std::string j) {
    // The arguments are forwarded in the same order, as copies.
    service()->registerParent(a, b, c, d, e, f, g, h, i, j);
}

void ApiServiceManager::setAvailableTimes(std::list<apiconst::AvailableHoursSetting> times) {
    service()->setAvailableTimes(std::move(times));
}

void ApiServiceManager::updateUserInfo(apiconst::UpdatedUser user) {
    service()->updateUserInfo(user);
}

void ApiServiceManager::findNearbyTeachers(std::string a, std::string b, std::string c, int d) {
    // Like the calls above, this returns nothing and tracks no answer.
    service()->findNearbyTeachers(std::move(a), std::move(b), std::move(c), d);
}
