#pragma once
// Process-wide registry of the network module connection ids of live links,
// and the loader of the network module. The set is locked, so links may
// connect and close on one thread while another asks hasLink.
#include <cstdint>

#include "protocol/framlek_api.h"

class ProtoLinkMgrImp;

class FRAMLEK_API ProtoLinkMgr {
public:
    static ProtoLinkMgr* getInstance();
    static void release();

    void add(std::uint32_t connId);
    void remove(std::uint32_t connId);
    bool hasLink(std::uint32_t connId);
    void startNerrit();
    void stopNerrit();
    bool nerritLoaded() const;

    ProtoLinkMgr& operator=(const ProtoLinkMgr&) = delete;

private:
    ProtoLinkMgr();
    ~ProtoLinkMgr();
    ProtoLinkMgr(const ProtoLinkMgr&) = delete;
    ProtoLinkMgrImp* imp_;
    static ProtoLinkMgr* s_pLinkMgr;
};
