/*
 * Hands out packets for the protocol and audio formats from pools of 512-byte buffers. When a
 * packet is larger or the pool is empty, it falls back to a buffer allocated to size, and memType
 * records which, so freePacket either returns a packet to its pool or deletes it. Protocol packets
 * are built from raw received bytes (a zipped body is unzipped and rebuilt as a plain packet),
 * from a URI and body, or from a message. The protocol pool takes under a lock but accepts returns
 * lock-free on a separate stack that takers drain; the audio pool locks both sides.
 */
#include "protocol/packet/packet_pool.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "protocol/common/proto_helper.h"
#include "protocol/common/proto_lock.h"
#include "protocol/common/proto_log.h"
#include "protocol/packet/audio_packet.h"

namespace {
// Buffer size of every pooled packet; requests above it get a buffer of their own.
constexpr int kPooledSize = 512;
constexpr int kDefaultCount = 20;
// A zipped body never unzips to more than a packet can hold.
constexpr unsigned kMaxUnzipped = PROTO_MAX_PACKET - PROTO_HEADER_SIZE;

// Little-endian, as le32 reads back: 16 is written as bytes 10 00 00 00.
void put32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
std::uint32_t le32(const char* p) {
    return std::uint32_t(static_cast<unsigned char>(p[0])) |
           std::uint32_t(static_cast<unsigned char>(p[1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(p[2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(p[3])) << 24;
}

// True when the zlib stream is whole and holds no bytes at all.
bool unzipsToNothing(const std::string& zipped) {
    // Asks zlib to inflate into zero bytes of room; Z_OK with nothing written holds only for a
    // complete stream of empty content.
    Bytef none[1];
    uLongf n = 0;
    return uncompress(none, &n, reinterpret_cast<const Bytef*>(zipped.data()), zipped.size()) ==
               Z_OK &&
           n == 0;
}

// The header and the body into the len + 10 bytes at out.
void writeFramed(char* out, int uri, const char* body, int len, int resCode) {
    // Layout: total length including the 10-byte header at 0..3, URI at 4..7, result code low byte
    // at 8 and high at 9, body from 10. A 6-byte body gives total 16 and fills bytes 10..15.
    put32(out, static_cast<std::uint32_t>(len + PROTO_HEADER_SIZE));
    put32(out + 4, static_cast<std::uint32_t>(uri));
    out[8] = static_cast<char>(resCode & 0xFF);
    out[9] = static_cast<char>((resCode >> 8) & 0xFF);
    if (len) std::memcpy(out + PROTO_HEADER_SIZE, body, static_cast<std::size_t>(len));
}

std::string buildHeader(int uri, const char* body, int len, int resCode) {
    std::string out(PROTO_HEADER_SIZE + static_cast<std::size_t>(len), '\0');
    writeFramed(out.data(), uri, body, len, resCode);
    return out;
}
}  // namespace

IProtoPacketPool::~IProtoPacketPool() = default;

class ProtoPacketPoolImp {
public:
    static char* zeroed(int size) {
        char* b = ProtoPacket::newBuffer(size);
        std::memset(b, 0, size > 0 ? static_cast<std::size_t>(size) : 1);
        return b;
    }

    // Fills the list with count zeroed 512-byte packets and sets the pooled mirror to match.
    explicit ProtoPacketPoolImp(int count)
        : mMutex(new ProtoCritSection("ProtoPacketPoolImp::mMutex")) {
        for (int i = 0; i < count; ++i)
            freeList.push_back(new ProtoPacket(zeroed(kPooledSize), kPooledSize));
        pooled.store(freeList.size(), std::memory_order_relaxed);
    }
    // Returned packets are moved onto the list first so both sets are deleted; packets still out
    // with callers are not touched.
    ~ProtoPacketPoolImp() {
        PLOG("ProtoPacketPoolImp::~ProtoPacketPoolImp");
        mMutex->lock();
        takeReturned();
        for (ProtoPacket* p : freeList) delete p;
        freeList.clear();
        mMutex->unlock();
        delete mMutex;
    }

    // A list packet for `size` bytes, else one allocated to exactly that size;
    // `filled`: the caller writes all of a new one's bytes, so it is not zeroed.
    ProtoPacket* take(int size, bool filled = false) {
        // filled true leaves a new buffer unzeroed; MEM_HEAP makes freePacket delete it instead of
        // pooling it.
        if (size <= kPooledSize)
            if (ProtoPacket* p = takePooled()) return p;
        ProtoPacket* p = ProtoPacket::withBuffer(size, !filled);
        p->memType = ProtoPacket::MEM_HEAP;
        return p;
    }
    ProtoPacket* takePooled() {
        // In a burst both lists are soon empty: looked at without the lock,
        // they spare taking it only to find that. A packet given back
        // meanwhile serves a later call.
        if (pooled.load(std::memory_order_relaxed) == 0 &&
            !returned.load(std::memory_order_relaxed))
            return nullptr;
        mMutex->lock();
        // The returned stack is drained only when the list is empty, so one exchange serves many
        // takes.
        if (freeList.empty()) takeReturned();
        ProtoPacket* p = nullptr;
        if (!freeList.empty()) {
            p = freeList.front();
            freeList.pop_front();
            pooled.store(freeList.size(), std::memory_order_relaxed);
        }
        mMutex->unlock();
        // MEM_POOL is what routes the packet back here on free.
        if (p) p->memType = ProtoPacket::MEM_POOL;
        return p;
    }
    // Packets come back on another thread than the one that takes them
    // (received ones are freed on the core thread): they go onto a stack of
    // their own without the takers' lock, and a taker moves the whole stack
    // to its list when that runs dry, oldest first.
    void giveBack(ProtoPacket* p) {
        if (p->memType != ProtoPacket::MEM_POOL) {
            delete p;
            return;
        }
        // A lock-free push: on a lost race compare_exchange_weak reloads head and the link is set
        // again. Release pairs with the acquire exchange in takeReturned, so poolNext is seen set
        // when the chain is walked.
        ProtoPacket* head = returned.load(std::memory_order_relaxed);
        do {
            p->poolNext = head;
        } while (!returned.compare_exchange_weak(head, p, std::memory_order_release,
                                                 std::memory_order_relaxed));
    }
    // Caller holds mMutex.
    void takeReturned() {
        // Takes the whole stack in one step; givers meanwhile start a new one.
        ProtoPacket* chain = returned.exchange(nullptr, std::memory_order_acquire);
        const std::size_t first = freeList.size();
        for (; chain; chain = chain->poolNext) freeList.push_back(chain);
        // The chain is newest first, so the appended run is reversed: given back A, B, C, the
        // chain reads C, B, A and the list ends A, B, C.
        std::reverse(freeList.begin() + static_cast<std::ptrdiff_t>(first), freeList.end());
    }

    IProtoPacket* fromRaw(const char* raw, int len, int connId) {
        // Lengths of PROTO_MAX_PACKET and up are refused before any header is read.
        if (len >= PROTO_MAX_PACKET) {
            PLOG("ProtoPacketPoolImp::newPacket, size too large, len/connId=", len, connId);
            return nullptr;
        }
        if (!raw || len < PROTO_HEADER_SIZE) {
            // Never a throw on the network thread for a short read.
            PLOG("ProtoPacketPoolImp::newPacket, packet too short, len/connId=", len, connId);
            return nullptr;
        }
        // A zipped packet needs 14 bytes: the 10-byte header, then the unzipped body length at
        // 10..13, then the zlib stream.
        if (len >= 14 && ProtoHelper::getResCode(raw, len) == PROTO_RES_ZIPPED) {
            const std::uint32_t uri = le32(raw + 4);
            const std::uint32_t unzippedLen = le32(raw + 10);
            PLOG("ProtoPacketPoolImp::newPacket, zip packet, uri = ", uri >> 8, uri & 0xFF);
            // The stated length is checked before unzipping, so no buffer larger than a packet
            // body is asked for.
            if (unzippedLen > kMaxUnzipped) {
                PLOG("ProtoPacketPoolImp::newPacket, zip packet too large, unzipLen/connId=",
                     unzippedLen, connId);
                return nullptr;
            }
            std::string zipped(raw + 14, len - 14);
            std::string body = ProtoHelper::UnZipString(zipped, unzippedLen);
            // An empty result is a failure unless the stream really holds nothing.
            if (body.empty() && (unzippedLen != 0 || !unzipsToNothing(zipped))) {
                PLOG("ProtoPacketPoolImp::newPacket, unzip failed, uri/connId=", uri, connId);
                return nullptr;
            }
            // Rebuilt as a plain packet with result PROTO_RES_OK, so the zipped form never leaves
            // this function; fromPlain checks the rebuilt size again.
            const std::string plain = buildHeader(static_cast<int>(uri), body.data(),
                                                  static_cast<int>(body.size()), PROTO_RES_OK);
            return fromPlain(plain.data(), static_cast<int>(plain.size()), connId);
        }
        return fromPlain(raw, len, connId);
    }

    IProtoPacket* fromPlain(const char* raw, int len, int connId) {
        if (len >= PROTO_MAX_PACKET) {
            PLOG("ProtoPacketPoolImp::newPacket, size too large, len/connId=", len, connId);
            return nullptr;
        }
        // unmarshal copies all len bytes, or the packet is given back unused.
        ProtoPacket* p = take(len, true);
        p->connId = connId;
        p->unmarshal(raw, len);
        // A mismatch means unmarshal did not take all len bytes as one packet; the packet goes
        // back to the pool or is deleted.
        if (p->getLength() != len) {
            PLOG("ProtoPacketPoolImp::newPacket, size not match, len/getLength()/connId=", len,
                 p->getLength(), connId);
            giveBack(p);
            PLOG("ProtoPacketPoolImp::newPacket, size not match, return NULL.");
            return nullptr;
        }
        return p;
    }

    IProtoPacket* fromBody(int uri, const char* body, int len, int connId, int resCode) {
        // A null body is refused even when len is 0.
        if (!body || len < 0) return nullptr;
        if (len >= PROTO_MAX_PACKET) {
            PLOG("ProtoPacketPoolImp::newPacket, size too large, uri/len/connId=", uri, len,
                 connId);
            return nullptr;
        }
        const int total = len + PROTO_HEADER_SIZE;
        // Compared as the 16 bits the header keeps, so a resCode whose low 16 bits are
        // PROTO_RES_ZIPPED counts as zipped.
        const unsigned code = static_cast<unsigned>(resCode) & 0xFFFF;  // as the header holds it
        // Such packets go through fromRaw: a zipped body is unzipped as if received, and a total
        // at or above PROTO_MAX_PACKET is refused there with its log.
        if (code == PROTO_RES_ZIPPED || total >= PROTO_MAX_PACKET) {
            // Unzipped, or refused, as received bytes are.
            const std::string bytes = buildHeader(uri, body, len, resCode);
            return fromRaw(bytes.data(), static_cast<int>(bytes.size()), connId);
        }
        // Written straight into the packet: an enveloped message makes one
        // of these for every message it carries.
        ProtoPacket* p = take(total, true);
        writeFramed(p->data, uri, body, len, resCode);
        p->length = total;
        p->uri = static_cast<unsigned>(uri);
        // res holds the masked code, as the header does.
        p->res = static_cast<int>(code);
        p->connId = connId;
        return p;
    }

    // Serialises once to learn the size; a pooled packet then marshals the message into its own
    // buffer, while a heap packet copies the serialised bytes. Packets made here carry connId -1.
    IProtoPacket* fromMessage(int uri, const sox::Marshallable& msg) {
        const std::string bytes = ProtoHelper::ProtoToString(static_cast<unsigned>(uri), msg);
        if (bytes.size() <= static_cast<std::size_t>(kPooledSize)) {
            if (ProtoPacket* p = takePooled()) {
                p->connId = -1;
                p->marshal(static_cast<unsigned>(uri), msg);
                return p;
            }
        }
        // Up to PROTO_MAX_PACKET - 1 bytes; a larger message gives null.
        if (bytes.size() < static_cast<std::size_t>(PROTO_MAX_PACKET)) {
            const int n = static_cast<int>(bytes.size());
            ProtoPacket* p = ProtoPacket::withBuffer(n, false);
            p->connId = -1;
            p->memType = ProtoPacket::MEM_HEAP;
            p->unmarshal(bytes.data(), n);
            return p;
        }
        PLOG("ProtoPacketPoolImp::newPacket, size too large, uri=", uri);
        return nullptr;
    }

    // Null is ignored; pooled packets are reset before being pushed back, heap ones deleted.
    void freePacket(IProtoPacket* packet) {
        if (!packet) return;
        auto* p = static_cast<ProtoPacket*>(packet);
        if (p->memType != ProtoPacket::MEM_POOL) {
            delete p;
            return;
        }
        p->reset();
        giveBack(p);
    }

private:
    ProtoCritSection* mMutex;
    std::deque<ProtoPacket*> freeList;  // the takers' list, under mMutex
    // freeList.size(), written under mMutex; on a line of its own.
    alignas(64) std::atomic<std::size_t> pooled{0};
    // Given back, newest first; written by the freeing threads.
    alignas(64) std::atomic<ProtoPacket*> returned{nullptr};
};

ProtoPacketPool::ProtoPacketPool() : mImp(new ProtoPacketPoolImp(kDefaultCount)) {}
ProtoPacketPool::ProtoPacketPool(int count) : mImp(new ProtoPacketPoolImp(count)) {}
ProtoPacketPool::~ProtoPacketPool() {
    delete mImp;
}
// Without a result code the packet carries PROTO_RES_OK.
IProtoPacket* ProtoPacketPool::newPacket(int uri, const char* body, int len, int connId) {
    return mImp->fromBody(uri, body, len, connId, PROTO_RES_OK);
}
IProtoPacket* ProtoPacketPool::newPacket(int uri, const char* body, int len, int connId,
                                         int resCode) {
    return mImp->fromBody(uri, body, len, connId, resCode);
}
IProtoPacket* ProtoPacketPool::newPacket(const char* raw, int len, int connId) {
    return mImp->fromRaw(raw, len, connId);
}
IProtoPacket* ProtoPacketPool::newPacket(int uri, const sox::Marshallable& msg) {
    return mImp->fromMessage(uri, msg);
}
void ProtoPacketPool::freePacket(IProtoPacket* packet) {
    mImp->freePacket(packet);
}

// The audio pool keeps one list under one mutex for taking and giving back alike, with no
// lock-free side.
class AudioPacketPoolImp {
public:
    explicit AudioPacketPoolImp(int count) {
        for (int i = 0; i < count; ++i)
            freeList.push_back(new AudioPacket(new char[kPooledSize](), kPooledSize));
    }
    ~AudioPacketPoolImp() {
        ProtoAutoLock lock(&mMutex);
        for (AudioPacket* p : freeList) delete p;
        freeList.clear();
    }

    AudioPacket* take(int size) {
        if (size <= kPooledSize) {
            ProtoAutoLock lock(&mMutex);
            if (!freeList.empty()) {
                AudioPacket* p = freeList.front();
                freeList.pop_front();
                p->memType = ProtoPacket::MEM_POOL;
                return p;
            }
        }
        // A size of 0 still gets a one-byte buffer.
        auto* p = new AudioPacket(new char[size > 0 ? size : 1](), size);
        p->memType = ProtoPacket::MEM_HEAP;
        return p;
    }
    void giveBack(AudioPacket* p) {
        if (p->memType != ProtoPacket::MEM_POOL) {
            delete p;
            return;
        }
        ProtoAutoLock lock(&mMutex);
        freeList.push_back(p);
    }

    // unmarshal checks the 2-byte header against len; on refusal the packet goes back unused.
    IProtoPacket* fromRaw(const char* raw, int len, int connId) {
        if (!raw || len < AUDIO_HEADER_SIZE) return nullptr;
        AudioPacket* p = take(len);
        p->connId = connId;
        if (!p->unmarshal(raw, len)) {
            giveBack(p);
            return nullptr;
        }
        return p;
    }

    // Header in two bytes, low first: URI in bits 0-3, total in bits 4-15. URI 3 with a 10-byte
    // body gives total 12, head 3 | 12 << 4 = 0xC3, bytes C3 00. URI bits above the fourth are
    // dropped, and bodies above 4093 bytes are refused.
    IProtoPacket* fromBody(int uri, const char* body, int len, int connId) {
        if (!body || len < 0 || len > AUDIO_MAX_PACKET - AUDIO_HEADER_SIZE) return nullptr;
        const int total = len + AUDIO_HEADER_SIZE;
        AudioPacket* p = take(total);
        const unsigned head =
            (static_cast<unsigned>(uri) & 0xF) | (static_cast<unsigned>(total) << 4);
        p->data[0] = static_cast<char>(head & 0xFF);
        p->data[1] = static_cast<char>(head >> 8);
        if (len) std::memcpy(p->data + AUDIO_HEADER_SIZE, body, len);
        p->length = total;
        p->uri = static_cast<unsigned>(uri) & 0xF;
        p->connId = connId;
        return p;
    }

    // An empty serialisation gives null. As in the protocol pool, a pooled packet marshals the
    // message itself and a heap one copies the bytes.
    IProtoPacket* fromMessage(int uri, const sox::Marshallable& msg) {
        const std::string bytes = ProtoHelper::AudioProtoToString(static_cast<unsigned>(uri), msg);
        if (bytes.empty()) return nullptr;
        AudioPacket* p = take(static_cast<int>(bytes.size()));
        p->connId = -1;
        if (p->memType == ProtoPacket::MEM_POOL) {
            p->marshal(static_cast<unsigned>(uri), msg);
        } else {
            p->unmarshal(bytes.data(), static_cast<int>(bytes.size()));
        }
        return p;
    }

    // Same rule as the protocol pool: pooled packets are reset and returned, others deleted.
    void freePacket(IProtoPacket* packet) {
        if (!packet) return;
        auto* p = static_cast<AudioPacket*>(packet);
        if (p->memType != ProtoPacket::MEM_POOL) {
            delete p;
            return;
        }
        p->reset();
        giveBack(p);
    }

private:
    ProtoMutex mMutex;
    std::deque<AudioPacket*> freeList;
};

AudioPacketPool::AudioPacketPool() : mImp(new AudioPacketPoolImp(kDefaultCount)) {}
AudioPacketPool::AudioPacketPool(int count) : mImp(new AudioPacketPoolImp(count)) {}
AudioPacketPool::~AudioPacketPool() {
    delete mImp;
}
IProtoPacket* AudioPacketPool::newPacket(int uri, const char* body, int len, int connId) {
    return mImp->fromBody(uri, body, len, connId);
}
IProtoPacket* AudioPacketPool::newPacket(const char* raw, int len, int connId) {
    return mImp->fromRaw(raw, len, connId);
}
IProtoPacket* AudioPacketPool::newPacket(int uri, const sox::Marshallable& msg) {
    return mImp->fromMessage(uri, msg);
}
void AudioPacketPool::freePacket(IProtoPacket* packet) {
    mImp->freePacket(packet);
}
