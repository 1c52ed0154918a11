// The downlink message's fields read without the protobuf library: which
// bodies it reads itself, and that what it reads is what the library's parse
// leaves in the message.
#include <gtest/gtest.h>

#include <string>

#include "protocol/packet/packet_pool.h"
#include "service/dispatch/down_msg_fields.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/tests/wire_test_util.h"

namespace {

using wiretest::fromHex;

// Compares every field, so a field that one reader fills and the other leaves unset fails the
// case.
void expectSame(const DownMsgFields& a, const DownMsgFields& b) {
    EXPECT_EQ(a.appid, b.appid);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.msg, b.msg);
    EXPECT_EQ(a.suid, b.suid);
    EXPECT_EQ(a.seqid, b.seqid);
    EXPECT_EQ(a.topsid, b.topsid);
    EXPECT_EQ(a.errcode, b.errcode);
    EXPECT_EQ(a.traceId, b.traceId);
    EXPECT_EQ(a.spanId, b.spanId);
    EXPECT_EQ(a.originalUri, b.originalUri);
    EXPECT_EQ(a.isTrace, b.isTrace);
}

// Each hex body goes through both readers. When readPlainDownMsg accepts a body, the library must
// parse it too and both must give the same fields; when it refuses, its output must still equal a
// default-constructed DownMsgFields.
TEST(DownMsgFields, ReadsThePlainFormAsTheLibraryParsesItAndLeavesTheRest) {
    struct Case {
        const char* name;
        const char* body;
        bool plain;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"appid and payload", "08 09 1a 03 706179", true},
        {"the last of a repeated field", "08 05 1a 01 61 08 09 1a 02 6263", true},
        {"32-bit field at its top", "08 ffffffff0f", true},
        {"64-bit fields", "20 ffffffffffffffff7f 28 01", true},
        {"ascii texts and flag", "4a 02 7431 52 01 73 5a 03 313233 60 02", true},
        {"non-ascii text", "4a 02 c3a9", false},
        {"invalid text", "4a 01 ff", false},
        {"32-bit field wider than 32 bits", "08 ffffffff1f", false},
        {"ten-byte varint", "20 ffffffffffffffffff01", false},
        {"flag as a ten-byte varint", "60 80808080808080808001", false},
        {"map entry", "3a 05 0801 120161", false},
        {"unknown field", "a001 05 08 09", false},
        {"known field, other wire type", "0d 01000000 08 09", false},
        {"payload runs past the end", "1a 05 7061", false},
        {"varint runs past the end", "08 ff", false},
        {"field number zero", "00 01", false},
        {"group", "0b 0c", false},
    };
    for (const Case& c : cases) {
        // Tags every failure inside this loop pass with the case name.
        SCOPED_TRACE(c.name);
        const std::string body = fromHex(c.body);
        DownMsgFields fast;
        EXPECT_EQ(readPlainDownMsg(body.data(), body.size(), &fast), c.plain);
        zel::protocol::PBServiceDownMsg m;
        const bool parsed = m.ParseFromString(body);
        if (c.plain) {
            ASSERT_TRUE(parsed);
            expectSame(fast, downMsgFields(m));
        } else {
            expectSame(fast, DownMsgFields{});
        }
    }
}

TEST(DownMsgFields, APacketIsReadFromItsBody) {
    zel::protocol::PBServiceDownMsg m;
    m.set_appid(9);
    // A 300-byte msg needs a two-byte protobuf length varint, so the reader takes its multi-byte
    // length path.
    m.set_msg(std::string(300, 'p'));
    m.set_trace_id("t");
    m.set_seqid(77);
    const std::string frame = ProtobufToString(7, m);
    ProtoPacketPool pool(2);
    // The pool parses the framed message into a packet, and the packet overload of
    // readPlainDownMsg reads the body from it.
    IProtoPacket* p = pool.newPacket(frame.data(), static_cast<int>(frame.size()), 1);
    ASSERT_NE(p, nullptr);
    DownMsgFields f;
    ASSERT_TRUE(readPlainDownMsg(*p, &f));
    expectSame(f, downMsgFields(m));
    pool.freePacket(p);
}

}  // namespace
