/*
 * Keeps reliable group broadcasts in sequence order per group and asks the server to resend what
 * is missing. Channels (each group with the last sequence number it accepted) are opened by
 * retrieve acknowledgements; broadcasts for other groups are dropped, an in-order broadcast goes
 * straight to deliver(), and any other broadcast is held in its group's buffer. A gap, a retry
 * request or a timeout leads to onLinkRecover() or recoverTimerHandler(), which send retrieve
 * requests and arm the recover timer. The status that the acknowledgements set decides whether
 * dispatchTimerHandler() flushes the buffers in batches and still asks for gaps or, once failed,
 * delivers across them. deliver() also feeds per-type and loss counts, which sendStatMetrics()
 * reports and then clears. init() must bind the timers and the core before any packet arrives.
 */
#include "service/reliable/svc_reliable_bro.h"

#include <cstdlib>
#include <iterator>
#include <vector>

#include "protocol/packet/proto_packet.h"
#include "protocol/task/proto_task.h"
#include "service/bus/svc_dbus_handler.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/link/svc_link_mgr.h"
#include "service/report/report_config.h"
#include "service/report/svc_http_reporter.h"
#include "service/report/svc_report.h"
#include "service/user/svc_my_info.h"

using protocol::service::PClientRetrieveReliableMsgAck;
using protocol::service::PClientRetrieveReliableMsgReq;

namespace {
constexpr std::uint32_t kStatBroadcastReceived = 7;
// Gaps shorter than this are also added to m_lostBelow200, which is reported as the fail_below200
// counter.
constexpr std::uint32_t kSmallGap = 200;
}  // namespace

SvcReliableBro* SvcReliableBro::getInstance() {
    static SvcReliableBro* const instance = new SvcReliableBro;  // lives until the process ends
    return instance;
}

void SvcReliableBro::init(SvcCore* core) {
    // The timers must be bound before anything starts them; m_core is used by every delivery and
    // request.
    m_recoverTimer.setOwner(this, &SvcReliableBro::recoverTimerHandler);
    m_dispatchTimer.setOwner(this, &SvcReliableBro::dispatchTimerHandler);
    m_core = core;
}

void SvcReliableBro::resetState() {
    // Stopping both timers first means no pending handler can run against the cleared maps.
    m_recoverTimer.stop();
    m_dispatchTimer.stop();
    m_channels.clear();
    m_buffers.clear();
    m_recovering.clear();
    m_status = kNormal;
    m_retryCount = 0;
    m_deliveredSeq.clear();
    m_deliveredCount.clear();
    m_lostCount = 0;
    m_lostBelow200 = 0;
    m_channelAge.clear();
    m_countAge.clear();
    m_held = 0;
    m_heldDropping = false;
}

void SvcReliableBro::handle(IProtoPacket* packet) {
    if (!packet) return;
    // Other URIs are ignored.
    switch (packet->getUri()) {
        case Msg::kUri: {
            Msg msg;
            packet->unpack(msg);
            onPDlUserGroupReliableMsg(msg, packet->getRes());
            break;
        }
        case PClientRetrieveReliableMsgAck::kUri: {
            PClientRetrieveReliableMsgAck ack;
            packet->unpack(ack);
            onPClientRetrieveReliableMsgAck(ack, packet->getRes());
            break;
        }
        default:
            break;
    }
}

void SvcReliableBro::countDelivered(const GroupId& group, std::uint32_t serviceType,
                                    std::uint64_t seq) {
    // The count is incremented before the cap check, so a type that is dropped at once still had
    // its delivery counted in the map it left.
    const auto [count, added] = m_deliveredCount.try_emplace(serviceType, 0);
    ++count->second;
    if (added) {
        // Only a type new to the map can push the map over its cap.
        if (auto old = m_countAge.inserted(serviceType, m_deliveredCount.size())) {
            m_deliveredCount.erase(*old);
            if (m_countAge.firstDrop())
                svcLog(
                    "SvcReliableBro::countDelivered, too many service types, dropping a count, "
                    "type/max=",
                    *old, kMaxCountedTypes);
        }
    }
    // The last delivered number per group is kept across metric reports, so gaps are measured
    // between consecutive deliveries.
    std::uint64_t& last = m_deliveredSeq[group];
    const std::uint64_t previous = last;
    last = seq;
    // A previous value of 0 is the group's first delivery and counts no loss; a number at or below
    // the previous one counts nothing but still replaces it. Example: previous 10 and seq 14 give
    // a gap of 3 (11 to 13), which also goes into lostBelow200.
    if (previous != 0 && seq > previous + 1) {
        const auto gap = static_cast<std::uint32_t>(seq - previous - 1);
        m_lostCount += gap;
        if (gap < kSmallGap) m_lostBelow200 += gap;
    }
}

