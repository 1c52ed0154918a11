#pragma once
// The fields of a received PBServiceDownMsg read straight from its packet,
// without building the message: the trace report and the handler read one
// per downlink message, and the message's strings and map are more than
// they use.
//
// Only the plain form is read here: one-byte tags of the message's own
// fields with their own wire types, short varints whose value the field
// takes as it stands, ASCII text and no map entry. Anything else (unknown
// fields, map entries, other text, a malformed body) is left to the protobuf
// library, so what the fields say is always what a parse of the message
// would leave in it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/linkora_api.h"

namespace zel::protocol {
class PBServiceDownMsg;
}
class IProtoPacket;

struct DownMsgFields {
    std::uint32_t appid = 0;
    std::uint32_t uid = 0;
    std::string_view msg;
    std::uint64_t suid = 0;
    std::uint64_t seqid = 0;
    std::uint32_t topsid = 0;
    std::uint32_t errcode = 0;
    std::string_view traceId;
    std::string_view spanId;
    std::string_view originalUri;
    bool isTrace = false;
};

// The fields of the serialised message `body`; false, with `out` at its
// defaults, when the body is not in the plain form.
LINKORA_API bool readPlainDownMsg(const char* body, std::size_t length, DownMsgFields* out);

// The same for a received packet: its bytes from offset 10 to getLength().
LINKORA_API bool readPlainDownMsg(const IProtoPacket& packet, DownMsgFields* out);

// The fields of a parsed message; the views point into it.
LINKORA_API DownMsgFields downMsgFields(const zel::protocol::PBServiceDownMsg& m);
