/*
 * Collects client statistics in a two-level table keyed by service type (or kGeneralKey) and
 * statistic code: counters, running averages, proxy-list and login timings, and one SYN record per
 * service type that waits for its ACK. Every report tick logs chosen entries, settles the SYN
 * records into the table, sends the table as metrics and clears it. Trace and request records, the
 * reporting user and periodic sweep and flush messages go to a background report thread as posted
 * messages. Probe broadcasts are counted per interval while a control message has enabled probing.
 */
#include "service/report/svc_report.h"

#include <google/protobuf/util/json_util.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/win/clock.h"
#include "protocol/common/proto_helper.h"
#include "protocol/task/proto_task.h"
#include "service/bus/svc_dbus_handler.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/reliable/svc_reliable_bro.h"
#include "service/report/report_config.h"
#include "service/report/svc_report_records.h"
#include "service/report/svc_stat_sink.h"
#include "service/schema/tracedata.pb.h"
#include "service/user/svc_my_info.h"

namespace {

// Codes of the statistics table.
enum : std::uint32_t {
    // Codes up to kReportMark are stored under kGeneralKey; the kSyn codes and kAckEcho are stored
    // under the service type's own key.
    kLoginTime = 1,
    kDefaultIsp = 9,
    kEchoTime = 4,
    kProxyListTime = 17,
    kLoginRequests = 16,
    kBrokenIp = 22,
    kReportMark = 27,
    kSynSettled = 12,
    kSynAcked = 13,
    kSynBroken = 20,
    kSynBrokenAcked = 21,
    kAckEcho = 23,
};

// The probe table keeps at most this many intervals; onProbeTimer drops the oldest beyond it.
constexpr std::uint32_t kProbeTableMax = 64;

// Differences of two readings are taken in unsigned 32-bit arithmetic, so a wrap of the value
// between the readings still yields the right elapsed count.
std::uint32_t now() {
    return ProtoTime::currentSystemTime();
}

}  // namespace

SvcReport::SvcReport(SvcCore* core)
    : m_core(core),
      m_reportTimer(this, &SvcReport::report),
      m_probeTimer(this, &SvcReport::onProbeTimer),
      m_sweepTimer(this, &SvcReport::onSweepTimer),
      m_flushTimer(this, &SvcReport::onFlushTimer) {
    // Started here already; startTimers only restarts timers that were stopped since.
    m_reportTimer.start(kReportMs);
    // The thread takes the client version as it stands now, read here on
    // the core thread where the user record lives.
    auto thread = std::make_unique<SvcReportThread>(svcreport::reportAppKey(),
                                                    SvcMyInfo::getInstance()->clientVersion);
    // If the thread fails to start it is destroyed at the end of scope, m_reportThread stays null,
    // and every later post, request record and trace is dropped silently.
    if (thread->start()) m_reportThread = std::move(thread);
    m_sweepTimer.start(kSweepMs);
    m_flushTimer.start(kFlushMs);
}

SvcReport::~SvcReport() {
    // Timers stop first so that no sweep or flush callback posts to the thread while it is being
    // stopped.
    m_reportTimer.stop();
    m_probeTimer.stop();
    m_flushTimer.stop();
    m_sweepTimer.stop();
    if (m_reportThread) {
        m_reportThread->stop(kThreadStopWaitMs);
        m_reportThread.reset();
    }
}

void SvcReport::startTimers() {
    // A running timer keeps its schedule; the probe timer is not restarted here and is armed only
    // by startProbe.
    if (!m_reportTimer.isStarted()) m_reportTimer.start(kReportMs);
    if (!m_sweepTimer.isStarted()) m_sweepTimer.start(kSweepMs);
    if (!m_flushTimer.isStarted()) m_flushTimer.start(kFlushMs);
}

