#pragma once
// The reliable-message sequence state, owned by the core. Not built yet: the
// transport starts and stops its sync timer, and the join and subscribe
// answers hand it their groups and service types.
#include <cstdint>
#include <set>

#include "service/linkora_api.h"
#include "service/transport/itranspt.h"

class SvcCore;

class LINKORA_API SvcRliMsg {
public:
    explicit SvcRliMsg(SvcCore* core);
    ~SvcRliMsg();
    SvcRliMsg(const SvcRliMsg&) = delete;
    SvcRliMsg& operator=(const SvcRliMsg&) = delete;

    void startRliTimer();
    void stopRliTimer();
    // The "Init" request for groups just joined or service types just
    // subscribed.
    void initReliSeqState(std::set<std::uint32_t> svcTypes,
                          std::set<protocol::service::UserGroupIdType> groups,
                          std::uint16_t linkType);

private:
    SvcCore* m_core;
};
