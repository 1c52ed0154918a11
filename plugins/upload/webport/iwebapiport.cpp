#include "plugins/upload/webport/iwebapiport.h"

#include <atomic>

#ifdef ORV_WEBPORT_PORTAVO
// The web API library's manager behind the port (webapiport_portavo.cpp).
IWebApiPort* portavoWebApiPort();
#endif

namespace {
std::atomic<IWebApiPort*> g_override{nullptr};
}  // namespace

IWebApiPort* webApiPort() {
    if (IWebApiPort* p = g_override.load(std::memory_order_acquire)) return p;
#ifdef ORV_WEBPORT_PORTAVO
    return portavoWebApiPort();
#else
    return nullptr;
#endif
}

IWebApiPort* setWebApiPort(IWebApiPort* port) {
    return g_override.exchange(port, std::memory_order_acq_rel);
}