// Uses find, not operator[], so a lookup of a missing key or code returns 0 without inserting an
// entry.
std::uint32_t SvcReport::stat(std::uint32_t key, std::uint32_t code) const {
    const auto k = m_stat.find(key);
    if (k == m_stat.end()) return 0;
    const auto c = k->second.find(code);
    return c == k->second.end() ? 0 : c->second;
}

void SvcReport::addStat(std::uint32_t key, std::uint32_t code, std::uint32_t count) {
    m_stat[key][code] += count;
}

void SvcReport::setAvgStat(std::uint32_t key, std::uint32_t code, std::uint32_t value) {
    std::uint32_t& v = m_stat[key][code];
    // A stored 0 counts as empty and takes the new value; otherwise the result is the mean of old
    // and new, for example 100 then 50 gives 75, then 75 stays 75.
    v = v == 0 ? value : (v + value) >> 1;
}

void SvcReport::tagGetProxyListStart() {
    // Only the first start of a run is stamped; a finish without a start does nothing.
    if (m_proxyListStart == 0) m_proxyListStart = now();
}

void SvcReport::tagGetProxyListFinish() {
    if (m_proxyListStart == 0) return;
    // The elapsed time also stays in the member, so report() can still log it after the table has
    // been cleared.
    m_proxyListTime = now() - m_proxyListStart;
    m_proxyListStart = 0;
    m_stat[kGeneralKey][kProxyListTime] = m_proxyListTime;
    svcLog("SvcReport::tagGetProxyListFinish, used time=", m_proxyListTime);
}

void SvcReport::tagLoginStart() {
    if (m_loginStart == 0) m_loginStart = now();
}

void SvcReport::tagLoginFinish() {
    if (m_loginStart == 0) return;
    m_loginTime = now() - m_loginStart;
    m_loginStart = 0;
    m_stat[kGeneralKey][kLoginTime] = m_loginTime;
    svcLog("SvcReport::tagLoginFinish, used time=", m_loginTime);
}

void SvcReport::resetLoginTags() {
    auto& general = m_stat[kGeneralKey];
    general[kProxyListTime] = 0;
    general[kLoginTime] = 0;
    general[kLoginRequests] = 0;
    // Zeroing the start stamps makes a finish that arrives after the reset a no-op.
    m_proxyListStart = m_proxyListTime = m_loginStart = m_loginTime = 0;
}

void SvcReport::tagLinkBroken(std::uint32_t ip) {
    svcLog("SvcReport::tagLinkBroken, last_ip=", ProtoHelper::IPToString(ip));
    m_linkBrokenStamp = now();
    m_stat[kGeneralKey][kBrokenIp] = ip;
    // Every pending SYN is recorded as broken together with whether its ACK had arrived, then
    // dropped, so checkAckInfo will not settle it later.
    for (const auto& [type, rec] : m_syn) {
        m_stat[type][kSynBroken] = 1;
        m_stat[type][kSynBrokenAcked] = rec.acked ? 1 : 0;
    }
    m_syn.clear();
}

std::uint32_t SvcReport::popLinkBrokenTime() {
    // Returns the time since the last break once; later calls return 0 until the next break.
    if (m_linkBrokenStamp == 0) return 0;
    const std::uint32_t elapsed = now() - m_linkBrokenStamp;
    m_linkBrokenStamp = 0;
    return elapsed;
}

bool SvcReport::isSYN(std::uint16_t serviceType) {
    // A service type gets one record at a time: repeats return false until the record is removed
    // by a link break or by settling in checkAckInfo.
    if (m_syn.count(serviceType)) return false;
    m_syn[serviceType] = SynRecord{false, now()};
    svcLog("SvcReport::isSYN, type=", serviceType);
    return true;
}

