// Wire form of the schema's messages, checked against protoc itself.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/schema/protobuf_log.h"
#include "service/schema/tracedata.pb.h"
#include "service/tests/wire_test_util.h"

namespace {

using wiretest::fromHex;
using wiretest::newMessage;
using wiretest::runProtoc;
using wiretest::toHex;

// Each case names a message type, gives its text-format body and the expected serialised bytes as
// spaced lowercase hex; an empty text with an empty hex means the message serialises to nothing at
// all.
struct EncodeCase {
    const char* type;
    const char* text;  // text format of the message
    const char* hex;   // its serialised form
};

// Several cases pin proto3 rules: a field at its default, such as "timestamp: 0" or an empty
// string, writes no bytes; repeated integers are packed under one length prefix ("uid: 1 uid: 300"
// gives field 2, length 3, then the varints 01 and ac 02); and a map entry with an empty key and
// an empty value still carries both parts. The negative userPort takes ten bytes because its
// varint is sign-extended to 64 bits.
const EncodeCase kEncodeCases[] = {
    {"PKvSetReq", R"(kv { key: "a" value: "b" })", "12 06 0a 01 61 12 01 62"},
    {"PKvSetReq", R"(kv { key: "" value: "" })", "12 04 0a 00 12 00"},
    {"PKvGetReq", R"(key: "a" key: "")", "12 01 61 12 00"},
    {"PGetAppListReq", "appId: 300", "10 ac 02"},
    {"PGetServerListRes", "", ""},
    {"PApDispatcherReq", R"(key2Exstr { key: 0 value: "" })", "8a 01 04 08 00 12 00"},
    {"PApDispatcherReq", "suid: 1", "80 01 01"},
    {"PApDispatcherReq", R"(context: "c" appid: 2 key2Exstr { key: 1 value: "v" })",
     "0a 01 63 10 02 8a 01 05 08 01 12 01 76"},
    {"PBroadcastCrossSyncReq", "bcReq { }", "22 00"},
    {"PQueryUgOnlineRes", R"(apSrvId: "x" apSrvId: "")", "22 01 78 22 00"},
    {"PPingBroadcasterReq", "timestamp: 0", ""},
    {"PPingUnicasterRes", "timestamp: 0", ""},
    {"PQueryUserOnlineReq", "uid: 1 uid: 300", "12 03 01 ac 02"},
    {"PQueryUserOnlineRes", "uid2ap { key: 5 value { } }", "12 04 08 05 12 00"},
    {"PQueryUserOnlineRes.ApIdList", R"(srvId: "a" srvId: "")", "0a 01 61 0a 00"},
    {"PUnicastCrossSyncReq", "ucReq { }", "12 00"},
    {"PReportUserEvent", "add { } remove { }", "1a 00 22 00"},
    {"PReportUserGroupEvent", R"(add { apId: "a" } remove { })", "1a 03 0a 01 61 22 00"},
    {"UserInfo", "userKey { }", "0a 00"},
    {"UserInfo", "userPort: -1", "28 ff ff ff ff ff ff ff ff ff 01"},
    {"PReliGetSeqStateReq", "appid: 1 appid: 2", "12 02 01 02"},
    {"PReliStoreBcMsgReq", "msg { }", "3a 00"},
    {"PReliStoreUcMsgReq", "msg { }", "2a 00"},
    {"PBCS_APPing", R"(m_strContext: "")", ""},
};

// Every case is checked three ways: our serialisation against the vector, protoc's own encoding of
// the same text against the vector, and a parse of our bytes back into a fresh message compared
// with the original.
TEST(SchemaWire, EncodingsMatchTheByteVectorsAndProtoc) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(std::string(c.type) + " {" + c.text + "}");
        // A null result stops the case before the text is parsed.
        auto m = newMessage(c.type);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.text, m.get()));
        const std::string ours = m->SerializeAsString();
        EXPECT_EQ(toHex(ours), c.hex);

        std::string theirs;
        // protoc is given the fully qualified name in the zel.protocol package and base.proto as
        // the schema, and writes its encoding into theirs.
        ASSERT_TRUE(runProtoc(std::string("--encode=zel.protocol.") + c.type + " base.proto",
                              c.text, &theirs));
        EXPECT_EQ(toHex(theirs), c.hex);

        auto back = newMessage(c.type);
        ASSERT_TRUE(back->ParseFromString(ours));
        // Comparing debug strings rather than bytes confirms that the round trip keeps every
        // value, including defaults that wrote nothing.
        EXPECT_EQ(back->ShortDebugString(), m->ShortDebugString());
    }
}

