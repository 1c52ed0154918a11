#pragma once
// Packets of the service protocol: a 10-byte header (u32 total length, u32 URI,
// u16 resource code; little-endian) and a sox or protobuf body.
//
// A packet belongs to one owner at a time and carries no lock. Packets are made
// and given back through a pool (packet_pool.h); copying is deleted because a
// copy would share the buffer and free it twice: use clone() to duplicate.
#include <cstddef>
#include <cstdint>

#include "protocol/framlek_api.h"
#include "protocol/sox/marshallable.h"

namespace google::protobuf {
class Message;
}

class ProtoPacketPoolImp;

enum : int {
    PROTO_HEADER_SIZE = 10,
    PROTO_RES_OK = 200,
    PROTO_RES_ZIPPED = 10301,
    // A packet object takes a raw packet of at most this many bytes.
    PROTO_MAX_PACKET = 4194304,
};

class FRAMLEK_API IProtoPacket {
public:
    virtual ~IProtoPacket();
    virtual int getConnId() const = 0;
    virtual unsigned int getUri() const = 0;
    virtual int getLength() const = 0;
    virtual int getRes() const = 0;
    virtual char* getData() const = 0;
    virtual bool unpack(google::protobuf::Message& msg) = 0;
    // Throws sox::UnpackError when the body is too short for the record.
    virtual void unpack(sox::Marshallable& msg) = 0;
    virtual IProtoPacket* clone() = 0;
};

class FRAMLEK_API ProtoPacket : public IProtoPacket {
public:
    enum MemType { MEM_POOL = 0, MEM_HEAP = 1 };

    ProtoPacket(const ProtoPacket&) = delete;
    ProtoPacket& operator=(const ProtoPacket&) = delete;

    int getConnId() const override { return connId; }
    unsigned int getUri() const override { return uri; }
    int getLength() const override { return length; }
    int getRes() const override { return res; }
    char* getData() const override { return data; }
    bool unpack(google::protobuf::Message& msg) override;
    void unpack(sox::Marshallable& msg) override;
    IProtoPacket* clone() override;

    void setConnId(int id) { connId = id; }
    MemType getMemType() const { return memType; }
    void setMemType(MemType t) { memType = t; }

    // Zero-fills the bytes in use and forgets the connection.
    void reset();
    // Builds header and body into the packet's own buffer; false (packet
    // unchanged) when they do not fit it. Throws sox::PackError.
    bool marshal(unsigned int uri, const sox::Marshallable& msg);
    // Reads the header; copies the bytes only when `len` equals the header's
    // length, is at most PROTO_MAX_PACKET and fits the buffer. Throws
    // sox::UnpackError for fewer than 10 bytes.
    void unmarshal(const char* raw, int len);

private:
    friend class ProtoPacketPoolImp;
    // The packet and its buffer come from the guarded pool: received packets
    // are made on the network thread and freed on the core thread, which that
    // pool's per-thread caches serve without a lock per packet.
    ProtoPacket(char* data, int length);
    ~ProtoPacket() override;
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    // A buffer for the constructor, of at least one byte; not zero-filled.
    static char* newBuffer(int length);
    // A packet with a buffer of `length` bytes (at least one; zero-filled
    // when `zero`) in the same block, so that it costs one block, not two.
    static ProtoPacket* withBuffer(int length, bool zero);

    int connId;
    char* data;
    int length;
    unsigned int uri;
    int res;
    MemType memType;
    int capacity;           // bytes in `data`; `length` may differ after a refused unmarshal
    bool ownBlock = false;  // `data` lies in the packet's own block (withBuffer)
    ProtoPacket* poolNext = nullptr;  // the next one given back to the pool
};
