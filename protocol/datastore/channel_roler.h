#pragma once
// A user's role in a channel: the role values and the (channel, role) pair
// that travels in packets and is kept in the role store's lists.
#include <cstdint>

#include "protocol/framlek_api.h"
#include "protocol/sox/marshallable.h"

namespace protocol::session {

// Channel roles; 32 bits and compared signed. Only the values the role store
// treats specially are named; the valid set is kValidRoles.
enum ChannelRoler : std::int32_t {
    ROLE_NONE = 0,
    ROLE_FIXED = 20,       // absolute: the user's role in every channel
    ROLE_DEFAULT = 25,     // a user with nothing recorded
    ROLE_DEMOTED = 100,    // what replaceRoler leaves of a channel-scoped role
    ROLE_CHANNEL = 150,    // scoped to one channel and its sub-channels
    ROLE_INHERITED = 175,  // a ROLE_CHANNEL seen from a sub-channel
    ROLE_POLICE = 400,     // absolute, like ROLE_FIXED
};

// Every value the library recognises, ascending.
inline constexpr std::int32_t kValidRoles[] = {0,   20,  25,  50,  66,  88,  100, 150,
                                               175, 200, 230, 255, 300, 400, 1000};

// One role held in one channel. Wire form, 6 bytes little-endian: channel
// (u32), role (u16: cut to 16 bits on writing, zero-extended on reading).
struct FRAMLEK_API MRolerAndCh : public sox::Marshallable {
    std::uint32_t channel = 0;  // 0: a role not bound to a channel
    ChannelRoler role = ROLE_NONE;

    MRolerAndCh() = default;
    MRolerAndCh(std::uint32_t ch, ChannelRoler r) : channel(ch), role(r) {}
    MRolerAndCh(const MRolerAndCh&) = default;
    MRolerAndCh& operator=(const MRolerAndCh&) = default;
    ~MRolerAndCh() override;

    void marshal(sox::Pack& p) const override;
    // Too short an input throws sox::UnpackError and leaves the pair as it was.
    void unmarshal(const sox::Unpack& up) override;

    bool operator==(const MRolerAndCh& o) const { return channel == o.channel && role == o.role; }
};

}  // namespace protocol::session