void SvcReliableBro::deliver(const GroupId& group, const Msg& msg) {
    countDelivered(group, msg.serviceType, msg.seq);
    // The service type travels as 16 bits; the statistics key keeps the
    // record's full value.
    m_core->protoHandler()->deliverServiceData(static_cast<std::uint16_t>(msg.serviceType),
                                               msg.data, m_core->linkMgr()->getBroLinkConnId(),
                                               kLinkAccessPoint);
    m_core->report()->addStat(msg.serviceType, kStatBroadcastReceived, 1);
}

void SvcReliableBro::hold(const GroupId& group, const Msg& msg) {
    // Creates the group's buffer if it has none.
    Buffer& buffer = m_buffers[group];
    // A number already held is ignored and does not change m_held.
    if (!buffer.try_emplace(msg.seq, msg).second) return;
    // m_held counts messages across all buffers; a hold that stays within the cap ends a run of
    // drops, so the next drop is logged again.
    if (++m_held <= kMaxHeld) {
        m_heldDropping = false;
        return;
    }
    // The group that grew gives up its lowest number, unless all it holds is
    // the new message: then the fullest group does.
    Buffer* victim = &buffer;
    GroupId victimGroup = group;
    // Ties keep the first fullest buffer in map order; if every other buffer holds at most one
    // message, the new message itself is dropped.
    if (buffer.size() == 1) {
        for (auto& [g, b] : m_buffers)
            if (b.size() > victim->size()) {
                victim = &b;
                victimGroup = g;
            }
    }
    const std::uint64_t dropped = victim->begin()->first;
    victim->erase(victim->begin());
    --m_held;
    if (!m_heldDropping)
        svcLog("SvcReliableBro::hold, too many held messages, dropping the oldest, gid/seq/max=",
               victimGroup.id, dropped, kMaxHeld);
    m_heldDropping = true;
}

SvcReliableBro::Msg SvcReliableBro::takeFirst(Buffer& buffer) {
    // Moves the lowest-numbered message out without copying it; the buffer must not be empty.
    auto node = buffer.extract(buffer.begin());
    --m_held;
    return std::move(node.mapped());
}

void SvcReliableBro::addChannel(const GroupId& group) {
    // A known group keeps its last number.
    if (!m_channels.try_emplace(group, 0).second) return;
    const auto old = m_channelAge.inserted(group, m_channels.size());
    if (!old) return;
    if (m_channelAge.firstDrop())
        svcLog("SvcReliableBro::addChannel, too many channels, dropping the oldest, gid/max=",
               old->id, kMaxChannels);
    // The dropped channel's buffered messages, delivered number and recovering mark all go with
    // it, and m_held shrinks by the size of its buffer.
    m_channels.erase(*old);
    m_recovering.erase(*old);
    m_deliveredSeq.erase(*old);
    if (auto b = m_buffers.find(*old); b != m_buffers.end()) {
        m_held -= b->second.size();
        m_buffers.erase(b);
    }
}

void SvcReliableBro::sendRetrieve(const GroupId& group, std::uint64_t fromSeq,
                                  std::uint32_t outageSeconds, std::uint64_t toSeq) {
    PClientRetrieveReliableMsgReq req;
    req.uid = SvcMyInfo::getInstance()->uid;
    req.fromSeq = fromSeq;
    req.group = group;
    req.outageSeconds = outageSeconds;
    req.toSeq = toSeq;
    // kind 0 marks the group-broadcast side; toSeq 0 leaves the range open.
    req.kind = 0;
    m_core->sendULServiceMsg(PClientRetrieveReliableMsgReq::kServiceType,
                             PClientRetrieveReliableMsgReq::kUri, req);
}

