/*
 * Signs the client in to the stream-manager service over the login library's protocol and keeps
 * the session's stream state. init opens the service, retrying on a timer; login joins the
 * session's group and sends a login request through the command executor. The login reply starts
 * the heartbeat and ping timers and fills StreamParam. Timer and library callbacks run on other
 * threads and only post work to the SDK main thread, where the handlers registered in the
 * constructor run after a session-id check; replies settle their queued request through _onResp.
 * Each timer's id is kept in StreamParam and compared on firing, so a late firing of a stopped or
 * replaced timer does nothing.
 */
#include "media/stream/stream_mgr.h"

#include <utility>

#include "login/zel_proto.h"
#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/core/media_timer.h"
#include "media/core/singleton_impl.h"
#include "media/report/active_svr.h"
#include "media/session/mediora_mgr.h"
#include "media/session/zel_window.h"
#include "media/stream/stream_cmd.h"

// The singleton template is instantiated for StreamMgr here, and client() reaches the one instance
// through it.
template class SingleTon<StreamMgr>;

namespace {

#define SM_LOG(fn) MLOG("[StreamMgr]", "StreamMgr", fn)
#define SVC_LOG(fn) MLOG("ManagerService", "StreamMgr", fn)

// The last engine-type change (old, new); SDK main thread only.
std::pair<int, int> g_liveTypeChange{-1, -1};

// Read for the session's uid and sid; the values are taken at each call, not cached.
MedioraParam& sessionParam() {
    return SingleTon<MedioraMgr>::instance()->param();
}

// The static library callbacks get no object pointer, so they find the instance through this.
StreamMgr* client() {
    return SingleTon<StreamMgr>::instance().get();
}

// A timer callback (timer thread) posts its step, with the firing id, to the
// SDK main thread.
template <void (StreamMgr::*Step)(int)>
void postStep(int id, void* user) {
    // user is the this that startTimer handed to the timer.
    auto* self = static_cast<StreamMgr*>(user);
    if (!self) {
        SM_LOG("StreamMgr::timer") << "no this instance,cannot logout stream mgr";
        return;
    }
    // The task carries the firing id, and each step compares it with the id it stored, so a firing
    // that was already queued when its timer was stopped is ignored.
    ZelWindowNotify::postToMainThread([self, id] { (self->*Step)(id); }, "StreamMgr timer");
}

}  // namespace

// --- StreamParam ---

void StreamParam::reset() {
    // Only the ids are cleared here, not the timers themselves; a caller must stop the timers
    // before the reset, as unInit does.
    m_heartbeatTimerId = 0;
    m_loginTimerId = 0;
    m_logoutTimerId = 0;
    m_connectivityTimerId = 0;
    m_pingTimerId = 0;
    m_openServiceTimerId = 0;
    m_openServiceCount = 0;
    m_ready = false;
    m_loggedIn = false;
    m_streamName = 0;
    m_channelId = 0;
    m_roomName = 0;
    // -1 means no engine type is known yet, so setLiveType takes the next value silently.
    m_liveType = -1;
    m_token.clear();
    m_streams.clear();
    m_switchCallback = nullptr;
    m_streamStatusCallback = nullptr;
}

void StreamParam::updateStream(std::uint32_t uid, std::uint32_t streamName,
                               std::uint32_t streamStatus) {
    // operator[] inserts an empty pointer for a uid seen for the first time, and the entry is
    // created here.
    auto& item = m_streams[uid];
    if (!item) {
        item = std::make_shared<StreamItem>();
        item->uid = uid;
    }
    item->streamName = streamName;
    // Bit 1 follows the status's low bit and bit 2 the next one; status 3 sets both, and status 2
    // clears bit 1 and sets bit 2.
    setBit(*item, 1, (streamStatus & 1) != 0);
    setBit(*item, 2, (streamStatus & 2) != 0);
}

void StreamParam::setBit(StreamItem& item, std::uint32_t bit, bool on) {
    // An unchanged bit returns before the callback, so repeated broadcasts with the same status
    // stay silent.
    if (((item.streamStatus & bit) != 0) == on) return;
    item.streamStatus = on ? (item.streamStatus | bit) : (item.streamStatus & ~bit);
    // The session's own uid is reported as 0, every other uid as itself.
    const std::uint32_t uid = item.uid == sessionParam().m_uid ? 0 : item.uid;
    if (!m_streamStatusCallback) return;
    // Bit 1 is reported in the second and third arguments, bit 2 in the fourth and fifth.
    if (bit == 1)
        m_streamStatusCallback(uid, true, on, false, false);
    else
        m_streamStatusCallback(uid, false, false, true, on);
}