// decode_raw needs no schema, so its output shows bare field numbers: a map entry appears as a
// nested record with the key as field 1 and the value as field 2, and the ten-byte varint of a
// negative int reads as 2^64 − 1.
TEST(SchemaWire, RawDecodingShowsFieldNumbersAndEntryLayout) {
    struct RawCase {
        const char* hex;
        const char* raw;
    };
    const RawCase cases[] = {
        {"12 06 0a 01 61 12 01 62", "2 {\n  1: \"a\"\n  2: \"b\"\n}\n"},
        {"8a 01 04 08 00 12 00", "17 {\n  1: 0\n  2: \"\"\n}\n"},
        {"12 01 61 12 00", "2: \"a\"\n2: \"\"\n"},
        {"10 ac 02", "2: 300\n"},
        {"28 ff ff ff ff ff ff ff ff ff 01", "5: 18446744073709551615\n"},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.hex);
        std::string raw;
        ASSERT_TRUE(runProtoc("--decode_raw", fromHex(c.hex), &raw));
        EXPECT_EQ(raw, c.raw);
    }
}

// ok is the expected result of ProtobufFromPacket; parsed is compared on failures too, where the
// cases expect an empty debug string.
struct ParseCase {
    const char* type;
    const char* hex;
    bool ok;
    const char* parsed;  // ShortDebugString after a successful parse
};

// The four failing inputs all end early: a tag with no value, an eleven-byte varint, and two
// length prefixes of 5 followed by fewer bytes.
const ParseCase kParseCases[] = {
    // Repeated scalars: unpacked, packed, and both mixed.
    {"PReliGetSeqStateReq", "10 01 10 02", true, "appid: 1 appid: 2"},
    {"PQueryUserOnlineReq", "10 01 12 02 02 03 10 04", true, "uid: 1 uid: 2 uid: 3 uid: 4"},
    // Maps: a repeated key keeps the later value; a missing part is its
    // default; the parts may come in either order.
    {"PKvGetRes", "12 06 0a 01 61 12 01 31 12 06 0a 01 61 12 01 32", true,
     R"(kv { key: "a" value: "2" })"},
    {"PKvGetRes", "12 03 12 01 62", true, R"(kv { key: "" value: "b" })"},
    {"PKvGetRes", "12 03 0a 01 61", true, R"(kv { key: "a" value: "" })"},
    {"PKvGetRes", "12 06 12 01 62 0a 01 61", true, R"(kv { key: "a" value: "b" })"},
    {"PApDispatcherReq", "8a 01 02 12 00", true, R"(key2Exstr { key: 0 value: "" })"},
    {"PQueryUserOnlineRes", "12 07 08 05 12 03 0a 01 61 12 04 08 05 12 00", true,
     "uid2ap { key: 5 value { } }"},
    {"PInnerDropUids", "0a 04 08 07 10 01 0a 04 08 07 10 02", true, "setUids { key: 7 value: 2 }"},
    // A second embedded record merges into the first.
    {"PBroadcastCrossSyncReq", "22 02 18 05 22 02 30 07", true, "bcReq { appid: 5 seqid: 7 }"},
    {"UserInfo", "0a 02 08 01 0a 02 10 02", true, "userKey { uid: 1 terminal: 2 }"},
    {"UserInfo", "28 ff ff ff ff ff ff ff ff ff 01", true, "userPort: -1"},
    // A known number with another wire type is skipped.
    {"PGetAppListReq", "15 01 00 00 00", true, ""},
    // Zero bytes are the message at its defaults.
    {"PReliRetriveBcMsgReq", "", true, ""},
    // Malformed input fails.
    {"PGetAppListReq", "10", false, ""},
    {"PGetAppListReq", "10 ff ff ff ff ff ff ff ff ff ff 01", false, ""},
    {"PKvGetReq", "12 05 61", false, ""},
    {"PBroadcastCrossSyncReq", "22 05 18 05", false, ""},
};

// Received bodies are read through the carriage, which also drops unknown
// fields, so a handler sees exactly the declared fields.
TEST(SchemaWire, ParsingFollowsTheProto3Rules) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(std::string(c.type) + " [" + c.hex + "]");
        auto m = newMessage(c.type);
        ASSERT_NE(m, nullptr);
        // ProtobufFromPacket reads the body after a header of kProtoPacketHeaderSize bytes, so
        // that many zero bytes are put in front; only the body is checked.
        const std::string packet = std::string(kProtoPacketHeaderSize, '\0') + fromHex(c.hex);
        ASSERT_EQ(ProtobufFromPacket(packet.data(), packet.size(), *m), c.ok);
        EXPECT_EQ(m->ShortDebugString(), c.parsed);
    }
}

