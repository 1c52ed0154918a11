#include "service/transport/svc_transport.h"

using protocol::service::ITransptWatcher;
using protocol::service::UserGroupIdType;

namespace {
// What a transport that is never ready answers.
constexpr int kNotReady = -5;
constexpr int kNotOpen = -2;
}  // namespace

SvcTransport::SvcTransport(SvcCore* core) : m_core(core) {}
SvcTransport::~SvcTransport() = default;

void SvcTransport::login(std::uint32_t) {}
void SvcTransport::logout() {}
int SvcTransport::openService(std::uint16_t) {
    return kNotReady;
}
int SvcTransport::closeService(std::uint16_t) {
    return kNotOpen;
}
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
int SvcTransport::joinGroup(std::uint16_t, const std::vector<UserGroupIdType>&) {
    return kNotReady;
}
int SvcTransport::leaveGroup(std::uint16_t, const std::vector<UserGroupIdType>&) {
    return 0;
}
int SvcTransport::sendUdp(std::uint16_t, std::uint32_t, std::uint32_t, const std::string&) {
    return kNotOpen;
}
int SvcTransport::sendUdp(std::uint16_t, const std::string&) {
    return kNotOpen;
}
void SvcTransport::watch(ITransptWatcher*) {}
void SvcTransport::revoke(ITransptWatcher*) {}
int SvcTransport::subServiceType(std::uint16_t) {
    return 0;
}
int SvcTransport::unsubServiceType(std::uint16_t) {
    return 0;
}
bool SvcTransport::isServiceOpened(std::uint32_t) {
    return false;
}
int SvcTransport::joinGroup2(std::uint16_t, const std::vector<UserGroupIdType>&) {
    return kNotReady;
}
int SvcTransport::leaveGroup2(std::uint16_t, const std::vector<UserGroupIdType>&) {
    return 0;
}
int SvcTransport::subServiceType(const UserGroupIdType&, const std::set<std::uint32_t>&) {
    return 0;
}
int SvcTransport::unsubServiceType(const UserGroupIdType&, const std::set<std::uint32_t>&) {
    return 0;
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

void SvcTransport::onLoginedAP() {}
void SvcTransport::onLoginedBC() {}
void SvcTransport::onError() {}
