#include "service/transport/svc_transport.h"

#include <algorithm>

#include "base/log/zellog.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/core/svc_trace_info.h"
#include "service/core/ul_service_msg.h"
#include "service/link/svc_link_mgr.h"
#include "service/reliable/svc_rli_msg.h"
#include "service/report/svc_report.h"
#include "service/schema/base.pb.h"
#include "service/schema/trace_id.h"
#include "service/transport/group_records.h"
#include "service/udp/svc_send_udp_handler.h"
#include "service/user/svc_my_info.h"

using protocol::service::ITransptWatcher;
using protocol::service::UserGroupIdType;

namespace {

constexpr std::uint32_t kStatSent = 5;
constexpr std::uint32_t kJoinUri = (5007u << 8) | 6;   // 1281798
constexpr std::uint32_t kLeaveUri = (5010u << 8) | 6;  // 1282566
constexpr std::uint32_t kSubUri = (5012u << 8) | 6;    // 1283078
constexpr std::uint32_t kUnsubUri = (5014u << 8) | 6;  // 1283590
constexpr std::size_t kInlineWatchers = 8;

SvcTraceInfo traceFor(std::uint32_t uri, const std::string& id, const char* action,
                      std::uint64_t uid) {
    SvcTraceInfo t;
    t.isTrace = true;
    t.traceId = id;
    t.spanId = id;
    t.parentId = std::to_string(uri);
    t.action = action;
    t.flag = true;
    t.uid = uid;
    return t;
}

const char* prefixOf(bool withSid, bool withSubsid) {
    if (withSid) return "SvcTransport::send_with_sid";
    if (withSubsid) return "SvcTransport::send_with_subsid";
    return "SvcTransport::send";
}

// ", groupId1 groupType:3, groupId : 42" per pair.
std::string groupParts(const std::vector<UserGroupIdType>& groups) {
    std::string s;
    for (std::size_t i = 0; i < groups.size(); ++i)
        s += ", groupId" + std::to_string(i + 1) + " groupType:" + std::to_string(groups[i].type) +
             ", groupId : " + std::to_string(groups[i].id);
    return s;
}

template <class Msg>
void addGroups(Msg& msg, const std::vector<UserGroupIdType>& groups) {
    for (const UserGroupIdType& g : groups) {
        zel::protocol::UserGroupIdType* out = msg.add_pbusergroupset();
        out->set_usergrouptype(g.type);
        out->set_usergroupid(g.id);
    }
}

}  // namespace

SvcTransport::SvcTransport(SvcCore* core)
    : m_core(core), m_counterTimer(this, &SvcTransport::onCounterTimer) {
    setReady("SvcTransport", false);
    m_counterTimer.stop();
    m_counterTimer.start(kCounterLogMs);
}

SvcTransport::~SvcTransport() {
    m_counterTimer.stop();
}

