/*
 * Runs the access-point login as a per-process singleton driven by the relogin timer. loginAp
 * sends the protobuf request and arms a 5 s answer wait; either answer path (handle and onLoginAp
 * for sox, onLoginAp2 for protobuf) ends in onSuccess or onFailure. m_failCount is the shared
 * state: it marks a request as a relogin, scales the 401 and 405 back-off and sets the isRelogin
 * flag of the statistics text. reLoginAp, the timer's target, reopens the link if it still exists
 * and otherwise restarts discovery.
 */
#include "service/login/svc_ap_login.h"

#include "base/log/zellog.h"
#include "platform/wexa/wexa.h"
#include "platform/win/heap.h"
#include "protocol/common/proto_helper.h"
#include "protocol/packet/proto_packet.h"
#include "protocol/task/proto_task.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/link/svc_link.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/login_records.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/report/svc_report.h"
#include "service/report/svc_stat_sink.h"
#include "service/schema/base.pb.h"
#include "service/schema/trace_id.h"
#include "service/user/svc_my_info.h"

namespace {

SvcApLogin* g_instance = nullptr;  // core thread only

constexpr std::uint32_t kStatKey = SvcReport::kGeneralKey;
constexpr std::uint32_t kStatApTime = 1;
constexpr std::uint32_t kStatBroken = 3;
constexpr std::uint32_t kStatTries = 16;
constexpr std::uint32_t kStatApLbsTime = 17;
constexpr std::uint64_t kSuidHighWord = 256;

// Overwrites the string's bytes in place; a null pointer is ignored.
void wipe(std::string* s) {
    if (s) win::secureZero(s->data(), s->size());
}

}  // namespace

SvcApLogin* SvcApLogin::getInstance() {
    // Created lazily on first call; release deletes it and resets the pointer, so a later call
    // builds a fresh one.
    if (!g_instance) g_instance = new SvcApLogin;
    return g_instance;
}

void SvcApLogin::release() {
    if (g_instance) g_instance->m_reLoginTimer.stop();
    delete g_instance;
    g_instance = nullptr;
}

SvcApLogin::SvcApLogin() : m_reLoginTimer(this, &SvcApLogin::reLoginAp) {}

void SvcApLogin::onConnected() {
    svcLog("SvcApLogin::onConnected, link connected");
    loginAp();
}

void SvcApLogin::loginAp() {
    // Without a core nothing is sent and no timer is armed.
    if (!m_core) return;
    SvcMyInfo* me = SvcMyInfo::getInstance();
    m_core->report()->setTraceSource(m_core->linkMgr()->getApLocalIp());
    const std::string id = newTraceId();

    zel::protocol::PBAPLoginReq req;
    req.set_trace_id(id);
    req.set_span_id(id);
    req.set_m_straccount(me->kxbName);
    req.set_m_strpassword(me->password);
    req.set_m_strfrom("zq");
    req.set_m_strcliinfo(Wexa::minfo::getMid());
    req.set_m_uappid(kApType);
    // True from the second attempt on: any failure or timeout counted since m_failCount was last
    // cleared marks the request as a relogin.
    req.set_m_brelogin(m_failCount != 0);
    req.set_m_uuid(me->uid);
    req.set_m_strticket(m_core->getLoginTicket());
    req.set_m_strcookie(me->cookie);
    req.set_m_strcontext(me->kxbName);
    req.set_m_strcliver(me->clientVersion);
    req.set_m_compressmode(1);

    SvcTraceInfo trace;
    trace.isTrace = true;
    trace.traceId = id;
    trace.spanId = id;
    trace.parentId = std::to_string(kReqUri);
    trace.action = "SvcApLogin_loginAp";
    trace.flag = true;
    trace.uid = me->uid;

    ZELLOG("Protobuf", 1) << "send PBAPLoginReq trace_id:" << trace.traceId
                          << " span_id:" << trace.spanId;
    m_core->send2(kReqUri, req, trace, kLinkAccessPoint, 1);
    // The request's own copies of the credentials go with it.
    wipe(req.mutable_m_strpassword());
    wipe(req.mutable_m_strticket());
    wipe(req.mutable_m_strcookie());

    m_core->report()->addStat(kStatKey, kStatTries, 1);
    svcLog("SvcApLogin::loginAp(start m_reLoginTimer), login service proxy, uid/type= ", me->uid,
           kApType);
    // If no answer stops this timer within 5 s, reLoginAp runs and counts the timeout as a
    // failure.
    m_reLoginTimer.start(kAnswerWaitMs);
}

