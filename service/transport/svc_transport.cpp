// The transport's state that the delivery paths read (open service types,
// subscriptions, joined groups, readiness) and its fan-out to the watchers.
// Nothing is sent yet: sends answer as if the type were not open, and the
// group and subscription operations only change the state.
#include "service/transport/svc_transport.h"

#include <vector>

#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/reliable/svc_rli_msg.h"

using protocol::service::ITransptWatcher;
using protocol::service::UserGroupIdType;

// m_core may be null. login and logout then do nothing, while the operations that only change
// state still work.
SvcTransport::SvcTransport(SvcCore* core)
    : m_core(core), m_counterTimer(this, &SvcTransport::onCounterTimer) {}

SvcTransport::~SvcTransport() = default;

// Calls call for each watcher in the set at the time of the call, skipping any revoked before its
// turn. One added during the walk is not called until the next fan-out.
template <class Call>
void SvcTransport::fanOut(const Call& call) {
    // A watcher may watch or revoke from inside its callback.
    const std::vector<ITransptWatcher*> snapshot(m_watchers.begin(), m_watchers.end());
    for (ITransptWatcher* w : snapshot)
        if (m_watchers.count(w)) call(w);
}

// Starts the core's login first and then the reliable-message timer. Readiness comes later, from
// onLoginedAP or onLoginedBC.
void SvcTransport::login(std::uint32_t uid) {
    if (!m_core) return;
    m_core->login(uid);
    m_core->rliMsg()->startRliTimer();
}

// Stops the reliable-message timer before the core shuts down and empties every group, service and
// subscription set, so after a new login each service type must be opened again. Watchers are not
// told of the change.
void SvcTransport::logout() {
    if (!m_core) return;
    m_core->rliMsg()->stopRliTimer();
    m_named.clear();
    m_services.clear();
    m_subscribed.clear();
    m_joined.clear();
    m_core->shutdown();
    setReady("logout", false);
}

// Opening needs readiness and a type that is not open yet. Each opened type is also subscribed and
// gets a fresh ServiceCounter at zero.
int SvcTransport::openService(std::uint16_t svcType) {
    if (!m_ready) return kNotReady;
    if (!m_services.try_emplace(svcType).second) return kAlreadyOpen;
    subServiceType(svcType);
    return kOk;
}

// Closing works even when not ready, and it unsubscribes the type as well.
int SvcTransport::closeService(std::uint16_t svcType) {
    if (!m_services.erase(svcType)) return kNotOpen;
    unsubServiceType(svcType);
    return kOk;
}

// Every send overload here answers kNotOpen whatever its arguments, even for an open type, and
// counts nothing.
int SvcTransport::send(std::uint16_t, std::uint32_t, std::uint32_t, const std::string&) {
    return kNotOpen;
}
int SvcTransport::send(std::uint16_t, const std::string&) {
    return kNotOpen;
}
int SvcTransport::send_with_sid(std::uint16_t, const std::string&) {
    return kNotOpen;
}
int SvcTransport::send_with_subsid(std::uint16_t, const std::string&) {
    return kNotOpen;
}

// Each group goes into both the joined and the named set. A duplicate changes nothing, an empty
// list still gives kOk, and the service type is not used.
int SvcTransport::joinGroup(std::uint16_t, const std::vector<UserGroupIdType>& groups) {
    if (!m_ready) return kNotReady;
    for (const UserGroupIdType& g : groups) {
        m_joined.insert(g);
        m_named.insert(g);
    }
    return kOk;
}

// Leaving needs no readiness and removes each group from both sets. Groups not held are ignored.
int SvcTransport::leaveGroup(std::uint16_t, const std::vector<UserGroupIdType>& groups) {
    for (const UserGroupIdType& g : groups) {
        m_joined.erase(g);
        m_named.erase(g);
    }
    return kOk;
}

