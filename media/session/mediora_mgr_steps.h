#pragma once
// Internal to the session manager's sources: the handler pairs of the engine
// calls it makes on its own behalf.
#include "media/session/mediora_mgr.h"

template <int S>
void MedioraMgr::onStepOk(void* user) {
    static_cast<MedioraMgr*>(user)->stepDone(static_cast<Step>(S), true, 0, "");
}

template <int S>
void MedioraMgr::onStepFail(int code, const char* text, void* user) {
    static_cast<MedioraMgr*>(user)->stepDone(static_cast<Step>(S), false, code, text ? text : "");
}

template <int S, typename Call>
void MedioraMgr::runStep(Call call) {
    const int rc = call(&MedioraMgr::onStepOk<S>, &MedioraMgr::onStepFail<S>);
    if (rc != 0) stepDone(static_cast<Step>(S), false, rc, "refused by the engine");
}
