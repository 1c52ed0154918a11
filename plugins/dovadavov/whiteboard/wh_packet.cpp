/*
 * Reads and writes the 10-byte frame around every whiteboard message. popWHPacketHeader checks
 * that the whole header is present before reading any field. packWHPacket writes a zero length
 * placeholder, the uri and 200, marshals the body behind them, then patches the real total into
 * the first four bytes.
 */
#include "plugins/dovadavov/whiteboard/wh_packet.h"

#include "base/log/zellog.h"

bool popWHPacketHeader(ZQUnPack& up, WHPacketHeader& header) {
    if (up.remaining() < kWHHeaderSize) {
        // popFetch consumes nothing here; it only sets the reader's error flag.
        up.popFetch(kWHHeaderSize);  // sets the error flag
        return false;
    }
    header.length = up.popUint32();
    header.uri = up.popUint32();
    header.resCode = up.popUint16();
    return true;
}

int packWHPacket(ZQBlockBuffer& buffer, std::uint32_t messageNumber, const Marshallable& body) {
    try {
        buffer.resize(0);
        ZQPack p(buffer, 0);
        // The length is unknown until the body is written, so a zero placeholder holds its place.
        p.pushUint32(0).pushUint32(whUri(messageNumber)).pushUint16(kWHResultOk);
        body.marshal(p);
        if (p.isRefused()) {
            CZelLog("ZelWhiteboard", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                    __FUNCTION__)
                << "packet " << messageNumber << " not built: a field does not fit";
            return -1;
        }
        // The total includes the header; for example, a 30-byte body gives 40.
        const std::uint32_t total = p.size();
        std::uint8_t len[4] = {
            static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8),
            static_cast<std::uint8_t>(total >> 16), static_cast<std::uint8_t>(total >> 24)};
        // The length is written little-endian at the message start. It lies inside the buffer, so
        // replace overwrites it in place.
        buffer.replace(p.offset(), len, sizeof len);
        // A total that does not fit a positive int is reported as -1.
        return total > 0x7FFFFFFFu ? -1 : static_cast<int>(total);
    } catch (const tools::sox::PackError& e) {
        CZelLog("ZelWhiteboard", 1, __FILE__, static_cast<unsigned short>(__LINE__), __FUNCTION__)
            << "packet " << messageNumber << " not built: " << e.what();
        return -1;
    }
}
