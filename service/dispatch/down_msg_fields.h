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

// A plain record, left uninitialised by its declaration: both functions
// below fill every field, and a record a reader may never reach is cleared
// with DownMsgFields{} (zeros, empty views). Clearing it by default costs as
// much as the read on some processors.
struct DownMsgFields {
    std::uint32_t appid;
    std::uint32_t uid;
    std::string_view msg;
    std::uint64_t suid;
    std::uint64_t seqid;
    std::uint32_t topsid;
    std::uint32_t errcode;
    std::string_view traceId;
    std::string_view spanId;
    std::string_view originalUri;
    bool isTrace;
};

// The fields of the serialised message `body`; false, with `out` cleared
// (zeros, empty views), when the body is not in the plain form.
LINKORA_API bool readPlainDownMsg(const char* body, std::size_t length, DownMsgFields* out);

// The same for a received packet: its bytes from offset 10 to getLength().
LINKORA_API bool readPlainDownMsg(const IProtoPacket& packet, DownMsgFields* out);

// The fields of a parsed message; the views point into it.
LINKORA_API DownMsgFields downMsgFields(const zel::protocol::PBServiceDownMsg& m);
