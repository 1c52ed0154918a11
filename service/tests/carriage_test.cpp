// Packets that carry a protobuf message, and trace ids.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "protocol/packet/packet_pool.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/schema/trace_id.h"
#include "service/tests/wire_test_util.h"

namespace {

using wiretest::fromHex;
using wiretest::toHex;
using zel::protocol::PBServiceUpMsg;

// A message left at its defaults still gets the full 10-byte header. The length 0a is 10, so no
// body follows. URI 1280262 is written little-endian as 06 89 13 00, and the resource code 200 as
// c8 00.
TEST(Carriage, HeaderHoldsLengthUriAndResourceCode200) {
    // A message at its defaults is a packet of the bare header.
    EXPECT_EQ(toHex(ProtobufToString(1280262, zel::protocol::PBAPLoginReq())),
              "0a 00 00 00 06 89 13 00 c8 00");
    zel::protocol::PGetAppListReq req;
    req.set_appid(300);
    // (5023 << 8) | 6 is 1285894, written as 06 9f 13 00. The length 0d (13) counts the 10 header
    // bytes plus the body 10 ac 02, which is field 2 as varint 300.
    EXPECT_EQ(toHex(ProtobufToString((5023u << 8) | 6, req)),
              "0d 00 00 00 06 9f 13 00 c8 00 10 ac 02");
}

TEST(Carriage, UplinkRoundTripKeepsEveryField) {
    PBServiceUpMsg up;
    up.set_uid(4000000000u);
    up.set_suid((256ull << 32) | 4000000000u);
    up.set_servicetype(65535);
    up.set_appid(260);
    up.set_msg(std::string("\0\xff payload", 10));
    up.set_seqid(1);
    up.set_trace_id("0f8fad5b-d9cb-469f-a165-70867728950e");
    up.set_span_id(up.trace_id());
    up.set_original_uri("1285894");
    up.set_istrace(true);
    const std::string packet = ProtobufToString(1285894, up);
    // The packet is always the 10-byte header followed by the serialized message, with nothing
    // else.
    ASSERT_EQ(packet.size(), 10 + up.ByteSizeLong());

    PBServiceUpMsg back;
    // topsid is set here but never in `up`, so reading 0 after the unpack shows the target was
    // cleared before parsing.
    back.set_topsid(7);  // cleared by the unpack
    ASSERT_TRUE(ProtobufFromPacket(packet.data(), packet.size(), back));
    EXPECT_EQ(back.SerializeAsString(), up.SerializeAsString());
    EXPECT_EQ(back.topsid(), 0u);
    // Fields left at their defaults are not on the wire: no 5, 6, 8, 9, 10.
    std::string raw;
    // Only the body after the header is decoded. Prefixing "\n" lets a field on the first output
    // line match the patterns too.
    ASSERT_TRUE(wiretest::runProtoc("--decode_raw", packet.substr(10), &raw));
    for (const char* absent : {"\n5:", "\n6:", "\n8:", "\n9:", "\n10 "})
        EXPECT_EQ(("\n" + raw).find(absent), std::string::npos) << absent;
}

TEST(Carriage, UnpackDropsUnknownFieldsAndRefusesBadBodies) {
    // Field 9 is unknown to PKvGetReq: read past, and gone on re-serialising.
    std::string packet = std::string(10, '\0') + fromHex("12 01 61 48 05 12 00");
    zel::protocol::PKvGetReq req;
    ASSERT_TRUE(ProtobufFromPacket(packet.data(), packet.size(), req));
    ASSERT_EQ(req.key_size(), 2);
    EXPECT_EQ(toHex(req.SerializeAsString()), "12 01 61 12 00");

    // Nested too: an unknown field inside an embedded message.
    packet = std::string(10, '\0') + fromHex("22 04 18 05 78 01");
    zel::protocol::PBroadcastCrossSyncReq sync;
    ASSERT_TRUE(ProtobufFromPacket(packet.data(), packet.size(), sync));
    EXPECT_EQ(toHex(sync.SerializeAsString()), "22 02 18 05");

    // A body that fails half way leaves nothing behind to act on.
    packet = std::string(10, '\0') + fromHex("08 07 12 01 ff");
    zel::protocol::PBSubServiceTypesRes res;
    EXPECT_FALSE(ProtobufFromPacket(packet.data(), packet.size(), res));
    EXPECT_EQ(res.uid(), 0u);

    // Shorter than a header.
    EXPECT_FALSE(ProtobufFromPacket(packet.data(), 9, res));
    EXPECT_FALSE(ProtobufFromPacket(nullptr, 0, res));
    // The bare header is an empty body.
    EXPECT_TRUE(ProtobufFromPacket(packet.data(), 10, res));
}

TEST(Carriage, PacketsOfThePoolCarryTheMessage) {
    zel::protocol::PBUserGroupBcMsg bc;
    bc.set_usergrouptype(17);
    bc.set_usergroupid(99);
    bc.set_msgdata(std::string(3000, 'd'));
    bc.mutable_key2exstr()->insert({1, "v"});
    const std::string raw = ProtobufToString(518147, bc);

    ProtoPacketPool pool;
    IProtoPacket* packet = pool.newPacket(raw.data(), static_cast<int>(raw.size()), 5);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->getUri(), 518147u);
    EXPECT_EQ(packet->getRes(), 200);
    // The pool packet's length covers the whole packet, header included.
    EXPECT_EQ(packet->getLength(), static_cast<int>(raw.size()));
    zel::protocol::PBUserGroupBcMsg back;
    // This overload reads the body straight from a pool packet.
    EXPECT_TRUE(ProtobufFromPacket(*packet, back));
    EXPECT_EQ(back.SerializeAsString(), bc.SerializeAsString());
    pool.freePacket(packet);
}

TEST(TraceId, NewIdsAreLowerCaseUuidTextAndNeverRepeat) {
    // Version nibble 4 in the third group and variant 8, 9, a or b in the fourth, all lower-case
    // hex.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = newTraceId();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // All 100 ids are distinct.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(TraceId, TextTakesTheGuidWordsThenItsBytesInOrder) {
    const win::GUID g{
        0x0A1B2C3Du, 0x00E0, 0xBEEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    // The first word prints as 8 hex digits and the next two as 4 each, keeping leading zeros
    // (0a1b2c3d, 00e0). The 8 bytes follow in order, split 2 then 6.
    EXPECT_EQ(traceIdText(g), "0a1b2c3d-00e0-beef-0123-456789abcdef");
}

}  // namespace
