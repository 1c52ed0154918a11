/*
 * Runs the quality broker. OnNotify looks up each event's kind in a dispatch table and posts a
 * task to the report thread. There, handlers record pings, pongs, network samples and remote frame
 * deliveries and draws in per-period containers, and pongs refine a local-to-server clock offset
 * from recent round-trip times. On each unpaused tick, OnTimer swaps those containers out and
 * condenses them into a fluency record and a network record. It queues both as JSON around a
 * common base block guarded by sessionMutex_, and OnPost sends the whole queue over HTTP. Start,
 * Stop and onStatus set session state; started_ gates intake.
 */
#include "media/report/active_svr_broker.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/env/environment.h"
#include "login/zel_proto.h"
#include "media/core/media_log.h"
#include "media/report/report_log.h"
#include "media/util/mediora_utils.h"
#include "platform/win/clock.h"
#include "platform/win/settings.h"

namespace ZMActSvr {

#define BROKER_RLOG(function) MRLOG("[ActiveSvr]", "ActiveSvrBroker", function)
#define BROKER_LOG(function) MLOG("[ActiveSvr]", "ActiveSvrBroker", function)

using namespace ZelMediaQos;

namespace {

// A gap above this many ms between neighbouring frames counts as a freeze, for push intervals and
// draw intervals alike.
constexpr std::uint64_t kFrozenGapMs = 500;
// Round trips above this are discarded before they reach the sync or the history; a pong stamped a
// little before its ping wraps to a huge value and is dropped here too.
constexpr std::uint32_t kMaxRttMs = 600000;
// Number of recent round-trip times kept; until the history holds this many, every accepted pong
// resynchronises.
constexpr std::size_t kRttHistory = 10;
// A sync whose local stamp is older than this is refreshed even when the new round trip is unlike
// recent ones.
constexpr std::uint64_t kResyncAfterMs = 60000;

std::uint64_t nowMs() {
    return MedioraUtils::getCurrentTimeMs();
}

std::string ipText(std::uint32_t ip) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (ip >> 24) & 0xFFu, (ip >> 16) & 0xFFu,
                  (ip >> 8) & 0xFFu, ip & 0xFFu);
    return buf;
}

// The interval between two stamps of neighbouring records; 0, with a log,
// when either is missing or they are out of order.
std::uint64_t intervalOf(std::uint64_t current, std::uint64_t previous, const char* what,
                         const char* prewhat) {
    if (current == 0 || previous == 0) {
        BROKER_LOG("ZMActSvr::ActiveSvrBroker::OnNotifyRemoteVideoDraw")
            << "remoteVidMap_ " << what << "  or " << prewhat << " timestamp error (" << current
            << ")(" << previous << ")";
        return 0;
    }
    if (current <= previous) {
        BROKER_LOG("ZMActSvr::ActiveSvrBroker::OnNotifyRemoteVideoDraw")
            << "remoteVidMap_ " << what << " timestamp not bigger than " << prewhat << " ("
            << current << ")(" << previous << ")";
        return 0;
    }
    return current - previous;
}

}  // namespace

// Builds a task for a handler that takes the event by reference; the static cast relies on the
// dispatch table pairing each kind with its own event type, and the captured shared pointer keeps
// the broker alive until the task has run.
template <typename E, void (ActiveSvrBroker::*Body)(const E&)>
void ActiveSvrBroker::postTask(ActiveSvrBroker& self,
                               const std::shared_ptr<ZelMediaQos::IMediaEvent>& e) {
    self.report_->onPost([b = self.shared_from_this(), evt = std::static_pointer_cast<E>(e)] {
        ((*b).*Body)(*evt);
    });
}

// Same as postTask, but the handler receives the shared pointer itself, so it can store the event
// in a FrameRecord beyond the task.
template <typename E, void (ActiveSvrBroker::*Body)(const std::shared_ptr<E>&)>
void ActiveSvrBroker::postSharedTask(ActiveSvrBroker& self,
                                     const std::shared_ptr<ZelMediaQos::IMediaEvent>& e) {
    self.report_->onPost(
        [b = self.shared_from_this(), evt = std::static_pointer_cast<E>(e)] { ((*b).*Body)(evt); });
}

