// The 10-byte header, the audio layout, zipped packets and the pools.
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/common/proto_helper.h"
#include "protocol/packet/packet_pool.h"

namespace {

// Marshals to no bytes, so its packet is the 10-byte header alone.
struct Empty : sox::Marshallable {
    void marshal(sox::Pack&) const override {}
    void unmarshal(const sox::Unpack&) override {}
};

// The tests' sizes show the layout: a 2-byte length, the string's bytes, then 4 bytes for n. So
// ("xy", 1) packs to 2 + 2 + 4 = 8 bytes.
struct Blob : sox::Marshallable {
    std::string s;
    std::uint32_t n = 0;
    Blob() = default;
    Blob(std::string str, std::uint32_t v) : s(std::move(str)), n(v) {}
    void marshal(sox::Pack& p) const override { p << s << n; }
    void unmarshal(const sox::Unpack& up) override { up >> s >> n; }
};

// Little-endian 10-byte header: a 4-byte total length, a 4-byte uri and a 2-byte result code.
// Example: header(30, 9, 200) gives 1E 00 00 00 09 00 00 00 C8 00.
std::string header(std::uint32_t len, std::uint32_t uri, std::uint16_t res) {
    std::string h(10, '\0');
    for (int i = 0; i < 4; ++i) h[i] = static_cast<char>(len >> (8 * i));
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>(uri >> (8 * i));
    h[8] = static_cast<char>(res);
    h[9] = static_cast<char>(res >> 8);
    return h;
}

// The length field counts the header too, so an empty body gives a packet of exactly 10 bytes.
std::string packet(std::uint32_t uri, const std::string& body, std::uint16_t res = 200) {
    return header(static_cast<std::uint32_t>(body.size() + 10), uri, res) + body;
}

// The body is a 4-byte stated unzipped length followed by a zlib stream at level 6, sent with
// result code 10301. compressBound sizes the buffer for the worst case, and resize trims it to the
// bytes actually written. statedLen can be set apart from body.size() to test refusals.
std::string zipped(std::uint32_t uri, const std::string& body, std::uint32_t statedLen) {
    uLongf n = compressBound(body.size());
    std::string z(n, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &n,
                        reinterpret_cast<const Bytef*>(body.data()), body.size(), 6),
              Z_OK);
    z.resize(n);
    std::string lenField(4, '\0');
    for (int i = 0; i < 4; ++i) lenField[i] = static_cast<char>(statedLen >> (8 * i));
    return packet(uri, lenField + z, 10301);
}

TEST(PacketStrings, HeaderOfAnEmptyMessage) {
    const std::string p = ProtoHelper::ProtoToString(1280262, Empty());
    EXPECT_EQ(p, std::string("\x0a\x00\x00\x00\x06\x89\x13\x00\xc8\x00", 10));
    const Blob b("abc", 5);
    const std::string full = ProtoHelper::ProtoToString(77, b);
    // The body form ignores the uri it is given: it equals exactly the bytes after the full
    // packet's header.
    EXPECT_EQ(full.substr(10), ProtoHelper::ApProtoToString(12345, b));
    EXPECT_EQ(ProtoHelper::getUri(full.data(), full.size()), 77u);
    EXPECT_EQ(ProtoHelper::getResCode(full.data(), full.size()), 200);
    EXPECT_EQ(ProtoHelper::getProtoData(full.data(), full.size()), full.substr(10));
    Blob r;
    ProtoHelper::unpack(full.data(), full.size(), r);
    EXPECT_EQ(r.s, "abc");
    EXPECT_EQ(r.n, 5u);
}

