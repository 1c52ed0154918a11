#pragma once
// Carriage of service protocol messages in packets: the whole serialised
// message is the body behind the 10-byte packet header (uint32 total length,
// uint32 URI, uint16 resource code 200; little-endian).
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The body of a received packet parsed as M (ProtobufFromPacket), into a
// message the thread keeps from packet to packet, so that its strings keep
// their room and a stream of received messages allocates nothing. A body
// parsed while the thread's message is in use (a packet inside a packet) or
// one that would leave a large message behind gets a message of its own.
template <class M>
class ReceivedMessage {
public:
    explicit ReceivedMessage(const IProtoPacket& packet) {
        Slot& s = slot();
        if (!s.busy && packet.getLength() <= kKeptBody) {
            s.busy = true;
            kept_ = true;
            message_ = &s.message;
        } else {
            message_ = &own_.emplace();
        }
        ok_ = ProtobufFromPacket(packet, *message_);
    }
    ~ReceivedMessage() {
        if (kept_) slot().busy = false;
    }
    ReceivedMessage(const ReceivedMessage&) = delete;
    ReceivedMessage& operator=(const ReceivedMessage&) = delete;

    bool parsed() const { return ok_; }
    const M& operator*() const { return *message_; }
    const M* operator->() const { return message_; }

private:
    static constexpr int kKeptBody = 16384;
    struct Slot {
        M message;
        bool busy = false;
    };
    static Slot& slot() {
        thread_local Slot s;
        return s;
    }

    std::optional<M> own_;
    M* message_ = nullptr;
    bool kept_ = false;
    bool ok_ = false;
};
