// Bytes from outside that the statistics side reads: a packet the host's
// login daemon relays to the bridge, and the body of either broadcast-probe
// record. Nothing may crash or read past the bytes; short records throw the
// sox read error, which the dispatcher catches. Inputs over 64 KiB are
// skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/msgloop.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/sox/sox.h"
#include "service/bus/svc_dbus_handler.h"
#include "service/core/svc_core.h"
#include "service/report/svc_report.h"
#include "service/report/svc_report_records.h"

namespace {

SvcCore& core() {
    static SvcCore* const c = [] {
        win::MessageLoop::ensureCurrent();
        return new SvcCore(nullptr);
    }();
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    SvcCore& c = core();
    c.dbusHandler()->onCall("login_linkd_msg_recv", bytes);
    for (std::uint32_t uri :
         {protocol::service::PBroadcastProbe::kUri, protocol::service::PBroadcastProbeCtrl::kUri}) {
        IProtoPacket* p = c.packetPool()->newPacket(static_cast<int>(uri), bytes.data(),
                                                    static_cast<int>(size), 0);
        if (!p) continue;
        try {
            c.report()->onProbeMessage(p);
        } catch (const sox::UnpackError&) {
        }
        c.packetPool()->freePacket(p);
    }
    return 0;
}