// Audio header: a 2-byte little-endian word with the uri's low nibble in bits 0 to 3 and the total
// length in bits 4 to 15. Here head = 10 << 4 | 4. The 4090-char Blob would need 2 + 4090 + 4 + 2
// = 4098 bytes, past the 4095 that 12 bits can state.
TEST(PacketStrings, AudioHeaderNibbleAndLength) {
    const Blob b("xy", 1);  // body 8 bytes, total 10
    const std::string a = ProtoHelper::AudioProtoToString(0x1234, b);
    ASSERT_EQ(a.size(), 10u);
    const unsigned head = static_cast<unsigned char>(a[0]) | static_cast<unsigned char>(a[1]) << 8;
    EXPECT_EQ(head & 0xF, 4u);
    EXPECT_EQ(head >> 4, 10u);
    EXPECT_TRUE(ProtoHelper::isValidAudioProto(a.data(), a.size()));
    // One byte short of the stated total makes the packet invalid.
    EXPECT_FALSE(ProtoHelper::isValidAudioProto(a.data(), a.size() - 1));
    Blob r;
    ProtoHelper::unpackAudio(a.data(), a.size(), r);
    EXPECT_EQ(r.s, "xy");
    // A body the 12-bit length cannot state is refused.
    EXPECT_EQ(ProtoHelper::AudioProtoToString(1, Blob(std::string(4090, 'z'), 0)), "");
}

// With fewer than 10 bytes, or a null pointer, the readers fall back to uri 0 and result 404. For
// the 4-byte audio case, the uri is the low nibble of byte 0 (0x35 gives 5), and the result code
// is still 404.
TEST(PacketStrings, ReadersNeverPassTheGivenLength) {
    const std::string p = packet(0x01020304, "");
    struct Case {
        std::string in;
        int len;
        unsigned uri;
        unsigned short res;
    } cases[] = {
        {p, 9, 0, 404},
        {p, 10, 0x01020304, 200},
        {p, 3, 0, 404},
        {std::string("\x35\x12\x00\x80", 4), 4, 5, 404},  // byte 3 >= 0x80: audio
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtoHelper::getUri(c.in.data(), c.len), c.uri) << c.len;
        EXPECT_EQ(ProtoHelper::getResCode(c.in.data(), c.len), c.res) << c.len;
    }
    EXPECT_EQ(ProtoHelper::getUri(nullptr, 20), 0u);
    EXPECT_EQ(ProtoHelper::getResCode(nullptr, 20), 404);
    EXPECT_EQ(ProtoHelper::getProtoData(p.data(), 9), "");
    Blob untouched("keep", 1);
    // An unpack from too few bytes leaves the target's fields as they were.
    ProtoHelper::unpack(p.data(), 9, untouched);
    EXPECT_EQ(untouched.s, "keep");
}

// With a list of 2, the first two packets come from the list and the third from the heap. A
// 96-byte packet fits a list buffer.
TEST(PacketPool, PoolCountsAndMemTypes) {
    ProtoPacketPool pool(2);
    const std::string raw = packet(5, std::string(86, 'b'));  // 96 bytes
    IProtoPacket* p[3];
    for (auto& x : p) x = pool.newPacket(raw.data(), raw.size(), 7);
    for (auto* x : p) ASSERT_NE(x, nullptr);
    EXPECT_EQ(static_cast<ProtoPacket*>(p[0])->getMemType(), ProtoPacket::MEM_POOL);
    EXPECT_EQ(static_cast<ProtoPacket*>(p[1])->getMemType(), ProtoPacket::MEM_POOL);
    EXPECT_EQ(static_cast<ProtoPacket*>(p[2])->getMemType(), ProtoPacket::MEM_HEAP);
    EXPECT_EQ(p[0]->getConnId(), 7);
    EXPECT_EQ(p[0]->getUri(), 5u);
    EXPECT_EQ(std::string(p[0]->getData(), p[0]->getLength()), raw);
    for (auto* x : p) pool.freePacket(x);
    // Only the two list packets came back: the third is allocated again.
    for (auto& x : p) x = pool.newPacket(raw.data(), raw.size(), 7);
    EXPECT_EQ(static_cast<ProtoPacket*>(p[1])->getMemType(), ProtoPacket::MEM_POOL);
    EXPECT_EQ(static_cast<ProtoPacket*>(p[2])->getMemType(), ProtoPacket::MEM_HEAP);
    for (auto* x : p) pool.freePacket(x);

    // 503 + 10 = 513 bytes is one past the largest list packet, so it goes to the heap. The
    // body-packet test probes the same 512/513 boundary.
    const std::string big = packet(5, std::string(503, 'c'));  // 513 bytes
    IProtoPacket* b = pool.newPacket(big.data(), big.size(), 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<ProtoPacket*>(b)->getMemType(), ProtoPacket::MEM_HEAP);
    pool.freePacket(b);
    // The test expects a null free to be accepted.
    pool.freePacket(nullptr);
}

