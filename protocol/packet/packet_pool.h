#pragma once
// Pools that make packets and recycle a fixed set of 512-byte ones. Any thread
// may call a pool; a packet handed out is its caller's until freePacket.
// Packets still out when the pool goes are not freed by it. Pools are not
// copied (a copy would share and free one implementation twice).
#include "protocol/framlek_api.h"
#include "protocol/packet/proto_packet.h"

class FRAMLEK_API IProtoPacketPool {
public:
    virtual ~IProtoPacketPool();
    virtual IProtoPacket* newPacket(int uri, const char* body, int len, int connId) = 0;
    virtual IProtoPacket* newPacket(const char* raw, int len, int connId) = 0;
    virtual IProtoPacket* newPacket(int uri, const sox::Marshallable& msg) = 0;
    virtual void freePacket(IProtoPacket* packet) = 0;
};

class ProtoPacketPoolImp;

class FRAMLEK_API ProtoPacketPool : public IProtoPacketPool {
public:
    ProtoPacketPool();
    explicit ProtoPacketPool(int count);
    ~ProtoPacketPool() override;
    ProtoPacketPool(const ProtoPacketPool&) = delete;
    ProtoPacketPool& operator=(const ProtoPacketPool&) = delete;

    // Header (len + 10, uri, 200) around a copy of the body; null for a null
    // body or a packet that would reach PROTO_MAX_PACKET bytes.
    IProtoPacket* newPacket(int uri, const char* body, int len, int connId) override;
    // A packet of received bytes (zipped ones are unzipped); null, with a log
    // line, for fewer than 10 bytes, PROTO_MAX_PACKET bytes or more, a length
    // that disagrees with the header or a zipped body that does not unzip.
    IProtoPacket* newPacket(const char* raw, int len, int connId) override;
    // Throws sox::PackError when the message cannot be encoded.
    IProtoPacket* newPacket(int uri, const sox::Marshallable& msg) override;
    IProtoPacket* newPacket(int uri, const char* body, int len, int connId, int resCode);
    void freePacket(IProtoPacket* packet) override;

private:
    ProtoPacketPoolImp* mImp;
};

class AudioPacketPoolImp;

class FRAMLEK_API AudioPacketPool : public IProtoPacketPool {
public:
    AudioPacketPool();
    explicit AudioPacketPool(int count);
    ~AudioPacketPool() override;
    AudioPacketPool(const AudioPacketPool&) = delete;
    AudioPacketPool& operator=(const AudioPacketPool&) = delete;

    IProtoPacket* newPacket(int uri, const char* body, int len, int connId) override;
    IProtoPacket* newPacket(const char* raw, int len, int connId) override;
    IProtoPacket* newPacket(int uri, const sox::Marshallable& msg) override;
    void freePacket(IProtoPacket* packet) override;

private:
    AudioPacketPoolImp* mImp;
};
