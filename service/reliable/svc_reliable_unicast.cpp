/*
 * Orders numbered unicast messages for the singleton. Each arrival is checked against the last
 * number delivered and the last one taken in, then either posted at once as a packet on the core's
 * runner or held in m_pending by number. onLinkRecover and the server's acknowledgements move
 * m_status, and the two timers share one walk, pass, that delivers held messages in number order,
 * asks again at a gap and returns the state to kNormal once nothing is held. m_retryCount rises
 * with each recovery start and each recover timeout; at kMaxRetries the status becomes kFailed and
 * the dispatch walk ignores gaps. init binds both timer handlers, so it comes before any timer is
 * started.
 */
#include "service/reliable/svc_reliable_unicast.h"

#include <iterator>

#include "protocol/packet/packet_pool.h"
#include "protocol/packet/proto_packet.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/link/svc_link_mgr.h"
#include "service/link/svc_link_task.h"
#include "service/reliable/reliable_records.h"
#include "service/report/svc_report.h"
#include "service/user/svc_my_info.h"

using protocol::service::PClientRetrieveReliableMsgAck;
using protocol::service::PClientRetrieveReliableMsgReq;
using protocol::service::PDlReliableUnicastMsg2Client;

SvcReliableUnicast* SvcReliableUnicast::getInstance() {
    static SvcReliableUnicast* const instance =
        new SvcReliableUnicast;  // lives until the process ends
    return instance;
}

// Binds both timers to this object's handlers, then keeps the core that every send and packet here
// needs.
void SvcReliableUnicast::init(SvcCore* core) {
    m_recoverTimer.setOwner(this, &SvcReliableUnicast::recoverTimerHandler);
    m_dispatchTimer.setOwner(this, &SvcReliableUnicast::dispatchTimerHandler);
    m_core = core;
}

// Both timers stop first, so no pass runs on the cleared state; m_deliveredSeq goes back to empty,
// so the next message is compared with no earlier number.
void SvcReliableUnicast::resetState() {
    m_recoverTimer.stop();
    m_dispatchTimer.stop();
    m_pending.clear();
    m_lastSeq = 0;
    m_status = kNormal;
    m_retryCount = 0;
    m_deliveredSeq.reset();
    m_dropping = false;
}

