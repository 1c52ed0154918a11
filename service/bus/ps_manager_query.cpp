/*
 * Writes value and then serviceName, and reads them back in the same order; that order is the wire
 * layout.
 */
#include "service/bus/ps_manager_query.h"

#include "protocol/sox/pack.h"

namespace protocol::session {

void PSManagerQuery::marshal(sox::Pack& p) const {
    p << value << serviceName;
}

void PSManagerQuery::unmarshal(const sox::Unpack& up) {
    up >> value >> serviceName;
}

}  // namespace protocol::session
