// Packet bodies read as service protocol messages (zel.protocol), the way
// the handlers of protobuf answers and downlink messages read them. The first
// two bytes pick the message type (u16, in the order of full names); the rest is the received
// packet, header included. A message that reads must pack and read again to an equal message.
// Inputs over 64 KiB are skipped.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/common/proto_helper.h"
#include "protocol/packet/packet_pool.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/schema/tracedata.pb.h"
#include "testing/fuzz_support.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::Message;

// Every message type of both schema files, nested ones included, by full name.
const std::vector<const Message*>& prototypes() {
    static const std::vector<const Message*> all = [] {
        std::vector<const Message*> out;
        std::vector<const Descriptor*> todo;
        for (const auto* file : {zel::protocol::PApDispatcherReq::descriptor()->file(),
                                 zel::protocol::Tracedata::descriptor()->file()})
            for (int i = 0; i < file->message_type_count(); ++i)
                todo.push_back(file->message_type(i));
        while (!todo.empty()) {
            const Descriptor* d = todo.back();
            todo.pop_back();
            for (int i = 0; i < d->nested_type_count(); ++i) todo.push_back(d->nested_type(i));
            if (d->options().map_entry()) continue;
            out.push_back(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d));
        }
        // By full name, so that a seed's type number stays what it was.
        std::sort(out.begin(), out.end(), [](const Message* a, const Message* b) {
            return a->GetDescriptor()->full_name() < b->GetDescriptor()->full_name();
        });
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLogFlush flush;
    if (size < 2 || size > 65536) return 0;
    const auto& types = prototypes();
    const Message* prototype = types[(data[0] | data[1] << 8) % types.size()];
    const char* packet = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;

    std::unique_ptr<Message> message(prototype->New());
    const bool read = ProtobufFromPacket(packet, length, *message);
    if (!read) {
        // A refused body is never handed on half read.
        if (message->ByteSizeLong() != 0) __builtin_trap();
    } else {
        std::unique_ptr<Message> again(prototype->New());
        const std::string repacked = ProtobufToString(7, *message);
        if (!ProtobufFromPacket(repacked.data(), repacked.size(), *again) ||
            !google::protobuf::util::MessageDifferencer::Equals(*message, *again))
            __builtin_trap();
    }

    // The same bytes as a received packet object, when they are one; a zipped
    // packet's body is what it unzips to.
    static ProtoPacketPool pool(4);
    if (IProtoPacket* p = pool.newPacket(packet, static_cast<int>(length), 1)) {
        std::unique_ptr<Message> fromPacket(prototype->New());
        const bool readPacket = ProtobufFromPacket(*p, *fromPacket);
        if (ProtoHelper::getResCode(packet, static_cast<int>(length)) != PROTO_RES_ZIPPED &&
            (readPacket != read ||
             (read && !google::protobuf::util::MessageDifferencer::Equals(*message, *fromPacket))))
            __builtin_trap();
        pool.freePacket(p);
    }
    return 0;
}
