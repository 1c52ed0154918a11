#pragma once
// The back end of the media quality reporting. The front (active_svr.h) hands
// it one event per ping, pong, network-quality sample, delivered remote frame
// and drawn remote frame; every 5 s, on its own report thread, it condenses
// the period into topic 201 (remote video fluency) and topic 202 (network
// quality) records and posts whatever is queued to the report service.
//
// Threads: the life-cycle operations (create, SetTest, Start, Stop,
// OnDestroy) on the SDK main thread; onStatus also on the stream manager's
// thread; OnNotify on whatever thread raised the event. Everything marked
// "report thread" runs only there, one task at a time, and takes no lock.
// Each posted task holds the broker, so a task still running when the owner
// drops it finishes on a live object; a stopped report thread runs nothing
// more.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/webreport/api_client.h"
#include "media/mediora_api.h"
#include "media/report/media_event.h"
#include "media/report/quality_records.h"
#include "media/report/safe_queue.h"
#include "media/report/svc_report.h"

namespace ZMActSvr {

// One ping of the current period.
struct TracePing {
    std::uint64_t pingTime = 0;  // local wall-clock ms
    std::uint64_t pongTime = 0;  // 0 until the pong
    int engineKind = 2;
    std::int64_t delay = -1;  // ms; -1 until a pong is matched
};

// Local-to-server clock offset; all zero means never synchronised.
struct TimeSync {
    std::uint64_t serverTime = 0;
    std::uint64_t localTime = 0;
    std::uint64_t offset = 0;
};

// One frame pushed in the current period.
struct FrameRecord {
    std::shared_ptr<ZelMediaQos::EvtCallRemoteVideoCallback> push;
    std::shared_ptr<ZelMediaQos::EvtCallRemoteVideoDraw> draw;
    std::uint64_t drawDelay = 0;
    std::uint64_t pushInterval = 0;
    std::uint64_t drawInterval = 0;
    int pushType =
        0;  // 1 first frame, 2 maker's, 3 switched to vendor, 4 vendor's, 5 switched to maker's
};

class MEDIORA_API ActiveSvrBroker : public std::enable_shared_from_this<ActiveSvrBroker> {
public:
    static constexpr std::size_t kQueueLimit = 10000;
    static constexpr int kCycleSeconds = 5;
    static constexpr std::uint64_t kPeriodMs = 5000;

    // The web client's request (ZelWebApi::AsyncRequest's shape).
    using Poster = std::function<void(
        const std::string& scheme, const std::string& host, const std::string& body,
        const ZelWebApi::HTTP_Header& headers, std::function<void(ZelWebApi::RES)> done)>;
    struct Hooks {
        std::function<std::uint32_t()> wanIp;  // default ZelProto_GetWanIp
        Poster post;                           // default ZelWebApi::AsyncRequest
        bool startReportThread = true;         // tests drive the report-thread side by hand
    };

    // Builds the broker and starts its report thread with the 5-second cycle.
    static std::shared_ptr<ActiveSvrBroker> create();
    static std::shared_ptr<ActiveSvrBroker> create(Hooks hooks);
    virtual ~ActiveSvrBroker();
    ActiveSvrBroker(const ActiveSvrBroker&) = delete;
    ActiveSvrBroker& operator=(const ActiveSvrBroker&) = delete;

    void SetTest(bool test) { test_.store(test); }
    bool isTest() const { return test_.load(); }
    void Start(std::uint32_t uid, std::uint32_t sid, int engineType, int linkStatus);
    void Stop();
    // Maps the stream-manager link status to the channel state of topic 202.
    void onStatus(int linkStatus);
    // Drops the event unless started; else posts its task to the report thread.
    void OnNotify(std::shared_ptr<ZelMediaQos::IMediaEvent> evt);
    // Closes intake, pauses the cycle and stops the report thread.
    void OnDestroy();
    bool isStarted() const { return started_.load(); }

    // Fills and refreshes the common block of the records (any thread).
    void UpdateBaseInfo();
    ReportBase baseInfo() const;
    int channelState() const;
    std::string wanIp() const;