void SvcApLogin::handle(IProtoPacket* packet) {
    // Only the sox answer URI is unpacked here; the protobuf answer arrives through onLoginAp2.
    if (!packet || packet->getUri() != kSoxResUri) return;
    protocol::service::PCS_APLoginRes res;
    packet->unpack(res);
    onLoginAp(res, packet->getRes());
}

void SvcApLogin::onLoginAp(const protocol::service::PCS_APLoginRes& res, int code) {
    // A transport-level error only logs: the relogin timer armed by loginAp keeps running, so the
    // 5 s timeout still drives the retry.
    if (code != PROTO_RES_OK) {
        ZELLOG("ProtocolService", 1) << "[linkora] Error, Func= "
                                     << "SvcApLogin::onLoginAp"
                                     << " resCode= " << code;
        return;
    }
    svcLog("SvcApLogin::onLoginAp, ResCode : ", res.resCode);
    // The record's own resCode decides success; compressMode is 0 when the answer lacks its second
    // optional group.
    if (res.resCode == PROTO_RES_OK)
        onSuccess(res.compressMode, false);
    else
        onFailure(res.resCode);
}

void SvcApLogin::onLoginAp2(const zel::protocol::PBAPLoginRes& res, int code) {
    ZELLOG("ProtocolService", 1) << "APLOGIN"
                                 << "onLoginAp2:PBAPLoginRes begin==code:" << code
                                 << " SvcApLogin onLoginAp2, ResCode :" << res.m_urescode();
    if (code != PROTO_RES_OK) {
        ZELLOG("ProtocolService", 1) << "[linkora] Error, Func= "
                                     << "SvcApLogin::onLoginAp2"
                                     << " resCode= " << code;
        return;
    }
    if (m_core) m_core->report()->setTraceSource(m_core->linkMgr()->getApLocalIp());
    // Unlike the sox path, this one also sets the trace source and the report user before
    // onSuccess runs.
    if (res.m_urescode() == PROTO_RES_OK) {
        if (m_core) m_core->report()->setReportUser(SvcMyInfo::getInstance()->uid);
        onSuccess(res.m_compressmode(), true);
    } else {
        ZELLOG("ProtocolService", 1) << "APLOGIN"
                                     << "====FAIL===begin=: recv PBAPLoginRes code:" << code
                                     << " urescode " << res.m_urescode();
        onFailure(res.m_urescode());
    }
    ZELLOG("ProtocolService", 1) << "APLOGIN"
                                 << "==onLoginAp2:PBAPLoginRes END==";
}

void SvcApLogin::onSuccess(std::uint32_t mode, bool viaProtobuf) {
    if (!m_core) return;
    SvcMyInfo* me = SvcMyInfo::getInstance();
    m_core->report()->tagLoginFinish();
    // A zero uid leaves suid untouched. Example: uid 1000 gives suid = (256 << 32) | 1000 =
    // 1099511628776, bit 40 set above the uid.
    if (me->uid != 0) {
        if (viaProtobuf) m_core->report()->setReportUser(me->uid);
        me->suid = (kSuidHighWord << 32) | me->uid;
    }
    m_core->onApReady();
    reportStat(kStatLoggedIn);
    SvcApLbs::getInstance()->reset();  // stops the relogin timer and forgets the failures
    // Only the low 8 bits of the mode are kept; 257, for example, is stored as 1.
    me->apByte = static_cast<std::uint8_t>(mode);
    svcLog("activeCompressMode =", static_cast<unsigned>(me->apByte));
    // A new session: the broadcast stream starts over whatever the mode.
    if (ISvcLz4Decoder* lz4 = svcLz4Context()) lz4->reset();
    svcLog("Init lz4 no matter what");
}

