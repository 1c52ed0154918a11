/*
 * SvcCore's constructor builds the user record and every owned part, handing each this core, and
 * binds the process-wide singletons to it. The destructor first silences everything that could
 * call back (timers, queued tasks, singletons) and only then frees the parts. Link events are
 * routed by link type to the proxy login, the access-point login or the load balancer. An error on
 * either route link clears ready before its handlers run. Sends go to the link manager;
 * sendULServiceMsg wraps a payload in an uplink record built from the user record and counts it in
 * the report first.
 */
#include "service/core/svc_core.h"

#include "base/log/zellog.h"
#include "protocol/common/proto_helper.h"
#include "service/bus/svc_dbus_handler.h"
#include "service/core/svc_log.h"
#include "service/core/timer_handler.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/svc_ap_login.h"
#include "service/login/svc_login.h"
#include "service/reliable/svc_reliable_bro.h"
#include "service/reliable/svc_reliable_unicast.h"
#include "service/reliable/svc_rli_msg.h"
#include "service/report/svc_report.h"
#include "service/transport/svc_transport.h"
#include "service/user/svc_my_info.h"

namespace {
// The statistics index that each uplink message sent is counted under.
constexpr std::uint32_t kStatSent = 5;
}

SvcCore::SvcCore(SvcModImp* owner) : m_owner(owner) {
    // Created before any part and released after all of them in the destructor, so it spans every
    // part's lifetime.
    SvcMyInfo::getInstance();
    m_packetPool = std::make_unique<ProtoPacketPool>();
    m_taskThread = std::make_unique<ProtoTaskThread>(this, false);
    m_report = std::make_unique<SvcReport>(this);
    m_protoHandler = std::make_unique<SvcProtoHandler>(this);
    m_linkMgr = std::make_unique<SvcLinkMgr>(this);
    m_login = std::make_unique<SvcLogin>(this);
    m_transport = std::make_unique<SvcTransport>(this);
    m_dbusHandler = std::make_unique<SvcDBusHandler>(this);
    m_rliMsg = std::make_unique<SvcRliMsg>(this);
    // These singletons are not owned by the core; the release and forgetCore calls in the
    // destructor undo this binding.
    SvcApLogin::getInstance()->setCore(this);
    SvcReliableBro::getInstance()->init(this);
    SvcReliableUnicast::getInstance()->init(this);
}

SvcCore::~SvcCore() {
    // Nothing of the stack may tick, run or reach this core once it is gone:
    // the timers stop, queued tasks go (their packets back to the pool while
    // it still exists), and the objects that outlive the core forget it.
    TimerHandlerBase::stopAll();
    m_taskThread->clear();
    SvcApLogin::release();
    SvcApLbs::getInstance()->forgetCore();
    SvcReliableBro::getInstance()->forgetCore();
    SvcReliableUnicast::getInstance()->forgetCore();
    // Explicit resets fix the order: implicit destruction runs in reverse declaration order, which
    // would free m_rliMsg first and m_packetPool before m_taskThread.
    m_dbusHandler.reset();
    m_transport.reset();
    m_login.reset();
    m_linkMgr.reset();
    m_protoHandler.reset();
    m_report.reset();
    m_rliMsg.reset();
    m_taskThread.reset();
    m_packetPool.reset();
    SvcMyInfo::release();
}

// The route flag is set before the link opens, so anything the open triggers already sees the
// access-point route.
void SvcCore::login(std::uint32_t uid) {
    SvcMyInfo::getInstance()->init(uid);
    // A logout stopped the statistics timers with every other.
    m_report->startTimers();
    viaAccessPoint = true;
    m_linkMgr->openAPLink();
}

// Unlike the destructor, this keeps every part and singleton alive, so login can start again
// afterwards.
void SvcCore::shutdown() {
    svcLog("SvcCore::shutdown, close links and clear tasks");
    m_linkMgr->shutdown();
    m_taskThread->clear();
    TimerHandlerBase::stopAll();
}