void StreamParam::setLiveType(std::int32_t liveType) {
    // The first value after a reset is taken without a switch callback.
    if (m_liveType == -1) {
        m_liveType = liveType;
        return;
    }
    if (m_liveType == liveType) return;
    // The posted task reads this pair when it runs on the main thread. For example, a change from
    // 1 to 2 stores (1, 2).
    g_liveTypeChange = {m_liveType, liveType};
    m_liveType = liveType;
    if (m_switchCallback) {
        // The callback is copied, so the task does not read m_param when it runs.
        SwitchCallback cb = m_switchCallback;
        ZelWindowNotify::postToMainThread(
            [cb] { cb(g_liveTypeChange.first, g_liveTypeChange.second); }, "StreamMgr switch");
    }
}

// --- StreamMgr ---

StreamMgr::StreamMgr()
    : MedioraResultCallbackCountImpl(12), m_executor(std::make_shared<cmd::Executor>(nullptr)) {
    // Every handler goes through handle(), so each reply or broadcast registered here passes the
    // sid check before its member runs.
    handle(kCmdLoginResponse, &StreamMgr::_onLoginResp);
    handle(kCmdHeartbeatResponse, &StreamMgr::_onHeartbeatResp);
    handle(kCmdLogoutResponse, &StreamMgr::_onLogoutResp);
    handle(kCmdNotifyResponse, &StreamMgr::_onNotifyResp);
    handle(kCmdNotifyBroadcast, &StreamMgr::_onNotifyBroadcast);
    handle(kCmdSwitchBroadcast, &StreamMgr::_onSwitchBroadcast);
    handle(kCmdPingResponse, &StreamMgr::_onPingResp);
}

StreamMgr::~StreamMgr() {
    // These timers carry this as user data, so they are stopped before the object goes away.
    stopTimer(m_param.m_loginTimerId, "~StreamMgr");
    stopTimer(m_param.m_logoutTimerId, "~StreamMgr");
    stopTimer(m_param.m_pingTimerId, "~StreamMgr");
    stopTimer(m_param.m_heartbeatTimerId, "~StreamMgr");
    SM_LOG("StreamMgr::~StreamMgr") << "StreamMgr::~StreamMgr end";
}

void StreamMgr::handle(int cmd, Member handler) {
    registerHandler(cmd, [this, handler](const ServiceJsonResp& resp, std::uint64_t recvMs) {
        // A rejected sid returns before the handler, so nothing of that message reaches _onResp or
        // m_param.
        if (!sidAccepted(resp)) return;
        (this->*handler)(resp, recvMs);
    });
}

// A reply or broadcast of another session would move this one (a forged
// switch broadcast would change the engine): only sid 0 or our own pass.
bool StreamMgr::sidAccepted(const ServiceJsonResp& resp) const {
    // With session sid 42, a message with sid 0 or 42 passes and one with sid 7 is dropped.
    const std::uint32_t own = sessionParam().m_sid;
    if (resp.sid == 0 || resp.sid == own) return true;
    SM_LOG("StreamMgr::onRecv") << "drop " << getCmdName(resp.cmd) << " of sid " << resp.sid
                                << ", session sid " << own;
    return false;
}

void StreamMgr::refreshSession() {
    // Called before each request is built, so the sid set here is the session's current one.
    setSessionId(sessionParam().m_sid);
}

int StreamMgr::startTimer(int periodMs, void (*proc)(int, void*)) {
    // this is passed as user data, and postStep casts it back.
    return MediaTimer::instance().setTimer(0, periodMs, proc, this);
}

void StreamMgr::stopTimer(std::int32_t& id, const char* caller) {
    // 0 means no timer. The id is set back to 0, so a firing still in flight fails its step's id
    // check.
    if (id == 0) return;
    SM_LOG("StreamMgr::stopTimer") << caller << " kill timer " << id;
    MediaTimer::instance().killTimer(id);
    id = 0;
}

