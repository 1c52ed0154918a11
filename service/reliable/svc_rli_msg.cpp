#include "service/reliable/svc_rli_msg.h"

SvcRliMsg::SvcRliMsg(SvcCore* core) : m_core(core) {}
SvcRliMsg::~SvcRliMsg() = default;

void SvcRliMsg::startRliTimer() {}
void SvcRliMsg::stopRliTimer() {}
void SvcRliMsg::initReliSeqState(std::set<std::uint32_t>,
                                 std::set<protocol::service::UserGroupIdType>, std::uint16_t) {}
