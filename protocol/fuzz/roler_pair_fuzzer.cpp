// Role lists as they travel: a sox list (u32 count) of 6-byte (channel, role)
// pairs. A list that reads must write back to the very bytes it was read
// from; a pair cut short must throw and stay as it was. Inputs over 4 KiB
// are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/datastore/channel_roler.h"
#include "protocol/sox/pack.h"

using protocol::session::MRolerAndCh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;

    const MRolerAndCh marker(0xA5A5A5A5u, protocol::session::ROLE_POLICE);
    MRolerAndCh cut = marker;
    try {
        cut.unmarshal(sox::Unpack(data, std::min<std::size_t>(size, 5)));
        __builtin_trap();  // five bytes never make a pair
    } catch (const sox::UnpackError&) {
    }
    if (!(cut == marker)) __builtin_trap();

    sox::Unpack up(data, size);
    std::vector<MRolerAndCh> list;
    try {
        up >> list;
    } catch (const sox::UnpackError&) {
        return 0;
    }
    const std::size_t used = size - up.size();
    sox::Buffer buf;
    sox::Pack pk(buf);
    pk << list;
    if (pk.size() != used || std::memcmp(pk.data(), data, used) != 0) __builtin_trap();
    return 0;
}
