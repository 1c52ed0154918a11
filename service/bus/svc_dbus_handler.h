#pragma once
// The bridge to the host's login daemon ("com.zq.qvbus.core") on the
// named-object bus, owned by the core and registered as
// "com.zq.dbus.service". It asks the daemon for the client version and the
// login ticket, hands it packets to send over the daemon's own server
// connection, and takes the daemon's relayed answers from its signal
// "login_linkd_msg_recv". The one answer it acts on is the service-proxy
// address list (URI (15 << 8) | 8), which goes to the core's dispatcher;
// while it is missing the query is repeated every 5 seconds, without limit.
//
// Threads: the bus runs every call of this object on the core thread, also
// the daemon's signal when the daemon emits it on another thread (the bridge
// gives the core thread its bus queue). The bus answers calls made to the
// daemon from any other thread with "".
#include <cstdint>
#include <string>

#include "base/bus/qvbus.h"
#include "service/core/timer_handler.h"
#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcDBusHandler : public QvBusObject {
public:
    static constexpr std::uint32_t kRetryMs = 5000;

    explicit SvcDBusHandler(SvcCore* core);
    ~SvcDBusHandler() override;
    SvcDBusHandler(const SvcDBusHandler&) = delete;
    SvcDBusHandler& operator=(const SvcDBusHandler&) = delete;

    std::string getClientVer();
    std::string getTicket();
    // A whole packet (header included) for the daemon to send.
    void sendToLinkd(const std::string& packet);
    // Asks for the service-proxy address list and (re)starts the retries.
    void fetchProxyList();
    void onRetryTimer();

    // The daemon's relayed packets; always "".
    std::string onCall(const std::string& method, const std::string& args) override;

private:
    void sendQuery();
    void connectDaemon();

    TimerHandler<SvcDBusHandler> m_retryTimer;
    SvcCore* m_core;
    bool m_connected = false;
};