void StreamMgr::stopSessionTimers() {
    stopTimer(m_param.m_loginTimerId, "stopSessionTimers");
    stopTimer(m_param.m_logoutTimerId, "stopSessionTimers");
    stopTimer(m_param.m_pingTimerId, "stopSessionTimers");
    if (m_param.m_heartbeatTimerId != 0) {
        SM_LOG("StreamMgr::stopSessionTimers")
            << "stopSessionTimers kill heartbeat timer " << m_param.m_heartbeatTimerId;
        stopTimer(m_param.m_heartbeatTimerId, "stopSessionTimers");
    }
}

void StreamMgr::init(unsigned int zqAppId, const std::string& agoraAppId, MedioraSuccessFn success,
                     MedioraFailFn fail, void* user) {
    SM_LOG("StreamMgr::init") << "StreamMgr::init";
    // The static callbacks are registered here; they find the instance through client().
    ZelProto_SetDataCallback(&StreamMgr::onDataCallback);
    ZelProto_SetStatusCallback(&StreamMgr::onStatusCallback);
    // The caller's functions are stored under kInit; success(kInit) or fail(kInit, ...) answers
    // them later, here or from the retry timer.
    setCallback(kInit, success, fail, user, false);
    stopSessionTimers();
    // A retry of an earlier init would answer this one twice.
    stopTimer(m_param.m_openServiceTimerId, "init");

    m_param.m_zqliveAppId = zqAppId;
    m_param.m_agoraliveAppId = agoraAppId;
    SM_LOG("StreamMgr::init") << "service ready ==> sm login";
    // m_ready is set before the service is known to be open, so login is accepted even while
    // opening is still being retried.
    m_param.m_ready = true;

    // Kept so onDataCallback, on the library's thread, can filter by service type; it is atomic
    // for that reason.
    m_svcType.store(getServiceType());
    const int rc = ZelProto_OpenService(static_cast<std::uint16_t>(m_svcType.load()));
    // Both 0 and -1 count as opened and answer init at once.
    if (rc == 0 || rc == -1) {
        this->success(kInit);
        return;
    }
    // Otherwise the open is retried every kOpenServiceRetryMs until it succeeds or
    // kOpenServiceTries attempts have failed.
    m_param.m_openServiceCount = 0;
    m_param.m_openServiceTimerId =
        startTimer(kOpenServiceRetryMs, &postStep<&StreamMgr::onOpenServiceTimer>);
}

void StreamMgr::onOpenServiceTimer(int id) {
    // A firing from a replaced or stopped retry timer is ignored.
    if (id != m_param.m_openServiceTimerId) return;
    m_svcType.store(getServiceType());
    const int rc = ZelProto_OpenService(static_cast<std::uint16_t>(m_svcType.load()));
    // The count includes this attempt, so with kOpenServiceTries at 3 the third failed retry ends
    // in fail(kInit).
    ++m_param.m_openServiceCount;
    const int count = m_param.m_openServiceCount;
    if (rc == 0 || rc == -1) {
        SVC_LOG("StreamMgr::onOpenServiceTimer")
            << "ZelProto_OpenService succeed ret:" << rc << ", count:" << count;
        stopTimer(m_param.m_openServiceTimerId, "onOpenServiceTimer");
        m_param.m_openServiceCount = 0;
        success(kInit);
    } else if (count >= kOpenServiceTries) {
        SVC_LOG("StreamMgr::onOpenServiceTimer")
            << "ZelProto_OpenService failed, ret:" << rc << ", count:" << count;
        stopTimer(m_param.m_openServiceTimerId, "onOpenServiceTimer");
        m_param.m_openServiceCount = 0;
        fail(kInit, kMedioraFailed, "ZelProto_OpenService failed");
    } else {
        SVC_LOG("StreamMgr::onOpenServiceTimer")
            << "ZelProto_OpenService try, ret:" << rc << ", count:" << count;
    }
}

