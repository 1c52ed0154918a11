#include "plugins/upload/webport/iwebapiport.h"

#include <atomic>

// The web API library's manager behind the port (webapiport_portavo.cpp).
IWebApiPort* portavoWebApiPort();

// A process may offer one port to every plug-in module by defining and
// exporting this function (a test program that runs the plug-ins without the
// web API library). Each module keeps its own copy of this file, so a port
// set with setWebApiPort reaches one module only.
extern "C" __attribute__((weak)) IWebApiPort* orvHostWebApiPort();

namespace {
std::atomic<IWebApiPort*> g_override{nullptr};
}  // namespace

IWebApiPort* webApiPort() {
    if (IWebApiPort* p = g_override.load(std::memory_order_acquire)) return p;
    if (orvHostWebApiPort)
        if (IWebApiPort* p = orvHostWebApiPort()) return p;
    return portavoWebApiPort();
}

IWebApiPort* setWebApiPort(IWebApiPort* port) {
    return g_override.exchange(port, std::memory_order_acq_rel);
}
