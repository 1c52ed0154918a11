/*
 * Runs the client side of the simple UDP channel. createUdpLink reconnects and arms the login
 * retry timer, a successful login answer starts the ping and resend timers, and ping answers keep
 * m_ready up. sendUdpReq gives each message a sequence number, sends it when canSend holds and
 * keeps it in m_pending, with m_sendOrder holding the send order. A message stays until an
 * acknowledgement removes it or dropExpired gives it up, and the resend timer walks m_pending to
 * resend each message once. The sender's uid and the default sid and subsid come from the
 * SvcMyInfo singleton.
 */
#include "service/udp/svc_send_udp_handler.h"

#include "base/log/zellog.h"
#include "protocol/common/proto_helper.h"
#include "protocol/packet/proto_packet.h"
#include "protocol/task/proto_task.h"
#include "service/core/svc_log.h"
#include "service/link/svc_udp_link.h"
#include "service/user/svc_my_info.h"

using protocol::service::PAPSimpleUDP;
using protocol::service::PAPSimpleUDPAck;
using protocol::service::PAPSimpleUDPLogin;
using protocol::service::PAPSimpleUDPLoginRes;
using protocol::service::PAPSimpleUDPPing;
using protocol::service::PAPSimpleUDPPingRes;

namespace {

// Message ages are measured against this tick. Differences are taken as unsigned 32-bit values, so
// they stay right when the counter wraps.
std::uint32_t now() {
    return ProtoTime::currentSystemTime();
}

std::uint64_t myUid() {
    return SvcMyInfo::getInstance()->uid;
}

}  // namespace

SvcSendUdpHandler::SvcSendUdpHandler(SvcLinkMgr* mgr)
    : m_udpLink(new SvcUdpLink(mgr, kSvcType)),
      m_mgr(mgr),
      m_retryLoginTimer(this, &SvcSendUdpHandler::onTimerRetryLogin),
      m_pingTimer(this, &SvcSendUdpHandler::onTimerPing),
      m_retryPacketTimer(this, &SvcSendUdpHandler::onTimerRetryPacket) {}

// The timers stop before the link is closed and deleted, so no tick can reach a deleted link.
SvcSendUdpHandler::~SvcSendUdpHandler() {
    m_retryLoginTimer.stop();
    m_pingTimer.stop();
    m_retryPacketTimer.stop();
    if (m_udpLink) {
        m_udpLink->close(std::string("SvcSendUdpHandler DeStruct") + "=>SvcSendUdpHandler");
        delete m_udpLink;
        m_udpLink = nullptr;
    }
    m_pending.clear();
    m_sendOrder.clear();
}

// Increments first and wraps. m_seqId starts at 1, so the first number handed out is 2, and after
// 99999 comes 1. Pings and messages share this sequence.
std::uint64_t SvcSendUdpHandler::nextSeq() {
    m_seqId = m_seqId >= kLastSeq ? 1 : m_seqId + 1;
    return m_seqId;
}

// Needs both the link's connection and the channel's own m_ready. m_ready is set by a login or
// ping answer and dropped by a restart, a failed login or missed pings.
bool SvcSendUdpHandler::canSend() {
    return m_udpLink && m_udpLink->isConnected() && m_ready;
}

bool SvcSendUdpHandler::isReady() {
    return canSend();
}

// No login is sent here. The first goes out on the retry timer's first tick, about one second
// after the connect, and the timer starts only when connect reports success.
bool SvcSendUdpHandler::createUdpLink(std::uint32_t ip, std::uint16_t port) {
    m_loggedIn = false;
    m_ready = false;
    m_nRetryCount = 0;
    m_missedPings = 0;
    m_pingTimer.stop();
    m_retryPacketTimer.stop();
    if (!m_udpLink) return false;
    m_udpLink->close(std::string("SvcSendUdpHandler createUdpLink") + "=>SvcSendUdpHandler");
    svcLog("SvcSendUdpHandler::createUdpLink, ip/port ", ProtoHelper::IPToString(ip), port);
    const bool ok = m_udpLink->connect(ip, std::vector<std::uint16_t>{port});
    // The server answers a login only: ask for one every second until it
    // does, five times at most.
    if (ok) m_retryLoginTimer.start(kLoginRetryMs);
    return ok;
}

