#pragma once
// The record of the logged-in user, one per process: created on first use,
// destroyed by the core's destructor (release). Members are read and written
// directly by the parts of the service stack, on the core thread.
#include <cstdint>
#include <map>
#include <string>

#include "service/linkora_api.h"

class LINKORA_API SvcMyInfo {
public:
    static SvcMyInfo* getInstance();
    static void release();

    // Binds the record to the user's data.
    void init(std::uint32_t uid);

    std::uint32_t uid = 0;
    std::uint32_t topSid = 0;  // nothing in the service stack sets it
    std::uint32_t subSid = 0;  // nor this
    std::uint64_t suid = 0;    // the session uid the login answers give

    // filled by the statistics work
    std::uint32_t ispType = 0;
    std::map<std::uint16_t, std::uint64_t> sendSeq;
    std::string kxbName;

private:
    SvcMyInfo() = default;
    ~SvcMyInfo() = default;
};
