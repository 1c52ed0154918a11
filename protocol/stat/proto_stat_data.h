#pragma once
// Process-wide store of small statistics probes: under an id (a user or
// session number), numbered 32-bit values, either the tick of the first
// probeTime or a number from setInt. Every operation but getInstance and
// release is locked; the first getInstance must not race, and release must
// not run while another thread uses the store.
#include <string>

#include "protocol/framlek_api.h"

class FRAMLEK_API ProtoStatData {
public:
    static ProtoStatData* getInstance();
    static void release();

    void probeTime(unsigned int id, unsigned int key);
    void setInt(unsigned int id, unsigned int key, unsigned int value);
    unsigned int getInt(unsigned int id, unsigned int key);
    unsigned int getTime(unsigned int id, unsigned int key);
    bool has(unsigned int id, unsigned int key);
    unsigned int getSpendTime(unsigned int id, unsigned int key1, unsigned int key2);
    unsigned int getSpendTimeUp2Now(unsigned int id, unsigned int key);
    void reset(unsigned int id);
    void rebind(unsigned int newId, unsigned int oldId);
    // Text values are not kept.
    void setString(unsigned int id, unsigned int key, std::string value);
    std::string getString(unsigned int id, unsigned int key);

    ProtoStatData(const ProtoStatData&) = delete;
    ProtoStatData& operator=(const ProtoStatData&) = delete;

private:
    ProtoStatData();
    ~ProtoStatData();
    struct Imp;
    Imp* imp_;
    static ProtoStatData* s_pStatData;
};
