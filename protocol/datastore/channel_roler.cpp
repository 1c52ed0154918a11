#include "protocol/datastore/channel_roler.h"

namespace protocol::session {

MRolerAndCh::~MRolerAndCh() = default;

void MRolerAndCh::marshal(sox::Pack& p) const {
    p.push_uint32(channel);
    p.push_uint16(static_cast<std::uint16_t>(static_cast<std::uint32_t>(role)));
}

void MRolerAndCh::unmarshal(const sox::Unpack& up) {
    // Both fields are read before either is stored, so a short record is
    // never kept half-read.
    const std::uint32_t ch = up.pop_uint32();
    const std::uint16_t r = up.pop_uint16();
    channel = ch;
    role = static_cast<ChannelRoler>(r);
}

}  // namespace protocol::session