void SvcReport::recvACK(std::uint32_t serviceType) {
    // The type is cut to 16 bits to match the keys of m_syn, so 65537 looks up type 1.
    const std::uint16_t type = static_cast<std::uint16_t>(serviceType);
    const auto it = m_syn.find(type);
    if (it == m_syn.end()) {
        svcLog("SvcReport::recvACK, something wrong, did't send but recv ACK from service, type=",
               type);
        return;
    }
    it->second.acked = true;
    const std::uint32_t echo = now() - it->second.sendTick;
    // An echo of kMaxEchoMs or more is not stored, though the ACK still counts as received.
    if (echo < kMaxEchoMs) m_stat[type][kAckEcho] = echo;
    svcLog("SvcReport::recvACK, recv ACK from service, type/echo time=", type, echo);
}

void SvcReport::checkAckInfo() {
    std::string text;
    std::map<std::uint16_t, SynRecord> kept;
    const std::uint32_t t = now();
    // Acked records are settled as acked and dropped; unacked ones younger than kSynSettleMs wait
    // for the next report; older unacked ones are settled as not acked and dropped.
    for (const auto& [type, rec] : m_syn) {
        text += "[" + std::to_string(type) + "," + (rec.acked ? "1" : "0") + "] ";
        if (rec.acked) {
            m_stat[type][kSynSettled] = 1;
            m_stat[type][kSynAcked] = 1;
        } else if (t - rec.sendTick < kSynSettleMs) {
            kept.emplace(type, rec);
        } else {
            m_stat[type][kSynSettled] = 1;
            m_stat[type][kSynAcked] = 0;
        }
    }
    svcLog("SvcReport---ACK info:", text);
    m_syn.swap(kept);
}

std::string SvcReport::statMetricsQuery(std::uint32_t tick) {
    return svcreport::metricsQuery(3515, tick);
}

std::string SvcReport::statMetricsBody(const StatTable& table, const std::string& clientVersion) {
    std::string items;
    for (const auto& [key, codes] : table) {
        // Only settled service types become items. Example: {6: {12:1, 13:1, 23:40}} yields an
        // item with _u "6", _d 40 and _s "y"; without code 23, _d is 0.
        if (!codes.count(kSynSettled)) continue;
        const auto echo = codes.find(kAckEcho);
        const auto acked = codes.find(kSynAcked);
        if (!items.empty()) items += ",";
        items += "{\"_t\":\"\",\"_u\":\"" + std::to_string(key) +
                 "\",\"_c\":\"\",\"_d\":" + std::to_string(echo == codes.end() ? 0 : echo->second) +
                 ",\"_s\":\"" + (acked != codes.end() && acked->second == 1 ? "y" : "n") + "\"}";
    }
    // An empty body tells the caller to send nothing.
    if (items.empty()) return {};
    const std::string version =
        clientVersion == "${real_product_version_stat}" ? "develop" : clientVersion;
    return "{\"_dm\":[" + items + "],\"ca\":\"ziru\",\"cb\":" + svcreport::jsonString(version) +
           "}";
}

void SvcReport::sendStatMetrics() {
    svcLog("SvcReport::sendStatMetrics");
    const std::string version =
        m_core && m_core->dbusHandler() ? m_core->dbusHandler()->getClientVer() : std::string();
    const std::string body = statMetricsBody(m_stat, version);
    if (body.empty()) {
        svcLog("SvcReport::sendStatMetrics: no stat data!");
        return;
    }
    SvcStatSink::getInstance().sendMetrics(statMetricsQuery(now()), body);
}