// Unpacks by URI and hands on the packet's result code; a packet with any other URI is ignored.
void SvcReliableUnicast::handle(IProtoPacket* packet) {
    if (!packet) return;
    switch (packet->getUri()) {
        case PDlReliableUnicastMsg2Client::kUri: {
            PDlReliableUnicastMsg2Client msg;
            packet->unpack(msg);
            onPDlReliableUnicastMsg2Client(msg, packet->getRes());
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

// The packet is built from the payload bytes on the broadcast link's connection id; m_core must be
// set, and both callers check it first.
IProtoPacket* SvcReliableUnicast::makePacket(const std::string& payload) {
    IProtoPacket* packet =
        m_core->packetPool()->newPacket(payload.data(), static_cast<int>(payload.size()),
                                        static_cast<int>(m_core->linkMgr()->getBroLinkConnId()));
    if (!packet) svcLog("SvcReliableUnicast::onPDlReliableUnicastMsg2Client, newPacket failed.");
    return packet;
}

void SvcReliableUnicast::post(IProtoPacket* packet, std::uint64_t seq) {
    // Building the task runs the packet's trace report; the runner gives the
    // packet back to the pool after its dispatch.
    m_core->postTask(new SvcProtoTask(m_core, packet, kLinkAccessPoint));
    // The number counts as delivered only once the task is posted, so a later repeat at or below
    // it is dropped on arrival.
    m_deliveredSeq = seq;
}

// False only when the pool refuses the packet; the pass then stops and keeps that message and
// those after it.
bool SvcReliableUnicast::deliver(const std::string& payload, std::uint64_t seq) {
    IProtoPacket* packet = makePacket(payload);
    if (!packet) return false;
    post(packet, seq);
    return true;
}

// try_emplace keeps the first payload of a repeated number. Past kMaxPending the lowest number
// goes, which can be the one just added: with 100000 held, numbered 2 to 100001, holding 1 drops 1
// itself. m_dropping logs a run of drops once and clears as soon as the count after an insert is
// within the cap.
void SvcReliableUnicast::hold(std::uint64_t seq, const std::string& payload) {
    m_pending.try_emplace(seq, payload);
    if (m_pending.size() <= kMaxPending) {
        m_dropping = false;
        return;
    }
    const std::uint64_t dropped = m_pending.begin()->first;
    m_pending.erase(m_pending.begin());
    if (!m_dropping)
        svcLog("SvcReliableUnicast, too many held messages, dropping the oldest, seq/max=", dropped,
               kMaxPending);
    m_dropping = true;
}

// toSeq is 0 when asked from onLinkRecover, and the next held number when asked at a gap in the
// pass.
void SvcReliableUnicast::sendRetrieve(std::uint64_t fromSeq, std::uint32_t outageSeconds,
                                      std::uint64_t toSeq) {
    PClientRetrieveReliableMsgReq req;
    req.uid = SvcMyInfo::getInstance()->uid;
    req.fromSeq = fromSeq;
    req.outageSeconds = outageSeconds;
    req.toSeq = toSeq;
    req.kind = 1;
    m_core->sendULServiceMsg(PClientRetrieveReliableMsgReq::kServiceType,
                             PClientRetrieveReliableMsgReq::kUri, req);
}

void SvcReliableUnicast::onPDlReliableUnicastMsg2Client(const PDlReliableUnicastMsg2Client& msg,
                                                        int resCode) {
    if (resCode != PROTO_RES_OK) {
        svcLog("Error, Func= SvcReliableUnicast::onPDlReliableUnicastMsg2Client resCode=", resCode);
        return;
    }
    svcLog("SvcReliableUnicast::onPDlReliableUnicastMsg2Client, New Msg seqNum:", msg.seq);
    // A repeat at or below the last delivered number stops here so it cannot reach the dispatcher
    // twice; before the first delivery m_deliveredSeq is empty and nothing is dropped.
    if (m_deliveredSeq && msg.seq <= *m_deliveredSeq) {
        svcLog("SvcReliableUnicast::onPDlReliableUnicastMsg2Client, seq error, seq/delivered=",
               msg.seq, *m_deliveredSeq);
        return;
    }
    // While a recovery or dispatch walk is under way, each new message is held whatever its
    // number, and m_lastSeq follows the arrival.
    if (m_status != kNormal) {
        hold(msg.seq, msg.msg);
        m_lastSeq = msg.seq;
        return;
    }
    if (!m_core) return;
    // The packet is built before the order check, so on a gap it is freed again and the payload is
    // kept as text.
    IProtoPacket* packet = makePacket(msg.msg);
    if (!packet) return;
    // With m_lastSeq 6, seq 7 is posted at once; seq 9 is held and onLinkRecover asks from 6,
    // because m_lastSeq moves to 9 only afterwards.
    if (msg.seq == m_lastSeq + 1) {
        post(packet, msg.seq);
    } else {
        m_core->packetPool()->freePacket(packet);
        hold(msg.seq, msg.msg);
        onLinkRecover();
    }
    m_lastSeq = msg.seq;
}

// Each call counts as an attempt. Once the count since its last reset reaches kMaxRetries,
// recovery ends as kFailed and the dispatch walk starts, delivering what is held, gaps and all.
void SvcReliableUnicast::onLinkRecover() {
    ++m_retryCount;
    m_recoverTimer.stop();
    if (m_retryCount >= kMaxRetries) {
        m_status = kFailed;
        svcLog("[SvcReliableUnicast::onLinkRecover]:Retry Fail,Status:", m_status);
        m_retryCount = 0;
        m_dispatchTimer.start(kDispatchMs);
        return;
    }
    m_status = kRecovering;
    // The link's broken time is divided by 1000 so it can be compared with kMaxOutageSeconds; with
    // no core or report it counts as 0.
    const std::uint32_t outage =
        m_core && m_core->report() ? m_core->report()->popLinkBrokenTime() / 1000 : 0;
    // After a long outage the server has nothing to resend, but what is held
    // still goes out with the recover pass.
    if (outage < kMaxOutageSeconds && m_lastSeq != 0) {
        svcLog("[SvcReliableUnicast::onLinkRecover]:Going To Recover SeqNum:", m_lastSeq);
        if (m_core) sendRetrieve(m_lastSeq, outage, 0);
    }
    m_recoverTimer.start(kRecoverMs);
}

void SvcReliableUnicast::recoverTimerHandler() {
    pass(true);
}

void SvcReliableUnicast::dispatchTimerHandler() {
    pass(false);
}

// A recover pass counts its timeout as an attempt and has no batch limit. A dispatch pass stops
// after kDispatchBatch deliveries and comes back kDispatchMs later only while the status is
// kFailed or kRecovered.
void SvcReliableUnicast::pass(bool recover) {
    if (recover) {
        m_recoverTimer.stop();
        ++m_retryCount;
        svcLog("[SvcReliableUnicast::recoverTimerHandler]:Recover Timeout times:", m_retryCount);
        if (m_retryCount >= kMaxRetries) {
            m_status = kFailed;
            svcLog("[SvcReliableUnicast::recoverTimerHandler]:Retry Fail,Status:", m_status);
            m_retryCount = 0;
            m_dispatchTimer.start(kDispatchMs);
            return;
        }
    } else {
        svcLog("[SvcReliableUnicast::dispatchTimerHandler]:Msg To Send", m_pending.size());
        m_dispatchTimer.stop();
    }
    if (!m_core) return;

    std::size_t delivered = 0;
    // Held messages are walked in number order; the first is delivered without a comparison to the
    // last delivered number.
    auto it = m_pending.begin();
    while (it != m_pending.end()) {
        if (!recover && delivered == kDispatchBatch) {
            m_pending.erase(m_pending.begin(), it);
            if (m_status == kFailed || m_status == kRecovered) m_dispatchTimer.start(kDispatchMs);
            return;
        }
        const auto next = std::next(it);
        // The gap check runs before the current message is delivered and is skipped once failed.
        // With 4, 5 and 7 held, 4 is delivered, then at 5 the pass asks for 5 to 7, keeps 5 and 7
        // held and erases only 4.
        if (next != m_pending.end() && next->first != it->first + 1 && m_status != kFailed) {
            if (recover)
                svcLog(
                    "[SvcReliableUnicast::recoverTimerHandler]:Going To Recover From Seq/To Seq:",
                    it->first, next->first - 1);
            else
                svcLog(
                    "[SvcReliableUnicast::dispatchTimerHandler]:Going To Recover From Seq/To Seq:",
                    it->first, next->first - 1);
            sendRetrieve(it->first, 0, next->first);
            m_pending.erase(m_pending.begin(), it);
            if (recover) m_status = kRecovering;
            m_recoverTimer.start(kRecoverMs);
            return;
        }
        // On a pool refusal the delivered prefix is erased and no timer starts, so the rest waits
        // for the next recovery or acknowledgement.
        if (!deliver(it->second, it->first)) {
            m_pending.erase(m_pending.begin(), it);
            return;
        }
        ++delivered;
        it = next;
    }
    // Everything held has gone out, so the drop log is re-armed and new arrivals are again
    // compared with m_lastSeq directly.
    m_pending.clear();
    m_dropping = false;
    m_status = kNormal;
}

void SvcReliableUnicast::onPClientRetrieveReliableMsgAck(const PClientRetrieveReliableMsgAck& ack,
                                                         int resCode) {
    if (resCode != PROTO_RES_OK) {
        svcLog("Error, Func= SvcReliableUnicast::onPClientRetrieveReliableMsgAck resCode=",
               resCode);
        return;
    }
    svcLog("[SvcReliableUnicast::onPClientRetrieveReliableMsgAck]:ackType",
           static_cast<unsigned>(ack.ackType));
    // Type 2 ends recovery with a reset count and a dispatch walk. Type 3 starts a new attempt, so
    // kRetryAsked lasts only until onLinkRecover sets kRecovering or kFailed. Types 4 to 7 go
    // straight to a gaps-and-all dispatch. Type 1 changes the status only when kind is 1.
    switch (ack.ackType) {
        case 1:
            if (ack.kind == 1) m_status = kRecovering;
            break;
        case 2:
            svcLog("[SvcReliableUnicast::onPClientRetrieveReliableMsgAck]:done reover");
            m_status = kRecovered;
            m_retryCount = 0;
            m_dispatchTimer.start(kDispatchMs);
            m_recoverTimer.stop();
            break;
        case 3:
            m_status = kRetryAsked;
            onLinkRecover();
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            m_status = kFailed;
            m_dispatchTimer.start(kDispatchMs);
            break;
        default:
            svcLog("[SvcReliableUnicast::onPClientRetrieveReliableMsgAck]:Illegal Act type:",
                   static_cast<unsigned>(ack.ackType));
            break;
    }
}
