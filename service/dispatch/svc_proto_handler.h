#pragma once
// The packet dispatcher, owned by the core.
#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcProtoHandler {
public:
    explicit SvcProtoHandler(SvcCore* core);
    ~SvcProtoHandler();
    SvcProtoHandler(const SvcProtoHandler&) = delete;
    SvcProtoHandler& operator=(const SvcProtoHandler&) = delete;

private:
    SvcCore* m_core;
};
