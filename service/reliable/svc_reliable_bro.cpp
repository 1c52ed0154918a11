#include "service/reliable/svc_reliable_bro.h"

SvcReliableBro* SvcReliableBro::getInstance() {
    static SvcReliableBro* const instance = new SvcReliableBro;  // lives until the process ends
    return instance;
}

void SvcReliableBro::onLinkRecover() {}

void SvcReliableBro::sendStatMetrics() {}
