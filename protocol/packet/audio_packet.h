#pragma once
// Compact audio packet, internal to framlek: a u16 header (bits 0-3 URI, bits
// 4-15 total length, at most 4095) and the sox body. Made only by
// AudioPacketPool.
#include "protocol/packet/proto_packet.h"

class AudioPacketPoolImp;

enum : int { AUDIO_HEADER_SIZE = 2, AUDIO_MAX_PACKET = 4095 };

class AudioPacket : public IProtoPacket {
public:
    AudioPacket(const AudioPacket&) = delete;
    AudioPacket& operator=(const AudioPacket&) = delete;

    int getConnId() const override { return connId; }
    unsigned int getUri() const override { return uri; }
    int getLength() const override { return length; }
    int getRes() const override { return res; }
    char* getData() const override { return data; }
    // An audio packet carries no protobuf body: nothing is read.
    bool unpack(google::protobuf::Message&) override { return true; }
    void unpack(sox::Marshallable& msg) override;
    IProtoPacket* clone() override;

    void setConnId(int id) { connId = id; }
    ProtoPacket::MemType getMemType() const { return memType; }
    void setMemType(ProtoPacket::MemType t) { memType = t; }
    void reset();
    // False (packet unchanged) when the body needs more than the header can
    // state or the buffer holds.
    bool marshal(unsigned int uri, const sox::Marshallable& msg);
    // Network input: false, nothing copied, when the header's total is under 2
    // or over what `len` or the buffer holds. Throws sox::UnpackError under 2 bytes.
    bool unmarshal(const char* raw, int len);

private:
    friend class AudioPacketPoolImp;
    AudioPacket(char* data, int length);
    ~AudioPacket() override;

    int connId;
    char* data;
    int length;
    unsigned int uri;
    int res;
    ProtoPacket::MemType memType;
    int capacity;
};
