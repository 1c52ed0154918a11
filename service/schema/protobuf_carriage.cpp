#include "service/schema/protobuf_carriage.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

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

// What the walk below needs of a message type: its reflection and the
// fields that may hold unknown fields of their own (messages, repeated
// messages, maps of messages; maps of other values keep no entry as a
// message). Looked up once a type and thread: asking a message for its
// descriptor costs more than the walk it saves.
struct TypeWalk {
    const google::protobuf::Reflection* reflection = nullptr;
    std::vector<const google::protobuf::FieldDescriptor*> nested;
};

const TypeWalk& walkOf(const google::protobuf::Message& m) {
    using google::protobuf::FieldDescriptor;
    thread_local std::unordered_map<std::type_index, TypeWalk> byType;
    thread_local const std::type_info* lastType = nullptr;
    thread_local const TypeWalk* last = nullptr;
    const std::type_info& type = typeid(m);
    if (lastType == &type) return *last;
    auto [it, fresh] = byType.try_emplace(std::type_index(type));
    if (fresh) {
        const google::protobuf::Descriptor* d = m.GetDescriptor();
        it->second.reflection = m.GetReflection();
        for (int i = 0; i < d->field_count(); ++i) {
            const FieldDescriptor* f = d->field(i);
            if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
            if (f->is_map() &&
                f->message_type()->map_value()->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
                continue;
            it->second.nested.push_back(f);
        }
    }
    lastType = &type;
    last = &it->second;
    return *last;
}

// DiscardUnknownFields, without its walk by reflection where there is
// nothing to walk: the unknown fields of the message itself are cleared,
// and the library's own walk runs only when a message it would visit is there.
void discardUnknownFields(google::protobuf::Message& m) {
    const TypeWalk& w = walkOf(m);
    for (const google::protobuf::FieldDescriptor* f : w.nested) {
        if (f->is_repeated() ? w.reflection->FieldSize(m, f) > 0 : w.reflection->HasField(m, f)) {
            m.DiscardUnknownFields();
            return;
        }
    }
    if (!w.reflection->GetUnknownFields(m).empty()) w.reflection->MutableUnknownFields(&m)->Clear();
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
    if (!packet || length < kProtoPacketHeaderSize ||
        length - kProtoPacketHeaderSize > static_cast<std::size_t>(INT32_MAX)) {
        message.Clear();
        ZELLOG("ProtocolService", 1) << "[linkora] ProtobufFromPacket, short packet, len="
                                     << static_cast<unsigned long long>(length);
        return false;
    }
    const int bodyLen = static_cast<int>(length - kProtoPacketHeaderSize);
    // The parse clears the message first.
    if (!message.ParseFromArray(packet + kProtoPacketHeaderSize, bodyLen)) {
        ZELLOG("ProtocolService", 1)
            << "[linkora] ProtobufFromPacket, parse failed, uri=" << getLe32(packet + 4)
            << ", len=" << static_cast<unsigned long long>(length)
            << ", type=" << message.GetTypeName();
        message.Clear();
        return false;
    }
    discardUnknownFields(message);
    return true;
}

bool ProtobufFromPacket(const IProtoPacket& packet, google::protobuf::Message& message) {
    const int length = packet.getLength();
    return ProtobufFromPacket(packet.getData(), length > 0 ? static_cast<std::size_t>(length) : 0,
                              message);
}
