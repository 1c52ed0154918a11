/*
 * Wire forms of the login answers: the access-point answer is versioned and reads its optional
 * trailing groups only while bytes remain, and the proxy's acceptance reads a trailing suid only
 * when present.
 */
#include "service/login/login_records.h"

#include "protocol/sox/pack.h"

namespace protocol::service {

void PCS_APLoginRes::vsMarshal(sox::VSPack& p) const {
    p.push_uint32(resCode);
    p.push_varstr(context);
    p.push_uint32(clientIp);
    p.push_uint16(clientPort);
    p.push_uint8(compressMode);
}

void PCS_APLoginRes::vsUnmarshal(const sox::VSUnpack& up) {
    resCode = up.pop_uint32();
    context = up.pop_varstr();
    // Zeroed first so an absent group never keeps a value left in a reused record.
    clientIp = 0;
    clientPort = 0;
    compressMode = 0;
    if (up.size() > 0) {
        clientIp = up.pop_uint32();
        clientPort = up.pop_uint16();
    }
    if (up.size() > 0) compressMode = up.pop_uint8();
}

void PLoginSvcProxyRes::marshal(sox::Pack& p) const {
    p << resCode << number << suid;
}

void PLoginSvcProxyRes::unmarshal(const sox::Unpack& up) {
    up >> resCode >> number;
    suid = kNoSuid;
    if (!up.empty()) up >> suid;
}

void PRefuseLoginProxy::marshal(sox::Pack& p) const {
    p << reason;
}

void PRefuseLoginProxy::unmarshal(const sox::Unpack& up) {
    up >> reason;
}

}  // namespace protocol::service