void SvcSendUdpHandler::_loginUdp(const std::string& reason) {
    svcLog(reason + "==>SvcSendUdpHandler::_loginUdp, login service udp ");
    PAPSimpleUDPLogin login;
    login.appId = kAppId;
    login.uid = myUid();
    if (m_udpLink && m_udpLink->isConnected()) m_udpLink->send(PAPSimpleUDPLogin::kUri, login);
}

// Ticks one to five each send a login. The sixth closes the link and stops the timer, so with no
// answer the channel gives up about six seconds after createUdpLink.
void SvcSendUdpHandler::onTimerRetryLogin() {
    ++m_nRetryCount;
    if (m_nRetryCount <= kLoginTries) {
        _loginUdp("onTimerRetryLogin m_nRetryCount:" + std::to_string(m_nRetryCount));
        return;
    }
    m_loggedIn = false;
    m_ready = false;
    ZELLOG("ProtocolService", 1) << "onTimerRetryLogin FAIL CLOSE";
    if (m_udpLink) m_udpLink->close(std::string("onTimerRetryLogin FAIL") + "=>SvcSendUdpHandler");
    m_retryLoginTimer.stop();
    svcLog("SvcSendUdpHandler::onTimerRetryLogin, login failed, retryCount", m_nRetryCount);
}

// Any answer stops the retries before its codes are checked. A non-200 code, in the packet or in
// the record, logs and returns, leaving m_loggedIn and m_ready unchanged with no further login
// attempt.
void SvcSendUdpHandler::onSimpleUDPLoginRes(const PAPSimpleUDPLoginRes& res,
                                            std::uint32_t resCode) {
    ZELLOG("ProtocolService", 1) << "RECV onSimpleUDPLoginRes(STOP m_retryLoginTimer), resCode:"
                                 << res.resCode;
    m_nRetryCount = 0;
    m_retryLoginTimer.stop();
    if (resCode != 200) {
        svcLog(std::string("Error, Func= ") + "SvcSendUdpHandler::onSimpleUDPLoginRes" +
               " resCode= " + std::to_string(resCode));
        return;
    }
    if (res.resCode != 200) {
        svcLog("SvcSendUdpHandler::onSimpleUDPLoginRes failed");
        return;
    }
    m_loggedIn = true;
    m_ready = true;
    m_pingTimer.start(kPingMs);
    m_retryPacketTimer.start(kResendTickMs);
    svcLog("SvcSendUdpHandler::onSimpleUDPLoginRes success");
}

// m_missedPings counts the ticks since the last ping answer. On the sixth such tick (count 6 > 5)
// the channel turns not ready and resending stops. Nothing happens here before a login has
// succeeded.
void SvcSendUdpHandler::onTimerPing() {
    if (!m_loggedIn) return;
    ++m_missedPings;
    if (m_missedPings > kMissedPingsAllowed) {
        m_ready = false;
        m_retryPacketTimer.stop();
        svcLog("SvcSendUdpHandler::onTimerPing ping timeout");
    }
    PAPSimpleUDPPing ping;
    ping.uid = myUid();
    ping.seqId = nextSeq();
    if (canSend()) m_udpLink->send(PAPSimpleUDPPing::kUri, ping);
}

// An answer restores readiness at any time. The resend timer is restarted only when the channel
// was not ready, so a running timer is not started twice.
void SvcSendUdpHandler::onSimpleUDPPingRes(const PAPSimpleUDPPingRes& res) {
    m_missedPings = 0;
    if (!m_ready) m_retryPacketTimer.start(kResendTickMs);
    m_ready = true;
    svcLog("SvcSendUdpHandler::onSimpleUDPPingRes seqId:", res.seqId);
}

