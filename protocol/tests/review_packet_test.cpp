// Untrusted input to the pools and packets: zipped packets that claim an empty
// body, headers that claim more than a packet holds, lengths near the int limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <string>

#include "protocol/common/proto_helper.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/sox/sox.h"

namespace {

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string packet(std::uint32_t uri, const std::string& body, std::uint16_t res) {
    std::string h = le32(static_cast<std::uint32_t>(body.size() + 10)) + le32(uri);
    h.push_back(static_cast<char>(res));
    h.push_back(static_cast<char>(res >> 8));
    return h + body;
}

std::string deflate(const std::string& body) {
    uLongf n = compressBound(body.size());
    std::string z(n, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &n,
                        reinterpret_cast<const Bytef*>(body.data()), body.size(), 6),
              Z_OK);
    z.resize(n);
    return z;
}

// Uri 0x2102 with result 10301; the body is the 4-byte stated length followed by the given stream.
std::string zippedPacket(const std::string& stream, std::uint32_t statedLen) {
    return packet(0x2102, le32(statedLen) + stream, 10301);
}

// A stated length of 0 is accepted only for a complete zlib stream that inflates to nothing. The
// accepted packet is then just a 10-byte header.
TEST(ReviewZipped, StatedEmptyBodyMustUnzipToNothing) {
    struct Case {
        const char* what;
        std::string stream;
        bool accepted;
    } cases[] = {
        {"a whole empty stream", deflate(""), true},
        {"bytes that are no zlib stream", std::string("garbage!"), false},
        {"a stream that holds bytes", deflate("not empty"), false},
        {"an empty stream cut short", deflate("").substr(0, 4), false},
    };
    for (const Case& c : cases) {
        ProtoPacketPool pool(1);
        const std::string raw = zippedPacket(c.stream, 0);
        IProtoPacket* p = pool.newPacket(raw.data(), static_cast<int>(raw.size()), 4);
        EXPECT_EQ(p != nullptr, c.accepted) << c.what;
        if (p) {
            EXPECT_EQ(p->getLength(), 10) << c.what;
            EXPECT_EQ(p->getRes(), 200) << c.what;
            EXPECT_EQ(p->getUri(), 0x2102u) << c.what;
        }
        // Refused cases pass nullptr here, which the pool accepts.
        pool.freePacket(p);
    }
}

// Reads a 1000-byte field: more than a pooled packet's buffer holds.
struct Wide : sox::Marshallable {
    std::string field;
    void marshal(sox::Pack&) const override {}
    // Asks for 1000 bytes at once, so the read must go past the end of any 512-byte list buffer.
    void unmarshal(const sox::Unpack& up) override { field.assign(up.pop_fetch_ptr(1000), 1000); }
};

TEST(ReviewPacket, RefusedUnmarshalKeepsReadsInsideTheBuffer) {
    ProtoPacketPool pool(1);
    const std::string small = packet(7, std::string(20, 'b'), 200);
    IProtoPacket* got = pool.newPacket(small.data(), static_cast<int>(small.size()), 1);
    ASSERT_NE(got, nullptr);
    auto* p = static_cast<ProtoPacket*>(got);
    ASSERT_EQ(p->getMemType(), ProtoPacket::MEM_POOL);

    // A header that claims 100000 bytes over 20 given ones: nothing copied, the
    // claim stays visible, and the body reads stop at the 512-byte buffer.
    const std::string claim = le32(100000) + le32(9) + std::string("\xc8\x00", 2) + "0123456789";
    p->unmarshal(claim.data(), static_cast<int>(claim.size()));
    EXPECT_EQ(p->getLength(), 100000);
    Wide w;
    // The body reads are bounded by the buffer, not by the claimed 100000, so the wide read throws
    // instead of running past the buffer.
    EXPECT_THROW(p->unpack(w), sox::UnpackError);
    IProtoPacket* c = p->clone();
    // A clone of the claiming packet keeps the same bound.
    EXPECT_THROW(c->unpack(w), sox::UnpackError);
    pool.freePacket(c);
    pool.freePacket(p);
}

TEST(ReviewAudioPool, BodyLengthNearTheIntLimitIsRefused) {
    AudioPacketPool pool(1);
    const char body[4] = {1, 2, 3, 4};
    // Adding the 2-byte header to INT_MAX or INT_MAX - 1 would overflow int. 4094 + 2 passes the
    // 12-bit total. All three are refused.
    for (int len : {INT_MAX, INT_MAX - 1, 4094}) {
        EXPECT_EQ(pool.newPacket(1, body, len, 0), nullptr) << len;
    }
    const std::string full(4093, 'a');
    IProtoPacket* p = pool.newPacket(1, full.data(), 4093, 0);
    ASSERT_NE(p, nullptr);
    // 4093 + 2 = 4095, the largest total 12 bits can hold.
    EXPECT_EQ(p->getLength(), 4095);
    pool.freePacket(p);
}

TEST(ReviewAudioHeader, ValidOnlyWhenTheStatedTotalIsTheGivenLength) {
    // 0x73 states a total of 7 (0x73 >> 4). Only a len of exactly 7 is valid, and a null pointer
    // is never valid.
    const char seven[7] = {0x73, 0x00, 'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* p;
        int len;
        bool valid;
    } cases[] = {
        {seven, 7, true},   {seven, 6, false},    {seven, 1, false},
        {seven, -1, false}, {nullptr, -1, false}, {nullptr, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProtoHelper::isValidAudioProto(c.p, c.len), c.valid) << c.len;
}

}  // namespace
