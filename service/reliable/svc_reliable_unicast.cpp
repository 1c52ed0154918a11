#include "service/reliable/svc_reliable_unicast.h"

SvcReliableUnicast* SvcReliableUnicast::getInstance() {
    static SvcReliableUnicast* const instance =
        new SvcReliableUnicast;  // lives until the process ends
    return instance;
}

void SvcReliableUnicast::onLinkRecover() {}