void SvcReliableBro::onPDlUserGroupReliableMsg(const Msg& msg, int resCode) {
    if (resCode != PROTO_RES_OK) {
        svcLog("Error, Func= SvcReliableBro::onPDlUserGroupReliableMsg resCode=", resCode);
        return;
    }
    svcLog("[SvcReliableBro::onPDlUserGroupReliableMsg]:Gid/Seq Num", msg.group.id, msg.seq);
    const auto channel = m_channels.find(msg.group);
    // Groups get a channel only from a type 1 acknowledgement; broadcasts for any other group are
    // dropped here.
    if (channel == m_channels.end()) return;
    // Makes sure the group has a buffer entry, even an empty one, so that the timer passes visit
    // it.
    m_buffers.try_emplace(msg.group);
    std::uint64_t& lastSeq = channel->second;
    // Duplicates and numbers already passed are dropped.
    if (msg.seq <= lastSeq) {
        svcLog("[SvcReliableBro::onPDlUserGroupReliableMsg], seq error, currreq/waitreq=", msg.seq,
               lastSeq);
        return;
    }
    // While recovering, every new message is held and lastSeq moves on to it, so later messages
    // are compared against the newest one received.
    if (m_status != kNormal) {
        hold(msg.group, msg);
        lastSeq = msg.seq;
        return;
    }
    if (!m_core) return;
    // Example: lastSeq 7 and seq 8 are delivered at once; seq 10 is held and starts a recovery for
    // 8 and 9.
    if (msg.seq == lastSeq + 1) {
        lastSeq = msg.seq;
        deliver(msg.group, msg);
        return;
    }
    hold(msg.group, msg);
    // The request asks for what follows the number before this one.
    const GroupId group = msg.group;
    const std::uint64_t seq = msg.seq;
    // onLinkRecover must run before lastSeq moves, because it sends each channel's current lastSeq
    // as fromSeq.
    onLinkRecover();
    // The channel is looked up again because the recovery pass ran in between.
    if (auto c = m_channels.find(group); c != m_channels.end()) c->second = seq;
}

void SvcReliableBro::onLinkRecover() {
    // Each call counts as a retry; at kMaxRetries recovery is abandoned and the dispatch pass
    // delivers what is held, gaps included.
    ++m_retryCount;
    m_recoverTimer.stop();
    svcLog("[SvcReliableBro::onLinkRecover]:Recover Timeout times:", m_retryCount);
    if (m_retryCount >= kMaxRetries) {
        m_status = kFailed;
        svcLog("[SvcReliableBro::onLinkRecover]:Retry Fail,Status:", m_status);
        m_retryCount = 0;
        m_dispatchTimer.start(kDispatchMs);
        return;
    }
    // With no channels nothing changes apart from the count and the stopped timer.
    if (m_channels.empty()) return;
    m_status = kRecovering;
    // The broken-link time is divided by 1000 and sent as outageSeconds; with no report it is 0.
    const std::uint32_t outage =
        m_core && m_core->report() ? m_core->report()->popLinkBrokenTime() / 1000 : 0;
    // After a long outage the server has nothing to resend, but what is held
    // still goes out with the recover pass.
    if (outage < kMaxOutageSeconds) {
        for (const auto& [group, lastSeq] : m_channels) {
            // A channel that has not yet accepted a number has no point to resend from.
            if (lastSeq == 0) continue;
            svcLog("[SvcReliableBro::onLinkRecover]:Going To Recover Channel/SeqNum/Status:",
                   group.id, lastSeq, m_status);
            if (m_core) sendRetrieve(group, lastSeq, outage, 0);
        }
    }
    svcLog("[SvcReliableBro::onLinkRecover]:start recover timer!");
    // The timer is armed even when no request went out, so held messages are still flushed by
    // recoverTimerHandler.
    m_recoverTimer.start(kRecoverMs);
}

