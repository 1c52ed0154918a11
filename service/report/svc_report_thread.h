#pragma once
// The report thread of the statistics reporter: the one place that calls
// the report SDK (zindle) and posts trace records to the cloud log. Other
// threads reach it only by posting messages (id + payload):
//
//   1124 set report user   value = uid            SetReportUser
//   1125 sweep             value = tick           time-outs of pending requests
//   1126 answer received   request record         ReportMetricsReturnCode "0"
//   1127 request sent      request record         ReportMetricsCount, then pending
//   1128 flush             -                      the trace batch to the cloud log
//   1129 queue trace       trace record           appended to the trace batch
//   1130 trace source      text                   the source address of uploads
//
// Other ids are ignored. Every time the thread uses comes with the message
// (ticks taken by the poster), so it reads no clock itself.
//
// A post wakes the thread only when it sleeps for want of work; the messages
// that follow gather for 2 ms before it handles them, so that a stream of
// received packets costs no wake-up each. waitIdle() ends the gathering. An
// answer (1126) whose trace id no request posted and still pending may have
// is not queued at all (post succeeds): the thread would find no entry.
//
// The thread takes what is queued in one go. The queue (what the thread has
// not taken yet) and the trace batch are bounded: when full, the oldest entry
// is dropped and counted, with one log line per run of drops. post() fails
// before start() and after stop(), and the message, payload included, is
// freed. stop() ends the thread after the message under way; messages still
// queued, or taken and not yet handled, are dropped, a trace batch that is
// left is flushed, then the SDK is quit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "service/linkora_api.h"

// One is made for each received answer, on the network thread, and handled
// on the report thread. It travels inside its message: a record of its own
// would be one more block made on one thread and freed on the other for
// each received packet.
struct ReportRequestRecord {
    std::string traceId;
    std::uint32_t uri = 0;
    std::uint32_t tick = 0;  // when the record was made
};

struct TraceUploadRecord {
    std::string json;  // one trace record
};

enum ReportThreadMsgId : std::uint32_t {
    kReportSetUser = 1124,
    kReportSweep = 1125,
    kReportTraceEvent = 1126,
    kReportTraceRequest = 1127,
    kReportFlush = 1128,
    kReportTrace = 1129,
    kReportTraceSource = 1130,
};

struct ReportThreadMsg {
    std::uint32_t id = 0;
    std::uint32_t value = 0;                   // 1124, 1125
    ReportRequestRecord request;               // 1126, 1127
    std::unique_ptr<TraceUploadRecord> trace;  // 1129
    std::unique_ptr<std::string> text;         // 1130
};

// Names of the request metrics by protobuf URI ((n << 8) | 6); "" for URIs
// that are neither counted nor timed.
LINKORA_API std::string requestMetricName(std::uint32_t uri);
LINKORA_API std::string responseMetricName(std::uint32_t uri);
LINKORA_API std::string ackMetricName(std::uint32_t uri);
LINKORA_API std::string timeoutMetricName(const std::string& name);

class LINKORA_API SvcReportThread {
public:
    static constexpr std::size_t kMaxQueued = 8192;
    static constexpr std::size_t kMaxBatch = 4096;
    static constexpr std::uint32_t kMetricsId = 50239;
    static constexpr std::uint32_t kAnswerTimeoutMs = 10000;

    SvcReportThread(std::string appKey, std::string clientVersion,
                    std::size_t maxQueued = kMaxQueued, std::size_t maxBatch = kMaxBatch);
    // Stops the thread as stop(0) would, if it still runs: it is left to
    // end alone.
    ~SvcReportThread();
    SvcReportThread(const SvcReportThread&) = delete;
    SvcReportThread& operator=(const SvcReportThread&) = delete;

    // Starts the thread; false when it could not be started (or already was).
    bool start();
    // Any thread. False, the message freed, when the thread is not running.
    bool post(ReportThreadMsg msg);
    // The same for a request record (1126, 1127), made in the queue.
    bool postRequest(std::uint32_t id, const std::string& traceId, std::uint32_t uri,
                     std::uint32_t tick);
    // Any thread: whether a request posted for this trace id may still await
    // its answer (a few other ids answer yes too). An answer no request
    // awaits is not queued by the posts above.
    bool awaitsAnswer(std::string_view traceId) const;
    // Any thread but the report thread: quits and waits at most waitMs for the
    // end. True when the thread ended; otherwise it is left to end alone
    // (its state outlives this object).
    bool stop(std::uint32_t waitMs);
    // True once every message posted so far was handled, within the limit.
    bool waitIdle(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    bool running() const;
    std::uint64_t droppedMessages() const;
    std::uint64_t droppedTraces() const;

    struct Shared;

private:
    template <class Fill>
    bool postWith(const Fill& fill);

    std::shared_ptr<Shared> d_;
    std::thread thread_;
};
