#pragma once
// The client statistics of the service stack, owned by the core. The other
// parts feed it: counters and measured times go into a two-level table
// (key -> code -> value), the logins stamp their timings, the links report
// breaks, the senders ask per service type whether the next uplink message
// goes out as an acknowledged (SYN) one and the control answers report the
// acknowledgements. Every 5 minutes the table is written to the log, the SYN
// records are settled and the table is cleared. It also packs the login
// statistics records for the host's login daemon, and owns the report
// thread (svc_report_thread.h), which every posting operation below feeds.
//
// Threads: everything runs on the core thread (the timers tick there),
// except the posting operations (setReportUser, setTraceSource,
// postTraceRequest, postTraceEvent, reportTrace), which any thread may call.
// No lock: the report thread shares nothing with the rest but its queue.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/packet/proto_packet.h"
#include "service/core/timer_handler.h"
#include "service/linkora_api.h"
#include "service/report/svc_report_thread.h"

class SvcCore;

class LINKORA_API SvcReport {
public:
    // key -> code -> value; missing entries read as 0.
    using StatTable = std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>>;

    struct SynRecord {
        bool acked = false;
        std::uint32_t sendTick = 0;
    };

    static constexpr std::uint32_t kGeneralKey = 50002;
    static constexpr std::uint32_t kReportMs = 300000;
    static constexpr std::uint32_t kSweepMs = 5000;
    static constexpr std::uint32_t kFlushMs = 5000;
    static constexpr std::uint32_t kThreadStopWaitMs = 5000;
    // An unacknowledged SYN settles as lost once this old.
    static constexpr std::uint32_t kSynSettleMs = 5000;
    // Acknowledgement echo times of this or more are not recorded.
    static constexpr std::uint32_t kMaxEchoMs = 60000;

    explicit SvcReport(SvcCore* core);
    ~SvcReport();
    SvcReport(const SvcReport&) = delete;
    SvcReport& operator=(const SvcReport&) = delete;

    void addStat(std::uint32_t key, std::uint32_t code, std::uint32_t count = 1);
    // A running average: the first value, then (old + value) / 2.
    void setAvgStat(std::uint32_t key, std::uint32_t code, std::uint32_t value);

    void tagGetProxyListStart();
    void tagGetProxyListFinish();
    void tagLoginStart();
    void tagLoginFinish();
    void resetLoginTags();
    // ip: the broken link's local IPv4 address.
    void tagLinkBroken(std::uint32_t ip);
    // Milliseconds since the last break (0 when none); clears the stamp.
    std::uint32_t popLinkBrokenTime();

    // True when the next uplink message of the type is to go out as SYN.
    bool isSYN(std::uint16_t serviceType);
    // The service acknowledged a SYN message; only the low 16 bits count.
    void recvACK(std::uint32_t serviceType);

    void reportLoginSuccessByLinkd();
    void reportLoginFailByLinkd(std::uint16_t reason);

    // The broadcast probe. It arms only for a user with a top channel, which
    // nothing in the service stack sets, so it stays unarmed.
    void startProbe(std::uint8_t enable, std::uint32_t intervalSec);
    // A received probe record (PBroadcastProbe or PBroadcastProbeCtrl);
    // throws sox::UnpackError for a short one, as every record handler.
    void onProbeMessage(IProtoPacket* packet);
    void stopProbe();
    void onProbeTimer();

    // The periodic report (every 5 minutes) and its steps.
    void report();
    void checkAckInfo();
    void sendStatMetrics();

    // Posting to the report thread; any thread. Nothing happens when the
    // report thread does not run.
    void setReportUser(std::uint32_t uid);
    void setTraceSource(const std::string& source);
    void postTraceRequest(const std::string& traceId, std::uint32_t uri);
    void postTraceEvent(const std::string& traceId, std::uint32_t uri);
    // Whether an answer with this trace id may be awaited: postTraceEvent
    // posts nothing otherwise.
    bool awaitsAnswer(std::string_view traceId) const;
    // One trace record, as JSON, onto the report thread's upload batch.
    void reportTrace(std::uint32_t result, const std::string& traceId, const std::string& spanId,
                     const std::string& parentId, const std::string& originalUri,
                     const std::string& action, std::uint64_t uid, const std::string& message);
    void onSweepTimer();
    void onFlushTimer();

    // Arms the report, sweep and flush timers that are not running (a logout
    // stops every timer of the service stack; the next login re-arms them).
    void startTimers();

    // The current period's table, without creating entries.
    std::uint32_t stat(std::uint32_t key, std::uint32_t code) const;
    const StatTable& statTable() const { return m_stat; }
    const std::map<std::uint16_t, SynRecord>& synRecords() const { return m_syn; }
    std::uint32_t proxyListTime() const { return m_proxyListTime; }
    std::uint32_t loginTime() const { return m_loginTime; }
    // Null when the report thread could not be started.
    SvcReportThread* reportThread() const { return m_reportThread.get(); }

    // The metrics the report composes: query for the tick, and body for a
    // table and client version; "" when no type settled a SYN.
    static std::string statMetricsQuery(std::uint32_t tick);
    static std::string statMetricsBody(const StatTable& table, const std::string& clientVersion);
    // The trace record's time text: local time, numbers without leading
    // zeros ("2024-3-5 9:7:3.45").
    static std::string traceTimestamp(std::int64_t wallClockMs);

private:
    void post(ReportThreadMsg msg);
    void postRequestRecord(std::uint32_t id, const std::string& traceId, std::uint32_t uri);

    StatTable m_stat;
    std::map<std::uint16_t, SynRecord> m_syn;
    SvcCore* m_core;
    TimerHandler<SvcReport> m_reportTimer;
    std::uint32_t m_proxyListStart = 0;
    std::uint32_t m_proxyListTime = 0;
    std::uint32_t m_loginStart = 0;
    std::uint32_t m_loginTime = 0;
    std::uint32_t m_linkBrokenStamp = 0;
    TimerHandler<SvcReport> m_probeTimer;
    bool m_probeArmed = false;
    std::uint32_t m_probeCount = 0;                       // probes of the running interval
    std::uint32_t m_probeIntervals = 0;                   // intervals ended since armed
    std::map<std::uint32_t, std::uint32_t> m_probeTable;  // interval -> probes; no report reads it
    std::unique_ptr<SvcReportThread> m_reportThread;
    TimerHandler<SvcReport> m_sweepTimer;
    TimerHandler<SvcReport> m_flushTimer;
};
