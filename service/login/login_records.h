#pragma once
// The answers to the two logins: the access point's (sox form; its protobuf
// twin is PBAPLoginRes) and the service proxy's acceptance and refusal.
#include <cstdint>
#include <string>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"

namespace protocol::service {

// Versioned. Only resCode and compressMode are used.
struct LINKORA_API PCS_APLoginRes : public sox::VSMarshallable {
    static constexpr std::uint32_t kUri = (3031u << 8) | 4;

    std::uint32_t resCode = 300;
    std::string context;  // Varstr
    // Optional group 1.
    std::uint32_t clientIp = 0;
    std::uint16_t clientPort = 0;
    // Optional group 2.
    std::uint8_t compressMode = 0;

    void vsMarshal(sox::VSPack& p) const override;
    void vsUnmarshal(const sox::VSUnpack& up) override;
    using sox::VSMarshallable::marshal;
    using sox::VSMarshallable::unmarshal;
};

// The proxy accepted the login; suid is the session uid it assigns.
struct LINKORA_API PLoginSvcProxyRes : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2502u << 8) | 88;
    static constexpr std::uint64_t kNoSuid = ~std::uint64_t{0};

    std::uint8_t resCode = 200;    // not evaluated
    std::uint32_t number = 0;      // not evaluated
    std::uint64_t suid = kNoSuid;  // optional trailing; absent reads as kNoSuid

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PRefuseLoginProxy : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2509u << 8) | 88;

    std::uint32_t reason = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
