#include "service/discovery/svc_ap_lbs.h"

SvcApLbs* SvcApLbs::getInstance() {
    static SvcApLbs* const instance = new SvcApLbs;  // lives until the process ends
    return instance;
}

void SvcApLbs::onConnected() {}