void StreamMgr::login(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    SM_LOG("StreamMgr::login") << "stream manager login begin";
    // The executor is restarted before anything else, so a login after clearCommands can queue
    // again.
    m_executor->ReStart();
    setCallback(kLogin, success, fail, user, false);
    // Already logged in: the new callback is answered at once and no request is sent.
    if (m_param.m_loggedIn) {
        this->success(kLogin);
        return;
    }
    if (!m_param.m_ready) {
        SM_LOG("StreamMgr::login") << "ZelProto is not ready";
        this->fail(kLogin, kMedioraFailed, "ZelProto is not ready");
        return;
    }
    refreshSession();
    // The group is keyed by the session's sid, the same value onLogout uses to leave it.
    const ZelProtoGroup group{kStreamMgrGroupType, sessionParam().m_sid};
    const int rc = ZelProto_JoinGroup(static_cast<std::uint16_t>(getServiceType()), &group, 1);
    if (rc != 0) {
        SM_LOG("StreamMgr::login") << "ZelProto_JoinGroup failed,ret:" << rc;
        this->fail(kLogin, kMedioraFailed, "ZelProto_JoinGroup failed");
        return;
    }
    // Any earlier login timer is replaced, so only the newest login can time out.
    stopTimer(m_param.m_loginTimerId, "login");
    m_param.m_loginTimerId = startTimer(kLoginTimeoutMs, &postStep<&StreamMgr::onStartLoginTimer>);

    zel::jsonObject payload;
    payload.writeA("zqliveAppId", m_param.m_zqliveAppId);
    payload.writeA("agoraliveAppId", m_param.m_agoraliveAppId.c_str());
    // A login still pending from an earlier call is answered by this one's reply only.
    if (m_loginRequest) m_executor->tasks().remove(m_loginRequest);
    // The request carries the kLogin record, so settling the reply in _onResp answers the caller
    // through clk.
    m_loginRequest = std::make_shared<ServiceJsonRequest>(this, kCmdLoginRequest, payload,
                                                          &getResultCallback(kLogin));
    m_executor->executeCommand(m_loginRequest);
    SM_LOG("StreamMgr::login") << "stream manager login end";
}

void StreamMgr::onStartLoginTimer(int id) {
    // id 0 never matches a running timer, and a mismatch means a replaced timer.
    if (id == 0 || id != m_param.m_loginTimerId) return;
    const std::string text = " uid " + std::to_string(sessionParam().m_uid) +
                             " stream manager login timeout 20 seconds ==>fail";
    SM_LOG("StreamMgr::onStartLoginTimer") << text;
    stopTimer(m_param.m_loginTimerId, "onStartLoginTimer");
    // The caller has its failure: a later reply must not log in behind its back.
    if (m_loginRequest) {
        m_executor->tasks().remove(m_loginRequest);
        m_loginRequest.reset();
    }
    // text lives until the end of this function, so its c_str stays valid during the call.
    fail(kLogin, kMedioraFailed, text.c_str());
}

void StreamMgr::_setHeartbeat(int seconds) {
    // Any earlier heartbeat timer is stopped first, so a second login reply does not leave two
    // timers running.
    if (m_param.m_heartbeatTimerId != 0) {
        SM_LOG("StreamMgr::_setHeartbeat")
            << "_setHeartbeat kill heartbeat timer " << m_param.m_heartbeatTimerId;
        stopTimer(m_param.m_heartbeatTimerId, "_setHeartbeat");
    }
    // A reply without heartBeat gives 0, and then no heartbeat runs; heartBeat 30 gives a 30000 ms
    // period.
    if (seconds <= 0) {
        SM_LOG("StreamMgr::_setHeartbeat") << "heartBeat " << seconds << " ==> no heartbeat";
        return;
    }
    m_param.m_heartbeatTimerId =
        startTimer(seconds * 1000, &postStep<&StreamMgr::onHeartbeatTimer>);
    SM_LOG("StreamMgr::_setHeartbeat")
        << " _setHeartbeat start timerid " << m_param.m_heartbeatTimerId;
}

void StreamMgr::readStreamList(const zel::jsonObject& payload) {
    // A missing list yields no entries; missing fields read as 0.
    const zel::jsonObject list = payload.getChildObjectA("streamList");
    const int n = list.getChildCount();
    for (int i = 0; i < n; ++i) {
        const zel::jsonObject e = list[i];
        m_param.updateStream(e.valueUIntA("uid", 0), e.valueUIntA("streamName", 0),
                             e.valueUIntA("streamStatus", 0));
    }
}