// Read by OnNotify until the kEvtNone row; a kind with no row is ignored, and adding an event type
// needs both a row and a matching handler signature.
const ActiveSvrBroker::DispatchRow ActiveSvrBroker::kDispatch[] = {
    {kEvtNetQuality, &postTask<EvtCallNetQuality, &ActiveSvrBroker::handleNetQuality>},
    {kEvtRemoteVideoCallback,
     &postSharedTask<EvtCallRemoteVideoCallback, &ActiveSvrBroker::handleRemoteVideoPush>},
    {kEvtRemoteVideoDraw,
     &postSharedTask<EvtCallRemoteVideoDraw, &ActiveSvrBroker::handleRemoteVideoDraw>},
    {kEvtStreamMgrPing, &postTask<EvtCallStreamMgrPing, &ActiveSvrBroker::handlePing>},
    {kEvtStreamMgrPong, &postTask<EvtCallStreamMgrPong, &ActiveSvrBroker::handlePong>},
    {kEvtNone, nullptr},
};

std::shared_ptr<ActiveSvrBroker> ActiveSvrBroker::create() {
    return create(Hooks{});
}

std::shared_ptr<ActiveSvrBroker> ActiveSvrBroker::create(Hooks hooks) {
    auto broker = std::make_shared<ActiveSvrBroker>(Tag{}, std::move(hooks));
    // The cycle needs the broker's own shared pointer, so it starts here.
    broker->OnCreate();
    // Fills the base block at once, so records made before the first event already carry OS,
    // device and service fields.
    broker->UpdateBaseInfo();
    return broker;
}

// Tag is private, so although this constructor is public, only create can call it, and create also
// runs OnCreate.
ActiveSvrBroker::ActiveSvrBroker(Tag, Hooks hooks)
    : hooks_(std::move(hooks)),
      report_(std::make_shared<SvcReport>()),
      headers_{{"Content-type", "application/json;utf-8"}} {
    // Hooks left empty get the real WAN-address lookup and HTTP client; tests replace either.
    if (!hooks_.wanIp) hooks_.wanIp = [] { return ZelProto_GetWanIp(); };
    // The default sends each batch as a POST to the /report path of the configured host.
    if (!hooks_.post) {
        hooks_.post = [](const std::string& scheme, const std::string& host,
                         const std::string& body, const ZelWebApi::HTTP_Header& headers,
                         std::function<void(ZelWebApi::RES)> done) {
            ZelWebApi::AsyncRequest(scheme, host, "POST", "/report", body, headers, std::move(done),
                                    false);
        };
    }
}

ActiveSvrBroker::~ActiveSvrBroker() {
    OnDestroy();
}

void ActiveSvrBroker::OnCreate() {
    BROKER_LOG("ZMActSvr::ActiveSvrBroker::OnCreate") << "ActiveSvrBroker created";
    paused_.store(false);
    // Without a report thread no tick runs; tests then call OnTimer and the handlers directly.
    if (!hooks_.startReportThread) return;
    // The tick holds the broker only while it runs: the owner alone decides
    // when it is destroyed.
    std::weak_ptr<ActiveSvrBroker> weak = weak_from_this();
    report_->setTimer(kCycleSeconds, [weak] {
        if (auto b = weak.lock()) b->OnTimer();
    });
    report_->start();
}

void ActiveSvrBroker::OnDestroy() {
    // Flags drop first, so OnNotify stops posting and a tick that still fires returns before the
    // thread is stopped.
    test_.store(false);
    baseFilled_.store(false);
    started_.store(false);
    paused_.store(true);
    // The history belongs to the report thread: it is cleared once that has
    // stopped, so no task can be reading it meanwhile.
    report_->stop();
    // If the report thread could not be stopped, a task may still be reading the history, so it is
    // left as it is.
    if (!report_->leftRunning()) rttHistory_.clear();
}