// Received packets are taken on the network thread and freed on the core
// thread: in bursts of every size around the list's length, no list packet
// is lost or handed out twice, and each comes back with the bytes of its
// new packet only.
TEST(PacketPool, ListPacketsFreedOnAnotherThreadComeBack) {
    // The main thread takes packets and the freer thread returns them through a 64-slot ring.
    // taken and freed count positions in that ring. The freer stops only once done is set and
    // every taken packet has been freed.
    constexpr int kList = 8;
    ProtoPacketPool pool(kList);
    std::atomic<IProtoPacket*> slots[64] = {};
    std::atomic<int> taken{0}, freed{0};
    std::atomic<bool> done{false};
    std::thread freer([&] {
        int next = 0;
        while (!done.load() || next < taken.load()) {
            if (next == taken.load()) {
                std::this_thread::yield();
                continue;
            }
            IProtoPacket* p;
            while (!(p = slots[next % 64].exchange(nullptr))) std::this_thread::yield();
            pool.freePacket(p);
            ++next;
            freed.store(next);
        }
    });
    int n = 0;
    for (int burst : {1, 7, 8, 9, 16, 17, 63, 200}) {
        for (int i = 0; i < burst; ++i, ++n) {
            while (n - freed.load() >= 64) std::this_thread::yield();
            // Each packet gets a letter chosen by n, so bytes left over from the buffer's previous
            // owner would fail the comparison just below.
            const std::string raw = packet(5, std::string(20, static_cast<char>('a' + n % 26)));
            IProtoPacket* p = pool.newPacket(raw.data(), raw.size(), n);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(std::string(p->getData(), p->getLength()), raw);
            slots[n % 64].store(p);
            taken.store(n + 1);
        }
        while (freed.load() < n) std::this_thread::yield();
    }
    done.store(true);
    freer.join();
    // All the list packets are back: the list serves kList at once again.
    std::vector<IProtoPacket*> again;
    std::set<IProtoPacket*> distinct;
    const std::string raw = packet(5, "x");
    // Asks for kList + 1 packets: the first kList must be distinct list packets and the extra one
    // must come from the heap.
    for (int i = 0; i <= kList; ++i) again.push_back(pool.newPacket(raw.data(), raw.size(), 1));
    for (int i = 0; i < kList; ++i) {
        EXPECT_EQ(static_cast<ProtoPacket*>(again[i])->getMemType(), ProtoPacket::MEM_POOL);
        distinct.insert(again[i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kList));
    EXPECT_EQ(static_cast<ProtoPacket*>(again[kList])->getMemType(), ProtoPacket::MEM_HEAP);
    for (IProtoPacket* p : again) pool.freePacket(p);
}

TEST(PacketPool, RawInputThatIsRefused) {
    ProtoPacketPool pool(1);
    // Each header states a length (30 or 120) that differs from the byte count given (20 or 96).
    const std::string says30 = header(30, 9, 200) + std::string(10, 'q');
    const std::string says120 = header(120, 9, 200) + std::string(86, 'q');
    struct Case {
        const char* what;
        std::string raw;
        int len;
    } cases[] = {
        {"length disagrees", says30, 20},
        {"length disagrees, 96 vs 120", says120, 96},
        {"shorter than a header", std::string("\x09\0\0\0\0", 5), 5},
        {"empty", std::string(), 0},
        {"negative", std::string(), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pool.newPacket(c.raw.data(), c.len, 1), nullptr) << c.what;
    }
    // The list packet is still there.
    const std::string ok = packet(1, "x");
    IProtoPacket* p = pool.newPacket(ok.data(), ok.size(), 1);
    // Refused input must not use up the single list packet.
    EXPECT_EQ(static_cast<ProtoPacket*>(p)->getMemType(), ProtoPacket::MEM_POOL);
    pool.freePacket(p);
}

TEST(PacketPool, SizeLimit) {
    // A list of 0, so every packet comes from the heap.
    ProtoPacketPool pool(0);
    const int limit = PROTO_MAX_PACKET;
    std::string body(limit - 11, 'a');
    // The body plus the 10-byte header makes limit - 1 bytes, which is accepted. One more body
    // byte makes exactly the limit, which is refused.
    IProtoPacket* p = pool.newPacket(3, body.data(), body.size(), 2);  // 4194303 bytes
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getLength(), limit - 1);
    EXPECT_EQ(p->getRes(), 200);
    pool.freePacket(p);
    body.push_back('a');  // 9 bytes short of the limit: the packet would reach it
    EXPECT_EQ(pool.newPacket(3, body.data(), body.size(), 2), nullptr);
    EXPECT_EQ(pool.newPacket(3, body.data(), limit, 2), nullptr);
    // A null body pointer is refused.
    EXPECT_EQ(pool.newPacket(3, nullptr, 5, 2), nullptr);

    // The packet object itself accepts a header length of exactly the limit.
    const std::string raw = packet(3, std::string(limit - 10, 'r'));
    IProtoPacket* fresh = pool.newPacket(3, "x", 1, 0);
    auto* pp = static_cast<ProtoPacket*>(fresh);
    pp->unmarshal(raw.data(), raw.size());  // buffer of 11 bytes: refused, nothing copied
    // The length reports the header's claim even though no bytes were copied, and byte 10 still
    // holds the old 'x'.
    EXPECT_EQ(pp->getLength(), limit);
    EXPECT_EQ(pp->getData()[10], 'x');
    pool.freePacket(fresh);
}

