#pragma once
// The bridge to the host's login daemon, owned by the core. No daemon is
// reached yet, so there is no login ticket.
#include <string>

#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcDBusHandler {
public:
    explicit SvcDBusHandler(SvcCore* core);
    ~SvcDBusHandler();
    SvcDBusHandler(const SvcDBusHandler&) = delete;
    SvcDBusHandler& operator=(const SvcDBusHandler&) = delete;

    std::string getLoginTicket();

    // filled by the statistics work
    void fetchProxyList();

private:
    SvcCore* m_core;
};
