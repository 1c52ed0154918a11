/*
 * Writes and reads the downlink records with sox Pack and Unpack, fields in the order the headers
 * declare. The later fields of some records are optional, and reading a body that ends before them
 * fills in defaults.
 */
#include "service/dispatch/downlink_records.h"

#include "protocol/sox/pack.h"
#include "service/dispatch/user_group_id.h"

namespace protocol::service {

void PDLServiceMsgBySid::marshal(sox::Pack& p) const {
    p << serviceType << id << data;
}
void PDLServiceMsgBySid::unmarshal(const sox::Unpack& up) {
    up >> serviceType >> id >> data;
}

void PDLServiceMsgByUid2::marshal(sox::Pack& p) const {
    p << serviceType << id;
    p.push_varstr32(data);
    p << id64;
}
void PDLServiceMsgByUid2::unmarshal(const sox::Unpack& up) {
    up >> serviceType >> id;
    data = up.pop_varstr32();
    // A body that ends after data leaves id64 equal to id: id 7 gives id64 7.
    if (up.empty())
        id64 = id;
    else
        up >> id64;
}

void PDlUserGroupMsg::marshal(sox::Pack& p) const {
    p << group << serviceType;
    p.push_varstr32(data);
    p << extra1 << extra2;
}
void PDlUserGroupMsg::unmarshal(const sox::Unpack& up) {
    unmarshalBody(up);
}
void PDlUserGroupMsg::unmarshalView(const sox::Unpack& up) {
    unmarshalBodyView(up);
}

void PDlUserGroupMsg::unmarshalBody(const sox::Unpack& up) {
    up >> group >> serviceType;
    data = up.pop_varstr32();
    // Both extras are reset first, so a reused record keeps nothing from an earlier body; extra2
    // is read only if extra1 was present.
    extra1 = 0;
    extra2 = 0;
    if (up.empty()) return;
    up >> extra1;
    if (up.empty()) return;
    up >> extra2;
}

void PDlUserGroupMsg::unmarshalBodyView(const sox::Unpack& up) {
    up >> group >> serviceType;
    // A u32 length, then a pointer into the unpack's own buffer; data and extra2 are left
    // untouched.
    const std::uint32_t n = up.pop_uint32();
    dataView = up.pop_fetch_ptr(n);
    dataViewLen = n;
    extra1 = 0;
    if (!up.empty()) up >> extra1;
}

void PBatchDLMsgBySid::marshal(sox::Pack& p) const {
    p << sid << subSid << serviceType << items;
}
void PBatchDLMsgBySid::unmarshal(const sox::Unpack& up) {
    // Cleared before the read so the record holds only this body's items.
    items.clear();
    up >> sid >> subSid >> serviceType >> items;
}

void PSS_Zq2BroUserLogService::marshal(sox::Pack& p) const {
    p << type << id << topsid << subsid << seq << sender << receiver << time;
}
void PSS_Zq2BroUserLogService::unmarshal(const sox::Unpack& up) {
    up >> type >> id >> topsid >> subsid >> seq >> sender >> receiver >> time;
}

}  // namespace protocol::service