void SvcCore::onApReady() {
    // ready is set before the transport and the reliable senders are told, so they see the route
    // as up.
    ready = true;
    m_transport->onLoginedAP();
    SvcReliableBro::getInstance()->onLinkRecover();
    SvcReliableUnicast::getInstance()->onLinkRecover();
    ZELLOG("SVCCORE", 1) << "=======>SvcCore AP READY";
}

// A service-proxy login tells only the transport; the reliable senders get no recovery call here.
void SvcCore::onLoginedBC() {
    ready = true;
    m_transport->onLoginedBC();
}

// Unknown link types are ignored. The load-balancer link has a connect handler but no error
// handling.
void SvcCore::onLinkConnected(std::uint16_t linkType) {
    switch (linkType) {
        case kLinkServiceProxy:
            m_login->onConnected();
            break;
        case kLinkAccessPoint:
            SvcApLogin::getInstance()->onConnected();
            break;
        case kLinkApLoadBalancer:
            SvcApLbs::getInstance()->onConnected();
            break;
        default:
            break;
    }
}

void SvcCore::onLinkError(std::uint16_t linkType) {
    switch (linkType) {
        case kLinkServiceProxy:
            // ready is cleared before the transport and login handlers run, so they see the route
            // as down.
            ready = false;
            m_transport->onError();
            m_login->onError();
            break;
        case kLinkAccessPoint:
            ready = false;
            m_transport->onError();
            SvcApLogin::getInstance()->onError();
            break;
        default:
            break;
    }
}

std::string SvcCore::getLoginTicket() {
    return m_dbusHandler->getTicket();
}

void SvcCore::postTask(IProtoTask* task) {
    m_taskThread->post(task);
}

void SvcCore::send2(std::uint32_t uri, const google::protobuf::Message& msg,
                    const SvcTraceInfo& trace, std::uint16_t linkType, int flag) {
    m_linkMgr->send2(uri, msg, trace, linkType, flag);
}

void SvcCore::sendToLink(std::uint32_t uri, const sox::Marshallable& msg, std::uint16_t linkType) {
    m_linkMgr->sendToLink(uri, msg, linkType);
}

void SvcCore::sendRouted(std::uint32_t uri, const sox::Marshallable& msg) {
    m_linkMgr->sendRouted(uri, msg);
}

// Reads the user-record singleton, serializes uri and msg together into ul.msg, and sets statType
// to 1 only when the report marks serviceType as SYN.
protocol::service::PULServiceMsgHash2 SvcCore::makeULServiceMsg(std::uint16_t serviceType,
                                                                std::uint32_t uri,
                                                                const sox::Marshallable& msg) {
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    protocol::service::PULServiceMsgHash2 ul;
    ul.serviceType = serviceType;
    ul.topSid = me->topSid;
    ul.uid = me->uid;
    ul.msg = ProtoHelper::ProtoToString(uri, msg);
    ul.userIp = 0;
    ul.terminalType = 1;
    ul.statType = m_report->isSYN(serviceType) ? 1 : 0;
    ul.subSid = me->subSid;
    ul.suid = me->suid;
    return ul;
}

void SvcCore::sendULServiceMsg(std::uint16_t serviceType, std::uint32_t uri,
                               const sox::Marshallable& msg) {
    const protocol::service::PULServiceMsgHash2 ul = makeULServiceMsg(serviceType, uri, msg);
    // Counted before sending, so a message dropped for lack of a link is still counted.
    m_report->addStat(serviceType, kStatSent, 1);
    // Sent under the record's own URI; the caller's uri travels only inside ul.msg.
    m_linkMgr->send(serviceType, protocol::service::PULServiceMsgHash2::kUri, ul);
}

void SvcCore::setProxy(protocol::IProxy* proxy) {
    m_linkMgr->setProxy(proxy);
}

// A borrowed pointer, valid until the destructor resets m_transport.
protocol::service::ITranspt* SvcCore::getTranspt() {
    return m_transport.get();
}
