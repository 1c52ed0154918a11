/*
 * Declares the sox-marshallable records of the simple UDP channel, each with a fixed URI that the
 * handler switches on to tell the answers apart.
 */
#pragma once
// Records of the simple UDP channel: its login, its keep-alive, the
// acknowledgement of one message and the service message itself.
#include <cstdint>
#include <string>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"

namespace protocol::service {

// seqId holds the handler's sequence number and is the key by which an acknowledgement removes the
// message from the pending map. When sendUdpReq is given no sid and subsid, it fills them from the
// user record.
struct LINKORA_API PAPSimpleUDP : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (5601u << 8) | 88;

    std::uint32_t svcType = 0;  // used as 16 bits
    std::uint64_t uid = 0;
    std::uint64_t seqId = 0;
    std::uint32_t sid = 0;
    std::uint32_t subSid = 0;
    std::string payload;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PAPSimpleUDPAck : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (5602u << 8) | 88;
    std::uint64_t seqId = 0;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PAPSimpleUDPLogin : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (5603u << 8) | 88;
    // The handler sets appId itself and never sets the spare fields, so they go out as zero.
    std::uint32_t appId = 260;
    std::uint64_t uid = 0;
    std::uint64_t spare1 = 0;
    std::uint64_t spare2 = 0;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PAPSimpleUDPLoginRes : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (5604u << 8) | 88;
    std::uint32_t resCode = 0;  // 200: logged in
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PAPSimpleUDPPing : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (5605u << 8) | 88;
    std::uint64_t uid = 0;
    std::uint64_t seqId = 0;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Echoes a ping's seqId. The handler only logs it, and any answer resets the missed-ping count.
struct LINKORA_API PAPSimpleUDPPingRes : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (5606u << 8) | 88;
    std::uint64_t seqId = 0;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
