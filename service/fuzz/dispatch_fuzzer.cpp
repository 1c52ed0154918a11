// Received packets through the dispatcher, and the records of the logins,
// control answers and groups on their own.
//
// Byte 0 below 0x80: a packet. Byte 0 picks the receiving link type (0, 1,
// 2, 3 or 44), bytes 1-2 the URI (an index into the handler table, so every
// handler is reached), byte 3 the resource code (200 when even, 500 when
// odd), the rest is the body. Nothing may crash or read past the bytes, and
// handle never throws. The network module is the recording stand-in: what
// the handlers open or send goes nowhere.
//
// Byte 0 from 0x80: a record picked by the low bits, the rest its body.
// Whatever reads without error must write back to bytes that read the same.
//
// Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/win/msgloop.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/sox/sox.h"
#include "service/core/svc_core.h"
#include "service/dispatch/control_records.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/dispatch/zip_marshal.h"
#include "service/fuzz/sox_round_trip.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/login_records.h"
#include "service/transport/group_records.h"
#include "service/user/svc_my_info.h"
#include "testing/fake_nerrit.h"
#include "testing/fuzz_support.h"

namespace {

using namespace protocol::service;

SvcCore& core() {
    static SvcCore* const c = [] {
        win::MessageLoop::ensureCurrent();
        fake_nerrit::rec().on = true;
        auto* made = new SvcCore(nullptr);
        SvcMyInfo::getInstance()->uid = 123;
        return made;
    }();
    return *c;
}

using soxfuzz::roundTrip;

void record(unsigned pick, const std::uint8_t* body, std::size_t n) {
    switch (pick % 10) {
        case 0:
            roundTrip<PCS_APLoginRes>(body, n);
            break;
        case 1:
            roundTrip<PLoginSvcProxyRes>(body, n);
            break;
        case 2:
            roundTrip<PSManagerReply>(body, n);
            break;
        case 3:
            roundTrip<ZipMarshal<PSS_GPServiceProxyAddrList3, (1702u << 8) | 88>>(body, n);
            break;
        case 4:
            roundTrip<PSS_GPServiceProxyAddrList3>(body, n);
            break;
        case 5:
            roundTrip<PServiceProxyDetectPing>(body, n);
            break;
        case 6:
            roundTrip<PBroLz4Msg>(body, n);
            break;
        case 7:
            roundTrip<PJoinUserGroup>(body, n);
            break;
        case 8:
            roundTrip<PSubServiceTypesV1>(body, n);
            break;
        default:
            roundTrip<PExternalBroadCast>(body, n);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    FuzzLogFlush flush;
    if (data[0] & 0x80) {
        record(data[0] & 0x7F, data + 1, size - 1);
        return 0;
    }
    if (size < 4) return 0;
    SvcCore& c = core();
    static const std::uint16_t kLinks[] = {0, 1, 2, 3, 44};
    const std::uint16_t link = kLinks[data[0] % std::size(kLinks)];
    const SvcProtoHandler::Table& table = c.protoHandler()->handlers();
    auto it = table.begin();
    std::advance(it, (data[1] | data[2] << 8) % table.size());
    const int res = data[3] & 1 ? 500 : 200;
    IProtoPacket* p = c.packetPool()->newPacket(static_cast<int>(it->first),
                                                reinterpret_cast<const char*>(data + 4),
                                                static_cast<int>(size - 4), 9, res);
    if (p) {
        c.protoHandler()->resReport(p, link);
        c.protoHandler()->handle(p, link);
        c.packetPool()->freePacket(p);
    }
    // Each input starts from the same routes and no links.
    c.viaAccessPoint = true;
    c.linkMgr()->shutdown();
    fake_nerrit::rec().created.clear();
    fake_nerrit::rec().sends.clear();
    fake_nerrit::rec().closes.clear();
    fake_nerrit::rec().connects.clear();
    return 0;
}
