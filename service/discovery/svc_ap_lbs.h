#pragma once
// Access-point discovery, one per process for its whole life. It asks the
// access-point load balancer for the access points over link type 3, then
// hands the list to the access-point link (type 2), whose connected event
// starts the access-point login.
//
// Attempts alternate TCP and UDP, starting with TCP; each TCP attempt adds
// the addresses of the next stage to the list (the balancer's name for the
// user's ISP, that ISP's backups, the other ISP's name, its backups), and
// the UDP attempt after it uses the list as it stands. An answer has 5 s.
// The fourth TCP attempt goes to the hard access points instead and the
// stages start over. Attempts go on until an access-point login succeeds
// (reset).
//
// Deployment values, from section "linkora" of settings.ini (none is built
// in): ApLbsDomain (the balancer's host name), ApLbsBackupIps and
// ApLbsBackupIpsIsp2 (backup addresses in dotted text for users of ISP types
// other than 2, and of type 2), HardApIps (the hard access points) and
// HardApDomain (a name that, when set, is looked up for the hard access
// points first), ApLbsPorts and HardApPorts (the ports of the balancers and
// of the hard access points, the designed lists when unset). Lists are
// separated by commas or blanks.
//
// Name lookups run off the core thread, with a time-out; discovery goes on
// where it stopped when the answer (or the time-out) arrives.
//
// Threads: every entry point runs on the core thread; nothing is locked.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/host_lookup.h"
#include "service/core/timer_handler.h"
#include "service/link/svc_link.h"
#include "service/linkora_api.h"

class SvcCore;
class IProtoPacket;
namespace protocol::service {
struct PCS_GetAPInfoRes;
}

class LINKORA_API SvcApLbs {
public:
    static constexpr std::uint32_t kApType = 260;
    static constexpr int kLinkParam = (21 << 8) | 4;  // 5380, for both links
    static constexpr std::uint32_t kHardApGroup = 1024;
    static constexpr std::uint32_t kAnswerWaitMs = 5000;
    static constexpr std::uint32_t kStatWindowMs = 300000;
    static constexpr std::uint32_t kLastStage = 4;
    // The most addresses one list holds; more are cut, with one log line.
    static constexpr std::size_t kMaxServers = 64;

    struct Config {
        std::string domain;
        std::vector<std::uint32_t> backupIsp2;   // for users of ISP type 2
        std::vector<std::uint32_t> backupOther;  // for every other ISP type
        std::vector<std::uint32_t> hardAps;
        std::string hardApDomain;
        std::vector<std::uint16_t> aplbsPorts{80, 4002, 5002, 6002, 23};
        std::vector<std::uint16_t> hardApPorts = defaultHardApPorts();
        std::uint32_t lookupTimeoutMs = 5000;

        static std::vector<std::uint16_t> defaultHardApPorts();  // 5500 to 5516
    };

    static SvcApLbs* getInstance();
    // The deployment values of settings.ini.
    static Config configFromSettings();
    // The login statistics text of one event goes to the statistics sink,
    // which takes it and sends nothing.
    static void reportLoginStat(std::uint32_t result);

    void start(SvcCore* core);
    void onConnected();
    void handle(IProtoPacket* packet);
    void reconnect();
    void reset();
    void udpLinkTimeoutHandler();

    void forgetCore();
    SvcCore* core() const { return m_core; }

    // Tests: other deployment values, another resolver.
    void setConfig(Config config);
    const Config& config() const { return m_config; }
    void setResolver(win::HostLookup::Resolver resolver);

    std::uint32_t tryCount() const { return m_tryCount; }
    std::uint32_t stage() const { return m_stage; }
    bool nextIsTcp() const { return m_tcp; }
    const std::vector<ServerAddr>& servers() const { return m_servers; }
    bool lookingUp() const { return m_lookup.pending(); }

private:
    enum class Lookup { None, ApLbs, HardAp };

    SvcApLbs();

    void connectApLbs();
    void getAplbsIpInfos();
    void resolveAplbsIps();
    bool dnsResolve(std::vector<std::uint32_t>& list);
    void getApInfo();
    void onGetApInfoRes(const protocol::service::PCS_GetAPInfoRes& res, std::uint32_t code);
    void switchHardAp();
    void openHardAps(const std::vector<std::uint32_t>& ips);
    void openApLink(std::vector<ServerAddr> servers, const char* nullLinkLog);
    void stopTimers();
    void onLookupDone(bool ok, const std::vector<std::uint32_t>& ips);

    TimerHandler<SvcApLbs> m_reconnectTimer;
    TimerHandler<SvcApLbs> m_udpTimer;
    SvcCore* m_core = nullptr;
    std::uint32_t m_tryCount = 0;
    std::uint32_t m_startTime = 0;
    std::uint32_t m_stage = 0;
    std::vector<std::uint32_t> m_ispList1;
    std::vector<std::uint32_t> m_ispList2;
    std::vector<ServerAddr> m_servers;
    std::vector<std::uint16_t> m_ports;
    bool m_tcp = true;

    Config m_config;
    win::HostLookup m_lookup;
    Lookup m_lookupKind = Lookup::None;
    bool m_apLbsLookupDone = false;          // this attempt has its answer, good or not
    std::vector<std::uint32_t> m_lookupIps;  // that answer
};