// Each case puts the byte ff, which is not valid UTF-8, into a string field, directly or inside a
// map entry or an embedded record, and expects the parse to fail with exactly one log line quoting
// the full field name. For nested records the name is that of the declaring type, such as
// PBroadcastReq or UserInfo, not the outer message.
TEST(SchemaWire, InvalidUtf8FailsTheParseAndTheLogNamesTheField) {
    struct Utf8Case {
        const char* type;
        const char* hex;
        const char* field;
    };
    const Utf8Case cases[] = {
        {"PApDispatcherReq", "2a 01 ff", "zel.protocol.PApDispatcherReq.zqfrom"},
        {"PApDispatcherReq", "8a 01 05 08 01 12 01 ff",
         "zel.protocol.PApDispatcherReq.Key2ExstrEntry.value"},
        {"PBAPRouteMsg", "4a 05 08 01 12 01 ff",
         "zel.protocol.PBAPRouteMsg.MMapExtentPropEntry.value"},
        {"PBServiceDownMsg", "3a 05 08 01 12 01 ff",
         "zel.protocol.PBServiceDownMsg.Key2ExstrEntry.value"},
        {"PInnerUlSvcMsgHash", "32 05 08 01 12 01 ff",
         "zel.protocol.PInnerUlSvcMsgHash.ExtEntry.value"},
        {"PKvGetRes", "12 05 0a 01 ff 12 00", "zel.protocol.PKvGetRes.KvEntry.key"},
        {"PGetServerListRes", "12 05 0a 01 ff 12 00",
         "zel.protocol.PGetServerListRes.ServerListEntry.key"},
        {"PKvDelReq", "12 01 ff", "zel.protocol.PKvDelReq.key"},
        {"PQueryUserOnlineRes.ApIdList", "0a 01 ff",
         "zel.protocol.PQueryUserOnlineRes.ApIdList.srvId"},
        {"PBroadcastCrossSyncReq", "22 03 12 01 ff", "zel.protocol.PBroadcastReq.fromSrvId"},
        {"PUnicastCrossSyncReq", "12 03 3a 01 ff", "zel.protocol.PUnicastReq.fromUcId"},
        {"PReportUserEvent", "1a 03 32 01 ff", "zel.protocol.UserInfo.deviceInfo"},
        {"PBSubServiceTypesRes", "08 01 12 01 ff", "zel.protocol.PBSubServiceTypesRes.trace_id"},
        {"PReliStoreUcMsgRes", "32 01 ff", "zel.protocol.PReliStoreUcMsgRes.span_id"},
        {"Tracedata", "0a 01 ff", "zel.protocol.Tracedata.app"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The capture lives only for one pass of the loop, so each case counts just its own log
        // lines.
        wiretest::ProtobufLogCapture log;
        auto m = newMessage(c.type);
        const std::string bytes = fromHex(c.hex);
        EXPECT_FALSE(m->ParseFromString(bytes));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(std::string("'") + c.field + "'"), std::string::npos)
            << log.lines()[0];
        EXPECT_NE(log.lines()[0].find("parsing"), std::string::npos);
    }
}

// The three inputs put ff into fields the parse accepts without any log line, including a map
// value whose key, as the previous test shows, is checked. On the sending side a string holding
// invalid UTF-8 is still written byte for byte, with one log line naming the field and saying
// serializing.
TEST(SchemaWire, BytesFieldsTakeAnyOctetsAndBadStringsAreSentAsTheyAre) {
    struct BytesCase {
        const char* type;
        const char* hex;
    };
    for (const BytesCase c : {BytesCase{"PBServiceUpMsg", "3a 02 ff fe"},
                              BytesCase{"PKvGetRes", "12 06 0a 01 61 12 01 ff"},
                              BytesCase{"PBBroLz4Msg", "12 01 ff"}}) {
        SCOPED_TRACE(c.type);
        wiretest::ProtobufLogCapture log;
        auto m = newMessage(c.type);
        EXPECT_TRUE(m->ParseFromString(fromHex(c.hex)));
        EXPECT_TRUE(log.lines().empty());
    }

    // A new capture starts here, so the count of one covers only the serialisation below.
    wiretest::ProtobufLogCapture log;
    zel::protocol::PKvGetReq req;
    req.add_key("\xff");
    EXPECT_EQ(toHex(req.SerializeAsString()), "12 01 ff");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("'zel.protocol.PKvGetReq.key'"), std::string::npos);
    EXPECT_NE(log.lines()[0].find("serializing"), std::string::npos);
}

// A capture records the handler that was installed before it; the test asserts this was
// protobufLogToZel, so that handler is already in place when the test starts.
TEST(SchemaWire, LinkoraRoutesTheRuntimeLogIntoTheSystemLogger) {
    wiretest::ProtobufLogCapture log;
    EXPECT_EQ(log.previous(), &protobufLogToZel);
}

}  // namespace

namespace {

// MessageToJsonString writes lowerCamelCase names (err_msg becomes errMsg) and quotes 64-bit
// integers, which is why uid and result come out as "5" and "556". Non-ASCII text is kept as raw
// UTF-8 rather than escapes.
TEST(SchemaWire, TraceRecordJsonUsesTheProto3Mapping) {
    zel::protocol::Tracedata t;
    t.set_app("Orvanto_app_pc");
    t.set_ver("v1.0");
    t.set_uid(5);
    t.set_result(556);
    t.set_err_msg("\xe5\x8f\x91\xe9\x80\x81");
    t.set_trace_id("t");
    t.set_original_uri("1285894");
    std::string json;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(t, &json).ok());
    EXPECT_EQ(
        json,
        "{\"app\":\"Orvanto_app_pc\",\"ver\":\"v1.0\",\"uid\":\"5\",\"result\":\"556\","
        "\"errMsg\":\"\xe5\x8f\x91\xe9\x80\x81\",\"traceId\":\"t\",\"originalUri\":\"1285894\"}");
}

}  // namespace