int SvcTransport::sendUdp(std::uint16_t, std::uint32_t, std::uint32_t, const std::string&) {
    return kNotOpen;
}
int SvcTransport::sendUdp(std::uint16_t, const std::string&) {
    return kNotOpen;
}

// A null watcher or one already watching is ignored. A new one gets onReady at once when the
// transport is already ready, so it does not wait for the next login event.
void SvcTransport::watch(ITransptWatcher* watcher) {
    if (!watcher || !m_watchers.insert(watcher).second) return;
    if (m_ready) watcher->onReady();
}

void SvcTransport::revoke(ITransptWatcher* watcher) {
    m_watchers.erase(watcher);
}

int SvcTransport::subServiceType(std::uint16_t svcType) {
    m_subscribed.insert(svcType);
    return kOk;
}

int SvcTransport::unsubServiceType(std::uint16_t svcType) {
    m_subscribed.erase(svcType);
    return kOk;
}

// Answers from the subscription set, not from m_services, so a type subscribed only through
// subServiceType also counts as opened.
bool SvcTransport::isServiceOpened(std::uint32_t svcType) {
    return m_subscribed.count(svcType) > 0;
}

// Only the named set grows, so these groups do not appear in joinedGroups.
int SvcTransport::joinGroup2(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) {
    if (!m_ready) return kNotReady;
    (void)svcType;
    m_named.insert(groups.begin(), groups.end());
    return kOk;
}

// Removes groups from the named set only, so a group joined with joinGroup and left here stays in
// the joined set.
int SvcTransport::leaveGroup2(std::uint16_t, const std::vector<UserGroupIdType>& groups) {
    for (const UserGroupIdType& g : groups) m_named.erase(g);
    return kOk;
}

int SvcTransport::subServiceType(const UserGroupIdType&, const std::set<std::uint32_t>&) {
    return kOk;
}
int SvcTransport::unsubServiceType(const UserGroupIdType&, const std::set<std::uint32_t>&) {
    return kOk;
}

int SvcTransport::sendSox(std::uint16_t, std::uint32_t, std::uint32_t, const std::string&) {
    return kNotOpen;
}
int SvcTransport::sendSox(std::uint16_t, const std::string&) {
    return kNotOpen;
}
int SvcTransport::sendSox_with_sid(std::uint16_t, const std::string&) {
    return kNotOpen;
}
int SvcTransport::sendSox_with_subsid(std::uint16_t, const std::string&) {
    return kNotOpen;
}

// The caller's name is not used. Only the flag changes, and no watcher is told.
void SvcTransport::setReady(const char*, bool ready) {
    m_ready = ready;
}

// The flag is set before the fan-out, so a watcher that calls openService or joinGroup from
// onReady is already let through.
void SvcTransport::onLoginedAP() {
    setReady("onLoginedAP", true);
    fanOut([](ITransptWatcher* w) {
        w->onReady();
        w->onStatus(0, 0);
    });
}

void SvcTransport::onLoginedBC() {
    setReady("onLoginedBC", true);
    fanOut([](ITransptWatcher* w) {
        w->onReady();
        w->onStatus(0, 0);
    });
}

// Readiness is dropped first. The watchers then get status (0, 1), where the login events give (0,
// 0).
void SvcTransport::onError() {
    setReady("onError", false);
    fanOut([](ITransptWatcher* w) { w->onStatus(0, 1); });
}

// Data of a type that is not open is logged and dropped. Otherwise the type's received count goes
// up before the watchers see the data.
void SvcTransport::onData(std::uint16_t svcType, const std::string& data, int) {
    const auto it = m_services.find(svcType);
    if (it == m_services.end()) {
        svcLog("SvcTransport::onData, warning: unRegister service, svcType=", svcType);
        return;
    }
    ++it->second.received;
    fanOut([&](ITransptWatcher* w) { w->onData(svcType, data); });
}

// The tick leaves every counter as it is.
void SvcTransport::onCounterTimer() {}