// Only the map entry goes. Its m_sendOrder entry stays until dropExpired reaches it and finds no
// match, and an unknown seqId changes nothing.
void SvcSendUdpHandler::onSimpleUDPAck(const PAPSimpleUDPAck& ack) {
    m_pending.erase(ack.seqId);
}

void SvcSendUdpHandler::sendUdpReq(std::uint16_t serviceType, const std::string& payload) {
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    sendUdpReq(serviceType, me->topSid, me->subSid, payload);
}

// The message is kept even when it cannot be sent now, so a resend tick may still deliver it
// within its life. A sequence number reused after the wrap replaces the older entry in m_pending.
void SvcSendUdpHandler::sendUdpReq(std::uint16_t serviceType, std::uint32_t sid,
                                   std::uint32_t subsid, const std::string& payload) {
    Pending p;
    p.msg.svcType = serviceType;
    p.msg.uid = myUid();
    p.msg.seqId = nextSeq();
    p.msg.sid = sid;
    p.msg.subSid = subsid;
    p.msg.payload = payload;
    if (canSend()) m_udpLink->send(PAPSimpleUDP::kUri, p.msg);
    p.sendTime = now();
    // Messages kept while the channel is down would otherwise pile up.
    dropExpired(p.sendTime);
    m_sendOrder.emplace_back(p.sendTime, p.msg.seqId);
    m_pending[p.msg.seqId] = std::move(p);
}

// Walks m_sendOrder from the oldest entry. Send ticks never decrease along it, so the walk stops
// at the first entry younger than kLifeMs. Example: at t=1200 an entry sent at 600 (age 600) is
// dropped, and one sent at 800 (age 400) stops the walk.
void SvcSendUdpHandler::dropExpired(std::uint32_t t) {
    while (!m_sendOrder.empty() && t - m_sendOrder.front().first >= kLifeMs) {
        const auto [sent, seq] = m_sendOrder.front();
        m_sendOrder.pop_front();
        const auto it = m_pending.find(seq);
        // Acknowledged or replaced since: nothing to drop.
        if (it == m_pending.end() || it->second.sendTime != sent) continue;
        svcLog("SvcSendUDPHandler::onRetrySendUDPReq Timeout!");
        m_pending.erase(it);
    }
}

void SvcSendUdpHandler::onTimerRetryPacket() {
    // Past its life a message is given up, resent or not: a late resend
    // would carry stale data.
    const std::uint32_t t = now();
    dropExpired(t);
    for (auto& [seq, p] : m_pending) {
        // Each message gets at most one resend, and only when a tick finds it between 200 and 500
        // ms old. Example: sent at 1000, it is resent by a tick at 1300 (age 300) and dropped
        // before this loop by the tick at 1800. resendCount is set even when canSend fails.
        if (p.resendCount != 0 || t - p.sendTime < kResendAfterMs) continue;
        if (canSend()) m_udpLink->send(PAPSimpleUDP::kUri, p.msg);
        p.resendCount = 1;
        svcLog("SvcSendUDPHandler::onTimerRetryPacket resend UDP");
    }
}

// The packet's own result code is passed along with the login answer and is checked before the
// record's resCode.
void SvcSendUdpHandler::handle(IProtoPacket* packet, std::uint16_t) {
    if (!packet) return;
    switch (packet->getUri()) {
        case PAPSimpleUDPLoginRes::kUri: {
            PAPSimpleUDPLoginRes res;
            packet->unpack(res);
            onSimpleUDPLoginRes(res, static_cast<std::uint32_t>(packet->getRes()));
            break;
        }
        case PAPSimpleUDPPingRes::kUri: {
            PAPSimpleUDPPingRes res;
            packet->unpack(res);
            onSimpleUDPPingRes(res);
            break;
        }
        case PAPSimpleUDPAck::kUri: {
            PAPSimpleUDPAck ack;
            packet->unpack(ack);
            onSimpleUDPAck(ack);
            break;
        }
        default:
            break;
    }
}
