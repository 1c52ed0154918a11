#include "media/stream/stream_mgr.h"

#include <atomic>

#include "media/core/media_log.h"
#include "media/core/singleton_impl.h"

template class SingleTon<StreamMgr>;

StreamMgr::StreamMgr() : MedioraResultCallbackCountImpl(12) {}

StreamMgr::~StreamMgr() = default;

void StreamMgr::init(unsigned int zqAppId, const std::string& agoraAppId, MedioraSuccessFn success,
                     MedioraFailFn fail, void* user) {
    MLOG("[StreamMgr]", "StreamMgr", "StreamMgr::init") << "StreamMgr::init";
    setCallback(kInit, success, fail, user, false);
    Outcomes o;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_zqliveAppId = zqAppId;
        m_agoraliveAppId = agoraAppId;
        o = m_outcomes;
    }
    if (o.initCode == 0)
        this->success(kInit);
    else
        this->fail(kInit, o.initCode, o.initText.c_str());
}

void StreamMgr::unInit(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    MLOG("[StreamMgr]", "StreamMgr", "StreamMgr::unInit") << "StreamMgr::unInit";
    setCallback(kUnInit, success, fail, user, false);
    Outcomes o;
    {
        std::lock_guard<std::mutex> g(m_lock);
        o = m_outcomes;
        m_param.m_liveType = -1;
        m_param.m_switchCallback = nullptr;
    }
    if (o.unInitCode == 0)
        this->success(kUnInit);
    else
        this->fail(kUnInit, o.unInitCode, o.unInitText.c_str());
}

void StreamMgr::login(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    MLOG("[StreamMgr]", "StreamMgr", "StreamMgr::login") << "stream manager login begin";
    setCallback(kLogin, success, fail, user, false);
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_logins;
        if (m_outcomes.holdLogin) {
            m_loginHeld = true;
            return;
        }
    }
    answerLogin();
}

void StreamMgr::answerLogin() {
    Outcomes o;
    {
        std::lock_guard<std::mutex> g(m_lock);
        o = m_outcomes;
        if (o.loginCode == 0) m_param.m_liveType = o.liveType;
    }
    if (o.loginCode == 0)
        this->success(kLogin);
    else
        this->fail(kLogin, o.loginCode, o.loginText.c_str());
}

void StreamMgr::logout(MedioraSuccessFn success, MedioraFailFn fail, void* user) {
    MLOG("[StreamMgr]", "StreamMgr", "StreamMgr::logout") << "stream manager logout begin";
    setCallback(kLogout, success, fail, user, false);
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_logouts;
        if (m_outcomes.holdLogout) {
            m_logoutHeld = true;
            return;
        }
    }
    answerLogout();
}

void StreamMgr::answerLogout() {
    Outcomes o;
    {
        std::lock_guard<std::mutex> g(m_lock);
        o = m_outcomes;
    }
    if (o.logoutCode == 0)
        this->success(kLogout);
    else
        this->fail(kLogout, o.logoutCode, o.logoutText.c_str());
}

bool StreamMgr::answerHeld() {
    bool login, logout;
    {
        std::lock_guard<std::mutex> g(m_lock);
        login = m_loginHeld;
        logout = m_logoutHeld;
        m_loginHeld = m_logoutHeld = false;
    }
    if (login) answerLogin();
    if (logout) answerLogout();
    return login || logout;
}

void StreamMgr::detectConnectivity() {
    MLOG("[StreamMgr]", "StreamMgr", "StreamMgr::detectConnectivity")
        << "stream manager detectConnectivity begin";
    std::lock_guard<std::mutex> g(m_lock);
    ++m_connectivity;
}

int StreamMgr::getLiveType() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_param.m_liveType;
}

void StreamMgr::setSwitchCallback(std::function<void(int, int)> callback) {
    std::lock_guard<std::mutex> g(m_lock);
    m_param.m_switchCallback = std::move(callback);
}

void StreamMgr::orderSwitch(int from, int to) {
    std::function<void(int, int)> callback;
    {
        std::lock_guard<std::mutex> g(m_lock);
        callback = m_param.m_switchCallback;
    }
    if (callback) callback(from, to);
}

int StreamMgr::loginCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_logins;
}

int StreamMgr::logoutCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_logouts;
}

int StreamMgr::connectivityCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_connectivity;
}

unsigned int StreamMgr::zqliveAppId() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_zqliveAppId;
}

std::string StreamMgr::agoraliveAppId() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_agoraliveAppId;
}

void StreamMgr::setOutcomes(const Outcomes& outcomes) {
    std::lock_guard<std::mutex> g(m_lock);
    m_outcomes = outcomes;
}

namespace {
std::atomic<bool> g_testEnv{false};
}  // namespace

void setStreamMgrTestEnv(bool test) {
    g_testEnv = test;
}

bool streamMgrTestEnv() {
    return g_testEnv;
}

unsigned int StreamMgr::roomName() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_roomName;
}

void StreamMgr::setRoomName(unsigned int room) {
    std::lock_guard<std::mutex> g(m_lock);
    m_roomName = room;
}

void StreamMgr::updateAudioStreamStatus(bool published) {
    std::lock_guard<std::mutex> g(m_lock);
    m_audioStreamStatus = published ? 1 : 0;
}

void StreamMgr::updateVideoStreamStatus(bool published) {
    std::lock_guard<std::mutex> g(m_lock);
    m_videoStreamStatus = published ? 1 : 0;
}

int StreamMgr::lastAudioStreamStatus() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_audioStreamStatus;
}

int StreamMgr::lastVideoStreamStatus() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_videoStreamStatus;
}
