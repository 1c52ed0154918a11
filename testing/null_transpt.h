/*
 * Gives tests a complete ITranspt on which no call has any effect: every int-returning operation
 * returns 0, isServiceOpened returns false, and the void ones do nothing. A test derives from it
 * and overrides only the calls it records or scripts, so the remaining calls stay inert and the
 * test class still compiles without spelling them all out.
 */
#pragma once
// A transport that does nothing: every operation returns 0 (false for
// isServiceOpened). Tests derive from it and override what they watch.
#include "service/transport/itranspt.h"

namespace orvtest {

// Parameters are left unnamed because no override here reads them; a derived class names them in
// its own override.
class NullTranspt : public protocol::service::ITranspt {
public:
    using Groups = std::vector<protocol::service::UserGroupIdType>;

    void login(std::uint32_t) override {}
    void logout() override {}
    int openService(std::uint16_t) override { return 0; }
    int closeService(std::uint16_t) override { return 0; }
    int send(std::uint16_t, std::uint32_t, std::uint32_t, const std::string&) override { return 0; }
    int send(std::uint16_t, const std::string&) override { return 0; }
    int send_with_sid(std::uint16_t, const std::string&) override { return 0; }
    int send_with_subsid(std::uint16_t, const std::string&) override { return 0; }
    int joinGroup(std::uint16_t, const Groups&) override { return 0; }
    int leaveGroup(std::uint16_t, const Groups&) override { return 0; }
    int sendUdp(std::uint16_t, std::uint32_t, std::uint32_t, const std::string&) override {
        return 0;
    }
    int sendUdp(std::uint16_t, const std::string&) override { return 0; }
    // No watcher is stored, so nothing is ever called back through an ITransptWatcher unless a
    // derived class arranges it.
    void watch(protocol::service::ITransptWatcher*) override {}
    void revoke(protocol::service::ITransptWatcher*) override {}
    int subServiceType(std::uint16_t) override { return 0; }
    int unsubServiceType(std::uint16_t) override { return 0; }
    // Returns false rather than 0, so a caller asking about any service id always sees it as not
    // opened.
    bool isServiceOpened(std::uint32_t) override { return false; }
    int joinGroup2(std::uint16_t, const Groups&) override { return 0; }
    int leaveGroup2(std::uint16_t, const Groups&) override { return 0; }
    int subServiceType(const protocol::service::UserGroupIdType&,
                       const std::set<std::uint32_t>&) override {
        return 0;
    }
    int unsubServiceType(const protocol::service::UserGroupIdType&,
                         const std::set<std::uint32_t>&) override {
        return 0;
    }
    int sendSox(std::uint16_t, std::uint32_t, std::uint32_t, const std::string&) override {
        return 0;
    }
    int sendSox(std::uint16_t, const std::string&) override { return 0; }
    int sendSox_with_sid(std::uint16_t, const std::string&) override { return 0; }
    int sendSox_with_subsid(std::uint16_t, const std::string&) override { return 0; }
};

}  // namespace orvtest