void ActiveSvrBroker::Start(std::uint32_t uid, std::uint32_t sid, int engineType, int linkStatus) {
    // Runs before the lock below, because onStatus takes sessionMutex_ itself.
    onStatus(linkStatus);
    const std::uint32_t ip = hooks_.wanIp();
    std::string ipNow;
    {
        std::lock_guard<std::mutex> g(sessionMutex_);
        if (ip != 0) wanIp_ = ipText(ip);
        ipNow = wanIp_;
        uid_ = uid;
        sid_ = sid;
        engineKind_ = engineKindOf(engineType);
    }
    BROKER_RLOG("ZMActSvr::ActiveSvrBroker::Start") << " ActiveSvrBroker Start ipaddr " << ipNow;
    // Set only after the session fields, so an event admitted by OnNotify's acquire load sees the
    // new uid, sid and engine kind.
    started_.store(true);
}

void ActiveSvrBroker::Stop() {
    started_.store(false);
    BROKER_RLOG("ZMActSvr::ActiveSvrBroker::Stop") << "ActiveSvrBroker stop ";
}

void ActiveSvrBroker::onStatus(int linkStatus) {
    // Link status 0 or 2 gives state 2, 1 gives 4, anything else keeps 6, which is also the
    // initial channel state.
    int state = 6;
    switch (linkStatus) {
        case 0:
        case 2:
            state = 2;
            break;
        case 1:
            state = 4;
            break;
        default:
            BROKER_RLOG("ZMActSvr::ActiveSvrBroker::onStatus")
                << " unkown stream mgr status " << linkStatus;
            break;
    }
    BROKER_RLOG("ZMActSvr::ActiveSvrBroker::onStatus")
        << " <===onStatus proto " << linkStatus << " state " << state;
    std::lock_guard<std::mutex> g(sessionMutex_);
    channelState_ = state;
}

void ActiveSvrBroker::OnNotify(std::shared_ptr<IMediaEvent> evt) {
    if (!evt || !started_.load(std::memory_order_acquire)) return;
    // Runs on every admitted event, so the base block follows the latest address, uid and sid from
    // Start.
    UpdateBaseInfo();
    // Every matching row fires; the table holds one row per kind, so each event posts one task.
    for (const DispatchRow* row = kDispatch; row->kind != kEvtNone; ++row)
        if (row->kind == evt->kind) row->handler(*this, evt);
}

void ActiveSvrBroker::UpdateBaseInfo() {
    // The OS and machine-name lookups run outside the lock, and only while the block has never
    // been filled.
    const bool fill = !baseFilled_.load(std::memory_order_acquire);
    std::string osInfo, machine;
    if (fill) {
        osInfo = Kornel::getOsInfo();
        machine = Kornel::Environment::GetMachineName();
    }
    std::lock_guard<std::mutex> g(sessionMutex_);
    // Checked again under the lock, so when two threads race, only one fills the block and the
    // other discards its lookups.
    if (fill && !baseFilled_.load(std::memory_order_relaxed)) {
        base_.appVersion = kAppVersion;
        base_.systemVersion = std::move(osInfo);
        base_.deviceBrand = std::move(machine);
        base_.serviceName = kServiceName;
        base_.systemInfo = "PC";
        base_.systemLanguage.clear();
        baseFilled_.store(true, std::memory_order_release);
    }
    // Address, sid and uid are copied on each call, not only on the first fill.
    if (base_.ipAddr != wanIp_) base_.ipAddr = wanIp_;
    base_.sid = sid_;
    base_.uid = uid_;
}

ReportBase ActiveSvrBroker::baseInfo() const {
    std::lock_guard<std::mutex> g(sessionMutex_);
    return base_;
}

int ActiveSvrBroker::channelState() const {
    std::lock_guard<std::mutex> g(sessionMutex_);
    return channelState_;
}

std::string ActiveSvrBroker::wanIp() const {
    std::lock_guard<std::mutex> g(sessionMutex_);
    return wanIp_;
}

// ---- report thread ----

