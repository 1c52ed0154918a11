#pragma once
// Records the links and the link manager take from received packets: one
// service-proxy address of an address-list answer, and the two heartbeat
// answers.
#include <cstdint>
#include <set>
#include <vector>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"

namespace protocol::service {

struct LINKORA_API PServiceProxyAddr : public sox::Marshallable {
    std::uint32_t ip = 0;    // IPv4, network byte order
    std::uint32_t cost = 0;  // smaller is preferred
    std::vector<std::uint16_t> ports;
    std::vector<std::uint16_t> portsAlt;  // carried along, never used

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// The access point's heartbeat answer; a versioned record.
struct LINKORA_API PCS_APPong : public sox::VSMarshallable {
    static constexpr std::uint32_t kUri = (3103u << 8) | 4;

    std::set<std::uint32_t> values;
    std::uint32_t stamp = 0;  // optional

    void vsMarshal(sox::VSPack& p) const override;
    void vsUnmarshal(const sox::VSUnpack& up) override;
    using sox::VSMarshallable::marshal;
    using sox::VSMarshallable::unmarshal;
};

// The service proxy's heartbeat answer: sendTime echoes the ping's tick.
struct LINKORA_API PServiceProxyPingRes : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (118u << 8) | 88;

    std::uint32_t sendTime = 0;
    std::uint32_t second = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