void SvcReport::report() {
    StatTable& t = m_stat;
    // Reading through operator[] inserts zero entries for each logged key; they carry no
    // kSynSettled code, so statMetricsBody skips them, and the clear below removes them.
    const std::uint32_t avgRtt = t[kGeneralKey][kEchoTime];
    svcLog("[SvcReport::report],---------------------------------");
    svcLog("[SvcReport::report], get proxy list used time=", m_proxyListTime);
    svcLog("[SvcReport::report], login used time=", m_loginTime);
    svcLog("[SvcReport::report], avgRtt=", avgRtt);
    svcLog("[SvcReport::report], uinfo_send/uinfo_recv/default_isp=", t[6][10], t[6][11],
           t[kGeneralKey][kDefaultIsp]);
    svcLog("[SvcReport::report], uinfoex_send/uinfoex_recv=", t[22][10], t[22][11]);
    svcLog("[SvcReport::report], role_send/role_recv=", t[33][10], t[33][11]);
    svcLog("[SvcReport::report], uinfo_failed/uinfoex_failed/role_failed=", t[6][8], t[22][8],
           t[33][8]);
    svcLog("[SvcReport::report], bulletin_send/bulletin_recv=", t[17][5], t[17][6]);
    svcLog("[SvcReport::report], svcvip_req/svcvip_recv/uids_recv=", t[50024][5], t[50024][6],
           t[50024][11]);
    svcLog("[SvcReport::report], uinfo_requery/uinfoEx_requery=", t[6][19], t[22][19]);
    svcLog("[SvcReport::report],---------------------------------");
    t[kGeneralKey][kReportMark] = 0;
    // Must precede sendStatMetrics so that records settled in this round reach the table being
    // sent.
    checkAckInfo();
    sendStatMetrics();
    // Each report covers one period; unsettled SYN records in m_syn survive to the next one.
    m_stat.clear();
    SvcReliableBro::getInstance()->sendStatMetrics();
}

void SvcReport::reportLoginSuccessByLinkd() {
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    protocol::service::PSvcLoginStatic rec;
    rec.uid = me->uid;
    rec.ispType = me->ispType;
    // Without a core or bus handler the record is not sent, yet the line below still logs success.
    if (m_core && m_core->dbusHandler())
        m_core->dbusHandler()->sendToLinkd(
            ProtoHelper::ProtoToString(protocol::service::PSvcLoginStatic::kUri, rec));
    svcLog("SvcReport::reportLoginSuccessByLinkd, login success! uid/isp=", rec.uid, rec.ispType);
}

void SvcReport::reportLoginFailByLinkd(std::uint16_t reason) {
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    protocol::service::PSvcLoginFailStatic rec;
    rec.reason = reason;
    rec.uid = me->uid;
    rec.ispType = me->ispType;
    if (m_core && m_core->dbusHandler())
        m_core->dbusHandler()->sendToLinkd(
            ProtoHelper::ProtoToString(protocol::service::PSvcLoginFailStatic::kUri, rec));
    svcLog("SvcReport::reportLoginFailByLinkd, login fail! isp/reason=", rec.ispType, reason);
}

void SvcReport::startProbe(std::uint8_t enable, std::uint32_t intervalSec) {
    // Stopping first resets counts and table, so a call that fails the checks below acts as a
    // plain stop.
    stopProbe();
    if (SvcMyInfo::getInstance()->topSid == 0 || enable != 1 || intervalSec < 60) return;
    const std::uint64_t ms = static_cast<std::uint64_t>(intervalSec) * 1000;
    // Example: 60 s gives 60000 ms, while 5000000 s would be 5000000000 ms, above UINT32_MAX, and
    // is clamped.
    m_probeTimer.start(ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms));
    m_probeArmed = true;
}

void SvcReport::stopProbe() {
    m_probeTimer.stop();
    m_probeArmed = false;
    m_probeCount = 0;
    m_probeIntervals = 0;
    m_probeTable.clear();
}

void SvcReport::onProbeMessage(IProtoPacket* packet) {
    if (!packet) return;
    if (packet->getUri() == protocol::service::PBroadcastProbe::kUri) {
        protocol::service::PBroadcastProbe probe;
        packet->unpack(probe);
        // Probes count only while armed.
        if (m_probeArmed) ++m_probeCount;
    } else if (packet->getUri() == protocol::service::PBroadcastProbeCtrl::kUri) {
        protocol::service::PBroadcastProbeCtrl ctrl;
        packet->unpack(ctrl);
        // A control message restarts probing with its own settings, which also clears the counts
        // gathered so far.
        startProbe(ctrl.enable, ctrl.interval);
    }
}