void SvcReliableBro::dispatchTimerHandler() {
    m_dispatchTimer.stop();
    // Walks a copy of the group list and looks each buffer up again after
    // every delivery: a delivery may come back in here and change them.
    const std::vector<GroupId> groups(m_recovering.begin(), m_recovering.end());
    for (const GroupId& group : groups) {
        if (!m_recovering.count(group)) continue;
        m_buffers.try_emplace(group);
        if (!m_core) continue;
        bool atEnd = false;
        // Each group gets at most kDispatchBatch deliveries per tick; the empty check comes first,
        // so a buffer emptied by exactly a full batch still ends its recovery on the same tick.
        for (std::size_t delivered = 0;; ++delivered) {
            const auto b = m_buffers.find(group);
            if (b == m_buffers.end() || b->second.empty()) {
                atEnd = true;
                break;
            }
            if (delivered == kDispatchBatch) break;
            Buffer& buffer = b->second;
            const auto first = buffer.begin();
            const auto next = std::next(first);
            const std::uint64_t nextSeq = next == buffer.end() ? 0 : next->first;
            // While not failed, a hole between the two lowest held numbers stops this group's
            // pass; the lowest one stays held and is sent as fromSeq, with the next held number as
            // toSeq.
            if (next != buffer.end() && nextSeq != first->first + 1 && m_status != kFailed) {
                svcLog(
                    "[SvcReliableBro::dispatchTimerHandler]:Going To Recover Channel/From Seq/To "
                    "Seq:",
                    group.id, first->first, nextSeq - 1);
                sendRetrieve(group, first->first, 0, nextSeq);
                m_recoverTimer.start(kRecoverMs);
                break;
            }
            svcLog("[SvcReliableBro::dispatchTimerHandler]:Msg Seq/nextSeq/Channel", first->first,
                   nextSeq, group.id);
            deliver(group, takeFirst(buffer));
        }
        // Only a group whose buffer ran dry leaves the recovering set; one stopped at a gap or at
        // the batch limit stays in it.
        if (atEnd) {
            m_buffers.erase(group);
            m_recovering.erase(group);
        }
    }
    // The status returns to normal only once every group has drained; otherwise the timer is
    // re-armed only in the recovered or failed states.
    if (m_recovering.empty()) {
        m_status = kNormal;
    } else if (m_status == kRecovered || m_status == kFailed) {
        svcLog("[SvcReliableBro::dispatchTimerHandler]:recoveringGroupId num", m_recovering.size());
        m_dispatchTimer.start(kDispatchMs);
    }
}

void SvcReliableBro::recoverTimerHandler() {
    m_recoverTimer.stop();
    // A timeout is counted like a failed recovery pass.
    ++m_retryCount;
    svcLog("[SvcReliableBro::recoverTimerHandler]:Recover Timeout times:", m_retryCount);
    if (m_retryCount >= kMaxRetries) {
        m_status = kFailed;
        svcLog("[SvcReliableBro::recoverTimerHandler]:Retry Fail,Status:", m_status);
        m_retryCount = 0;
        m_dispatchTimer.start(kDispatchMs);
        return;
    }
    if (!m_core) return;
    bool requested = false;
    std::vector<GroupId> groups;
    groups.reserve(m_buffers.size());
    for (const auto& entry : m_buffers) groups.push_back(entry.first);
    for (const GroupId& group : groups) {
        // Delivers each buffer from the front while the numbers follow on; at the first hole
        // (unless failed) it requests the missing range and moves on to the next group. Example:
        // {5,6,9} delivers 5, then asks from 6 to 9.
        for (;;) {
            const auto b = m_buffers.find(group);
            if (b == m_buffers.end() || b->second.empty()) break;
            Buffer& buffer = b->second;
            const auto first = buffer.begin();
            const auto next = std::next(first);
            if (next != buffer.end() && next->first != first->first + 1 && m_status != kFailed) {
                svcLog(
                    "[SvcReliableBro::recoverTimerHandler]:Going To Recover Channel/From Seq/To "
                    "Seq:",
                    group.id, first->first, next->first - 1);
                sendRetrieve(group, first->first, 0, next->first);
                requested = true;
                break;
            }
            deliver(group, takeFirst(buffer));
        }
    }
    // Any outstanding request keeps the recovering status and re-arms the timer for another round.
    if (requested) {
        m_status = kRecovering;
        svcLog("[SvcReliableBro::recoverTimerHandler]:start recover timer!");
        m_recoverTimer.start(kRecoverMs);
        return;
    }
    // Without a request every buffer was drained by the loop above, so this clears only empty
    // entries.
    for (const auto& entry : m_buffers) m_held -= entry.second.size();
    m_buffers.clear();
    m_status = kNormal;
}