void ActiveSvrBroker::handlePing(const EvtCallStreamMgrPing& e) {
    const std::uint64_t t = e.pingTime;
    // Ping stamps must rise strictly; a repeated or older stamp is logged and dropped, so each map
    // key is unique.
    if (t > lastPing_) {
        lastPing_ = t;
        auto ping = std::make_shared<TracePing>();
        ping->pingTime = t;
        ping->engineKind = e.engineKind;
        pingMap_[t] = std::move(ping);
    } else {
        BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnNotfiyPing")
            << "pingStamp err drop " << t << " lastPing " << lastPing_;
    }
}

void ActiveSvrBroker::handlePong(const EvtCallStreamMgrPong& e) {
    const std::uint64_t p = e.pingTime;
    const std::uint64_t r = e.receiveTime;
    // Sync runs before the ping is looked up, so a pong whose ping was already swapped out by
    // OnNetStatis still refines the clock offset.
    svrSyncProcess(e.serverTime, p, r);
    const auto it = pingMap_.find(p);
    if (it == pingMap_.end()) return;
    TracePing& ping = *it->second;
    ping.pongTime = r;
    // A pong received before its ping keeps delay -1, the value of an unmatched ping.
    if (r > p) {
        ping.delay = static_cast<std::int64_t>(r - p);
    } else if (r == p) {
        ping.delay = 0;
    } else {
        ping.delay = -1;
        BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnNotfiyPong")
            << " pingpong delay error  pong " << r << " ping " << p;
    }
}

void ActiveSvrBroker::svrSyncProcess(std::uint64_t s, std::uint64_t p, std::uint64_t r) {
    // Round trip in local ms, e.g. ping 10000 and receive 10080 give 80.
    const auto rtt = static_cast<std::uint32_t>(r - p);
    if (rtt > kMaxRttMs) {
        BROKER_RLOG("ZMActSvr::ActiveSvrBroker::svrSyncProcess")
            << " svrSyncProcess invalid rtt " << rtt;
        return;
    }
    // The server's clock at local time r is taken as its stamp plus half the round trip, e.g.
    // server 500000 with rtt 80 gives 500040.
    const std::uint64_t estimate = s + rtt / 2;
    const bool never =
        timeSync_.serverTime == 0 && timeSync_.localTime == 0 && timeSync_.offset == 0;
    // Until the clock has been synced and ten round trips are known, each accepted pong
    // resynchronises.
    bool sync = never || rttHistory_.size() < kRttHistory;
    if (!sync) {
        // Averages the four smallest of the last ten round trips, e.g. 40, 40, 48 and 52 give 45.
        std::vector<std::uint32_t> sorted(rttHistory_.begin(), rttHistory_.end());
        std::sort(sorted.begin(), sorted.end());
        std::uint64_t sum4 = 0;
        for (std::size_t i = 0; i < 4; ++i) sum4 += sorted[i];
        const std::uint64_t avg4 = sum4 / 4;
        const std::uint64_t r4 = 4ull * rtt;
        // Syncs when rtt lies strictly between 0.75 and 1.25 times that average: with 45, rtt 50
        // gives 200, between 135 and 225, so it syncs; rtt 60 gives 240 and syncs only if the last
        // sync is over 60 s old.
        sync = (3 * avg4 < r4 && r4 < 5 * avg4) ||
               (r > timeSync_.localTime && r - timeSync_.localTime > kResyncAfterMs);
    }
    if (sync) {
        timeSync_.serverTime = estimate;
        timeSync_.localTime = r;
    }
    // Every accepted round trip enters the history, whether or not it synced, and the oldest falls
    // off beyond ten.
    rttHistory_.push_back(rtt);
    if (rttHistory_.size() > kRttHistory) rttHistory_.pop_front();
}

std::uint64_t ActiveSvrBroker::toServerTime(std::uint64_t t) {
    // Before any sync, local times are reported unchanged.
    if (timeSync_.serverTime == 0 && timeSync_.localTime == 0) return t;
    // Unsigned wrap-around makes the sum come out right when the server clock is behind the local
    // one too.
    timeSync_.offset = timeSync_.serverTime - timeSync_.localTime;
    return t + timeSync_.offset;
}

