/*
 * Links host data of kind 2 with the whiteboard client. receive drops packets shorter than the
 * frame header and dispatches the rest under key 2. The server handler there reads the header and
 * passes the message number and body reader to the network. send forwards outgoing packets to the
 * host.
 */
#include "plugins/dovadavov/core/wh_packet_registry.h"

#include "base/log/zellog.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"

void WHPacketRegistry::receive(const std::uint8_t* data, int length) {
    if (!data || length < static_cast<int>(kWHHeaderSize)) {
        CZelLog("ZelWhiteboard", 1, __FILE__, static_cast<unsigned short>(__LINE__), __FUNCTION__)
            << "WHPacketRegistry receive: packet shorter than its header dropped, size=" << length;
        return;
    }
    ZQUnPack unpack(data, static_cast<std::size_t>(length));
    dispatch(kServerKey, unpack);
}

int WHPacketRegistry::send(const std::uint8_t* data, int length) {
    return owner_->sendToHost(2, data, length);
}

void WHServerHandler::onServer(int key, ZQUnPack& unpack) {
    if (key != WHPacketRegistry::kServerKey) return;
    WHPacketHeader header;
    // The header is read as 4 + 4 + 2 bytes, the 10 that receive checked, which leaves the reader
    // at the start of the body.
    header.length = unpack.popUint32();
    header.uri = unpack.popUint32();
    header.resCode = unpack.popUint16();
    if (IWHNetwork* n = owner_->getIWHNetwork())
        static_cast<WHNetWork*>(n)->dispatchServerMessage(whMessageNumber(header.uri), unpack);
}