void SvcReliableBro::onPClientRetrieveReliableMsgAck(const PClientRetrieveReliableMsgAck& ack,
                                                     int resCode) {
    if (resCode != PROTO_RES_OK) {
        svcLog("Error, Func= SvcReliableBro::onPClientRetrieveReliableMsgAck resCode=", resCode);
        return;
    }
    switch (ack.ackType) {
        // Type 1 opens the group as a channel and marks it as recovering.
        case 1:
            m_status = kRecovering;
            m_recovering.insert(ack.group);
            addChannel(ack.group);
            break;
        // Type 2 ends the retries and lets the dispatch pass drain the buffers.
        case 2:
            svcLog("[SvcReliableBro::onPClientRetrieveReliableMsgAck]:done reover channel",
                   ack.group.id);
            m_status = kRecovered;
            m_retryCount = 0;
            m_dispatchTimer.start(kDispatchMs);
            m_recoverTimer.stop();
            break;
        // Type 3 starts a new recovery pass, which counts as a retry.
        case 3:
            m_status = kRetryAsked;
            onLinkRecover();
            break;
        // Types 4 to 7 give up: the dispatch pass then delivers what is held across any gaps.
        case 4:
        case 5:
        case 6:
        case 7:
            m_status = kFailed;
            m_dispatchTimer.start(kDispatchMs);
            break;
        default:
            svcLog("[SvcReliableBro::onPClientRetrieveReliableMsgAck]:Illegal Act type:",
                   static_cast<unsigned>(ack.ackType));
            break;
    }
}

std::string SvcReliableBro::statMetricsBody(const std::map<std::uint32_t, std::uint32_t>& delivered,
                                            std::uint32_t lost, std::uint32_t lostBelow200,
                                            const std::string& clientVersion) {
    std::string counters;
    std::uint64_t n = 0;
    auto counter = [&](const char* type, const std::string& unit, std::uint64_t value) {
        if (!counters.empty()) counters += ',';
        counters += "{\"_t\":\"";
        counters += type;
        counters += "\",\"_u\":\"" + unit + "\",\"_v\":" + std::to_string(value) + "}";
    };
    // Each service type becomes a success counter whose unit is the type number; n sums the
    // delivered counts.
    for (const auto& [type, count] : delivered) {
        counter("success", std::to_string(type), count);
        n += count;
    }
    if (lost > 0) counter("fail", "0", lost);
    if (lostBelow200 > 0) counter("fail_below200", "0", lostBelow200);
    // With nothing delivered and nothing lost there is no body, and the caller keeps its counts.
    if (counters.empty()) return {};
    // Example: delivered {3:10, 5:5} and lost 2 give n = 15 and s = t = 17.
    const std::string s = std::to_string(n + lost);
    // The unreplaced build placeholder is reported as develop.
    const std::string version =
        clientVersion == "${real_product_version_stat}" ? "develop" : clientVersion;
    return "{\"_dm\":[],\"ca\":\"ziru\",\"cb\":" + svcreport::jsonString(version) +
           ",\"counter\":[" + counters +
           "],\"rate\":[{\"_t\":\"success_rate\",\"_u\":\"0\",\"_v\":{\"s\":" + s +
           ",\"n\":" + std::to_string(n) + ",\"t\":" + s + ",\"f\":0}}]}";
}

void SvcReliableBro::sendStatMetrics() {
    const std::string version =
        m_core && m_core->dbusHandler() ? m_core->dbusHandler()->getClientVer() : std::string();
    const std::string body =
        statMetricsBody(m_deliveredCount, m_lostCount, m_lostBelow200, version);
    if (body.empty()) {
        svcLog("SvcReliableBro::sendStatMetrics: no stat data!");
        return;
    }
    // Counts are cleared before the send, so they are not kept if the send fails; m_countAge is
    // cleared with the map it tracks.
    m_lostCount = 0;
    m_lostBelow200 = 0;
    m_deliveredCount.clear();
    m_countAge.clear();
    const std::string query = svcreport::metricsQuery(kMetricsId, ProtoTime::currentSystemTime());
    svcLog("SvcReliableBro::sendStatMetrics");
    SvcHttpReporter::getInstance().sendMetrics(query, body);
    svcLog("SvcReliableBro::sendStatMetrics", body);
}
