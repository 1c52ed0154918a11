#pragma once
// linkora's transport, owned by the core. Not built yet: it answers as a
// transport that never gets ready, and the core already hands it out and
// reports its logins and link breaks to it.
#include "service/linkora_api.h"
#include "service/transport/itranspt.h"

class SvcCore;

class LINKORA_API SvcTransport : public protocol::service::ITranspt {
public:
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
    int joinGroup(std::uint16_t svcType,
                  const std::vector<protocol::service::UserGroupIdType>& groups) override;
    int leaveGroup(std::uint16_t svcType,
                   const std::vector<protocol::service::UserGroupIdType>& groups) override;
    int sendUdp(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                const std::string& data) override;
    int sendUdp(std::uint16_t svcType, const std::string& data) override;
    void watch(protocol::service::ITransptWatcher* watcher) override;
    void revoke(protocol::service::ITransptWatcher* watcher) override;
    int subServiceType(std::uint16_t svcType) override;
    int unsubServiceType(std::uint16_t svcType) override;
    bool isServiceOpened(std::uint32_t svcType) override;
    int joinGroup2(std::uint16_t svcType,
                   const std::vector<protocol::service::UserGroupIdType>& groups) override;
    int leaveGroup2(std::uint16_t svcType,
                    const std::vector<protocol::service::UserGroupIdType>& groups) override;
    int subServiceType(const protocol::service::UserGroupIdType& group,
                       const std::set<std::uint32_t>& svcTypes) override;
    int unsubServiceType(const protocol::service::UserGroupIdType& group,
                         const std::set<std::uint32_t>& svcTypes) override;
    int sendSox(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                const std::string& data) override;
    int sendSox(std::uint16_t svcType, const std::string& data) override;
    int sendSox_with_sid(std::uint16_t svcType, const std::string& data) override;
    int sendSox_with_subsid(std::uint16_t svcType, const std::string& data) override;

    void onLoginedAP();
    void onLoginedBC();
    void onError();

private:
    SvcCore* m_core;
};
