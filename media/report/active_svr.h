#pragma once
// The quality front: the one entry through which the media library feeds the
// quality reporting. The session manager opens and closes it; the stream
// manager reports pings, pongs and its link status; the engine bindings
// report network quality and delivered remote frames; the session manager
// passes on the caller's drawn-frame notices. Each notice becomes one small
// event handed to the broker, which does the bookkeeping on its own thread:
// a notice costs a flag test, one allocation and one post.
//
// Threads: initilaize, start, stop, unInit and onSdkSwitch on the SDK main
// thread; the notices from any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/core/singleton.h"
#include "media/mediora_api.h"
#include "media/report/active_svr_broker.h"
#include "media/report/media_event.h"

namespace ZelMediaQos {

class MEDIORA_API ActiveSvr : public SingleTon<ActiveSvr> {
public:
    ActiveSvr();
    ~ActiveSvr() override;

    // Builds the broker (and its report thread) unless one exists; false when
    // none exists afterwards.
    bool initilaize(bool test);
    void start(std::uint32_t uid, std::uint32_t sid, int engineType, int linkStatus);
    void stop();
    // False when no broker had been built.
    bool unInit();
    void onSdkSwitch(int engineType);
    void onStreamMgrStatus(int linkStatus);

    void onPing(std::uint64_t pingTime);
    void onPong(std::uint64_t pingTime, std::uint64_t receiveTime, std::uint64_t serverTime);
    void onNetworkQuality(int engineKind, int uplink, int downlink);
    void onRemoteVideoFrame(std::uint32_t uid, std::uint64_t frameId);
    void onRemoteVideoDraw(std::uint32_t uid, std::uint64_t frameId, std::uint64_t drawTime);
    void notify(std::shared_ptr<IMediaEvent> evt);

    // The broker of the current life, or null.
    std::shared_ptr<ZMActSvr::ActiveSvrBroker> broker() const;
    // Tests: how the next broker is built (empty hooks give the defaults).
    void setBrokerHooks(ZMActSvr::ActiveSvrBroker::Hooks hooks);

    std::uint32_t uid() const { return uid_.load(std::memory_order_relaxed); }
    std::uint32_t sid() const { return sid_.load(std::memory_order_relaxed); }
    int engineKind() const { return engineKind_.load(std::memory_order_relaxed); }

private:
    bool qosRuns() const {
        return created_.load(std::memory_order_acquire) &&
               !stopped_.load(std::memory_order_acquire);
    }

    std::atomic<std::uint32_t> uid_{0};
    std::atomic<std::uint32_t> sid_{0};
    std::atomic<int> engineKind_{kEngineOther};
    std::atomic<bool> started_{false};
    std::atomic<bool> created_{false};
    std::atomic<bool> stopped_{false};
    mutable std::mutex brokerMutex_;  // guards the two below
    std::shared_ptr<ZMActSvr::ActiveSvrBroker> broker_;
    ZMActSvr::ActiveSvrBroker::Hooks hooks_;
};

}  // namespace ZelMediaQos

extern template class SingleTon<ZelMediaQos::ActiveSvr>;
