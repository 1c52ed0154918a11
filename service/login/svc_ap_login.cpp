#include "service/login/svc_ap_login.h"

namespace {
SvcApLogin* g_instance = nullptr;  // core thread only
}

SvcApLogin* SvcApLogin::getInstance() {
    if (!g_instance) g_instance = new SvcApLogin;
    return g_instance;
}

void SvcApLogin::release() {
    delete g_instance;
    g_instance = nullptr;
}

void SvcApLogin::onConnected() {}
void SvcApLogin::onError() {}
void SvcApLogin::stop() {}