void ActiveSvrBroker::handleNetQuality(const EvtCallNetQuality& e) {
    net_.txQuality.push_back(e.txQuality);
    net_.rxQuality.push_back(e.rxQuality);
}

void ActiveSvrBroker::handleRemoteVideoPush(const std::shared_ptr<EvtCallRemoteVideoCallback>& e) {
    // Counts every delivery, including the first frame, toward the next period's fps.
    ++pushCount_;
    lastRemoteUid_ = e->uid;
    const int k = e->engineKind;
    int type;
    if (firstPush_) {
        type = 1;
        firstPush_ = false;
    } else {
        // After the first push, kEngineAgora gives 4 and kEngineZQ gives 2; a change between the
        // two gives 3 or 5 instead, e.g. kEngineAgora followed by kEngineZQ gives 5, and any other
        // engine kind gives 0.
        type = k == kEngineAgora ? 4 : k == kEngineZQ ? 2 : 0;
        if (k != lastPushKind_) {
            if (lastPushKind_ == kEngineAgora && k == kEngineZQ) {
                type = 5;
                BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnNotifyRemoteVideoPush")
                    << "push frame switch to zq";
            } else if (lastPushKind_ == kEngineZQ && k == kEngineAgora) {
                type = 3;
                BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnNotifyRemoteVideoPush")
                    << "push frame switch to ago";
            }
        }
    }
    lastPushKind_ = k;
    FrameRecord rec;
    rec.push = e;
    // A placeholder draw with drawTime 0, so if this frame is never drawn, the next frame's draw
    // interval comes out as 0 through intervalOf.
    rec.draw = std::make_shared<EvtCallRemoteVideoDraw>();
    rec.draw->engineKind = 0;
    rec.pushType = type;
    // Keyed by the receive time in ms, so a second frame in the same millisecond replaces the
    // first record.
    remoteVidMap_[e->frameId] = std::move(rec);
}

void ActiveSvrBroker::handleRemoteVideoDraw(const std::shared_ptr<EvtCallRemoteVideoDraw>& e) {
    ++drawCount_;
    const std::uint64_t f = e->frameId;
    const auto it = remoteVidMap_.find(f);
    // A draw with no push record in this period, for instance after OnRemoteVidStatis swapped the
    // map out, only counts as late.
    if (it == remoteVidMap_.end()) {
        ++remoteVidDrawLateCnt_;
        BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnNotifyRemoteVideoDraw")
            << "OnNotifyRemoteVideoDraw err not  find frameid " << f << " remoteVidDrawLateCnt "
            << remoteVidDrawLateCnt_;
        return;
    }
    FrameRecord& rec = it->second;
    rec.draw = e;
    // Both stamps are wall-clock ms, e.g. received at 1000 and drawn at 1030 gives 30.
    rec.drawDelay = e->drawTime - f;
    // The earliest record of the period has no predecessor, so its intervals stay 0.
    if (it == remoteVidMap_.begin()) return;
    // Only the broker's very first drawn frame with a predecessor is skipped; later ones are
    // compared with the previous record.
    if (firstDraw_) {
        BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnNotifyRemoteVideoDraw")
            << " first draw frame drawDelay " << rec.drawDelay;
        firstDraw_ = false;
        return;
    }
    // The previous record in key order, i.e. the frame received just before; its draw may still be
    // the placeholder.
    const FrameRecord& prev = std::prev(it)->second;
    rec.pushInterval = intervalOf(rec.push->frameId, prev.push->frameId, "push", "prepush");
    rec.drawInterval = intervalOf(rec.draw->drawTime, prev.draw->drawTime, "draw", "predraw");
}

void ActiveSvrBroker::OnTimer() {
    // While paused no statistics run, so the per-period containers keep growing until the cycle
    // resumes.
    if (paused_.load()) return;
    const int v = OnRemoteVidStatis(kPeriodMs);
    // The fluency record is queued only when that period had frames; OnNetStatis queues its own
    // record.
    if (v == 0) PushFrozenStatus(frozen_);
    const int n = OnNetStatis(kPeriodMs);
    // Posts when either statistic produced a record.
    if (v < 0 && n < 0) return;
    OnPost();
}