void StreamMgr::_onLoginResp(const ServiceJsonResp& resp, std::uint64_t) {
    _onResp(
        resp,
        [this, &resp] {
            const zel::jsonObject& d = resp.jsonData;
            stopTimer(m_param.m_loginTimerId, "_onLoginResp");
            // The request is settled, so the login timeout has nothing left to remove.
            m_loginRequest.reset();
            const int heartBeat = d.valueIntA("heartBeat", 0);
            _setHeartbeat(heartBeat);
            stopTimer(m_param.m_pingTimerId, "_onLoginResp");
            m_param.m_pingTimerId = startTimer(kPingMs, &postStep<&StreamMgr::onPingTimer>);
            m_param.m_heartBeat = heartBeat;
            // setLiveType runs before the stream updates; after a reset its first value is taken
            // without a switch callback.
            m_param.setLiveType(d.valueIntA("liveType", 0));
            m_param.m_streamName = d.valueUIntA("streamName", 0);
            m_param.m_channelId = d.valueUIntA("channelId", 0);
            m_param.m_roomName = d.valueUIntA("roomName", 0);
            // The own entry is written with status 0, which clears both bits and reports any that
            // were set.
            m_param.updateStream(resp.uid, m_param.m_streamName, 0);
            m_param.m_token = d.valueA("token", std::string());
            readStreamList(d);
            // Set last, so a login() during this step still sees the session as not logged in.
            m_param.m_loggedIn = true;
            SM_LOG("StreamMgr::_onLoginResp") << "_onLoginResp "
                                              << " stream manager login successfully";
        },
        nullptr, kLogin, true);
}

void StreamMgr::onHeartbeatTimer(int id) {
    if (id == 0 || id != m_param.m_heartbeatTimerId) return;
    refreshSession();
    // The request has no functions of its own; a reply only runs _onHeartbeatResp's steps.
    m_executor->executeCommand(std::make_shared<ServiceJsonRequest>(
        this, kCmdHeartbeatRequest, MedioraSuccessFn(nullptr), MedioraFailFn(nullptr), nullptr));
}

void StreamMgr::_onHeartbeatResp(const ServiceJsonResp& resp, std::uint64_t) {
    _onResp(
        resp,
        [this, &resp] {
            const int liveType = resp.jsonData.valueIntA("liveType", 0);
            readStreamList(resp.jsonData);
            m_param.setLiveType(liveType);
            SM_LOG("StreamMgr::_onHeartbeatResp") << "_onHeartbeatResp"
                                                  << " stream manager setsdk:" << liveType;
        },
        [this, &resp] {
            SM_LOG("StreamMgr::_onHeartbeatResp") << " _onHeartbeatResp "
                                                  << "err ,json err " << resp.error;
            // Only error 2 drops the session and logs in again; any other error is just logged.
            if (resp.error != 2) return;
            m_param.m_loggedIn = false;
            SM_LOG("StreamMgr::_onHeartbeatResp") << "_onHeartbeatResp err 2 "
                                                  << "stream manager login failed ==> _login again";
            // This login stores its own functions under kLogin, replacing whatever the last caller
            // stored there.
            login([](void*) {},
                  [](int code, const char* desc, void*) {
                      SM_LOG("StreamMgr::_onHeartbeatResp")
                          << "_onHeartbeatResp"
                          << "relogin error. code " << code << " desc " << (desc ? desc : "");
                  },
                  this);
        },
        -1, true);
}

void StreamMgr::onPingTimer(int id) {
    if (id == 0 || id != m_param.m_pingTimerId) return;
    refreshSession();
    // Sent as a double, and the reply echoes it back as clientTime for the round-trip time.
    const double clientTime = static_cast<double>(streamNowMs());
    zel::jsonObject payload;
    payload.writeA("msgtype", 1);
    payload.writeA("clientTime", clientTime);
    m_executor->executeCommand(
        std::make_shared<ServiceJsonRequest>(this, kCmdPingRequest, payload, nullptr));
    SingleTon<ZelMediaQos::ActiveSvr>::instance()->onPing(static_cast<std::uint64_t>(clientTime));
}

void StreamMgr::_onPingResp(const ServiceJsonResp& resp, std::uint64_t recvMs) {
    _onResp(
        resp,
        [this, &resp, recvMs] {
            const zel::jsonObject& d = resp.jsonData;
            const unsigned int msgtype = d.valueUIntA("msgtype", 0);
            const double clientTime = d.valueDoubleA("clientTime", 0);
            const double serviceTime = d.valueDoubleA("serviceTime", 0);
            // recvMs was stamped when the bytes arrived, before the post to the main thread. A
            // ping sent at 1000 and received at 1085 gives 85; a negative difference gives 0.
            const double diff = static_cast<double>(recvMs) - clientTime;
            const std::uint64_t rtt = diff > 0 ? static_cast<std::uint64_t>(diff) : 0;
            // msgtype 1 answers the periodic ping and goes to the QoS pong; msgtype 2 answers
            // detectConnectivity.
            if (msgtype == 1) {
                SingleTon<ZelMediaQos::ActiveSvr>::instance()->onPong(
                    static_cast<std::uint64_t>(clientTime), streamNowMs(),
                    static_cast<std::uint64_t>(serviceTime));
            } else if (msgtype == 2) {
                // The connectivity timer is stopped first, so it cannot also report the address as
                // unreachable.
                stopTimer(m_param.m_connectivityTimerId, "_onPingResp");
                onConectivityState(true, rtt);
            }
        },
        [&resp] {
            SM_LOG("StreamMgr::_onPingResp") << " _onPingResp "
                                             << "err ,json err " << resp.error;
        },
        -1, true);
}

