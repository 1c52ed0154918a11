#pragma once
// The load-balancer exchange of access-point discovery: the query for the
// access points that serve the client and the answer listing them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"

namespace protocol::service {

// One access point: dotted IPv4 text, its group and its ports.
struct LINKORA_API CAPInfo : public sox::Marshallable {
    std::string ip;
    std::uint32_t groupId = 0;
    std::vector<std::uint16_t> ports;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Sent to the load balancer. Everything after tryCount is written always and
// read in five optional groups, each only while bytes remain.
struct LINKORA_API PCS_GetAPInfo : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (115u << 8) | 30;

    std::uint64_t uid = ~std::uint64_t{0};
    std::uint32_t apType = 0;
    std::uint32_t tryCount = 0;
    // group 1
    std::string text1;
    std::uint32_t word1 = 0;
    std::string text2;
    std::string text3;
    std::string text4;
    std::vector<std::uint32_t> idList;
    // group 2
    std::vector<std::pair<std::uint32_t, std::string>> pairList;
    // groups 3, 4 and 5
    std::uint32_t word2 = 0xFFFFFFFFu;
    std::uint32_t word3 = 0;
    std::string text5;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// The load balancer's answer. Fields 5 to 12 are optional: 6 and 7 travel
// together, absent words read as 0 except word6 and word7 (2).
struct LINKORA_API PCS_GetAPInfoRes : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (116u << 8) | 30;

    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
    std::uint16_t short1 = 0;
    std::vector<CAPInfo> apList;
    std::uint32_t apType = 0;
    std::uint32_t word3 = 0;
    std::string text1;
    std::uint32_t word4 = 0;
    std::uint32_t word5 = 0;
    std::string text2;
    std::uint32_t word6 = 2;
    std::uint32_t word7 = 2;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
