/*
 * Implements both packet kinds behind IProtoPacket. A ProtoPacket and its buffer come from
 * mp_alloc, either as two blocks (newBuffer, then the constructor) or as one block holding the
 * packet followed by its buffer (withBuffer); `ownBlock` tells the destructor which case applies.
 * marshal encodes through ProtoHelper and copies the result into the fixed `capacity`, unmarshal
 * copies received bytes after checking the header, and the unpack methods read the body clamped to
 * the bytes the buffer holds. AudioPacket follows the same pattern with new[] buffers and a 2-byte
 * length/URI header, and clone yields a MEM_HEAP copy of either kind.
 */
#include "protocol/packet/proto_packet.h"

#include <google/protobuf/message.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/mempool/mempool.h"

#include "protocol/common/proto_helper.h"
#include "protocol/common/proto_log.h"
#include "protocol/packet/audio_packet.h"

IProtoPacket::~IProtoPacket() = default;

ProtoPacket::ProtoPacket(char* d, int len)
    : connId(-1),
      data(d),
      length(len),
      uri(0),
      res(PROTO_RES_OK),
      memType(ProtoPacket::MEM_HEAP),
      capacity(len) {}

// With `ownBlock`, the buffer sits inside the packet's own mp_alloc block and is released with it
// by operator delete, so freeing `data` here would free an address in the middle of a block.
ProtoPacket::~ProtoPacket() {
    if (!ownBlock) mp_free(data);
}

// Throws instead of returning null, as a plain operator new must, so callers of new never see a
// null packet.
void* ProtoPacket::operator new(std::size_t size) {
    if (void* p = mp_alloc(size)) return p;
    throw std::bad_alloc();
}

void ProtoPacket::operator delete(void* p) noexcept {
    mp_free(p);
}

// A zero or negative length asks for one byte, so mp_alloc never gets a request for zero bytes.
char* ProtoPacket::newBuffer(int length) {
    void* p = mp_alloc(length > 0 ? static_cast<std::size_t>(length) : 1);
    if (!p) throw std::bad_alloc();
    return static_cast<char*>(p);
}

ProtoPacket* ProtoPacket::withBuffer(int length, bool zero) {
    // The packet part is rounded up to a multiple of 16 so the buffer starts 16 bytes aligned
    // within the block: a 52-byte packet gives kHead 64.
    constexpr std::size_t kHead = (sizeof(ProtoPacket) + 15) & ~std::size_t{15};
    const std::size_t bytes = length > 0 ? static_cast<std::size_t>(length) : 1;
    void* block = mp_alloc(kHead + bytes);
    if (!block) throw std::bad_alloc();
    char* buffer = static_cast<char*>(block) + kHead;
    if (zero) std::memset(buffer, 0, bytes);
    // Freed as any packet: the destructor, then operator delete on the block.
    auto* p = ::new (block) ProtoPacket(buffer, length);
    p->ownBlock = true;
    return p;
}

void ProtoPacket::reset() {
    // The clamp keeps the fill inside the buffer even when `length` exceeds `capacity` after a
    // refused unmarshal; uri, res and length themselves are kept.
    std::memset(data, 0, std::clamp(length, 0, capacity));
    connId = -1;
}

bool ProtoPacket::marshal(unsigned int u, const sox::Marshallable& msg) {
    // The whole message is encoded before the size test, so an oversized message costs a full
    // encoding and is then refused with the packet untouched.
    const std::string bytes = ProtoHelper::ProtoToString(u, msg);
    if (bytes.size() > static_cast<std::size_t>(capacity)) return false;
    std::memcpy(data, bytes.data(), bytes.size());
    length = static_cast<int>(bytes.size());
    uri = u;
    return true;
}

// uri, res and length are set from the header before any check, so a refused call still changes
// them while `data` keeps its old bytes. Example: len 20, header length 20, capacity 16 passes the
// first two checks, fails the third, and leaves length 20 above capacity.
void ProtoPacket::unmarshal(const char* raw, int len) {
    sox::Unpack up(raw, len < 0 ? 0 : len);
    const std::uint32_t headLen = up.pop_uint32();
    uri = up.pop_uint32();
    res = up.pop_uint16();
    length = static_cast<int>(headLen);
    if (headLen != static_cast<std::uint32_t>(len)) {
        PLOG("ProtoPacket::unmarshal, _len!=len, len/_len=", len, headLen);
        return;
    }
    if (headLen > static_cast<std::uint32_t>(PROTO_MAX_PACKET)) {
        PLOG("ProtoPacket::unmarshal, _len is too large, len/_len=", len, headLen);
        return;
    }
    if (len > capacity) {
        PLOG("ProtoPacket::unmarshal, buffer too small, len/capacity=", len, capacity);
        return;
    }
    std::memcpy(data, raw, len);
}