int ActiveSvrBroker::OnRemoteVidStatis(std::uint64_t period) {
    if (period == 0) {
        BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnRemoteVidStatis")
            << "err this period elapsed time is 0,drop ";
        return -2;
    }
    const std::uint64_t now = nowMs();
    std::map<std::uint64_t, FrameRecord> frames;
    // The map is swapped out, so handlers during the next period start from an empty one.
    frames.swap(remoteVidMap_);
    if (frames.empty()) return -1;

    // The counts cover exactly the period just ended and restart at zero.
    pushCountPeriod_ = pushCount_;
    drawCountPeriod_ = drawCount_;
    pushCount_ = 0;
    drawCount_ = 0;

    MedioraStatis pushAcc, delayAcc;  // the samples of one period
    std::vector<std::uint64_t> pushDelataList, drawDeltaList;
    int src;
    {
        std::lock_guard<std::mutex> g(sessionMutex_);
        src = engineKind_;
    }
    // Defaults to the session engine kind; only the earliest record of the period, when its
    // pushType shows an engine, overrides it.
    std::size_t position = 0;
    for (const auto& [id, rec] : frames) {
        ++position;
        // The first frame has no meaningful intervals, so it is left out of every list.
        if (rec.pushType == 1) {
            BROKER_LOG("ZMActSvr::ActiveSvrBroker::OnRemoteVidStatis")
                << "OnRemoteVidStatis not use first frame to statis";
            continue;
        }
        if (position == 1) {
            if (rec.pushType == 3 || rec.pushType == 4)
                src = kEngineAgora;
            else if (rec.pushType == 5 || rec.pushType == 2)
                src = kEngineZQ;
        }
        pushDelataList.push_back(rec.pushInterval);
        pushAcc.add(rec.pushInterval);
        drawDeltaList.push_back(rec.drawInterval);
        delayAcc.add(rec.drawDelay);
    }

    int callbackKadunCnt = 0;
    std::uint64_t frozenSum = 0;
    // Only gaps above 500 ms count, and their lengths are summed for the freeze rate.
    for (const std::uint64_t v : pushDelataList) {
        if (v <= kFrozenGapMs) continue;
        ++callbackKadunCnt;
        frozenSum += v;
        BROKER_LOG("ZMActSvr::ActiveSvrBroker::OnRemoteVidStatis")
            << " pushDelataList callbackKadunCnt " << callbackKadunCnt << " " << v;
    }
    const int frozenDraw =
        static_cast<int>(std::count_if(drawDeltaList.begin(), drawDeltaList.end(),
                                       [](std::uint64_t v) { return v > kFrozenGapMs; }));

    // A period shorter than one second keeps the previous fps, draw fps and freeze rate.
    const std::uint64_t seconds = period / 1000;
    int frozenRate = frozen_.frozenRate;
    if (seconds < 1) {
        BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnRemoteVidStatis")
            << " period err " << period << " second " << seconds;
    } else {
        fps_ = static_cast<int>(pushCountPeriod_ / seconds);
        drawfps_ = static_cast<int>(drawCountPeriod_ / seconds);
        // Freeze time as a percentage of the period, e.g. gaps of 800 and 700 ms in 5000 ms give
        // 1500 * 100 / 5000 = 30; fps with 75 pushes in 5 s is 15.
        frozenRate = frozenSum != 0 ? static_cast<int>(frozenSum * 100 / period) : 0;
    }

    FrozenStats s;
    s.frozenDrawFrames = frozenDraw;
    s.frozenFrames = callbackKadunCnt;
    s.avgPushInterval = pushAcc.average;
    s.maxPushInterval = pushAcc.max;
    s.frozenRate = frozenRate;
    s.fps = fps_;
    s.drawFps = drawfps_;
    s.avgDrawDelay = static_cast<int>(static_cast<std::uint32_t>(delayAcc.average));
    s.maxDrawDelay = static_cast<int>(static_cast<std::uint32_t>(delayAcc.max));
    s.engineKind = src;
    // The period's bounds are local times shifted to server time by the current sync.
    s.startTime = toServerTime(now - period);
    s.endTime = toServerTime(now);
    s.remoteUid = lastRemoteUid_;
    frozen_ = s;
    return 0;
}

