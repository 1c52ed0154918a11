#pragma once
// The reliable-message sequence state, owned by the core.
#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcRliMsg {
public:
    explicit SvcRliMsg(SvcCore* core);
    ~SvcRliMsg();
    SvcRliMsg(const SvcRliMsg&) = delete;
    SvcRliMsg& operator=(const SvcRliMsg&) = delete;

private:
    SvcCore* m_core;
};
