#include "service/login/svc_login.h"

SvcLogin::SvcLogin(SvcCore* core) : m_core(core) {}
SvcLogin::~SvcLogin() = default;

void SvcLogin::onConnected() {}
void SvcLogin::onError() {}
