#pragma once
// The sox form of a user group (protocol::service::UserGroupIdType): the
// group type, then the group id, each a little-endian u64, with no prefix.
// Sets of groups are ordered by type, then id, as the struct compares. The
// trace text is "type,id" (for example 3,42).
#include <ostream>

#include "protocol/sox/pack.h"
#include "service/transport/itranspt.h"

namespace protocol::service {

inline sox::Pack& operator<<(sox::Pack& p, const UserGroupIdType& g) {
    return p.push_uint64(g.type).push_uint64(g.id);
}

inline const sox::Unpack& operator>>(const sox::Unpack& u, UserGroupIdType& g) {
    g.type = u.pop_uint64();
    g.id = u.pop_uint64();
    return u;
}

inline std::ostream& operator<<(std::ostream& os, const UserGroupIdType& g) {
    return os << g.type << ',' << g.id;
}

}  // namespace protocol::service
