#pragma once
// The access-point login, one per process: made on first use, given the core
// by the core's constructor, destroyed by the core's destructor (release).
//
// When the access-point link connects, the user logs in with PBAPLoginReq;
// the answer comes as PBAPLoginRes (from the dispatcher's control handler,
// onLoginAp2) or as the sox PCS_APLoginRes (handle). Success readies the core
// (and through it the transport), resets discovery, stores the broadcast
// compression mode and starts a fresh LZ4 broadcast stream. Failures back
// off: 401 and 405 close the link and wait failures x 5 s or x 60 s, after
// which discovery starts over; other codes reopen the link on its next
// address; no answer within 5 s reopens it too.
//
// The request carries the password, the ticket and the cookie: it is never
// logged, and its copies of them are wiped once it is sent.
//
// Threads: the core thread only (link events, packets, timer ticks).
#include <cstdint>
#include <string>

#include "service/core/timer_handler.h"
#include "service/linkora_api.h"

class SvcCore;
class IProtoPacket;
namespace zel::protocol {
class PBAPLoginRes;
}
namespace protocol::service {
struct PCS_APLoginRes;
}

class LINKORA_API SvcApLogin {
public:
    static constexpr std::uint32_t kApType = 260;
    static constexpr std::uint32_t kReqUri = (5001u << 8) | 6;     // 1280262
    static constexpr std::uint32_t kPbResUri = (5002u << 8) | 6;   // 1280518
    static constexpr std::uint32_t kSoxResUri = (3031u << 8) | 4;  // 775940
    static constexpr std::uint32_t kAnswerWaitMs = 5000;
    static constexpr std::uint32_t kRetry401Ms = 5000;
    static constexpr std::uint32_t kRetry405Ms = 60000;

    // Login statistics results of the events that are not an answer's code.
    enum StatResult : std::uint32_t {
        kStatLoggedIn = 1,
        kStatApBroken = 2,
        kStatSlowDiscovery = 3,
        kStatApLbsExhausted = 5,
        kStatNoAp = 7,
        kStatReloginReopen = 8,
        kStatApExhausted = 9,
        kStatWrongApType = 10,
    };

    static SvcApLogin* getInstance();
    static void release();

    void setCore(SvcCore* core) { m_core = core; }
    SvcCore* core() const { return m_core; }

    void onConnected();
    void onError();
    // The sox answer (PCS_APLoginRes); other URIs are ignored. Throws
    // sox::UnpackError for a short record.
    void handle(IProtoPacket* packet);
    void onLoginAp(const protocol::service::PCS_APLoginRes& res, int code);
    void onLoginAp2(const zel::protocol::PBAPLoginRes& res, int code);
    // The relogin timer's tick: no answer in time, or a back-off ran out.
    void reLoginAp();
    // Stops the relogin timer and forgets the failures (discovery starts over).
    void stop();

    // The login statistics text of one event (result: a StatResult or the
    // failing answer's code).
    std::string getLoginStatInfo(std::uint32_t result);

    std::uint32_t failCount() const { return m_failCount; }
    bool reLoginPending() const { return m_reLoginTimer.isStarted(); }

private:
    SvcApLogin();
    ~SvcApLogin() = default;
    SvcApLogin(const SvcApLogin&) = delete;
    SvcApLogin& operator=(const SvcApLogin&) = delete;

    void loginAp();
    void onSuccess(std::uint32_t mode, bool viaProtobuf);
    void onFailure(std::uint32_t code);
    void reportStat(std::uint32_t result);

    TimerHandler<SvcApLogin> m_reLoginTimer;
    SvcCore* m_core = nullptr;
    std::uint32_t m_failCount = 0;
};