TEST(PacketPool, ResCodeVariantAndMessages) {
    ProtoPacketPool pool(1);
    // The variant with a result code: a 2-byte body gives 2 + 10 = 12 bytes.
    IProtoPacket* p = pool.newPacket(3, "ab", 2, 4, 201);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getRes(), 201);
    EXPECT_EQ(p->getLength(), 12);
    pool.freePacket(p);

    const Blob small("s", 9);
    // A packet built from a message has no connection, so its connId is -1. It uses the list
    // packet when it fits.
    IProtoPacket* m = pool.newPacket(0x6A02, small);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<ProtoPacket*>(m)->getMemType(), ProtoPacket::MEM_POOL);
    EXPECT_EQ(m->getConnId(), -1);
    EXPECT_EQ(std::string(m->getData(), m->getLength()), ProtoHelper::ProtoToString(0x6A02, small));
    Blob r;
    m->unpack(r);
    EXPECT_EQ(r.s, "s");
    EXPECT_EQ(r.n, 9u);

    // The clone is a heap packet even when the original came from the list, and it stays readable
    // after the original is freed.
    IProtoPacket* c = m->clone();
    pool.freePacket(m);
    EXPECT_EQ(static_cast<ProtoPacket*>(c)->getMemType(), ProtoPacket::MEM_HEAP);
    EXPECT_EQ(c->getUri(), 0x6A02u);
    Blob r2;
    c->unpack(r2);
    EXPECT_EQ(r2.s, "s");
    pool.freePacket(c);

    const Blob large(std::string(600, 'L'), 1);
    IProtoPacket* h = pool.newPacket(8, large);
    EXPECT_EQ(static_cast<ProtoPacket*>(h)->getMemType(), ProtoPacket::MEM_HEAP);
    // 616 bytes is past the 512-byte list packets, so the packet goes to the heap.
    EXPECT_EQ(h->getLength(), 10 + 2 + 600 + 4);
    pool.freePacket(h);
}

