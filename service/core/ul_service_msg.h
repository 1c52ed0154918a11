#pragma once
// The uplink service message of the sox protocol, URI (312 << 8) | 88.
// Fields 1 to 4 are always there; 5 to 10 are always written and read only
// while bytes remain, each on its own.
#include <cstdint>
#include <map>
#include <string>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"

namespace protocol::service {

struct LINKORA_API PULServiceMsgHash2 : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (312u << 8) | 88;

    std::uint16_t serviceType = 0;
    std::uint32_t topSid = 0;
    std::uint32_t uid = 0;
    std::string msg;  // a whole inner packet (header and body); u32 length on the wire
    std::uint32_t userIp = 0;
    std::uint8_t terminalType = 1;
    std::uint8_t statType = 0;
    std::uint32_t subSid = 0;
    std::uint64_t suid = 0;  // absent on the wire: uid widened
    std::map<std::uint32_t, std::string> key2Exstr;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
