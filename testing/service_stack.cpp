/*
 * Wires the loopback fixtures together. LoopbackService points the process-wide SvcApLbs at the
 * fake balancer and access point, and clears its deployment values on destruction. LoggedInStack
 * builds a core, registers the watcher on its transport, fills SvcMyInfo and starts the login. The
 * login waits run in real time while the virtual clock stands still; only waitUdpReady moves
 * virtual time. Teardown revokes the watcher, destroys the core, then stops the network module and
 * releases ProtoLinkMgr.
 */
#include "testing/service_stack.h"

#include "platform/nerrit/nerrit.h"
#include "protocol/link/proto_link_mgr.h"
#include "service/core/svc_core.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/link/svc_link_mgr.h"
#include "service/link/svc_udp_link.h"
#include "service/transport/svc_transport.h"
#include "service/udp/svc_send_udp_handler.h"
#include "service/user/svc_my_info.h"
#include "testing/loopback_tls.h"

namespace orvtest {

LoopbackService::LoopbackService() {
    trustLoopbackCert();
    // The balancer has a single entry, the fake access point's port, so every discovery answer
    // leads there.
    balancer.setAps({{"127.0.0.1", kApGroup, {ap.port()}}});
    SvcApLbs::Config c;
    c.backupOther = {loopbackIp()};
    c.backupIsp2 = {loopbackIp()};
    c.aplbsPorts = {balancer.port()};
    c.hardAps = {loopbackIp()};
    c.hardApPorts = {ap.port()};
    SvcApLbs* lbs = SvcApLbs::getInstance();
    lbs->reset();
    lbs->setConfig(c);
    lbs->setResolver({});
}

LoopbackService::~LoopbackService() {
    SvcApLbs* lbs = SvcApLbs::getInstance();
    lbs->setConfig({});
    lbs->setResolver({});
}

LoggedInStack::LoggedInStack() {
    core = std::make_unique<SvcCore>(nullptr);
    transport()->watch(&watcher);
}

LoggedInStack::~LoggedInStack() {
    // The watcher is revoked only while a core exists, because transport() dereferences core.
    if (core) transport()->revoke(&watcher);
    core.reset();
    // The network threads read the clock while they wind a connection down;
    // they end before the virtual clock does.
    NerritStop();
    ProtoLinkMgr::release();
}

SvcTransport* LoggedInStack::transport() const {
    return core->transport();
}

void LoggedInStack::startLogin(const User& user) {
    SvcMyInfo* me = SvcMyInfo::getInstance();
    auto fill = [&] {
        me->uid = user.uid;
        me->ispType = user.ispType;
        me->kxbName = user.account;
        me->password = user.password;
        me->cookie = user.cookie;
        me->clientVersion = user.clientVersion;
    };
    // The record is filled before the login call, so it is already set when the login begins.
    fill();
    transport()->login(user.uid);
    fill();  // no data center row in tests: the record keeps what is set here
}

bool LoggedInStack::login(const User& user) {
    startLogin(user);
    return vt.runUntil([&] { return transport()->ready(); });
}

bool LoggedInStack::waitUdpReady() {
    SvcSendUdpHandler* udp = core->linkMgr()->udpHandler();
    if (!vt.runUntil([&] { return udp->udpLink() && udp->udpLink()->isConnected(); })) return false;
    // Advances virtual time by kLoginRetryMs so that the handler's timers due within that span
    // fire. The wait that follows is bounded in real time again.
    vt.advance(SvcSendUdpHandler::kLoginRetryMs);
    return vt.runUntil([&] { return udp->isReady(); });
}

}  // namespace orvtest
