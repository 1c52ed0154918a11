#pragma once
// The service-proxy login, owned by the core: the login state of link type 1,
// which is used only when the server forces a service proxy. The proxy's
// answer arrives through the dispatcher: an acceptance stores the session uid
// the proxy assigns and readies the core; a refusal moves the link on to
// another proxy. The system sends no login request of its own; from the
// moment the link connects the answer has 5 s, three times over, before the
// link moves on to the next proxy.
//
// Threads: the core thread only.
#include <cstdint>

#include "service/core/timer_handler.h"
#include "service/linkora_api.h"

class SvcCore;
class IProtoPacket;
namespace protocol::service {
struct PLoginSvcProxyRes;
struct PRefuseLoginProxy;
}  // namespace protocol::service

class LINKORA_API SvcLogin {
public:
    static constexpr std::uint32_t kAnswerWaitMs = 5000;
    static constexpr std::uint32_t kMaxTries = 3;

    explicit SvcLogin(SvcCore* core);
    ~SvcLogin();
    SvcLogin(const SvcLogin&) = delete;
    SvcLogin& operator=(const SvcLogin&) = delete;

    void onConnected();
    void onError();
    // The acceptance and the refusal; other URIs change nothing. An
    // acceptance whose resource code is not 200 is taken as a refusal.
    // Throws sox::UnpackError for a short record.
    void handle(IProtoPacket* packet);
    void onLoginSvcProxy(const protocol::service::PLoginSvcProxyRes& res);
    void onRefuseLogin(const protocol::service::PRefuseLoginProxy& res);
    void reLoginProxy();

    std::uint32_t tries() const { return m_tries; }
    bool waiting() const { return m_reLoginTimer.isStarted(); }

private:
    void moveOn();

    TimerHandler<SvcLogin> m_reLoginTimer;
    SvcCore* m_core;
    std::uint32_t m_tries = 0;
};
