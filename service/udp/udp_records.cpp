/*
 * Writes and reads each record of the UDP channel with the sox packer, field by field in
 * declaration order. Each marshal and unmarshal pair must list the same fields in the same order,
 * because that order alone is the byte layout on the wire.
 */
#include "service/udp/udp_records.h"

#include "protocol/sox/pack.h"

namespace protocol::service {

void PAPSimpleUDP::marshal(sox::Pack& p) const {
    p << svcType << uid << seqId << sid << subSid << payload;
}
void PAPSimpleUDP::unmarshal(const sox::Unpack& up) {
    up >> svcType >> uid >> seqId >> sid >> subSid >> payload;
}

// The acknowledgement carries only the sequence number of the PAPSimpleUDP it answers.
void PAPSimpleUDPAck::marshal(sox::Pack& p) const {
    p << seqId;
}
void PAPSimpleUDPAck::unmarshal(const sox::Unpack& up) {
    up >> seqId;
}

void PAPSimpleUDPLogin::marshal(sox::Pack& p) const {
    p << appId << uid << spare1 << spare2;
}
void PAPSimpleUDPLogin::unmarshal(const sox::Unpack& up) {
    up >> appId >> uid >> spare1 >> spare2;
}

void PAPSimpleUDPLoginRes::marshal(sox::Pack& p) const {
    p << resCode;
}
void PAPSimpleUDPLoginRes::unmarshal(const sox::Unpack& up) {
    up >> resCode;
}

void PAPSimpleUDPPing::marshal(sox::Pack& p) const {
    p << uid << seqId;
}
void PAPSimpleUDPPing::unmarshal(const sox::Unpack& up) {
    up >> uid >> seqId;
}

void PAPSimpleUDPPingRes::marshal(sox::Pack& p) const {
    p << seqId;
}
void PAPSimpleUDPPingRes::unmarshal(const sox::Unpack& up) {
    up >> seqId;
}

}  // namespace protocol::service
