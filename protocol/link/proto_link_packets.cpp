// The sends that build on packets and the sox encoding.
#include "protocol/common/proto_helper.h"
#include "protocol/link/proto_link.h"
#include "protocol/link/proto_unix_link.h"
#include "protocol/packet/proto_packet.h"

// Serialises the message with its URI through ProtoHelper into one framed string and hands its
// bytes to the link's connection.
void ProtoLink::send(std::uint32_t uri, const sox::Marshallable& msg) {
    const std::string bytes = ProtoHelper::ProtoToString(uri, msg);
    imp_->sendBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// A null packet sends nothing; otherwise its bytes go out as already framed.
void ProtoLink::send(IProtoPacket* packet) {
    if (!packet) return;
    imp_->sendBytes(packet->getData(), static_cast<std::uint32_t>(packet->getLength()));
}

// Framed as in the first overload, then sent to the given address.
void ProtoLink::send(std::uint32_t uri, const sox::Marshallable& msg, std::uint32_t ip,
                     std::uint32_t port) {
    const std::string bytes = ProtoHelper::ProtoToString(uri, msg);
    imp_->sendBytesTo(bytes.data(), static_cast<std::uint32_t>(bytes.size()), ip, port);
}