void StreamMgr::logout(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    SM_LOG("StreamMgr::logout") << "stream manager logout begin";
    setCallback(kLogout, success, fail, user, false);
    // These timers stop even when the session is not logged in.
    stopTimer(m_param.m_loginTimerId, "logout");
    stopTimer(m_param.m_pingTimerId, "logout");
    stopTimer(m_param.m_heartbeatTimerId, "logout");
    if (!m_param.m_loggedIn) {
        SM_LOG("StreamMgr::logout")
            << "uid:" << sessionParam().m_uid << " not login stream manager";
        this->success(kLogout);
        return;
    }
    // If no reply comes within kLogoutTimeoutMs, onStartLogoutTimer leaves the group anyway.
    stopTimer(m_param.m_logoutTimerId, "logout");
    m_param.m_logoutTimerId =
        startTimer(kLogoutTimeoutMs, &postStep<&StreamMgr::onStartLogoutTimer>);
    refreshSession();
    // No result record: the logout caller is answered by success(kLogout) or fail(kLogout) on
    // kLogout.
    m_executor->executeCommand(
        std::make_shared<ServiceJsonRequest>(this, kCmdLogoutRequest, nullptr));
}

void StreamMgr::_onLogoutResp(const ServiceJsonResp&, std::uint64_t) {
    SM_LOG("StreamMgr::_onLogoutResp") << " stream manager logout successfully";
    // The group is left and the caller answered before the queue is cleared.
    onLogout();
    success(kLogout);
    m_executor->clearCommands();
}

void StreamMgr::onStartLogoutTimer(int id) {
    if (id == 0 || id != m_param.m_logoutTimerId) return;
    stopTimer(m_param.m_logoutTimerId, "onStartLogoutTimer");
    // The group is left even without a reply, and the caller still gets a failure.
    onLogout();
    const char* text = "stream manager logout timeout :3 seconds ==>force logout";
    SM_LOG("StreamMgr::onStartLogoutTimer") << text;
    fail(kLogout, kMedioraFailed, text);
}

void StreamMgr::onLogout() {
    stopTimer(m_param.m_logoutTimerId, "onLogout");
    const ZelProtoGroup group{kStreamMgrGroupType, sessionParam().m_sid};
    // The service type is worked out afresh here rather than taken from m_svcType.
    const int rc = ZelProto_LeaveGroup(static_cast<std::uint16_t>(getServiceType()), &group, 1);
    if (rc != 0) SM_LOG("StreamMgr::onLogout") << "ZelProto_LeaveGroup failed,ret:" << rc;
    // The flag is cleared even when leaving the group fails.
    m_param.m_loggedIn = false;
    SM_LOG("StreamMgr::onLogout") << "stream manager logout end";
}

void StreamMgr::unInit(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    SM_LOG("StreamMgr::unInit") << "StreamMgr::unInit";
    setCallback(kUnInit, success, fail, user, false);
    // The reset forgets the timer ids: stop them first, or they run on unstoppable.
    stopSessionTimers();
    stopTimer(m_param.m_openServiceTimerId, "unInit");
    stopTimer(m_param.m_connectivityTimerId, "unInit");
    m_loginRequest.reset();
    m_param.reset();
    // The close uses a freshly computed service type, after the state reset.
    const int rc = ZelProto_CloseService(static_cast<std::uint16_t>(getServiceType()));
    if (rc == 0) {
        this->success(kUnInit);
        return;
    }
    SM_LOG("StreamMgr::unInit") << "ZelProto_CloseService failed,ret:" << rc;
    this->fail(kUnInit, kMedioraFailed, "ZelProto_CloseService failed");
}