// A refused unmarshal leaves `length` at the header's claim, which may pass
// the buffer: bodies are read only from the bytes the buffer holds.
void ProtoPacket::unpack(sox::Marshallable& msg) {
    const int held = std::clamp(length, 0, capacity);
    sox::Unpack up(data + PROTO_HEADER_SIZE, std::max(0, held - PROTO_HEADER_SIZE));
    msg.unmarshal(up);
}

// Returns whatever ParseFromArray returns; a packet shorter than its header gives an empty body.
bool ProtoPacket::unpack(google::protobuf::Message& msg) {
    const int held = std::clamp(length, 0, capacity);
    return msg.ParseFromArray(data + PROTO_HEADER_SIZE, std::max(0, held - PROTO_HEADER_SIZE));
}

IProtoPacket* ProtoPacket::clone() {
    // Only the held bytes are copied and they become the clone's capacity, while `length` is
    // copied as it stands, so an overlong length survives and the clone's own clamps contain it.
    const int n = std::clamp(length, 0, capacity);
    char* copy = newBuffer(n);
    std::memcpy(copy, data, n);
    auto* p = new ProtoPacket(copy, n);
    p->connId = connId;
    p->uri = uri;
    p->res = res;
    p->length = length;
    p->memType = MEM_HEAP;
    return p;
}

AudioPacket::AudioPacket(char* d, int len)
    : connId(-1),
      data(d),
      length(len),
      uri(0),
      res(PROTO_RES_OK),
      memType(ProtoPacket::MEM_HEAP),
      capacity(len) {}

// The buffer passed to the constructor must come from new[].
AudioPacket::~AudioPacket() {
    delete[] data;
}

void AudioPacket::reset() {
    std::memset(data, 0, std::clamp(length, 0, capacity));
    connId = -1;
}

bool AudioPacket::marshal(unsigned int u, const sox::Marshallable& msg) {
    const std::string bytes = ProtoHelper::AudioProtoToString(u, msg);
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(capacity)) return false;
    std::memcpy(data, bytes.data(), bytes.size());
    length = static_cast<int>(bytes.size());
    uri = u;
    return true;
}

// Unlike ProtoPacket::unmarshal, every check runs before any field changes, so a refused call
// leaves the packet as it was. The stated total is the top 12 bits of the first u16: with len 50
// and head 0x0283, total is 40, the URI is 3, and 40 bytes are copied while the other 10 are
// ignored. Fewer than 2 bytes throw sox::UnpackError.
bool AudioPacket::unmarshal(const char* raw, int len) {
    sox::Unpack up(raw, len < 0 ? 0 : len);
    const std::uint16_t head = up.pop_uint16();
    const int total = head >> 4;
    if (total < AUDIO_HEADER_SIZE || total > len || total > capacity) {
        PLOG("AudioPacket::unmarshal, bad length, len/total/capacity=", len, total, capacity);
        return false;
    }
    length = total;
    uri = head & 0xF;
    std::memcpy(data, raw, total);
    return true;
}

void AudioPacket::unpack(sox::Marshallable& msg) {
    const int held = std::clamp(length, 0, capacity);
    sox::Unpack up(data + AUDIO_HEADER_SIZE, std::max(0, held - AUDIO_HEADER_SIZE));
    msg.unmarshal(up);
}

IProtoPacket* AudioPacket::clone() {
    const int n = std::clamp(length, 0, capacity);
    // Rounds to one byte so that new[] gets a nonzero size when the held length is zero.
    char* copy = new char[n > 0 ? n : 1];
    std::memcpy(copy, data, n);
    auto* p = new AudioPacket(copy, n);
    p->connId = connId;
    p->uri = uri;
    p->res = res;
    p->length = length;
    p->memType = ProtoPacket::MEM_HEAP;
    return p;
}
