#pragma once
// linkora's transport (ITranspt), owned by the core: the one object the login
// and session library uses. It logs the service stack in and out, opens and
// closes service types, sends service messages (protobuf, sox and over the
// simple UDP channel), joins and leaves user groups and subscribes service
// types, and tells its watchers when it becomes ready, when the broadcast
// link breaks and when a message of an open service type arrives.
//
// Groups joined with joinGroup are remembered and joined again after every
// access-point login, and left at logout; groups of joinGroup2 are only
// counted. Every 10 s the per-type send and receive counters are logged and
// cleared.
//
// Threads: the core thread only, callers and watchers alike; nothing is
// locked. Watchers may watch and revoke from inside their callbacks: each
// fan-out walks a snapshot of the set and skips those revoked meanwhile.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "service/core/timer_handler.h"
#include "service/linkora_api.h"
#include "service/transport/itranspt.h"

class SvcCore;
class SvcMyInfo;
struct SvcTraceInfo;
namespace google::protobuf {
class Message;
}

class LINKORA_API SvcTransport : public protocol::service::ITranspt {
public:
    using UserGroupIdType = protocol::service::UserGroupIdType;
    using ITransptWatcher = protocol::service::ITransptWatcher;

    static constexpr std::uint32_t kAppId = 260;
    static constexpr std::uint32_t kUpMsgUri = (5023u << 8) | 6;  // 1285894
    static constexpr std::uint32_t kCounterLogMs = 10000;

    enum Result : int { kOk = 0, kAlreadyOpen = -1, kNotOpen = -2, kNoSid = -3, kNotReady = -5 };

    struct ServiceCounter {
        std::uint32_t sent = 0;
        std::uint32_t received = 0;
        bool sendLogged = false;
        bool recvLogged = false;
    };

    explicit SvcTransport(SvcCore* core);
    ~SvcTransport();
    SvcTransport(const SvcTransport&) = delete;
    SvcTransport& operator=(const SvcTransport&) = delete;

    void login(std::uint32_t uid) override;
    void logout() override;
    int openService(std::uint16_t svcType) override;
    int closeService(std::uint16_t svcType) override;
    int send(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
             const std::string& data) override;
    int send(std::uint16_t svcType, const std::string& data) override;
    int send_with_sid(std::uint16_t svcType, const std::string& data) override;
    int send_with_subsid(std::uint16_t svcType, const std::string& data) override;
    int joinGroup(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) override;
    int leaveGroup(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) override;
    int sendUdp(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                const std::string& data) override;
    int sendUdp(std::uint16_t svcType, const std::string& data) override;
    void watch(ITransptWatcher* watcher) override;
    void revoke(ITransptWatcher* watcher) override;
    int subServiceType(std::uint16_t svcType) override;
    int unsubServiceType(std::uint16_t svcType) override;
    bool isServiceOpened(std::uint32_t svcType) override;
    int joinGroup2(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) override;
    int leaveGroup2(std::uint16_t svcType, const std::vector<UserGroupIdType>& groups) override;
    int subServiceType(const UserGroupIdType& group,
                       const std::set<std::uint32_t>& svcTypes) override;
    int unsubServiceType(const UserGroupIdType& group,
                         const std::set<std::uint32_t>& svcTypes) override;
    int sendSox(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                const std::string& data) override;
    int sendSox(std::uint16_t svcType, const std::string& data) override;
    int sendSox_with_sid(std::uint16_t svcType, const std::string& data) override;
    int sendSox_with_subsid(std::uint16_t svcType, const std::string& data) override;

    // Events from the core.
    void setReady(const char* caller, bool ready);
    void onLoginedAP();
    void onLoginedBC();
    void onError();
    // A received service message; connId is not used.
    void onData(std::uint16_t svcType, const std::string& data, int connId);
    // The 10-second counter log.
    void onCounterTimer();

    bool ready() const { return m_ready; }
    const std::set<ITransptWatcher*>& watchers() const { return m_watchers; }
    const std::map<std::uint16_t, ServiceCounter>& services() const { return m_services; }
    // For the reliable-message state's requests.
    const std::set<std::uint32_t>& subscribedTypes() const { return m_subscribed; }
    const std::set<UserGroupIdType>& joinedGroups() const { return m_joined; }
    std::size_t namedGroupCount() const { return m_named.size(); }

private:
    enum class Slot { kSend, kSendOwnSid, kWithSid, kWithSubsid };

    int sendProto(Slot slot, std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                  const std::string& data);
    int sendSoxRecord(Slot slot, std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                      const std::string& data);
    // The checks shared by the send family; kOk when the send may go ahead.
    int checkSend(Slot slot, std::uint16_t svcType);
    void countSent(std::uint16_t svcType);
    // Route rule: the link and the uid of the group and subscription messages.
    std::uint16_t routeLink() const;
    std::uint64_t routeUid() const;
    void sendTraced(std::uint32_t uri, const google::protobuf::Message& msg,
                    const SvcTraceInfo& trace);
    void logoutLeaveGroup();
    template <class Call>
    void fanOut(const Call& call);

    SvcCore* m_core;
    bool m_ready = false;
    std::set<ITransptWatcher*> m_watchers;
    std::map<std::uint16_t, ServiceCounter> m_services;
    std::set<std::uint32_t> m_subscribed;
    std::set<UserGroupIdType> m_joined;
    std::set<UserGroupIdType> m_named;
    TimerHandler<SvcTransport> m_counterTimer;
};
