#include "media/report/active_svr.h"

#include <utility>

#include "media/core/media_log.h"
#include "media/core/singleton_impl.h"
#include "media/report/report_log.h"
#include "platform/win/clock.h"

template class SingleTon<ZelMediaQos::ActiveSvr>;

namespace ZelMediaQos {

#define QOS_RLOG(function) MRLOG("[ActiveSvr]", "ActiveSvr", function)

ActiveSvr::ActiveSvr() = default;

ActiveSvr::~ActiveSvr() {
    std::shared_ptr<ZMActSvr::ActiveSvrBroker> left;
    {
        std::lock_guard<std::mutex> g(brokerMutex_);
        left.swap(broker_);
    }
    left.reset();
    MLOG("[ActiveSvr]", "ActiveSvr", "ZelMediaQos::ActiveSvr::~ActiveSvr")
        << " ActiveSvr::~ActiveSvr()";
}

bool ActiveSvr::initilaize(bool test) {
    stopped_.store(false);
    std::shared_ptr<ZMActSvr::ActiveSvrBroker> b;
    {
        std::lock_guard<std::mutex> g(brokerMutex_);
        if (!created_.load()) {
            broker_ = ZMActSvr::ActiveSvrBroker::create(hooks_);
            created_.store(true);
        }
        b = broker_;
    }
    if (!b) {
        QOS_RLOG("ZelMediaQos::ActiveSvr::initilaize") << " broker create fail";
        return false;
    }
    b->SetTest(test);
    return true;
}

void ActiveSvr::start(std::uint32_t uid, std::uint32_t sid, int engineType, int linkStatus) {
    uid_.store(uid);
    sid_.store(sid);
    engineKind_.store(engineKindOf(engineType));
    auto b = broker();
    if (b && !started_.load()) {
        b->Start(uid, sid, engineType, linkStatus);
        started_.store(true);
    }
}

void ActiveSvr::stop() {
    if (auto b = broker()) {
        b->Stop();
        started_.store(false);
    }
}

bool ActiveSvr::unInit() {
    stopped_.store(true);
    if (!created_.load()) return false;
    std::shared_ptr<ZMActSvr::ActiveSvrBroker> b;
    {
        std::lock_guard<std::mutex> g(brokerMutex_);
        b.swap(broker_);
    }
    if (b) b->OnDestroy();
    b.reset();  // the last holder, unless a report task still runs
    created_.store(false);
    started_.store(false);
    return true;
}

void ActiveSvr::onSdkSwitch(int engineType) {
    engineKind_.store(engineKindOf(engineType));
}

void ActiveSvr::onStreamMgrStatus(int linkStatus) {
    if (auto b = broker()) b->onStatus(linkStatus);
}

void ActiveSvr::onPing(std::uint64_t pingTime) {
    if (!qosRuns()) return;
    auto e = std::make_shared<EvtCallStreamMgrPing>();
    e->uid = uid();
    e->engineKind = engineKind();
    e->pingTime = pingTime;
    notify(std::move(e));
}

void ActiveSvr::onPong(std::uint64_t pingTime, std::uint64_t receiveTime,
                       std::uint64_t serverTime) {
    if (!qosRuns()) return;
    auto e = std::make_shared<EvtCallStreamMgrPong>();
    e->uid = uid();
    e->engineKind = engineKind();
    e->receiveTime = receiveTime;
    e->pingTime = pingTime;
    e->serverTime = serverTime;
    notify(std::move(e));
}

void ActiveSvr::onNetworkQuality(int, int uplink, int downlink) {
    if (!qosRuns()) return;
    auto e = std::make_shared<EvtCallNetQuality>();
    e->localUid = uid();
    e->txQuality = uplink;
    e->rxQuality = downlink;
    notify(std::move(e));
}

void ActiveSvr::onRemoteVideoFrame(std::uint32_t uid, std::uint64_t frameId) {
    if (!qosRuns() || uid == this->uid()) return;
    auto e = std::make_shared<EvtCallRemoteVideoCallback>();
    e->uid = uid;
    e->engineKind = engineKind();
    e->frameId = frameId;
    notify(std::move(e));
}

void ActiveSvr::onRemoteVideoDraw(std::uint32_t uid, std::uint64_t frameId,
                                  std::uint64_t drawTime) {
    if (!qosRuns() || uid == this->uid()) return;
    auto e = std::make_shared<EvtCallRemoteVideoDraw>();
    e->engineKind = engineKind();
    e->frameId = frameId;
    e->drawTime = drawTime;
    e->remoteUid = uid;
    notify(std::move(e));
}

void ActiveSvr::notify(std::shared_ptr<IMediaEvent> evt) {
    if (!evt) return;
    if (auto b = broker()) {
        b->OnNotify(std::move(evt));
        return;
    }
    QOS_RLOG("ZelMediaQos::ActiveSvr::notify")
        << " notify evt " << evt->kind << " fail ActiveSvrBroker not created";
}

std::shared_ptr<ZMActSvr::ActiveSvrBroker> ActiveSvr::broker() const {
    std::lock_guard<std::mutex> g(brokerMutex_);
    return broker_;
}

void ActiveSvr::setBrokerHooks(ZMActSvr::ActiveSvrBroker::Hooks hooks) {
    std::lock_guard<std::mutex> g(brokerMutex_);
    hooks_ = std::move(hooks);
}

}  // namespace ZelMediaQos
