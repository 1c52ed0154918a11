// Received bytes through the packet pools: plain, zipped and audio packets.
// The first input byte picks the path; inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/common/proto_helper.h"
#include "protocol/packet/packet_pool.h"
#include "testing/fuzz_support.h"

// Each call treats the first byte as a selector: a remainder of 0 takes the plain pool, 1 takes
// the audio pool, and 2 takes the unzip path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLogFlush flush;
    // The selector byte must exist, so an empty input is skipped; after it, len is at most 65535
    // and fits in int.
    if (size < 1 || size > 65536) return 0;
    // Both pools are static, built once with argument 4 and shared by every input, so state left
    // by one input carries into the next.
    static ProtoPacketPool pool(4);
    static AudioPacketPool audio(4);
    const char* raw = reinterpret_cast<const char*>(data + 1);
    const int len = static_cast<int>(size - 1);
    switch (data[0] % 3) {
        case 0: {
            if (IProtoPacket* p = pool.newPacket(raw, len, 1)) {
                // A plain packet must report a length strictly between 0 and PROTO_MAX_PACKET; an
                // audio packet below only has to fit in the bytes given.
                if (p->getLength() <= 0 || p->getLength() >= PROTO_MAX_PACKET) __builtin_trap();
                pool.freePacket(p);
            }
            break;
        }
        case 1: {
            if (IProtoPacket* p = audio.newPacket(raw, len, 1)) {
                if (p->getLength() > len) __builtin_trap();
                audio.freePacket(p);
            }
            break;
        }
        default: {
            std::string in(raw, len);
            const std::string out = ProtoHelper::UnZipString(in, 4096);
            // The output may not exceed the 4096 passed as its limit.
            if (out.size() > 4096) __builtin_trap();
            break;
        }
    }
    return 0;
}