// A packet made from a body is the packet its bytes make when received:
// header, fields and kind, at the list's size boundary and beyond it.
TEST(PacketPool, BodyPacketsEqualTheirReceivedForm) {
    struct Case {
        std::uint32_t uri;
        std::size_t bodyLen;
        int res;
    };
    // Body sizes 502 and 503 give 512 and 513 bytes, the list boundary. Uri 0xFFFFFFFF goes in as
    // int -1. Results -1 and 0x12345 keep only their low 16 bits (0xFFFF, 0x2345), and getRes must
    // match the received form.
    const Case cases[] = {{7, 0, 200}, {(2000u << 8) | 11, 1, 200}, {5, 502, 201},
                          {5, 503, 200}, {0xFFFFFFFFu, 40, -1},     {9, 10, 0x12345}};
    for (const Case& c : cases) {
        // Fresh pools for each case, so each case's single list packet is free.
        ProtoPacketPool made(1), received(1);
        std::string body(c.bodyLen, '\0');
        // i * 7 puts zero bytes in the body, so any copy that stopped at a NUL would fail the
        // comparison.
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
        const std::string raw = packet(c.uri, body, static_cast<std::uint16_t>(c.res & 0xFFFF));
        IProtoPacket* a = made.newPacket(static_cast<int>(c.uri), body.data(),
                                         static_cast<int>(body.size()), 3, c.res);
        IProtoPacket* b = received.newPacket(raw.data(), static_cast<int>(raw.size()), 3);
        ASSERT_NE(a, nullptr) << c.bodyLen;
        ASSERT_NE(b, nullptr) << c.bodyLen;
        EXPECT_EQ(std::string(a->getData(), a->getLength()), raw) << c.bodyLen;
        EXPECT_EQ(a->getLength(), b->getLength());
        EXPECT_EQ(a->getUri(), b->getUri());
        EXPECT_EQ(a->getRes(), b->getRes());
        EXPECT_EQ(a->getConnId(), 3);
        EXPECT_EQ(static_cast<ProtoPacket*>(a)->getMemType(),
                  static_cast<ProtoPacket*>(b)->getMemType())
            << c.bodyLen;
        made.freePacket(a);
        received.freePacket(b);
    }
}

TEST(PacketPool, ProtobufBody) {
    ProtoPacketPool pool(1);
    google::protobuf::UInt32Value v;
    v.set_value(300);
    const std::string body = v.SerializeAsString();
    IProtoPacket* p = pool.newPacket(1, body.data(), body.size(), 0);
    google::protobuf::UInt32Value r;
    EXPECT_TRUE(p->unpack(r));
    EXPECT_EQ(r.value(), 300u);
    pool.freePacket(p);
    const std::string junk("\xff\xff\xff", 3);
    p = pool.newPacket(1, junk.data(), junk.size(), 0);
    // Bytes that protobuf cannot parse make unpack return false.
    EXPECT_FALSE(p->unpack(r));
    pool.freePacket(p);
}

