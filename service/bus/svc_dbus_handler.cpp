#include "service/bus/svc_dbus_handler.h"

#include "protocol/common/proto_helper.h"
#include "service/bus/ps_manager_query.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/dispatch/svc_proto_handler.h"

namespace {

const char* const kDaemon = "com.zq.qvbus.core";
const char* const kRecv = "login_linkd_msg_recv";
constexpr std::uint32_t kSManagerReplyUri = (15u << 8) | 8;

}  // namespace

SvcDBusHandler::SvcDBusHandler(SvcCore* core)
    : QvBusObject("com.zq.dbus.service"),
      m_retryTimer(this, &SvcDBusHandler::onRetryTimer),
      m_core(core) {
    // A daemon that emits on another thread reaches us through the core
    // thread's bus queue; without one the bus would drop its signal.
    QvBus::enableAsyncCall();
    connectDaemon();
}

SvcDBusHandler::~SvcDBusHandler() {
    m_retryTimer.stop();
}

void SvcDBusHandler::connectDaemon() {
    m_connected = QvBus::connectSignal(kDaemon, kRecv, this, kRecv);
}

std::string SvcDBusHandler::getClientVer() {
    return QvBus::call(kDaemon, "login_get_client_ver", "");
}

std::string SvcDBusHandler::getTicket() {
    return QvBus::call(kDaemon, "login_get_ticket", "linkd");
}

void SvcDBusHandler::sendToLinkd(const std::string& packet) {
    QvBus::call(kDaemon, "login_linkd_msg_send", packet);
    svcLog("[DBus] send msg to linkd, size=", packet.size());
}

void SvcDBusHandler::sendQuery() {
    protocol::session::PSManagerQuery query;
    query.value = 0;
    query.serviceName = "ServiceProxy3";
    sendToLinkd(ProtoHelper::ProtoToString(protocol::session::PSManagerQuery::kUri, query));
}

void SvcDBusHandler::fetchProxyList() {
    // A daemon that was not there when the core was built would never
    // deliver the answer.
    if (!m_connected) connectDaemon();
    sendQuery();
    m_retryTimer.start(kRetryMs);
}

void SvcDBusHandler::onRetryTimer() {
    svcLog("[DBus] 5 seconds pass but still haven't got ip list from smanager, try again!");
    sendQuery();
}

std::string SvcDBusHandler::onCall(const std::string& method, const std::string& args) {
    if (method != kRecv) return {};
    const std::uint32_t uri = ProtoHelper::getUri(args.data(), static_cast<int>(args.size()));
    if (uri != kSManagerReplyUri) return {};
    m_retryTimer.stop();
    svcLog("[DBus] recv addr msg from linkd, uri/size=", uri, args.size());
    if (m_core && m_core->protoHandler())
        m_core->protoHandler()->handle(args.data(), static_cast<int>(args.size()), 0, 0);
    return {};
}
