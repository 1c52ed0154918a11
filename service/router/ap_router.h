#pragma once
// The access-point router envelope: while the core routes through the access
// point, uplink packets travel inside PAPRouter (URI (2000 << 8) | 11), which
// carries the inner packet's URI and sox body and a versioned block of
// optional header items, each a TLV record:
//
//   item:     u32 (tag << 24) | length, then the item record's fields; the
//             length counts the whole item with its 4-byte header
//   end word: u32 0xFF787878 after the last item
//
// Items are written in ascending tag order. The reader looks for each known
// tag in turn: smaller tags on the way (unknown ones, out-of-order ones,
// repeats) are skipped, an item is never read past its block, and an item
// whose record reads less than the item holds is left at its end. Reading
// errors are sox::UnpackError, writing errors sox::PackError.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/sox/marshallable.h"
#include "service/linkora_api.h"

namespace protocol {

// Tag 1: the routing key; the sender puts the inner URI here.
struct LINKORA_API CRoutingKey : public sox::Marshallable {
    static constexpr std::uint8_t kTag = 1;
    std::uint32_t key = 0;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Tag 2.
struct LINKORA_API CAppUID : public sox::Marshallable {
    static constexpr std::uint8_t kTag = 2;
    std::uint32_t appId = 0;
    std::uint64_t uid = 0;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Tag 4.
struct LINKORA_API CRouteStackInfo : public sox::Marshallable {
    static constexpr std::uint8_t kTag = 4;
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> second;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Tag 5.
struct LINKORA_API CCompressionInfo : public sox::Marshallable {
    static constexpr std::uint8_t kTag = 5;
    std::uint32_t value = 0;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Tag 6.
struct LINKORA_API CClientInfo : public sox::Marshallable {
    static constexpr std::uint8_t kTag = 6;
    std::uint32_t word1 = 0;
    std::uint16_t short1 = 0;
    std::uint32_t word2 = 0;
    std::string text;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Tag 7. Keys of this system: kServiceTypeKey, kSequenceKey (decimal text).
struct LINKORA_API CExtentProp : public sox::Marshallable {
    static constexpr std::uint8_t kTag = 7;
    static constexpr std::uint32_t kServiceTypeKey = 1023;
    static constexpr std::uint32_t kSequenceKey = 1024;
    std::map<std::uint32_t, std::string> props;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// Tag 8.
struct LINKORA_API CClientContext : public sox::Marshallable {
    static constexpr std::uint8_t kTag = 8;
    std::string context;
    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// The header block. A sender points the members at records it owns for the
// length of the send; the records a reader makes belong to the block.
class LINKORA_API PAPRouterHeaders : public sox::VSMarshallable {
public:
    static constexpr std::uint32_t kEndWord = 0xFF787878u;

    PAPRouterHeaders() = default;
    ~PAPRouterHeaders() override;
    PAPRouterHeaders(const PAPRouterHeaders&) = delete;
    PAPRouterHeaders& operator=(const PAPRouterHeaders&) = delete;

    void vsMarshal(sox::VSPack& p) const override;
    void vsUnmarshal(const sox::VSUnpack& up) override;
    using sox::VSMarshallable::marshal;
    using sox::VSMarshallable::unmarshal;

    std::uint32_t remaining = 0;  // set by the reader: bytes left after the last item read
    CRoutingKey* routingKey = nullptr;
    CAppUID* appUid = nullptr;
    CRouteStackInfo* routeStack = nullptr;
    CCompressionInfo* compression = nullptr;
    CClientInfo* clientInfo = nullptr;
    CExtentProp* extentProp = nullptr;
    CClientContext* clientContext = nullptr;

private:
    template <class R>
    void popTlv(const sox::VSUnpack& up, R*& member, std::optional<R>& storage);

    // The records the reader makes, in place (a read allocates none of them).
    std::optional<CRoutingKey> ownRoutingKey_;
    std::optional<CAppUID> ownAppUid_;
    std::optional<CRouteStackInfo> ownRouteStack_;
    std::optional<CCompressionInfo> ownCompression_;
    std::optional<CClientInfo> ownClientInfo_;
    std::optional<CExtentProp> ownExtentProp_;
    std::optional<CClientContext> ownClientContext_;
};

struct PAPRouterHdrBase {
    PAPRouterHeaders headers;
};

struct APRouterBase {
    std::string context;  // empty in every envelope this system sends
    std::uint32_t uri = 0;
    std::uint16_t resCode = 200;
    // Sending: the owned body. Reading: a view of the received bytes, valid
    // only as long as they are; a non-zero view length means the view is it.
    std::string body;
    const char* bodyView = nullptr;
    std::uint32_t bodyViewLen = 0;

    std::string_view bodyBytes() const {
        return bodyViewLen ? std::string_view(bodyView, bodyViewLen) : std::string_view(body);
    }
};

class LINKORA_API PAPRouter : public PAPRouterHdrBase,
                              public APRouterBase,
                              public sox::Marshallable {
public:
    static constexpr std::uint32_t kUri = (2000u << 8) | 11;

    void marshal(sox::Pack& p) const override;
    void unmarshal(const sox::Unpack& up) override;
};

// The envelope this system sends around one uplink record: no context,
// resource code 200, the record's sox body, and headers of version 0 with
// the inner URI as routing key and {260, uid} as application user; service
// sends add the service type and its sequence number as extent properties.
// The body is written once, into the object, and the envelope views it. Not
// copyable: the envelope points into the object. A sender that wraps one
// record after another keeps one envelope and calls wrap, which reuses its
// buffers.
class LINKORA_API ApRouterEnvelope {
public:
    static constexpr std::uint32_t kAppId = 260;

    ApRouterEnvelope() = default;
    ApRouterEnvelope(std::uint32_t innerUri, const sox::Marshallable& msg, std::uint64_t uid);
    ApRouterEnvelope(std::uint32_t innerUri, const sox::Marshallable& msg, std::uint64_t uid,
                     std::uint16_t serviceType, std::uint64_t sequence);
    void wrap(std::uint32_t innerUri, const sox::Marshallable& msg, std::uint64_t uid);
    void wrap(std::uint32_t innerUri, const sox::Marshallable& msg, std::uint64_t uid,
              std::uint16_t serviceType, std::uint64_t sequence);
    ApRouterEnvelope(const ApRouterEnvelope&) = delete;
    ApRouterEnvelope& operator=(const ApRouterEnvelope&) = delete;

    PAPRouter router;

private:
    sox::Buffer body_;
    CRoutingKey routingKey_;
    CAppUID appUid_;
    CExtentProp extentProp_;
};

}  // namespace protocol