void SvcApLogin::onFailure(std::uint32_t code) {
    // Counted before the wait is computed, so the first 401 waits 1 x 5 s and a second 405 waits 2
    // x 60 s = 120 s.
    ++m_failCount;
    // Any pending answer wait or earlier back-off is cancelled before a new one may be armed.
    m_reLoginTimer.stop();
    if (!m_core) return;
    switch (code) {
        case 401:
        case 405:
            m_reLoginTimer.start(m_failCount * (code == 401 ? kRetry401Ms : kRetry405Ms));
            reportStat(code);
            // The link is closed, so when the back-off ends reLoginAp finds no link and restarts
            // discovery.
            m_core->linkMgr()->closeLink(kLinkAccessPoint);
            break;
        default:
            reportStat(code);
            // Other codes retry at once on the link's next address, with no back-off timer armed.
            m_core->linkMgr()->reOpen(kLinkAccessPoint);
            break;
    }
}

void SvcApLogin::reLoginAp() {
    // A timeout counts as a failure too, so the next request goes out as a relogin and the
    // statistics say isRelogin=1.
    ++m_failCount;
    m_reLoginTimer.stop();
    if (!m_core) return;
    if (m_core->linkMgr()->getLink(kLinkAccessPoint)) {
        ZELLOG("ProtocolService", 1) << " reLoginAp reOpen AP (stop m_reLoginTimer)";
        reportStat(kStatReloginReopen);
        m_core->linkMgr()->reOpen(kLinkAccessPoint);
    } else {
        ZELLOG("ProtocolService", 1) << " reLoginAp SvcApLbs reconnect (stop m_reLoginTimer)";
        SvcApLbs::getInstance()->reconnect();
    }
}

// Stops the answer wait and records the break; no retry is armed here.
void SvcApLogin::onError() {
    svcLog("SvcApLogin::onError, link broken stop m_reLoginTimer");
    m_reLoginTimer.stop();
    reportStat(kStatApBroken);
    if (m_core) m_core->report()->addStat(kStatKey, kStatBroken, 1);
}

void SvcApLogin::stop() {
    m_reLoginTimer.stop();
    // Clearing the count makes the next request a first login again.
    m_failCount = 0;
}

void SvcApLogin::reportStat(std::uint32_t result) {
    SvcStatSink::getInstance().report(getLoginStatInfo(result));
}

std::string SvcApLogin::getLoginStatInfo(std::uint32_t result) {
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    SvcReport* report = m_core ? m_core->report() : nullptr;
    auto stat = [&](std::uint32_t code) { return report ? report->stat(kStatKey, code) : 0u; };
    SvcLink* ap = m_core ? m_core->linkMgr()->getLink(kLinkAccessPoint) : nullptr;
    const ServerAddr* server = ap ? ap->getCurrServer() : nullptr;
    const std::uint32_t apLbsTime = stat(kStatApLbsTime);
    const std::uint32_t apTime = stat(kStatApTime);

    std::string s;
    s.reserve(320);
    s += "LoginResult=" + std::to_string(result);
    s += "&TimeStamp=" + std::to_string(ProtoTime::currentSystemTime());
    s += "&Uid=" + std::to_string(me->uid);
    s += "&TerminalType=0&UserIp=" + ProtoHelper::IPToString(me->wanIp);
    s += "&UserIsp=" + std::to_string(me->ispType);
    s += "&ApIp=" + (server ? ProtoHelper::IPToString(server->ip) : std::string("0.0.0.0"));
    s += "&ApGroupId=" + std::to_string(server ? server->groupId : 0);
    // Widened to 64 bits so adding the two 32-bit timings cannot wrap; 4000000000 + 500000000
    // stays 4500000000.
    s += "&LoginUsedTime=" + std::to_string(static_cast<std::uint64_t>(apLbsTime) + apTime);
    // No name lookup of the login is timed.
    s += "&DnsUsedTime=0";
    s += "&AplbsUsedTime=" + std::to_string(apLbsTime);
    s += "&ApUsedTime=" + std::to_string(apTime);
    s += "&TryApNum=" + std::to_string(stat(kStatTries));
    s += "&ClienVer=" + me->clientVersion;
    s += m_failCount != 0 ? "&isRelogin=1" : "&isRelogin=0";
    return s;
}
