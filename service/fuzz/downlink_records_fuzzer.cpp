// Records of the downlink messages and of the sox reliable delivery, as read
// from the network. The first byte picks the record, the rest is its body.
// Whatever reads without error must write back to bytes that read the same;
// the reliable group message's view read must agree with its copying read.
// Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/sox/sox.h"
#include "service/dispatch/downlink_records.h"
#include "service/dispatch/zip_marshal.h"
#include "service/fuzz/sox_round_trip.h"
#include "service/reliable/reliable_records.h"

namespace {

using namespace protocol::service;

using soxfuzz::roundTrip;

void groupViews(const std::uint8_t* data, std::size_t size) {
    PDlUserGroupReliableMsg copied;
    if (!roundTrip(data, size, copied)) return;
    PDlUserGroupReliableMsg view;
    sox::Unpack up(data, size);
    view.unmarshalView(up);
    const char* begin = reinterpret_cast<const char*>(data);
    if (view.dataView < begin || view.dataView + view.dataViewLen > begin + size) __builtin_trap();
    if (std::string(view.dataView, view.dataViewLen) != copied.data || view.seq != copied.seq ||
        view.extra1 != copied.extra1)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t n = size - 1;
    switch (data[0] % 10) {
        case 0:
            roundTrip<PDLServiceMsgBySid>(body, n);
            break;
        case 1:
            roundTrip<PDLServiceMsgByUid2>(body, n);
            break;
        case 2:
            roundTrip<PDlUserGroupMsg>(body, n);
            break;
        case 3:
            roundTrip<PBatchDLMsgBySid>(body, n);
            break;
        case 4:
            roundTrip<ZipMarshal<PBatchDLMsgBySid, (490u << 8) | 88>>(body, n);
            break;
        case 5:
            roundTrip<PSS_Zq2BroUserLogService>(body, n);
            break;
        case 6:
            roundTrip<PDlReliableUnicastMsg2Client>(body, n);
            break;
        case 7:
            groupViews(body, n);
            break;
        case 8:
            roundTrip<PClientRetrieveReliableMsgAck>(body, n);
            break;
        case 9:
            roundTrip<PClientRetrieveReliableMsgReq>(body, n);
            break;
    }
    return 0;
}
