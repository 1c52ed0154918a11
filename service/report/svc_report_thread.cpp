#include "service/report/svc_report_thread.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log/zellog.h"
#include "base/sync/spin_lock.h"
#include "platform/zindle/zindle.h"
#include "service/core/svc_log.h"
#include "service/report/svc_stat_sink.h"

namespace {

struct MetricNames {
    const char* request;
    const char* response;
    const char* ack;
};

MetricNames namesOf(std::uint32_t uri) {
    if ((uri & 0xFF) != 6) return {"", "", ""};
    switch (uri >> 8) {
        case 5001:
        case 5002:
            return {"PBAPLoginReqURI", "PBAPLoginResURI", ""};
        case 5003:
        case 5004:
            return {"PBAPLogoutReqURI", "PBAPLogoutResURI", ""};
        case 5007:
        case 5008:
            return {"PBJoinUserGroupURI", "PBJoinUserGroupResURI", ""};
        case 5010:
        case 5011:
            return {"PBLeaveUserGroupURI", "PBLeaveUserGroupResURI", ""};
        case 5012:
        case 5013:
            return {"PBSubServiceTypesURI", "PBSubServiceTypesResURI", ""};
        case 5014:
        case 5015:
            return {"PBUnsubServiceTypesURI", "PBUnsubServiceTypesResURI", ""};
        case 5016:
        case 5017:
            return {"PBChangeBroCompressModeURI", "PBChangeBroCompressModeResURI", ""};
        case 5020:
            return {"PBServiceUpMsgURI", "PBServiceDownMsgURI", ""};
        case 5021:
            return {"", "PBServiceMsgAckURI", "PBServiceMsgAckURI"};
        case 5023:
            return {"PBServiceUpMsgURI", "PBServiceDownMsgURI", "PBServiceMsgAckURI"};
        default:
            return {"", "", ""};
    }
}

struct PendingRequest {
    std::uint32_t sendTick = 0;
    std::vector<std::string> expected;  // answer metric names still to come
};

}  // namespace

std::string requestMetricName(std::uint32_t uri) {
    return namesOf(uri).request;
}
std::string responseMetricName(std::uint32_t uri) {
    return namesOf(uri).response;
}
std::string ackMetricName(std::uint32_t uri) {
    return namesOf(uri).ack;
}
std::string timeoutMetricName(const std::string& name) {
    return name + "_TimeOut";
}

// How long the messages that follow a wake-up may gather.
constexpr std::chrono::milliseconds kGather{2};