void StreamMgr::updateAudioStreamStatus(bool published) {
    // Nothing is sent until the own uid has an entry, which first appears with the login reply.
    auto it = m_param.m_streams.find(sessionParam().m_uid);
    if (it == m_param.m_streams.end()) return;
    // The request is sent only when the published state differs from bit 1. The entry itself
    // changes only when a broadcast arrives.
    if (((it->second->streamStatus & 1) != 0) != published)
        notifyStreamStatus(kAudioStream, published, nullptr, nullptr, nullptr);
}

void StreamMgr::updateVideoStreamStatus(bool published) {
    auto it = m_param.m_streams.find(sessionParam().m_uid);
    if (it == m_param.m_streams.end()) return;
    if (((it->second->streamStatus & 2) != 0) != published)
        notifyStreamStatus(kVideoStream, published, nullptr, nullptr, nullptr);
}

void StreamMgr::notifyStreamStatus(std::uint32_t streamType, bool published,
                                   MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    // Each call replaces the kNotify functions; the update methods pass nulls.
    setCallback(kNotify, success, fail, user, false);
    zel::jsonObject payload;
    payload.writeA("liveType", m_param.m_liveType);
    payload.writeA("streamName", m_param.m_streamName);
    payload.writeA("streamType", streamType);
    payload.writeA("status", published ? 1 : 0);
    refreshSession();
    m_executor->addCommand(std::make_shared<ServiceJsonRequest>(this, kCmdNotifyRequest, payload,
                                                                &getResultCallback(kNotify)));
}

void StreamMgr::_onNotifyResp(const ServiceJsonResp& resp, std::uint64_t) {
    // No steps: the kNotify record is answered through the request's record or the kNotify slot.
    _onResp(resp, nullptr, nullptr, kNotify, true);
}

void StreamMgr::_onNotifyBroadcast(const ServiceJsonResp& resp, std::uint64_t) {
    // A broadcast settles no request, so clk stays null and index -1 answers nothing; success only
    // runs the step.
    _onResp(
        resp,
        [this, &resp] {
            const zel::jsonObject& d = resp.jsonData;
            const std::uint32_t uid = d.valueUIntA("uid", 0);
            const std::uint32_t name = d.valueUIntA("streamName", 0);
            const std::uint32_t status = d.valueUIntA("streamStatus", 0);
            SM_LOG("StreamMgr::_onNotifyBroadcast")
                << "uid:" << uid << ",stream:" << name << ",status:" << status;
            m_param.updateStream(uid, name, status);
        },
        nullptr, -1, false);
}

void StreamMgr::_onSwitchBroadcast(const ServiceJsonResp& resp, std::uint64_t) {
    _onResp(
        resp,
        [this, &resp] {
            const unsigned int newLiveType = resp.jsonData.valueUIntA("newLiveType", 0);
            // The unsigned value is narrowed to the signed engine type that setLiveType compares.
            m_param.setLiveType(static_cast<std::int32_t>(newLiveType));
            SM_LOG("StreamMgr::_onSwitchBroadcast")
                << "_onSwitchBroadcast"
                << "-------switch to newSDK :" << newLiveType << "--------\n";
        },
        nullptr, -1, false);
}

void StreamMgr::_onResp(const ServiceJsonResp& resp, const Step& onSuccess, const Step& onFail,
                        int index, bool isResponse) {
    MedioraResultCallback* clk = nullptr;
    // Held to the end: clk may be the record inside the request.
    std::shared_ptr<cmd::ICommand> req;
    if (isResponse) {
        ServiceJsonResponse response(resp);
        SM_LOG("StreamMgr::_onResp") << "on resp response "
                                     << "stream mgr response context" << response.context << " cmd "
                                     << response.id << " isSucceed " << response.ok;
        // One Strategy is allocated on first use and shared by every call.
        static const cmd::Strategy* strategy = new cmd::Strategy;
        // The queued request whose name equals the reply's msgId is the one matches() accepts.
        req = m_executor->settle(&response, strategy);
        // With no match, nothing runs, not even onSuccess; this covers a login reply that arrives
        // after the login timeout has removed the request.
        if (!req) {
            SM_LOG("StreamMgr::_onResp")
                << "no req found ,not match resp " << resp.cmd << " context " << resp.msgId;
            return;
        }
        // This yields the outside record when the request has one, else the request's embedded
        // record.
        if (auto* r = dynamic_cast<ServiceJsonRequest*>(req.get())) clk = r->getResultCallback();
    }
    if (resp.error == 0) {
        if (onSuccess) onSuccess();
        // The record is answered only once an engine type is known; otherwise a non-negative index
        // answers that slot instead.
        if (clk && m_param.m_liveType >= 0) {
            clk->success();
        } else {
            SM_LOG("StreamMgr::_onResp") << "_onResp failed";
            if (index >= 0) success(index);
        }
        return;
    }
    SM_LOG("StreamMgr::_onResp") << "_onResp msg is not ok cmd " << resp.cmd << " err "
                                 << resp.error << " context " << resp.msgId;
    // On failure the index slot is never used; only a request's record hears of the error.
    if (onFail) onFail();
    if (clk) {
        SM_LOG("StreamMgr::_onResp")
            << "_onResp failed,m_err:" << resp.error << " m_errMsg:" << resp.errMsg;
        clk->fail(resp.error, resp.errMsg.c_str());
    }
}

