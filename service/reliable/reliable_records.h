#pragma once
// Records of the sox reliable delivery: the reliable group broadcast and
// unicast messages, the client's retrieve request and the server's
// acknowledgement of it.
#include <cstdint>
#include <string>

#include "protocol/sox/marshallable.h"
#include "service/dispatch/downlink_records.h"
#include "service/linkora_api.h"
#include "service/transport/itranspt.h"

namespace protocol::service {

// A reliable unicast message; msg is a complete framed packet.
struct LINKORA_API PDlReliableUnicastMsg2Client : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (53u << 8) | 58;

    std::uint64_t seq = 0;
    std::string msg;  // u32 length on the wire

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// A reliable group broadcast: seq, then the fields of the group message.
struct LINKORA_API PDlUserGroupReliableMsg : public PDlUserGroupMsg {
    static constexpr std::uint32_t kUri = (2098u << 8) | 88;

    std::uint64_t seq = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
    void unmarshalView(const sox::Unpack& up) override;
};

// Asks the server to send a range again. Every field is written; a reader
// takes outageSeconds, toSeq and kind only while bytes remain.
struct LINKORA_API PClientRetrieveReliableMsgReq : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2517u << 8) | 88;
    static constexpr std::uint16_t kServiceType = 59;

    std::uint64_t uid = 0;
    std::uint64_t fromSeq = 0;  // the last number held before the range
    UserGroupIdType group;      // 0/0 on the unicast side
    std::uint32_t outageSeconds = 0;
    std::uint64_t toSeq = 0;  // the first number held after it; 0: open
    std::uint32_t kind = 0;   // 0 group broadcast, 1 unicast

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PClientRetrieveReliableMsgAck : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2518u << 8) | 88;

    UserGroupIdType group;
    std::uint8_t ackType = 0;
    std::uint64_t seq = 0;
    std::uint64_t kind = 0;  // trailing, 0 when absent: 0 group broadcast, 1 unicast

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
