/*
 * Reads and writes the three link records with sox. The proxy address and the proxy ping answer go
 * field by field in a fixed order, and the pong is a versioned body whose trailing stamp may be
 * absent.
 */
#include "service/link/link_records.h"

#include "protocol/sox/pack.h"

namespace protocol::service {

void PServiceProxyAddr::marshal(sox::Pack& p) const {
    p << ip << cost << ports << portsAlt;
}

void PServiceProxyAddr::unmarshal(const sox::Unpack& up) {
    // Cleared first so that a record read again keeps nothing from an earlier read.
    ports.clear();
    portsAlt.clear();
    up >> ip >> cost >> ports >> portsAlt;
}

void PCS_APPong::vsMarshal(sox::VSPack& p) const {
    p << values << stamp;
}

void PCS_APPong::vsUnmarshal(const sox::VSUnpack& up) {
    values.clear();
    stamp = 0;
    // Read within the body alone: a short body must not read what follows it.
    const sox::Unpack body(up.data(), up.size());
    body >> values;
    // A body that ends right after values leaves stamp at 0.
    if (!body.empty()) body >> stamp;
}

void PServiceProxyPingRes::marshal(sox::Pack& p) const {
    p << sendTime << second;
}

void PServiceProxyPingRes::unmarshal(const sox::Unpack& up) {
    up >> sendTime >> second;
}

}  // namespace protocol::service