int ActiveSvrBroker::OnNetStatis(std::uint64_t period) {
    if (period == 0) {
        BROKER_RLOG("ZMActSvr::ActiveSvrBroker::OnNetStatis")
            << "err this period elapsed time is 0,drop ";
        return -1;
    }
    const std::uint64_t now = nowMs();
    // The bounds are set before the empty check; with no pings, the quality samples stay in net_
    // and go out with the next period that has pings.
    net_.startTime = toServerTime(now - period);
    net_.endTime = toServerTime(now);
    std::map<std::uint64_t, std::shared_ptr<TracePing>> pings;
    pings.swap(pingMap_);
    if (pings.empty()) return -1;
    for (const auto& [t, ping] : pings) {
        net_.pingReqs.push_back(toServerTime(ping->pingTime));
        net_.pingDelays.push_back(static_cast<int>(static_cast<std::uint32_t>(ping->delay)));
        // Map order is ascending by ping time, so the last ping decides the engine kind.
        net_.engineKind = ping->engineKind;
    }
    NetStats out;
    // Swapping empties the accumulators for the next period.
    out.txQuality.swap(net_.txQuality);
    out.rxQuality.swap(net_.rxQuality);
    out.pingReqs.swap(net_.pingReqs);
    out.pingDelays.swap(net_.pingDelays);
    out.engineKind = net_.engineKind;
    out.startTime = net_.startTime;
    out.endTime = net_.endTime;
    out.channelState = channelState();
    PushLessonQuality(out);
    return 0;
}

nlohmann::json ActiveSvrBroker::MakeReport(const std::string& topicName) {
    std::lock_guard<std::mutex> g(sessionMutex_);
    // Topic 201 is the fluency topic and 202 the network topic; any other name keeps the previous
    // key.
    base_.topicKey = topicName == kTopicFrozenStatus    ? "201"
                     : topicName == kTopicLessonQuality ? "202"
                                                        : base_.topicKey;
    return reportRecord(base_, nowMs());
}

void ActiveSvrBroker::PushFrozenStatus(const FrozenStats& s) {
    nlohmann::json record = MakeReport(kTopicFrozenStatus);
    record["business_info"] = frozenStatusInfo(s);
    queue_.push(std::move(record));
}

void ActiveSvrBroker::PushLessonQuality(const NetStats& s) {
    nlohmann::json record = MakeReport(kTopicLessonQuality);
    record["business_info"] = lessonQualityInfo(s);
    queue_.push(std::move(record));
}

void ActiveSvrBroker::reportTarget(bool test, std::string& scheme, std::string& host) {
    std::string target =
        test ? win::settingString("mediora", "QualityReportTestHost",
                                  "http://qos-report-test.orvanto.com")
             : win::settingString("mediora", "QualityReportHost", "http://qos-report.orvanto.com");
    scheme = "http";
    // The setting splits at the first "://"; without it, the scheme stays http and the whole text
    // is the host.
    const auto sep = target.find("://");
    if (sep != std::string::npos) {
        scheme = target.substr(0, sep);
        target.erase(0, sep + 3);
    }
    host = std::move(target);
}

void ActiveSvrBroker::OnPost() {
    // Drains everything queued so far into one body, including both records of this cycle.
    const std::string text = reportBody(queue_.takeAll());
    std::string scheme, host;
    reportTarget(test_.load(), scheme, host);
    hooks_.post(scheme, host, text, headers_, [&text](ZelWebApi::RES res) {
        BROKER_LOG("ZMActSvr::ActiveSvrBroker::OnPost")
            << "AsyncRequest res " << res.body << " err  " << res.error << " retcode " << res.status
            << " success " << res.ok << " " << text;
    });
}

}  // namespace ZMActSvr