    // Report thread: the task bodies.
    void handlePing(const ZelMediaQos::EvtCallStreamMgrPing& e);
    void handlePong(const ZelMediaQos::EvtCallStreamMgrPong& e);
    void handleNetQuality(const ZelMediaQos::EvtCallNetQuality& e);
    void handleRemoteVideoPush(const std::shared_ptr<ZelMediaQos::EvtCallRemoteVideoCallback>& e);
    void handleRemoteVideoDraw(const std::shared_ptr<ZelMediaQos::EvtCallRemoteVideoDraw>& e);
    void svrSyncProcess(std::uint64_t serverTime, std::uint64_t pingTime,
                        std::uint64_t receiveTime);
    std::uint64_t toServerTime(std::uint64_t localMs);
    // Report thread: the cycle and its parts. Statistics return 0 for a result,
    // negative for none.
    void OnTimer();
    int OnRemoteVidStatis(std::uint64_t periodMs);
    int OnNetStatis(std::uint64_t periodMs);
    nlohmann::json MakeReport(const std::string& topicName);
    void PushFrozenStatus(const FrozenStats& s);
    void PushLessonQuality(const NetStats& s);
    void OnPost();

    // Report-thread state, for tests (read there, or while the thread is idle).
    const std::map<std::uint64_t, FrameRecord>& frames() const { return remoteVidMap_; }
    const std::map<std::uint64_t, std::shared_ptr<TracePing>>& pings() const { return pingMap_; }
    const TimeSync& timeSync() const { return timeSync_; }
    const FrozenStats& frozen() const { return frozen_; }
    const NetStats& net() const { return net_; }
    std::uint64_t drawLateCount() const { return remoteVidDrawLateCnt_; }
    std::uint64_t pushCountPeriod() const { return pushCountPeriod_; }
    SafeQueue<nlohmann::json>& queue() { return queue_; }
    const std::shared_ptr<ZelMediaQos::SvcReport>& report() const { return report_; }

    // Where posts go: the scheme and host of the setting for the test flag.
    static void reportTarget(bool test, std::string& scheme, std::string& host);

private:
    struct Tag {};

public:
    ActiveSvrBroker(Tag, Hooks hooks);

private:
    void OnCreate();
    template <typename E, void (ActiveSvrBroker::*Body)(const E&)>
    static void postTask(ActiveSvrBroker& self, const std::shared_ptr<ZelMediaQos::IMediaEvent>& e);
    template <typename E, void (ActiveSvrBroker::*Body)(const std::shared_ptr<E>&)>
    static void postSharedTask(ActiveSvrBroker& self,
                               const std::shared_ptr<ZelMediaQos::IMediaEvent>& e);
    using Handler = void (*)(ActiveSvrBroker&, const std::shared_ptr<ZelMediaQos::IMediaEvent>&);
    struct DispatchRow {
        int kind;
        Handler handler;
    };
    static const DispatchRow kDispatch[];

    Hooks hooks_;
    const std::shared_ptr<ZelMediaQos::SvcReport> report_;
    const ZelWebApi::HTTP_Header headers_;
    SafeQueue<nlohmann::json> queue_{kQueueLimit};
    std::atomic<bool> started_{false};
    std::atomic<bool> paused_{true};
    std::atomic<bool> baseFilled_{false};
    std::atomic<bool> test_{false};

    // Session fields: written by Start and onStatus, read on event threads
    // and the report thread.
    mutable std::mutex sessionMutex_;
    ReportBase base_;
    std::string wanIp_ = "127.0.0.1";
    std::uint32_t uid_ = 0;
    std::uint32_t sid_ = 0;
    int engineKind_ = ZelMediaQos::kEngineOther;
    int channelState_ = 6;

    // Report thread only.
    TimeSync timeSync_;
    std::deque<std::uint32_t> rttHistory_;
    std::map<std::uint64_t, FrameRecord> remoteVidMap_;
    std::map<std::uint64_t, std::shared_ptr<TracePing>> pingMap_;
    std::uint64_t pushCount_ = 0;
    std::uint64_t pushCountPeriod_ = 0;
    std::uint64_t drawCount_ = 0;
    std::uint64_t drawCountPeriod_ = 0;
    int fps_ = 0;
    int drawfps_ = 0;
    std::uint32_t lastRemoteUid_ = 0;
    NetStats net_;
    FrozenStats frozen_;
    std::uint64_t remoteVidDrawLateCnt_ = 0;
    std::uint64_t lastPing_ = 0;
    int lastPushKind_ = ZelMediaQos::kEngineOther;
    bool firstPush_ = true;
    bool firstDraw_ = true;
};

}  // namespace ZMActSvr