void StreamMgr::detectConnectivity() {
    SM_LOG("StreamMgr::detectConnectivity") << "stream manager detectConnectivity begin";
    refreshSession();
    zel::jsonObject payload;
    payload.writeA("msgtype", 2);
    payload.writeA("clientTime", static_cast<double>(streamNowMs()));
    m_executor->executeCommand(
        std::make_shared<ServiceJsonRequest>(this, kCmdPingRequest, payload, nullptr));
    // The timer starts after the send; a msgtype 2 reply before kConnectivityTimeoutMs stops it.
    stopTimer(m_param.m_connectivityTimerId, "detectConnectivity");
    m_param.m_connectivityTimerId =
        startTimer(kConnectivityTimeoutMs, &postStep<&StreamMgr::onConnectivityTimer>);
    SM_LOG("StreamMgr::detectConnectivity") << "stream manager detectConnectivity end";
}

void StreamMgr::onConnectivityTimer(int id) {
    if (id == 0 || id != m_param.m_connectivityTimerId) return;
    stopTimer(m_param.m_connectivityTimerId, "onConnectivityTimer");
    // On timeout the service is reported unreachable, with rtt 0.
    onConectivityState(false, 0);
}

void StreamMgr::onConectivityState(bool reachable, std::uint64_t rtt) {
    auto* r = SingleTon<MedioraMgr>::instance()->getCallbackAs<MedioraConectivityStateFn>(
        LSParamClk_eConectivityStateCallback);
    // When no connectivity callback is registered, the result is dropped.
    if (!r || !r->isSet()) return;
    MLOG("OrnatekCallBack", "StreamMgr", "StreamMgr::onConectivityState")
        << "MedioraConectivityStateCallback reachable:" << reachable << ", rtt:" << rtt;
    r->callback(reachable, rtt);
}

void StreamMgr::onStatus(int status) {
    SVC_LOG("StreamMgr::onStatus") << "service status:" << status;
    // Status 0 opens the service again, then every status goes on to the QoS service.
    if (status == 0) ZelProto_OpenService(static_cast<std::uint16_t>(getServiceType()));
    SingleTon<ZelMediaQos::ActiveSvr>::instance()->onStreamMgrStatus(status);
}

void StreamMgr::onDataCallback(int svcType, const char* data, int length) {
    StreamMgr* self = client();
    const auto type = static_cast<std::uint16_t>(svcType);
    // Data for any other service type, including every type before init stores one, is dropped
    // here.
    if (type != static_cast<std::uint16_t>(self->m_svcType.load())) return;
    // The bytes are copied before the post, so the task does not depend on the library's buffer.
    std::string text =
        data && length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
    // Stamped on the receiving thread, so the round-trip time excludes the wait for the main
    // thread.
    const std::uint64_t recvMs = streamNowMs();
    SVC_LOG("StreamMgr::onDataCallback")
        << "recv:" << type << ", curtime:" << recvMs << ", data:" << maskLogText(text);
    ZelWindowNotify::postToMainThread(
        [self, type, text = std::move(text), recvMs] { self->onRecv(type, text, recvMs); },
        "StreamMgr recv");
}

void StreamMgr::onStatusCallback(int status) {
    // The status is handled on the main thread, like the data.
    ZelWindowNotify::postToMainThread([status] { client()->onStatus(status); }, "StreamMgr status");
}
