/*
 * Writes each record's fields in declaration order. Reading clears the container first, so it
 * holds only the unpacked entries. The leave and unsubscribe records inherit both methods.
 */
#include "service/transport/group_records.h"

#include "protocol/sox/pack.h"

namespace protocol::service {

void PJoinUserGroup::marshal(sox::Pack& p) const {
    p << uid << groups << extra;
}

void PJoinUserGroup::unmarshal(const sox::Unpack& up) {
    groups.clear();
    up >> uid >> groups >> extra;
}

void PSubServiceTypesV1::marshal(sox::Pack& p) const {
    p << uid << groupTypes;
}

void PSubServiceTypesV1::unmarshal(const sox::Unpack& up) {
    groupTypes.clear();
    up >> uid >> groupTypes;
}

}  // namespace protocol::service
