#pragma once
// A pool of candidate servers that picks the next one to try: unused, of the
// client's ISP and area, of a group not in use, chosen at random in proportion
// to each server's available load. One thread at a time; no lock.
#include <vector>

#include "protocol/framlek_api.h"
#include "protocol/srvaddr/proto_ip_info.h"

class FRAMLEK_API ProtoIPMgr {
public:
    // Random source of the weighted choice: values 0 to 32767.
    using RandomSource = int (*)();

    ProtoIPMgr(unsigned int ispType, unsigned int areaType);
    virtual ~ProtoIPMgr();
    ProtoIPMgr(const ProtoIPMgr&) = delete;
    ProtoIPMgr& operator=(const ProtoIPMgr&) = delete;

    void setIspType(unsigned int v) { ispType = v; }
    void setAreaType(unsigned int v) { areaType = v; }

    void add(ProtoIPInfo* info);
    void append(ProtoIPInfo* info);
    ProtoIPInfo* find(unsigned int ip, bool tcp);
    ProtoIPInfo* find(ProtoIPInfo* info);
    int getCount() const { return static_cast<int>(mIPInfos.size()); }
    unsigned int getGroup(unsigned int ip, bool tcp);
    void incRetryTimes(ProtoIPInfo* info);
    void clearRetryTimes(ProtoIPInfo* info);
    void setUsed(ProtoIPInfo* info, bool used);
    ProtoIPInfo* getUsed();
    ProtoIPInfo* getUnused();
    ProtoIPInfo* getUnused(bool tcp);
    ProtoIPInfo* getUnused(bool tcp, int flags);
    void remove(ProtoIPInfo* info);
    void reset();
    void clear();

    // Entries marked used, in marking order (for inspection).
    const std::vector<ProtoIPInfo*>& usedInfos() const { return mUsedIPInfos; }
    // Defaults to 15 bits of rand().
    void setRandomSource(RandomSource source);

private:
    ProtoIPInfo* weightedChoice(const std::vector<ProtoIPInfo*>& candidates);

    std::vector<ProtoIPInfo*> mIPInfos;
    unsigned int ispType;
    unsigned int areaType;
    std::vector<ProtoIPInfo*> mUsedIPInfos;
    RandomSource random_;
};
