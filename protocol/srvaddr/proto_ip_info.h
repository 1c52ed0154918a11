/*
 * Holds one server entry as plain fields behind getters and setters. The only behaviour that
 * changes several fields together is in clone, setUsed and reset. Copy construction and assignment
 * copy every field, ports included, while clone keeps the target's users and used mark.
 */
#pragma once
// One candidate server address of a pool: IPv4 (network byte order), its ports,
// its transport, where it belongs (ISP, area, group), load and bookkeeping.
#include <vector>

#include "protocol/framlek_api.h"

class FRAMLEK_API ProtoIPInfo {
public:
    ProtoIPInfo();
    ProtoIPInfo(bool tcp, unsigned int ip, const std::vector<unsigned short>& ports);
    ProtoIPInfo(const ProtoIPInfo&);
    ProtoIPInfo& operator=(const ProtoIPInfo&);
    virtual ~ProtoIPInfo();

    // Takes every field of `other` but users and the used mark.
    void clone(ProtoIPInfo& other);

    unsigned int getGroup() const { return group; }
    void setGroup(unsigned int v) { group = v; }
    unsigned int getUsers() const { return users; }
    void setUsers(unsigned int v) { users = v; }
    unsigned int getAvailableLoads() const { return availableLoads; }
    void setAvailableLoads(unsigned int v) { availableLoads = v; }
    unsigned int getIspType() const { return ispType; }
    void setIspType(unsigned int v) { ispType = v; }
    unsigned int getAreaType() const { return areaType; }
    void setAreaType(unsigned int v) { areaType = v; }
    unsigned int getRtt() const { return rtt; }
    void setRtt(unsigned int v) { rtt = v; }

    unsigned int getIP() const { return ip; }
    const std::vector<unsigned short>& getPorts() const { return ports; }
    bool isTcp() const { return tcp; }
    unsigned int getRetryTimes() const { return retryTimes; }
    bool getUsed() const { return used; }
    bool getDisabled() const { return disabled; }

    void setUsed(bool u);
    void setDisabled(bool d) { disabled = d; }
    void incRetryTimes() { ++retryTimes; }
    void clearRetryTimes() { retryTimes = 0; }
    void reset();

private:
    unsigned int group = 0;
    unsigned int users = 0;
    unsigned int availableLoads = 0;
    unsigned int ispType = 0;
    unsigned int areaType = 0;
    // The pool tells entries apart by this address together with the transport. ProtoIPMgr::remove
    // ignores an address of zero.
    unsigned int ip = 0;
    std::vector<unsigned short> ports;
    // Defaults to TCP, so a default-built entry is found among the TCP entries of a pool.
    bool tcp = true;
    // Changed through setUsed. Assignment copies it, but clone keeps the target's own value.
    bool used = false;
    bool disabled = false;
    // Raised by incRetryTimes and cleared by setUsed(true), clearRetryTimes and reset. The pool
    // skips an entry whose count equals 9 unless its flags allow it.
    unsigned int retryTimes = 0;
    unsigned int rtt = 0;
};
