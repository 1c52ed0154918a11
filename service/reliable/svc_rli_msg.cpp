#include "service/reliable/svc_rli_msg.h"

SvcRliMsg::SvcRliMsg(SvcCore* core) : m_core(core) {}
SvcRliMsg::~SvcRliMsg() = default;
