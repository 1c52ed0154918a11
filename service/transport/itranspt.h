#pragma once
// The transport that getTranspt hands to the login and session library, and
// the watcher through which it reports.
//
// The loader calls the operations by their position, so their order is part
// of the interface. Neither class has a virtual destructor: the core destroys
// the transport as the class that implements it, and the transport never
// deletes a watcher.
//
// Results: 0 done (for sends: handed to the core, delivery is not confirmed);
// -1 openService of a type that is open already; -2 the service type is not
// open; -3 a send that needs the user's top channel id while it is 0; -5 the
// transport is not ready (no access-point or proxy login since the last
// break).
//
// Thread rules: the transport holds no lock. Its callers and its watchers'
// calls share one thread, the core's (the thread that made the first
// getTranspt call).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace protocol::service {

// A user group: group type, then group id; 16 bytes, no other field. Sets are
// ordered by type, then id, both unsigned.
struct UserGroupIdType {
    std::uint64_t type = 0;
    std::uint64_t id = 0;

    friend bool operator==(const UserGroupIdType&, const UserGroupIdType&) = default;
    friend auto operator<=>(const UserGroupIdType&, const UserGroupIdType&) = default;
};

class ITransptWatcher {
public:
    // After an access-point or proxy login, and at once inside watch() when
    // the transport is ready already.
    virtual void onReady() = 0;
    // type is always 0; status 0 after onReady, 1 when the broadcast link broke.
    virtual void onStatus(std::uint16_t type, int status) = 0;
    // One received message of an open service type; data is valid only
    // during the call.
    virtual void onData(std::uint16_t svcType, const std::string& data) = 0;
    // Never called by the transport.
    virtual void onLogout() = 0;

protected:
    ~ITransptWatcher() = default;
};

class ITranspt {
public:
    // 0: the core's login with that uid.
    virtual void login(std::uint32_t uid) = 0;
    // 1: closes every open type, leaves every joined group, shuts the core
    // down; watchers are not told.
    virtual void logout() = 0;
    // 2: 0, -1, -5. Opening also subscribes the type.
    virtual int openService(std::uint16_t svcType) = 0;
    // 3: 0, -2. Works whether or not the transport is ready.
    virtual int closeService(std::uint16_t svcType) = 0;

    // 4 to 7: protobuf service messages. 0, -2, -5; the _with_ forms also -3.
    virtual int send(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                     const std::string& data) = 0;
    virtual int send(std::uint16_t svcType, const std::string& data) = 0;
    virtual int send_with_sid(std::uint16_t svcType, const std::string& data) = 0;
    virtual int send_with_subsid(std::uint16_t svcType, const std::string& data) = 0;

    // 8: 0, -5; the groups are joined again after each access-point login.
    virtual int joinGroup(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) = 0;
    // 9: always 0.
    virtual int leaveGroup(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) = 0;

    // 10, 11: over the simple UDP channel when it is up and logged in (then
    // 0), else exactly as operations 4 and 5.
    virtual int sendUdp(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                        const std::string& data) = 0;
    virtual int sendUdp(std::uint16_t svcType, const std::string& data) = 0;

    // 12: adds the watcher once; calls its onReady at once, on the calling
    // thread, when the transport is ready. 13: removes it.
    virtual void watch(ITransptWatcher* watcher) = 0;
    virtual void revoke(ITransptWatcher* watcher) = 0;

    // 14, 15: subscription of one service type; always 0.
    virtual int subServiceType(std::uint16_t svcType) = 0;
    virtual int unsubServiceType(std::uint16_t svcType) = 0;
    // 16: true while the type is subscribed (openService subscribes it).
    virtual bool isServiceOpened(std::uint32_t svcType) = 0;

    // 17, 18: sox forms of 8 and 9; these groups are not joined again after
    // a reconnect.
    virtual int joinGroup2(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) = 0;
    virtual int leaveGroup2(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) = 0;
    // 19, 20: subscription of service types within one group; always 0.
    virtual int subServiceType(const UserGroupIdType& group,
                               const std::set<std::uint32_t>& svcTypes) = 0;
    virtual int unsubServiceType(const UserGroupIdType& group,
                                 const std::set<std::uint32_t>& svcTypes) = 0;

    // 21 to 24: sox-record twins of 4 to 7, sent through the link manager's
    // per-service route.
    virtual int sendSox(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                        const std::string& data) = 0;
    virtual int sendSox(std::uint16_t svcType, const std::string& data) = 0;
    virtual int sendSox_with_sid(std::uint16_t svcType, const std::string& data) = 0;
    virtual int sendSox_with_subsid(std::uint16_t svcType, const std::string& data) = 0;

protected:
    ~ITranspt() = default;
};

}  // namespace protocol::service
