#include "service/dispatch/svc_proto_handler.h"

SvcProtoHandler::SvcProtoHandler(SvcCore* core) : m_core(core) {}
SvcProtoHandler::~SvcProtoHandler() = default;
