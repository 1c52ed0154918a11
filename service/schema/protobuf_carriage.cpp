#include "service/schema/protobuf_carriage.h"

#include "base/log/zellog.h"

namespace {

void putLe(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getLe32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

}  // namespace

std::string ProtobufToString(std::uint32_t uri, const google::protobuf::Message& message) {
    std::string out(kProtoPacketHeaderSize, '\0');
    message.AppendToString(&out);
    putLe(out, 0, static_cast<std::uint32_t>(out.size()), 4);
    putLe(out, 4, uri, 4);
    putLe(out, 8, kProtobufResCode, 2);
    return out;
}

bool ProtobufFromPacket(const char* packet, std::size_t length,
                        google::protobuf::Message& message) {
    message.Clear();
    if (!packet || length < kProtoPacketHeaderSize ||
        length - kProtoPacketHeaderSize > static_cast<std::size_t>(INT32_MAX)) {
        ZELLOG("ProtocolService", 1) << "[linkora] ProtobufFromPacket, short packet, len="
                                     << static_cast<unsigned long long>(length);
        return false;
    }
    const int bodyLen = static_cast<int>(length - kProtoPacketHeaderSize);
    if (!message.ParseFromArray(packet + kProtoPacketHeaderSize, bodyLen)) {
        ZELLOG("ProtocolService", 1)
            << "[linkora] ProtobufFromPacket, parse failed, uri=" << getLe32(packet + 4)
            << ", len=" << static_cast<unsigned long long>(length)
            << ", type=" << message.GetTypeName();
        message.Clear();
        return false;
    }
    message.DiscardUnknownFields();
    return true;
}

bool ProtobufFromPacket(const IProtoPacket& packet, google::protobuf::Message& message) {
    const int length = packet.getLength();
    return ProtobufFromPacket(packet.getData(), length > 0 ? static_cast<std::size_t>(length) : 0,
                              message);
}
