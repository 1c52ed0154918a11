// Records the links, discovery and the simple UDP channel read from the
// network. The first byte picks the record, the rest is its body. Whatever
// reads without error must write back to bytes that read the same. Inputs
// over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/sox/sox.h"
#include "service/discovery/ap_lbs_records.h"
#include "service/fuzz/sox_round_trip.h"
#include "service/link/link_records.h"
#include "service/udp/udp_records.h"

namespace {

using namespace protocol::service;

using soxfuzz::roundTrip;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t n = size - 1;
    switch (data[0] % 11) {
        case 0:
            roundTrip<PCS_GetAPInfoRes>(body, n);
            break;
        case 1:
            roundTrip<PCS_GetAPInfo>(body, n);
            break;
        case 2:
            roundTrip<PCS_APPong>(body, n);
            break;
        case 3:
            roundTrip<PServiceProxyPingRes>(body, n);
            break;
        case 4:
            roundTrip<PServiceProxyAddr>(body, n);
            break;
        case 5:
            roundTrip<PAPSimpleUDP>(body, n);
            break;
        case 6:
            roundTrip<PAPSimpleUDPAck>(body, n);
            break;
        case 7:
            roundTrip<PAPSimpleUDPLoginRes>(body, n);
            break;
        case 8:
            roundTrip<PAPSimpleUDPPingRes>(body, n);
            break;
        case 9:
            roundTrip<PAPSimpleUDPLogin>(body, n);
            break;
        case 10:
            roundTrip<PAPSimpleUDPPing>(body, n);
            break;
    }
    return 0;
}
