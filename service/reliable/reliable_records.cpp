/*
 * Packs and unpacks the reliable-delivery records with sox, field by field in the order the header
 * declares them; the trailing fields of the retrieve request and acknowledgement are read only
 * while bytes remain.
 */
#include "service/reliable/reliable_records.h"

#include "protocol/sox/pack.h"
#include "service/dispatch/user_group_id.h"

namespace protocol::service {

void PDlReliableUnicastMsg2Client::marshal(sox::Pack& p) const {
    p << seq;
    p.push_varstr32(msg);
}
void PDlReliableUnicastMsg2Client::unmarshal(const sox::Unpack& up) {
    up >> seq;
    msg = up.pop_varstr32();
}

void PDlUserGroupReliableMsg::marshal(sox::Pack& p) const {
    p << seq;
    // seq comes before the group message's own fields, both when writing and when reading.
    PDlUserGroupMsg::marshal(p);
}
void PDlUserGroupReliableMsg::unmarshal(const sox::Unpack& up) {
    up >> seq;
    unmarshalBody(up);
}
void PDlUserGroupReliableMsg::unmarshalView(const sox::Unpack& up) {
    up >> seq;
    unmarshalBodyView(up);
}

void PClientRetrieveReliableMsgReq::marshal(sox::Pack& p) const {
    p << uid << fromSeq << group << outageSeconds << toSeq << kind;
}
void PClientRetrieveReliableMsgReq::unmarshal(const sox::Unpack& up) {
    up >> uid >> fromSeq >> group;
    // The optional fields are zeroed first, so a shorter record leaves them at 0 rather than
    // keeping earlier values.
    outageSeconds = 0;
    toSeq = 0;
    kind = 0;
    if (up.empty()) return;
    up >> outageSeconds;
    if (up.empty()) return;
    up >> toSeq;
    if (up.empty()) return;
    up >> kind;
}

void PClientRetrieveReliableMsgAck::marshal(sox::Pack& p) const {
    p << group << ackType << seq << kind;
}
void PClientRetrieveReliableMsgAck::unmarshal(const sox::Unpack& up) {
    up >> group >> ackType >> seq;
    kind = 0;
    if (!up.empty()) up >> kind;
}

}  // namespace protocol::service
