/*
 * Waits for the service proxy's login answer after its link connects: onConnected zeroes m_tries
 * and arms a 5 s timer, an acceptance stores the assigned suid and tells the core, and a refusal,
 * a non-OK acceptance or too many timer ticks drop the current proxy candidate and reopen the link
 * on another.
 */
#include "service/login/svc_login.h"

#include "base/log/zellog.h"
#include "protocol/packet/proto_packet.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/login_records.h"
#include "service/report/svc_report.h"
#include "service/user/svc_my_info.h"

using protocol::service::PLoginSvcProxyRes;
using protocol::service::PRefuseLoginProxy;

namespace {
constexpr std::uint32_t kStatBroken = 3;
constexpr std::uint32_t kStatRefused = 15;
constexpr std::uint32_t kStatTries = 16;
constexpr std::uint16_t kRefusedReason = 3;
}  // namespace

SvcLogin::SvcLogin(SvcCore* core) : m_reLoginTimer(this, &SvcLogin::reLoginProxy), m_core(core) {}

SvcLogin::~SvcLogin() {
    // Stops any pending wait before the object goes.
    m_reLoginTimer.stop();
}

void SvcLogin::onConnected() {
    svcLog("SvcLogin::onConnected, link connected");
    // Nothing asks the proxy to log us in: its answer is waited for.
    m_tries = 0;
    m_reLoginTimer.start(kAnswerWaitMs);
}

void SvcLogin::onError() {
    svcLog("ERROR:SvcLogin::onError, link broken");
    m_reLoginTimer.stop();
    if (m_core) m_core->report()->addStat(SvcReport::kGeneralKey, kStatBroken, 1);
}

void SvcLogin::handle(IProtoPacket* packet) {
    if (!packet) return;
    switch (packet->getUri()) {
        case PLoginSvcProxyRes::kUri: {
            PLoginSvcProxyRes res;
            packet->unpack(res);
            if (packet->getRes() != PROTO_RES_OK) {
                // Not an acceptance: the proxy is left like one that refused.
                ZELLOG("ProtocolService", 1) << "[linkora] Error, Func= "
                                             << "SvcLogin::handle"
                                             << " resCode= " << packet->getRes();
                PRefuseLoginProxy refused;
                // The packet's result code becomes the refusal reason; a result of 500, for
                // example, is logged as reason=500.
                refused.reason = static_cast<std::uint32_t>(packet->getRes());
                onRefuseLogin(refused);
                break;
            }
            onLoginSvcProxy(res);
            break;
        }
        case PRefuseLoginProxy::kUri: {
            PRefuseLoginProxy res;
            packet->unpack(res);
            onRefuseLogin(res);
            break;
        }
        default:
            break;
    }
}

void SvcLogin::onLoginSvcProxy(const PLoginSvcProxyRes& res) {
    m_tries = 0;
    m_reLoginTimer.stop();
    SvcMyInfo* me = SvcMyInfo::getInstance();
    // Taken as sent; an answer without the trailing field stores kNoSuid.
    me->suid = res.suid;
    if (m_core) m_core->report()->tagLoginFinish();
    svcLog("SvcLogin::onLoginSvcProxy, login successfully,Suid = ,terminalType = ,local Suid = ",
           res.suid, (res.suid >> 40) & 0xFFFF, me->suid);
    if (!m_core) return;
    m_core->report()->reportLoginSuccessByLinkd();
    m_core->onLoginedBC();
}

void SvcLogin::onRefuseLogin(const PRefuseLoginProxy& res) {
    m_tries = 0;
    m_reLoginTimer.stop();
    if (m_core) {
        m_core->report()->addStat(SvcReport::kGeneralKey, kStatRefused, 1);
        // The report always gives reason 3 whatever the peer sent; the peer's reason only reaches
        // the log.
        m_core->report()->reportLoginFailByLinkd(kRefusedReason);
    }
    svcLog("SvcLogin::onRefuseLogin, refuse by peer, reason=",
           static_cast<std::int32_t>(res.reason));
    moveOn();
}

void SvcLogin::reLoginProxy() {
    // Each tick counts one try; while m_tries stays at or below kMaxTries it only records a
    // statistic and logs, and once it exceeds kMaxTries the count is cleared, the timer stopped
    // and another proxy sought.
    ++m_tries;
    if (m_tries > kMaxTries) {
        svcLog("SvcLogin::reLoginProxy, try 3 times but without res, try another proxy");
        m_tries = 0;
        m_reLoginTimer.stop();
        moveOn();
        return;
    }
    if (m_core) m_core->report()->addStat(SvcReport::kGeneralKey, kStatTries, 1);
    svcLog("SvcLogin::reLoginProxy, 5 seconds timeout, try to send login request to proxy again");
}

void SvcLogin::moveOn() {
    if (!m_core) return;
    // Dropped before the reopen, so the reopen runs without the current candidate.
    m_core->linkMgr()->dropCandidate(kLinkServiceProxy);
    m_core->linkMgr()->reOpen(kLinkServiceProxy);
}
