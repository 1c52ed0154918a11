#pragma once
// Records of the service's control answers that the dispatcher reads (and
// the few it writes back). Fields the client does not use are still read in
// their order and width, so that later fields land right.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "protocol/sox/marshallable.h"
#include "service/link/link_records.h"
#include "service/linkora_api.h"

namespace protocol::service {

// The service manager's reply that the login daemon relays: a whole framed
// packet to dispatch.
struct LINKORA_API PSManagerReply : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (15u << 8) | 8;

    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::string packet;  // Varstr

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PServiceProxys : public sox::Marshallable {
    std::vector<PServiceProxyAddr> proxies;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Proxies of one ISP by group key.
struct LINKORA_API CGroupId2SvcProxy : public sox::Marshallable {
    std::map<std::uint16_t, PServiceProxys> groups;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// The service-proxy address list; travels zipped (ZipMarshal, URI 1702/88).
struct LINKORA_API PSS_GPServiceProxyAddrList3 : public sox::Marshallable {
    using U32Pair = std::pair<std::uint32_t, std::uint32_t>;

    std::uint32_t defaultIsp = 0;
    std::uint8_t flag = 0;
    std::set<std::uint16_t> types;
    std::map<std::uint32_t, CGroupId2SvcProxy> proxiesByIsp;
    std::map<std::uint16_t, U32Pair> pairsByKey;
    // First optional group.
    std::uint32_t extra1 = 0;
    std::uint32_t extra2 = 0;
    std::vector<U32Pair> list1;
    std::vector<U32Pair> list2;
    // Second optional group.
    std::uint32_t tail1 = 0;
    std::uint32_t tail2 = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// The service proxy's detect ping; the reply carries the same fields back.
struct LINKORA_API PServiceProxyDetectPing : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (530u << 8) | 88;

    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    std::uint32_t fourth = 0;
    std::map<std::uint32_t, std::string> properties;  // values are Varstr

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PServiceProxyDetectPingRes : public PServiceProxyDetectPing {
    static constexpr std::uint32_t kUri = (531u << 8) | 88;
};

// The server forces the service-proxy route; no fields.
struct LINKORA_API PForceSelectSp : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2514u << 8) | 88;

    void marshal(sox::Pack&) const override {}
    void unmarshal(const sox::Unpack&) override {}
};

struct LINKORA_API PSS_Svc2ClientACK : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2907u << 8) | 88;

    std::uint16_t value = 0;  // the acknowledged service type

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Read and dropped.
struct LINKORA_API PExternalBroadCast : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (12130u << 8) | 88;

    std::uint32_t value = 0;
    std::string text;  // Varstr

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// One LZ4 block of the compressed broadcast stream. Reading refers to the
// block inside the received packet (valid while the packet is).
struct LINKORA_API PBroLz4Msg : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (4104u << 8) | 88;

    std::uint32_t first = 0;
    const char* data = nullptr;
    std::uint32_t size = 0;  // u32 length on the wire

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Asks the access point to stop compressing the broadcasts.
struct LINKORA_API PChangeBroCompressMode : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (4105u << 8) | 88;

    std::uint64_t uid = 0;
    std::uint8_t compressMode = 0;
    std::uint8_t reason = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
