#pragma once
// The query for the service-proxy address list that the login daemon sends
// to the service manager on the client's behalf, URI (14 << 8) | 8.
#include <cstdint>
#include <string>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"

namespace protocol::session {

struct LINKORA_API PSManagerQuery : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (14u << 8) | 8;

    std::uint32_t value = 0;
    std::string serviceName;  // Varstr

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::session