namespace {

// The posted messages, oldest first. The poster's queue and the thread's
// taken work swap their storage and keep it when emptied, so that a stream
// of posts allocates nothing (a deque frees its blocks as it empties and
// makes each poster allocate one every few messages); storage beyond
// kKept messages goes when emptied.
class MsgQueue {
public:
    bool empty() const { return head_ == v_.size(); }
    std::size_t size() const { return v_.size() - head_; }
    // A new message at the back, filled in place by the caller.
    ReportThreadMsg& emplace_back() { return v_.emplace_back(); }
    const ReportThreadMsg& front() const { return v_[head_]; }
    // The oldest message goes; the room in front is given back now and then.
    void pop_front() {
        v_[head_++] = ReportThreadMsg{};
        if (head_ >= kKept && head_ * 2 >= v_.size()) {
            v_.erase(v_.begin(), v_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void swap(MsgQueue& other) {
        v_.swap(other.v_);
        std::swap(head_, other.head_);
    }
    void clear() {
        v_.clear();
        head_ = 0;
        if (v_.capacity() > kKept) std::vector<ReportThreadMsg>().swap(v_);
    }
    std::vector<ReportThreadMsg>::iterator begin() {
        return v_.begin() + static_cast<std::ptrdiff_t>(head_);
    }
    std::vector<ReportThreadMsg>::iterator end() { return v_.end(); }

private:
    static constexpr std::size_t kKept = 4096;
    std::vector<ReportThreadMsg> v_;
    std::size_t head_ = 0;
};

}  // namespace

struct SvcReportThread::Shared {
    Shared(std::string key, std::string version, std::size_t queued, std::size_t batch)
        : appKey(std::move(key)),
          clientVersion(std::move(version)),
          maxQueued(queued ? queued : 1),
          maxBatch(batch ? batch : 1) {}

    const std::string appKey;
    const std::string clientVersion;
    const std::size_t maxQueued;
    const std::size_t maxBatch;

    mutable std::mutex m;
    std::condition_variable wake;          // the thread: work or quit
    mutable std::condition_variable done;  // waiters: idle or ended
    MsgQueue queue;
    bool waiting = false;  // the thread sleeps for want of work: a post wakes it
    bool hurry = false;    // someone waits for the queue to empty: no gathering
    bool accepting = false;
    bool quit = false;
    std::atomic<bool> quitting{false};  // quit, for the thread between messages
    bool busy = false;
    bool ended = false;
    bool droppingQueue = false;
    std::uint64_t droppedMessages = 0;
    std::uint64_t droppedTraces = 0;
    std::atomic<bool> open{false};  // accepting, for a look without the lock

    // Requests posted and not yet done with (queued, or pending here), per
    // slot of their trace id. An answer whose slot holds none would find no
    // entry, so it is not posted: a stream of received messages that answer
    // nothing costs the poster no lock and no copy. Ids that share a slot
    // only make answers go through that find nothing.
    static constexpr std::size_t kAwaitSlots = 256;
    std::array<std::atomic<std::uint32_t>, kAwaitSlots> awaited{};
    static std::size_t awaitSlot(std::string_view traceId) {
        // Trace ids are random text (GUIDs) or end in a running number:
        // their last bytes spread them.
        const std::size_t n = traceId.size();
        std::uint32_t h = static_cast<std::uint32_t>(n);
        for (std::size_t i = n > 16 ? n - 16 : 0; i < n; ++i)
            h = h * 31 + static_cast<unsigned char>(traceId[i]);
        return h % kAwaitSlots;
    }
    void holdAnswers(const std::string& traceId) {
        awaited[awaitSlot(traceId)].fetch_add(1, std::memory_order_release);
    }
    void releaseAnswers(const std::string& traceId) {
        awaited[awaitSlot(traceId)].fetch_sub(1, std::memory_order_release);
    }
    bool awaitsAnswer(std::string_view traceId) const {
        return awaited[awaitSlot(traceId)].load(std::memory_order_acquire) != 0;
    }

    // The report thread's own state.
    std::string source = "127.0.0.1";
    std::map<std::string, PendingRequest> pending;
    std::deque<std::string> batch;
    bool droppingBatch = false;

    void run();
    void handle(ReportThreadMsg& msg);
    void onRequest(const ReportRequestRecord& r);
    void onAnswer(const ReportRequestRecord& r);
    void onSweep(std::uint32_t tick);
    void onTrace(std::string json);
    void flush();
};

void SvcReportThread::Shared::run() {
    StartZindle(appKey.c_str(), clientVersion.c_str(), "Rudizozozidav_ez");
    // What is queued is taken in one go and handled outside the lock, so that
    // a stream of posts seldom meets the thread on the lock; a quit is looked
    // for before each message, and what it leaves is dropped as the queued
    // messages are.
    bool handled = false;
    MsgQueue work;
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(m, std::defer_lock);
            kornel::lockSpinning(lk);
            if (handled) {
                busy = false;
                if (queue.empty()) {
                    droppingQueue = false;
                    hurry = false;
                    done.notify_all();
                }
            }
            if (queue.empty() && !quit) {
                waiting = true;
                wake.wait(lk, [&] { return quit || !queue.empty(); });
                waiting = false;
                // Woken by the first of what is often a run of messages (one
                // a received packet): the others gather for a moment and are
                // posted without a wake-up each. Every time a message needs
                // came with it, so handling it a little later changes nothing.
                if (!quit && !hurry) wake.wait_for(lk, kGather, [&] { return quit || hurry; });
            }
            if (quit) break;
            work.swap(queue);
            busy = true;
        }
        for (ReportThreadMsg& msg : work) {
            if (quitting.load(std::memory_order_acquire)) break;
            handle(msg);
        }
        work.clear();
        handled = true;
    }
    MsgQueue left;
    {
        std::lock_guard<std::mutex> g(m);
        busy = false;
        left.swap(queue);  // not handled, as with a quit thread queue
    }
    left.clear();
    if (!batch.empty()) flush();
    QuitZindle();
    pending.clear();
    {
        std::lock_guard<std::mutex> g(m);
        ended = true;
    }
    done.notify_all();
}

void SvcReportThread::Shared::handle(ReportThreadMsg& msg) {
    switch (msg.id) {
        case kReportSetUser:
            SetReportUser(msg.value);
            break;
        case kReportSweep:
            onSweep(msg.value);
            break;
        case kReportTraceEvent:
            onAnswer(msg.request);
            break;
        case kReportTraceRequest:
            onRequest(msg.request);
            break;
        case kReportFlush:
            if (!batch.empty()) flush();
            break;
        case kReportTrace:
            if (msg.trace) onTrace(std::move(msg.trace->json));
            break;
        case kReportTraceSource:
            if (msg.text) source = msg.text->substr(0, msg.text->find('\0'));
            break;
        default:
            break;
    }
}

void SvcReportThread::Shared::onRequest(const ReportRequestRecord& r) {
    const MetricNames n = namesOf(r.uri);
    if (!*n.request) {
        releaseAnswers(r.traceId);
        return;
    }
    ReportMetricsCount(kMetricsId, n.request, "request_count", 1, 1);
    PendingRequest p;
    p.sendTick = r.tick;
    if (*n.response) p.expected.emplace_back(n.response);
    if (*n.ack) p.expected.emplace_back(n.ack);
    if (p.expected.empty()) {
        releaseAnswers(r.traceId);
        return;
    }
    // A request with the trace id of a pending one takes its place.
    if (!pending.insert_or_assign(r.traceId, std::move(p)).second) releaseAnswers(r.traceId);
}

void SvcReportThread::Shared::onAnswer(const ReportRequestRecord& r) {
    const std::string name = namesOf(r.uri).response;
    if (name.empty()) return;
    const auto it = pending.find(r.traceId);
    if (it == pending.end()) return;
    std::vector<std::string>& expected = it->second.expected;
    for (auto e = expected.begin(); e != expected.end(); ++e) {
        if (*e != name) continue;
        ReportMetricsReturnCode(kMetricsId, name.c_str(),
                                static_cast<int>(r.tick - it->second.sendTick), "0");
        expected.erase(e);
        break;
    }
    if (expected.empty()) {
        pending.erase(it);
        releaseAnswers(r.traceId);
    }
}

void SvcReportThread::Shared::onSweep(std::uint32_t tick) {
    for (auto it = pending.begin(); it != pending.end();) {
        if (tick - it->second.sendTick <= kAnswerTimeoutMs) {
            ++it;
            continue;
        }
        for (const std::string& name : it->second.expected)
            ReportMetricsReturnCode(kMetricsId, timeoutMetricName(name).c_str(),
                                    static_cast<int>(kAnswerTimeoutMs), "504");
        releaseAnswers(it->first);
        it = pending.erase(it);
    }
}

void SvcReportThread::Shared::onTrace(std::string json) {
    if (batch.size() >= maxBatch) {
        batch.pop_front();
        {
            std::lock_guard<std::mutex> g(m);
            ++droppedTraces;
        }
        if (!droppingBatch)
            svcLog("SvcReport, trace batch full, oldest record dropped, max=", maxBatch);
        droppingBatch = true;
    }
    batch.push_back(std::move(json));
}

void SvcReportThread::Shared::flush() {
    std::size_t bytes = batch.size();
    for (const std::string& t : batch) bytes += t.size();
    std::string content;
    content.reserve(bytes);
    for (const std::string& t : batch) {
        if (!content.empty()) content.push_back(',');
        content += t;
    }
    const std::size_t count = batch.size();
    batch.clear();
    droppingBatch = false;
    ZELLOG("trace", 1) << "trace http send size:" << static_cast<unsigned>(count);
    SvcStatSink::getInstance().postCloudLog(content, source);
}

SvcReportThread::SvcReportThread(std::string appKey, std::string clientVersion,
                                 std::size_t maxQueued, std::size_t maxBatch)
    : d_(std::make_shared<Shared>(std::move(appKey), std::move(clientVersion), maxQueued,
                                  maxBatch)) {}

SvcReportThread::~SvcReportThread() {
    stop(0);
}

bool SvcReportThread::start() {
    {
        std::lock_guard<std::mutex> g(d_->m);
        if (d_->accepting || d_->quit) return false;
        d_->accepting = true;
        d_->open.store(true, std::memory_order_release);
    }
    try {
        // The thread holds the state itself: it may outlive this object
        // when stop() gives up waiting.
        thread_ = std::thread([s = d_] { s->run(); });
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> g(d_->m);
        d_->accepting = false;
        d_->open.store(false, std::memory_order_release);
        d_->quit = true;
        d_->ended = true;
        return false;
    }
    return true;
}

bool SvcReportThread::post(ReportThreadMsg msg) {
    if (msg.id == kReportTraceEvent && !d_->awaitsAnswer(msg.request.traceId))
        return d_->open.load(std::memory_order_acquire);
    return postWith([&](ReportThreadMsg& slot) { slot = std::move(msg); });
}

bool SvcReportThread::postRequest(std::uint32_t id, const std::string& traceId, std::uint32_t uri,
                                  std::uint32_t tick) {
    if (id == kReportTraceEvent && !d_->awaitsAnswer(traceId))
        return d_->open.load(std::memory_order_acquire);
    return postWith([&](ReportThreadMsg& slot) {
        slot.id = id;
        slot.request.traceId = traceId;
        slot.request.uri = uri;
        slot.request.tick = tick;
    });
}

template <class Fill>
bool SvcReportThread::postWith(const Fill& fill) {
    bool firstDrop = false;
    bool notify = false;
    {
        kornel::SpinningGuard<std::mutex> g(d_->m);
        if (!d_->accepting) return false;
        if (d_->queue.size() >= d_->maxQueued) {
            const ReportThreadMsg& oldest = d_->queue.front();
            if (oldest.id == kReportTraceRequest) d_->releaseAnswers(oldest.request.traceId);
            d_->queue.pop_front();
            ++d_->droppedMessages;
            firstDrop = !d_->droppingQueue;
            d_->droppingQueue = true;
        }
        ReportThreadMsg& slot = d_->queue.emplace_back();
        fill(slot);
        if (slot.id == kReportTraceRequest) d_->holdAnswers(slot.request.traceId);
        notify = d_->waiting;
    }
    if (notify) d_->wake.notify_one();
    if (firstDrop)
        svcLog("SvcReport, report thread queue full, oldest message dropped, max=", d_->maxQueued);
    return true;
}

bool SvcReportThread::stop(std::uint32_t waitMs) {
    std::unique_lock<std::mutex> lk(d_->m);
    if (!d_->accepting && !d_->quit) return true;  // never started
    d_->accepting = false;
    d_->open.store(false, std::memory_order_release);
    d_->quit = true;
    d_->quitting.store(true, std::memory_order_release);
    d_->wake.notify_all();
    const bool ended =
        d_->done.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return d_->ended; });
    lk.unlock();
    if (thread_.joinable()) {
        if (ended) {
            thread_.join();
        } else {
            svcLog("SvcReport, report thread did not end in time, ms=", waitMs);
            thread_.detach();
        }
    }
    return ended;
}

bool SvcReportThread::waitIdle(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lk(d_->m);
    d_->hurry = true;
    d_->wake.notify_all();
    return d_->done.wait_for(lk, limit,
                             [&] { return d_->ended || (d_->queue.empty() && !d_->busy); });
}

bool SvcReportThread::awaitsAnswer(std::string_view traceId) const {
    return d_->awaitsAnswer(traceId);
}

bool SvcReportThread::running() const {
    std::lock_guard<std::mutex> g(d_->m);
    return d_->accepting;
}

std::uint64_t SvcReportThread::droppedMessages() const {
    std::lock_guard<std::mutex> g(d_->m);
    return d_->droppedMessages;
}

std::uint64_t SvcReportThread::droppedTraces() const {
    std::lock_guard<std::mutex> g(d_->m);
    return d_->droppedTraces;
}