template <class Call>
void SvcTransport::fanOut(const Call& call) {
    // A watcher may watch or revoke from inside its call: walk a copy, and
    // skip those revoked meanwhile.
    ITransptWatcher* inlineList[kInlineWatchers];
    std::vector<ITransptWatcher*> heapList;
    ITransptWatcher** list = inlineList;
    const std::size_t n = m_watchers.size();
    if (n > kInlineWatchers) {
        heapList.assign(m_watchers.begin(), m_watchers.end());
        list = heapList.data();
    } else {
        std::copy(m_watchers.begin(), m_watchers.end(), inlineList);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (m_watchers.count(list[i]) != 0) call(list[i]);
}

void SvcTransport::setReady(const char* caller, bool ready) {
    m_ready = ready;
    ZELLOG("ProtocolService", 1) << "[linkora]" << caller << " set ==>"
                                 << (ready ? "true" : "false");
}

std::uint16_t SvcTransport::routeLink() const {
    return m_core && !m_core->viaAccessPoint ? kLinkServiceProxy : kLinkAccessPoint;
}

std::uint64_t SvcTransport::routeUid() const {
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    return routeLink() == kLinkAccessPoint ? std::uint64_t{me->uid} : me->suid;
}

void SvcTransport::sendTraced(std::uint32_t uri, const google::protobuf::Message& msg,
                              const SvcTraceInfo& trace) {
    if (m_core) m_core->send2(uri, msg, trace, routeLink(), 1);
}

void SvcTransport::login(std::uint32_t uid) {
    if (!m_core) {
        ZELLOG("ProtocolService", 1) << "cannot start rlitimer ,mcore is null !!!";
        return;
    }
    m_core->login(uid);
    // A logout stopped it with every timer of the stack.
    if (!m_counterTimer.isStarted()) m_counterTimer.start(kCounterLogMs);
    m_core->rliMsg()->startRliTimer();
}

void SvcTransport::logout() {
    if (m_core) m_core->rliMsg()->stopRliTimer();
    ZELLOG("ProtocolService", 1) << "[linkora]"
                                 << " GROUP SIZE :"
                                 << static_cast<unsigned long long>(m_named.size());
    m_named.clear();
    while (!m_services.empty()) {
        const std::uint16_t type = m_services.begin()->first;
        unsubServiceType(type);
        m_services.erase(type);
    }
    logoutLeaveGroup();
    if (m_core) m_core->shutdown();
    setReady("logout", false);
}

int SvcTransport::openService(std::uint16_t svcType) {
    svcLog("SvcTransport::openService, svcType=", svcType);
    if (!m_ready) {
        ZELLOG("ProtocolService", 1) << "openService fail ,login not ready yet !!!";
        return kNotReady;
    }
    if (m_services.count(svcType)) return kAlreadyOpen;
    m_services[svcType] = ServiceCounter{};
    subServiceType(svcType);
    return kOk;
}

int SvcTransport::closeService(std::uint16_t svcType) {
    svcLog("SvcTransport::closeService, svcType=", svcType);
    if (m_services.erase(svcType) == 0) return kNotOpen;
    unsubServiceType(svcType);
    return kOk;
}

bool SvcTransport::isServiceOpened(std::uint32_t svcType) {
    return m_subscribed.count(svcType) != 0;
}

int SvcTransport::checkSend(Slot slot, std::uint16_t svcType) {
    const char* prefix = prefixOf(slot == Slot::kWithSid, slot == Slot::kWithSubsid);
    auto it = m_services.find(svcType);
    if (it == m_services.end()) {
        svcLog(std::string(prefix) + ", unRegister, forbid to send data, type=", svcType);
        return kNotOpen;
    }
    if (!m_ready) {
        svcLog(std::string(prefix) + ", Error, broadcast haven't login yet, send data failed!!!");
        return kNotReady;
    }
    if (!it->second.sendLogged) {
        svcLog(std::string(prefix) + ", send data via broadcast link, svcType=", svcType);
        it->second.sendLogged = true;
    }
    if ((slot == Slot::kWithSid || slot == Slot::kWithSubsid) &&
        SvcMyInfo::getInstance()->topSid == 0) {
        svcLog(std::string(prefix) + ", Sid == 0,should not be!!!");
        return kNoSid;
    }
    return kOk;
}

void SvcTransport::countSent(std::uint16_t svcType) {
    ++m_services[svcType].sent;
    if (m_core) m_core->report()->addStat(svcType, kStatSent, 1);
}

int SvcTransport::sendProto(Slot slot, std::uint16_t svcType, std::uint32_t sid,
                            std::uint32_t subsid, const std::string& data) {
    const int check = checkSend(slot, svcType);
    if (check != kOk) return check;
    SvcMyInfo* me = SvcMyInfo::getInstance();
    if (slot != Slot::kSend) {
        sid = me->topSid;
        subsid = me->subSid;
    }
    const std::string id = newTraceId();
    zel::protocol::PBServiceUpMsg msg;
    msg.set_uid(me->uid);
    msg.set_suid(me->suid);
    msg.set_servicetype(svcType);
    msg.set_appid(kAppId);
    msg.set_topsid(sid);
    msg.set_subsid(subsid);
    msg.set_msg(data);
    msg.set_seqid(++me->sendSeq[svcType]);
    msg.set_trace_id(id);
    msg.set_span_id(id);
    msg.set_original_uri(std::to_string(kUpMsgUri));
    msg.set_istrace(true);

    switch (slot) {
        case Slot::kSend:
            ZELLOG("Protobuf", 1) << "send svcType:" << svcType << ", sid:" << sid
                                  << ", subsid:" << subsid << ", trace_id:" << id;
            break;
        case Slot::kSendOwnSid:
            ZELLOG("Protobuf", 1) << "send svcType:" << svcType << ", trace_id:" << id;
            break;
        case Slot::kWithSid:
            ZELLOG("Protobuf", 1) << "send_with_sid type:" << svcType << ", trace_id:" << id;
            break;
        case Slot::kWithSubsid:
            ZELLOG("Protobuf", 1) << "send_with_subsid type:" << svcType << ", trace_id:" << id;
            break;
    }
    if (m_core) {
        const SvcTraceInfo trace = traceFor(kUpMsgUri, id, "SvcTransport_send", me->uid);
        m_core->send2(kUpMsgUri, msg, trace,
                      m_core->viaAccessPoint ? kLinkAccessPoint : kLinkServiceProxy, 1);
    }
    countSent(svcType);
    return kOk;
}

int SvcTransport::sendSoxRecord(Slot slot, std::uint16_t svcType, std::uint32_t sid,
                                std::uint32_t subsid, const std::string& data) {
    const int check = checkSend(slot, svcType);
    if (check != kOk) return check;
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    if (slot == Slot::kSend) {
        svcLog("SvcTransport::send, type/sid/subsid=", svcType, sid, subsid);
    } else {
        sid = me->topSid;
        subsid = me->subSid;
    }
    protocol::service::PULServiceMsgHash2 ul;
    ul.serviceType = svcType;
    ul.topSid = sid;
    ul.uid = me->uid;
    ul.msg = data;
    ul.subSid = subsid;
    ul.suid = me->suid;
    if (m_core) {
        ul.statType = m_core->report()->isSYN(svcType) ? 1 : 0;
        m_core->linkMgr()->send(svcType, protocol::service::PULServiceMsgHash2::kUri, ul);
    }
    countSent(svcType);
    return kOk;
}

int SvcTransport::send(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                       const std::string& data) {
    return sendProto(Slot::kSend, svcType, sid, subsid, data);
}

int SvcTransport::send(std::uint16_t svcType, const std::string& data) {
    return sendProto(Slot::kSendOwnSid, svcType, 0, 0, data);
}

int SvcTransport::send_with_sid(std::uint16_t svcType, const std::string& data) {
    return sendProto(Slot::kWithSid, svcType, 0, 0, data);
}

int SvcTransport::send_with_subsid(std::uint16_t svcType, const std::string& data) {
    return sendProto(Slot::kWithSubsid, svcType, 0, 0, data);
}

int SvcTransport::sendUdp(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                          const std::string& data) {
    SvcSendUdpHandler* udp = m_core ? m_core->linkMgr()->udpHandler() : nullptr;
    if (udp && udp->isReady()) {
        udp->sendUdpReq(svcType, sid, subsid, data);
        return kOk;
    }
    return send(svcType, sid, subsid, data);
}

int SvcTransport::sendUdp(std::uint16_t svcType, const std::string& data) {
    SvcSendUdpHandler* udp = m_core ? m_core->linkMgr()->udpHandler() : nullptr;
    if (udp && udp->isReady()) {
        udp->sendUdpReq(svcType, data);
        return kOk;
    }
    return send(svcType, data);
}

int SvcTransport::sendSox(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                          const std::string& data) {
    return sendSoxRecord(Slot::kSend, svcType, sid, subsid, data);
}

int SvcTransport::sendSox(std::uint16_t svcType, const std::string& data) {
    return sendSoxRecord(Slot::kSendOwnSid, svcType, 0, 0, data);
}

int SvcTransport::sendSox_with_sid(std::uint16_t svcType, const std::string& data) {
    return sendSoxRecord(Slot::kWithSid, svcType, 0, 0, data);
}

int SvcTransport::sendSox_with_subsid(std::uint16_t svcType, const std::string& data) {
    return sendSoxRecord(Slot::kWithSubsid, svcType, 0, 0, data);
}

void SvcTransport::watch(ITransptWatcher* watcher) {
    if (!watcher) {
        svcLog("SvcTransport::watch, null watcher ignored");
        return;
    }
    m_watchers.insert(watcher);
    svcLog("SvcTransport::watch, size/p=", m_watchers.size(), static_cast<const void*>(watcher));
    if (m_ready) {
        svcLog("SvcTransport::watch, notify this watcher ready!");
        watcher->onReady();
    }
}

void SvcTransport::revoke(ITransptWatcher* watcher) {
    svcLog("SvcTransport::revoke, p=", static_cast<const void*>(watcher));
    m_watchers.erase(watcher);
}

int SvcTransport::joinGroup(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) {
    if (!m_ready) {
        ZELLOG("ProtocolService", 1) << "==ERR!!!joinGroup fail ,login not ready yet !!!";
        return kNotReady;
    }
    const std::string id = newTraceId();
    const std::uint64_t uid = routeUid();
    zel::protocol::PBJoinUserGroup msg;
    msg.set_uid(uid);
    for (const UserGroupIdType& g : groups) {
        ZELLOG("RLIMSG", 1) << " JOIN Req:" << svcType << " gouptype " << g.type << " groupid "
                            << g.id;
        m_joined.insert(g);
        m_named.insert(g);
    }
    addGroups(msg, groups);
    msg.set_trace_id(id);
    msg.set_span_id(id);
    ZELLOG("Protobuf", 1) << "joinGroup, type=" << svcType
                          << ", size=" << static_cast<unsigned long long>(groups.size())
                          << groupParts(groups) << ", trace_id:" << id << " span_id:" << id;
    sendTraced(kJoinUri, msg, traceFor(kJoinUri, id, "SvcTransport_joinGroup", uid));
    return kOk;
}

int SvcTransport::leaveGroup(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) {
    const std::string id = newTraceId();
    const std::uint64_t uid = routeUid();
    zel::protocol::PBLeaveUserGroup msg;
    msg.set_uid(uid);
    for (const UserGroupIdType& g : groups) {
        m_joined.erase(g);
        m_named.erase(g);
    }
    addGroups(msg, groups);
    msg.set_trace_id(id);
    msg.set_span_id(id);
    ZELLOG("Protobuf", 1) << "SvcTransport::leaveGroup, type=" << svcType
                          << ", size=" << static_cast<unsigned long long>(groups.size())
                          << groupParts(groups) << ", trace_id:" << id << " span_id:" << id;
    sendTraced(kLeaveUri, msg, traceFor(kLeaveUri, id, "SvcTransport_leaveGroup", uid));
    return kOk;
}

void SvcTransport::logoutLeaveGroup() {
    const std::string id = newTraceId();
    const std::uint64_t uid = routeUid();
    zel::protocol::PBLeaveUserGroup msg;
    msg.set_uid(uid);
    std::string parts;
    for (const UserGroupIdType& g : m_joined) {
        zel::protocol::UserGroupIdType* out = msg.add_pbusergroupset();
        out->set_usergrouptype(g.type);
        out->set_usergroupid(g.id);
        parts += ",TYPE " + std::to_string(g.type) + " ID " + std::to_string(g.id);
    }
    const std::size_t count = m_joined.size();
    m_joined.clear();
    msg.set_trace_id(id);
    msg.set_span_id(id);
    ZELLOG("Protobuf", 1) << "SvcTransport::logout_leavegroup size: "
                          << static_cast<unsigned long long>(count) << parts << ", trace_id:" << id
                          << " span_id:" << id;
    sendTraced(kLeaveUri, msg, traceFor(kLeaveUri, id, "SvcTransport_leaveGroup", uid));
}

template <class Msg>
void SvcTransport::sendTypes(std::uint32_t uri, const char* action, const char* name,
                             std::uint16_t svcType) {
    const std::string id = newTraceId();
    const std::uint64_t uid = routeUid();
    Msg msg;
    msg.set_uid(uid);
    msg.add_servicetypeset(svcType);
    msg.set_trace_id(id);
    msg.set_span_id(id);
    sendTraced(uri, msg, traceFor(uri, id, action, uid));
    ZELLOG("Protobuf", 1) << name << " trace_id:" << id << " span_id:" << id;
}

int SvcTransport::subServiceType(std::uint16_t svcType) {
    m_subscribed.insert(svcType);
    sendTypes<zel::protocol::PBSubServiceTypes>(kSubUri, "SvcTransport_subServiceType",
                                                "subServiceType", svcType);
    return kOk;
}

int SvcTransport::unsubServiceType(std::uint16_t svcType) {
    m_subscribed.erase(svcType);
    sendTypes<zel::protocol::PBUnsubServiceTypes>(kUnsubUri, "SvcTransport_unsubServiceType",
                                                  "unsubServiceType", svcType);
    return kOk;
}

int SvcTransport::joinGroup2(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) {
    if (!m_ready) {
        svcLog("joinGroup2 fail ,login not ready yet !!!");
        return kNotReady;
    }
    protocol::service::PJoinUserGroup rec;
    rec.uid = routeUid();
    for (const UserGroupIdType& g : groups) {
        rec.groups.insert(g);
        m_named.insert(g);
    }
    if (m_core) m_core->sendToLink(protocol::service::PJoinUserGroup::kUri, rec, routeLink());
    svcLog("SvcTransport::joinGroup, type=" + std::to_string(svcType) +
           ", size=" + std::to_string(groups.size()) + groupParts(groups));
    return kOk;
}

int SvcTransport::leaveGroup2(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) {
    protocol::service::PLeaveUserGroup rec;
    rec.uid = routeUid();
    for (const UserGroupIdType& g : groups) {
        rec.groups.insert(g);
        m_named.erase(g);
    }
    if (m_core) m_core->sendToLink(protocol::service::PLeaveUserGroup::kUri, rec, routeLink());
    svcLog("SvcTransport::leaveGroup, type=" + std::to_string(svcType) +
           ", size=" + std::to_string(groups.size()) + groupParts(groups));
    return kOk;
}

template <class Rec>
void SvcTransport::sendGroupTypes(const UserGroupIdType& group,
                                  const std::set<std::uint32_t>& svcTypes, const char* name) {
    Rec rec;
    rec.uid = routeUid();
    rec.groupTypes[group] = svcTypes;
    if (m_core) m_core->sendToLink(Rec::kUri, rec, routeLink());
    std::string text = std::string(name) + ", groupId=" + std::to_string(group.type) + "---" +
                       std::to_string(group.id) + ", types:";
    for (std::uint32_t t : svcTypes) text += std::to_string(t) + ",";
    svcLog(text);
}

int SvcTransport::subServiceType(const UserGroupIdType& group,
                                 const std::set<std::uint32_t>& svcTypes) {
    sendGroupTypes<protocol::service::PSubServiceTypesV1>(group, svcTypes,
                                                          "SvcTransport::subServiceType");
    return kOk;
}

int SvcTransport::unsubServiceType(const UserGroupIdType& group,
                                   const std::set<std::uint32_t>& svcTypes) {
    sendGroupTypes<protocol::service::PUnsubServiceTypesV1>(group, svcTypes,
                                                            "SvcTransport::unsubServiceType");
    return kOk;
}

void SvcTransport::onLoginedAP() {
    setReady("onLoginedAP", true);
    if (!m_joined.empty()) {
        const std::vector<UserGroupIdType> groups(m_joined.begin(), m_joined.end());
        std::string text = "===onLoginedAP: JOINGROUP ";
        for (const UserGroupIdType& g : groups)
            text += "[id  " + std::to_string(g.id) + " type " + std::to_string(g.type) + "]";
        svcLog(text);
        joinGroup(0, groups);
    }
    ZELLOG("ProtocolService", 1) << "[linkora]"
                                 << "onLoginedAP ==> notify ready ";
    fanOut([](ITransptWatcher* w) {
        w->onReady();
        svcLog("SvcTransport::onLoginedAP, onStatus");
        w->onStatus(0, 0);
    });
}

void SvcTransport::onLoginedBC() {
    setReady("onLoginedBC", true);
    svcLog("SvcTransport::onLoginedBC, transport get ready!");
    fanOut([](ITransptWatcher* w) {
        w->onReady();
        w->onStatus(0, 0);
        svcLog("SvcTransport::onLoginedBC, onStatus");
    });
}

void SvcTransport::onError() {
    setReady("onError", false);
    svcLog("SvcTransport::onError, broadcast link is broken, wait it to reconnect");
    fanOut([](ITransptWatcher* w) { w->onStatus(0, 1); });
}

void SvcTransport::onData(std::uint16_t svcType, const std::string& data, int) {
    auto it = m_services.find(svcType);
    if (it == m_services.end()) {
        svcLog("SvcTransport::onData, warning: unRegister service, svcType=", svcType);
        return;
    }
    fanOut([&](ITransptWatcher* w) { w->onData(svcType, data); });
    // A watcher may have closed the type meanwhile.
    it = m_services.find(svcType);
    if (it == m_services.end()) return;
    if (!it->second.recvLogged) {
        svcLog("SvcTransport::onData, receive data through broadcast link, svcType=", svcType);
        it->second.recvLogged = true;
    }
    ++it->second.received;
}

void SvcTransport::onCounterTimer() {
    for (auto& [type, c] : m_services) {
        svcLog("SvcTransport------svctype/send/recv=", type, c.sent, c.received);
        c.sent = 0;
        c.received = 0;
    }
}