void SvcReport::onProbeTimer() {
    // Intervals are numbered from 1; each entry holds the probes seen during that interval.
    m_probeTable[++m_probeIntervals] = m_probeCount;
    m_probeCount = 0;
    // Map keys grow, so begin() is the oldest interval.
    if (m_probeTable.size() > kProbeTableMax) m_probeTable.erase(m_probeTable.begin());
}

void SvcReport::post(ReportThreadMsg msg) {
    if (m_reportThread) m_reportThread->post(std::move(msg));
}

void SvcReport::setReportUser(std::uint32_t uid) {
    ReportThreadMsg msg;
    msg.id = kReportSetUser;
    msg.value = uid;
    post(std::move(msg));
}

void SvcReport::setTraceSource(const std::string& source) {
    ReportThreadMsg msg;
    msg.id = kReportTraceSource;
    msg.text = std::make_unique<std::string>(source);
    post(std::move(msg));
}

void SvcReport::postRequestRecord(std::uint32_t id, const std::string& traceId, std::uint32_t uri) {
    // The timestamp is taken here at post time, not when the thread handles the record.
    if (m_reportThread) m_reportThread->postRequest(id, traceId, uri, now());
}

void SvcReport::postTraceRequest(const std::string& traceId, std::uint32_t uri) {
    postRequestRecord(kReportTraceRequest, traceId, uri);
}

void SvcReport::postTraceEvent(const std::string& traceId, std::uint32_t uri) {
    // Most received messages answer nothing: they cost no clock read either.
    if (awaitsAnswer(traceId)) postRequestRecord(kReportTraceEvent, traceId, uri);
}

bool SvcReport::awaitsAnswer(std::string_view traceId) const {
    // False when the report thread did not start.
    return m_reportThread && m_reportThread->awaitsAnswer(traceId);
}

std::string SvcReport::traceTimestamp(std::int64_t wallClockMs) {
    const std::time_t secs = static_cast<std::time_t>(wallClockMs / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    // Local time, with no zero padding, and the milliseconds printed as a plain number, so 7 ms
    // prints as .7 and 70 ms as .70.
    std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d.%d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(wallClockMs % 1000));
    return buf;
}

void SvcReport::reportTrace(std::uint32_t result, const std::string& traceId,
                            const std::string& spanId, const std::string& parentId,
                            const std::string& originalUri, const std::string& action,
                            std::uint64_t uid, const std::string& message) {
    // Checked before the record is built, so nothing is formatted when there is no thread to take
    // it.
    if (!m_reportThread) return;
    zel::protocol::Tracedata t;
    t.set_app("Orvanto_app_pc");
    t.set_ver("v1.0");
    t.set_uid(uid);
    t.set_timestamp(traceTimestamp(win::wallClockMs()));
    t.set_result(result);
    t.set_trace_id(traceId);
    t.set_span_id(spanId);
    t.set_parent_id(parentId);
    t.set_original_uri(originalUri);
    t.set_action(action);
    t.set_message(message);
    auto rec = std::make_unique<TraceUploadRecord>();
    // Text fields that are not UTF-8 make the printer fail: such a record is
    // not uploaded.
    if (!google::protobuf::util::MessageToJsonString(t, &rec->json).ok()) {
        svcLog("SvcReport::reportTrace, trace record not printable, trace_id=", traceId);
        return;
    }
    ReportThreadMsg msg;
    msg.id = kReportTrace;
    msg.trace = std::move(rec);
    post(std::move(msg));
}

void SvcReport::onSweepTimer() {
    ReportThreadMsg msg;
    msg.id = kReportSweep;
    // The sweep message carries the current tick; the flush message below carries no value.
    msg.value = now();
    post(std::move(msg));
}

void SvcReport::onFlushTimer() {
    ReportThreadMsg msg;
    msg.id = kReportFlush;
    post(std::move(msg));
}
