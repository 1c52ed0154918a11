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
    }
    if (o.unInitCode == 0)
        this->success(kUnInit);
    else
        this->fail(kUnInit, o.unInitCode, o.unInitText.c_str());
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
