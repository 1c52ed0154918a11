#pragma once
// Records of the downlink service messages: the servers' pushes of
// application data to the client, one payload (or a batch of them) per
// record with its service type, and the user-log request the broadcast path
// carries. Fields the client does not use are read and kept all the same, so
// that a record written back is the one received.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"
#include "service/transport/itranspt.h"

namespace protocol::service {

// (112 << 8) | 88, and under its own URI the same body as PDLServiceMsgByUid.
struct LINKORA_API PDLServiceMsgBySid : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (112u << 8) | 88;

    std::uint16_t serviceType = 0;
    std::uint32_t id = 0;
    std::string data;  // u16 length on the wire

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PDLServiceMsgByUid : public PDLServiceMsgBySid {
    static constexpr std::uint32_t kUri = (113u << 8) | 88;
};

struct LINKORA_API PDLServiceMsgByUid2 : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (313u << 8) | 88;

    std::uint16_t serviceType = 0;
    std::uint32_t id = 0;
    std::string data;  // u32 length on the wire
    // Always written; a body that ends before it gives id widened.
    std::uint64_t id64 = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

struct LINKORA_API PDLServiceMsgByUidTL : public PDLServiceMsgByUid2 {
    static constexpr std::uint32_t kUri = (503u << 8) | 88;
};

struct LINKORA_API PDlUserGroupMsg : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2082u << 8) | 88;

    UserGroupIdType group;
    std::uint32_t serviceType = 0;
    std::string data;  // u32 length on the wire
    // Trailing and optional: the second is read only after the first.
    std::uint64_t extra1 = 0;
    std::uint64_t extra2 = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
    // The reading form that copies nothing: dataView points at the payload
    // inside the bytes read (valid as long as they are), and of the trailing
    // fields only the first is read. data is left as it is.
    virtual void unmarshalView(const sox::Unpack& up);

    const char* dataView = "";
    std::uint32_t dataViewLen = 0;

protected:
    void unmarshalBody(const sox::Unpack& up);
    void unmarshalBodyView(const sox::Unpack& up);
};

struct LINKORA_API PBatchDLMsgBySid : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (482u << 8) | 88;

    std::uint64_t sid = 0;
    std::uint64_t subSid = 0;
    std::uint16_t serviceType = 0;
    std::vector<std::string> items;  // u32 count, then each with a u16 length

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// A user-log request; the client logs it and relays it whole.
struct LINKORA_API PSS_Zq2BroUserLogService : public sox::Marshallable {
    static constexpr std::uint32_t kUri = (2054u << 8) | 88;

    std::uint16_t type = 0;
    std::uint64_t id = 0;
    std::uint32_t topsid = 0;
    std::uint32_t subsid = 0;
    std::uint64_t seq = 0;
    std::uint32_t sender = 0;
    std::uint32_t receiver = 0;
    std::uint32_t time = 0;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

}  // namespace protocol::service
