#pragma once
// The frame of every packet between the classroom and the whiteboard
// server: u32 length (these 10 header bytes included), u32 uri (message
// number << 8 | 88), u16 result code (200 in every packet the classroom
// sends), then the message body.
#include <cstdint>

#include "plugins/dovadavov/whiteboard/zq_pack.h"

inline constexpr std::uint32_t kWHHeaderSize = 10;
inline constexpr std::uint16_t kWHResultOk = 200;

constexpr std::uint32_t whUri(std::uint32_t messageNumber) {
    return messageNumber << 8 | 88;
}
constexpr std::uint32_t whMessageNumber(std::uint32_t uri) {
    return uri >> 8;
}

struct WHPacketHeader {
    std::uint32_t length = 0;
    std::uint32_t uri = 0;
    std::uint16_t resCode = 0;
};

// Reads the header; false when fewer than 10 bytes remain (error set).
bool popWHPacketHeader(ZQUnPack& up, WHPacketHeader& header);

// Builds one packet of that message number into buffer (emptied first):
// the header, then body.marshal. Returns the packet's length, or -1 when
// the body could not be encoded (a refused text, no room); the failure is
// logged and the buffer's bytes must not be sent.
int packWHPacket(ZQBlockBuffer& buffer, std::uint32_t messageNumber, const Marshallable& body);
