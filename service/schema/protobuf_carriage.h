#pragma once
// Carriage of service protocol messages in packets: the whole serialised
// message is the body behind the 10-byte packet header (uint32 total length,
// uint32 URI, uint16 resource code 200; little-endian).
#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/message.h>

#include "protocol/packet/proto_packet.h"
#include "service/linkora_api.h"

inline constexpr std::size_t kProtoPacketHeaderSize = PROTO_HEADER_SIZE;
inline constexpr std::uint16_t kProtobufResCode = PROTO_RES_OK;

// One complete packet: header with `uri` and resource code 200, then the
// message serialised. A message at its defaults gives exactly 10 bytes.
LINKORA_API std::string ProtobufToString(std::uint32_t uri,
                                         const google::protobuf::Message& message);

// Clears `message` and parses the packet bytes from offset 10 to `length`
// into it. Unknown fields are dropped, so a re-serialised message never
// carries them. True only when the whole body parsed; on false the message is
// left cleared (a half-read body is never handed on) and one line is logged
// with the URI and the length.
LINKORA_API bool ProtobufFromPacket(const char* packet, std::size_t length,
                                    google::protobuf::Message& message);

// The same for a received packet: its bytes from offset 10 to getLength().
LINKORA_API bool ProtobufFromPacket(const IProtoPacket& packet, google::protobuf::Message& message);
