/*
 * Writes and reads each sox record of the statistics reporter field by field, in declaration
 * order, so a record's marshal and unmarshal must keep the same sequence.
 */
#include "service/report/svc_report_records.h"

#include "protocol/sox/pack.h"

namespace protocol::service {

void PSvcLoginStatic::marshal(sox::Pack& p) const {
    p << uid << ispType;
}
void PSvcLoginStatic::unmarshal(const sox::Unpack& up) {
    up >> uid >> ispType;
}

void PSvcLoginFailStatic::marshal(sox::Pack& p) const {
    p << reason << uid << ispType;
}
void PSvcLoginFailStatic::unmarshal(const sox::Unpack& up) {
    // The 16-bit reason comes before uid here as well.
    up >> reason >> uid >> ispType;
}

// The probe carries no fields: only its URI means anything.
void PBroadcastProbe::marshal(sox::Pack&) const {}
void PBroadcastProbe::unmarshal(const sox::Unpack&) {}

void PBroadcastProbeCtrl::marshal(sox::Pack& p) const {
    p << enable << interval;
}
void PBroadcastProbeCtrl::unmarshal(const sox::Unpack& up) {
    up >> enable >> interval;
}

}  // namespace protocol::service
