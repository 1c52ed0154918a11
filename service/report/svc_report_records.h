#pragma once
// The sox records of the statistics reporter: the login statistics that go
// to the host's login daemon and the broadcast probe it decodes.
#include <cstdint>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"

namespace protocol::service {

struct LINKORA_API PSvcLoginStatic : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (902u << 8) | 13;

    std::uint32_t uid = 0;
    std::uint32_t ispType = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PSvcLoginFailStatic : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (901u << 8) | 13;

    std::uint16_t reason = 0;
    std::uint32_t uid = 0;
    std::uint32_t ispType = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PBroadcastProbe : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2083u << 8) | 88;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PBroadcastProbeCtrl : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2515u << 8) | 88;

    std::uint8_t enable = 0;     // 1 = on
    std::uint32_t interval = 0;  // seconds

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
