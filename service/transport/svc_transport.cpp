#include "service/transport/svc_transport.h"

SvcTransport::SvcTransport(SvcCore* core) : m_core(core) {}
SvcTransport::~SvcTransport() = default;

void SvcTransport::onLoginedAP() {}
void SvcTransport::onLoginedBC() {}
void SvcTransport::onError() {}
