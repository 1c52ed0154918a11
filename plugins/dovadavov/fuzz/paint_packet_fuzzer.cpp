// Paint records from the whiteboard server, read from the bytes of an
// inflated paint stream, and the packet frame in front of every message.
// What reads as a record writes back to bytes that read as the same bytes
// again, with 1 in the reserved word whatever the input held there. Inputs
// over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "plugins/dovadavov/whiteboard/paint_packet.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"

namespace {

std::string write(const PaintPacket& r) {
    ZQBlockBuffer buf;
    ZQPack p(buf);
    if (!marshalPaintPacket(&r, p)) __builtin_trap();
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    {
        ZQUnPack up(data, size);
        WHPacketHeader h;
        const bool ok = popWHPacketHeader(up, h);
        if (ok != (size >= kWHHeaderSize) || up.hasError() == ok) __builtin_trap();
        if (up.remaining() != (ok ? size - kWHHeaderSize : size)) __builtin_trap();
    }
    ZQUnPack up(data, size);
    std::unique_ptr<PaintPacket> r(unmarshalPaintPacket(&up));
    if (up.remaining() > size) __builtin_trap();
    if (!r) return 0;
    if (!isPaintDrawType(r->drawType)) __builtin_trap();
    const std::string once = write(*r);
    if (once.compare(4, 4, std::string("\x01\x00\x00\x00", 4)) != 0) __builtin_trap();
    ZQUnPack up2(once.data(), once.size());
    std::unique_ptr<PaintPacket> again(unmarshalPaintPacket(&up2));
    if (!again || up2.hasError() || up2.remaining() != 0 || write(*again) != once) __builtin_trap();
    return 0;
}
