/*
 * Every field is written in order, with msg behind a 32-bit length; reading needs the first four
 * fields and takes each later one only while bytes remain.
 */
#include "service/core/ul_service_msg.h"

namespace protocol::service {

void PULServiceMsgHash2::marshal(sox::Pack& p) const {
    p << serviceType << topSid << uid;
    p.push_varstr32(msg);
    p << userIp << terminalType << statType << subSid << suid << key2Exstr;
}

void PULServiceMsgHash2::unmarshal(const sox::Unpack& up) {
    up >> serviceType >> topSid >> uid;
    msg = up.pop_varstr32();
    // Defaults are set before the optional reads, so a short packet leaves each missing field as
    // set here, with suid taking the uid just read.
    userIp = 0;
    terminalType = 1;
    statType = 0;
    subSid = 0;
    suid = uid;
    key2Exstr.clear();
    if (up.empty()) return;
    up >> userIp;
    if (up.empty()) return;
    up >> terminalType;
    if (up.empty()) return;
    up >> statType;
    if (up.empty()) return;
    up >> subSid;
    if (up.empty()) return;
    up >> suid;
    if (up.empty()) return;
    up >> key2Exstr;
}

}  // namespace protocol::service