TEST(PacketPool, ZippedPackets) {
    ProtoPacketPool pool(1);
    std::string body;
    for (int i = 0; i < 300; ++i) body.push_back(static_cast<char>('a' + i % 7));
    const std::string z = zipped(0x1234, body, 300);
    IProtoPacket* p = pool.newPacket(z.data(), z.size(), 3);
    ASSERT_NE(p, nullptr);
    // The packet is stored unzipped: 300 body bytes + 10 = 310. The result reads 200, not the
    // 10301 it was sent with.
    EXPECT_EQ(p->getLength(), 310);
    EXPECT_EQ(p->getRes(), 200);
    EXPECT_EQ(p->getUri(), 0x1234u);
    EXPECT_EQ(p->getConnId(), 3);
    EXPECT_EQ(std::string(p->getData() + 10, 300), body);
    pool.freePacket(p);

    // Refused: a stated length too small for the data, corrupt data, a stated
    // length beyond what a packet can hold.
    const std::string tooSmall = zipped(1, body, 299);
    EXPECT_EQ(pool.newPacket(tooSmall.data(), tooSmall.size(), 3), nullptr);
    std::string corrupt = z;
    // Bytes 16 and 20 lie inside the zlib stream, which starts after the header and the 4-byte
    // stated length at offset 14.
    corrupt[16] ^= 0x55;
    corrupt[20] ^= 0x55;
    EXPECT_EQ(pool.newPacket(corrupt.data(), corrupt.size(), 3), nullptr);
    // Stated length limit - 9 plus the 10-byte header would be one byte past the limit.
    const std::string huge = zipped(1, body, PROTO_MAX_PACKET - 9);
    EXPECT_EQ(pool.newPacket(huge.data(), huge.size(), 3), nullptr);
    // Our own ZipString output reads back the same way.
    std::string copy = body;
    const std::string mine = ProtoHelper::ZipString(copy, 9);
    std::string uz = mine;
    EXPECT_EQ(ProtoHelper::UnZipString(uz, 300), body);
    // Unzipping needs room for the whole output: a stated 299 for 300 bytes gives an empty string.
    EXPECT_EQ(ProtoHelper::UnZipString(uz, 299), "");
}

TEST(AudioPool, LayoutAndUntrustedLengths) {
    AudioPacketPool pool(1);
    // Only the uri's low nibble is kept (0x13 gives 3). The length is 2 + 5 = 7, so byte 0 is 7 <<
    // 4 | 3 = 0x73.
    IProtoPacket* p = pool.newPacket(0x13, "hello", 5, 9);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getLength(), 7);
    EXPECT_EQ(p->getUri(), 3u);
    const std::string bytes(p->getData(), 7);
    EXPECT_EQ(bytes, std::string("\x73\x00hello", 7));
    google::protobuf::UInt32Value untouched;
    untouched.set_value(5);
    // The test expects unpack to report success and leave the message's value at 5.
    EXPECT_TRUE(p->unpack(untouched));
    EXPECT_EQ(untouched.value(), 5u);
    pool.freePacket(p);

    // Raw input: the header's total must fit the given bytes.
    IProtoPacket* r = pool.newPacket(bytes.data(), 7, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getLength(), 7);
    pool.freePacket(r);
    // 0xFFF5 >> 4 states a total of 4095, but only 102 bytes are given.
    const std::string says4095("\xf5\xff" + std::string(100, 'x'));
    EXPECT_EQ(pool.newPacket(says4095.data(), says4095.size(), 1), nullptr);
    // A stated total of 1 is smaller than the 2-byte header itself.
    EXPECT_EQ(pool.newPacket("\x10\x00", 2, 1), nullptr);  // total 1
    EXPECT_EQ(pool.newPacket("\x10", 1, 1), nullptr);
    // 4094 + 2 = 4096, one more than the 12-bit total can state.
    EXPECT_EQ(pool.newPacket(1, std::string(4094, 'a').data(), 4094, 1), nullptr);

    const Blob b("ab", 7);
    IProtoPacket* m = pool.newPacket(2, b);
    ASSERT_NE(m, nullptr);
    Blob back;
    m->unpack(back);
    EXPECT_EQ(back.s, "ab");
    EXPECT_EQ(back.n, 7u);
    IProtoPacket* c = m->clone();
    pool.freePacket(m);
    // The clone's bytes equal the helper's audio encoding of the same message.
    EXPECT_EQ(std::string(c->getData(), c->getLength()), ProtoHelper::AudioProtoToString(2, b));
    pool.freePacket(c);
}

}  // namespace
