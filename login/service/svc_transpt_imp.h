#pragma once
// The binding of linkora's transport. It loads liblinkora.so from the
// application root, takes its transport from getTranspt and watches it;
// outwards it forwards the library's calls (-6 while unbound) and fans the
// transport's events out to four callback sets.
//
// Threads: linkora reports ready, status and data on its core's thread (the
// library's thread); tests and other transports may report from any thread.
// Status and data callbacks are called directly on the reporting thread, from
// a snapshot of their set, without a lock. Ready and logout callbacks are
// posted as tasks to the owner's task thread and run there. Registration and
// cancellation may come from any thread, also from inside a callback. The
// status and the two flags are atomics.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "login/quirel_api.h"
#include "login/service/callback_set.h"
#include "login/service/iservice_transpt.h"
#include "service/transport/itranspt.h"

namespace protocol {
class ProtocolWrapperImp;
}

namespace protocol::service {

class QUIREL_API SvcTransptImp final : public ITransptWatcher, public IServiceTranspt {
public:
    // Binds linkora at once; owner receives the posted callback tasks.
    explicit SvcTransptImp(ProtocolWrapperImp* owner);
    // Logs the transport out, stops watching it and releases linkora.
    ~SvcTransptImp();
    SvcTransptImp(const SvcTransptImp&) = delete;
    SvcTransptImp& operator=(const SvcTransptImp&) = delete;

    // IServiceTranspt
    int openService(int svcType) override;
    int closeService(int svcType) override;
    int send(int svcType, const char* text) override;
    int send(int svcType, std::uint32_t sid, std::uint32_t subsid, const char* data,
             int length) override;
    int send_with_sid(int svcType, const char* text) override;
    int send_with_subsid(int svcType, const char* text) override;
    int joinGroup(int svcType, const ZelProtoGroup* groups, int count) override;
    int leaveGroup(int svcType, const ZelProtoGroup* groups, int count) override;
    int login(std::uint32_t uid) override;
    int logout() override;
    void setReadyCallback(ReadyCallback callback) override;
    void setLogoutCallback(LogoutCallback callback) override;
    void setStatusCallback(ZelProtoStatusCallback callback) override;
    void setDataCallback(ZelProtoDataCallback callback) override;
    void cancelUserCallback(int kind, void* callback) override;
    int getStatus() override;

    // ITransptWatcher
    void onReady() override;
    void onStatus(std::uint16_t type, int status) override;
    void onData(std::uint16_t svcType, const std::string& data) override;
    void onLogout() override;

    bool bound() const { return m_transport != nullptr; }

private:
    void loadLinkora();
    void unloadLinkora();
    void clearCallbacks();

    ITranspt* m_transport = nullptr;
    void* m_module = nullptr;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_loggedOut{false};
    CallbackSet<ReadyCallback> m_readyCallbacks;
    CallbackSet<LogoutCallback> m_logoutCallbacks;
    CallbackSet<ZelProtoStatusCallback> m_statusCallbacks;
    CallbackSet<ZelProtoDataCallback> m_dataCallbacks;
    std::mutex m_callbackLock;  // guards changes of the four sets
    ProtocolWrapperImp* const m_owner;
    std::atomic<int> m_status{1};
};

}  // namespace protocol::service
