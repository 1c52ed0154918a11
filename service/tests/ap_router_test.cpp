// The access-point router envelope: its bytes, its TLV header items and the
// reader's rules and errors.
#include "service/router/ap_router.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/common/proto_helper.h"
#include "protocol/sox/sox.h"
#include "service/tests/wire_test_util.h"

namespace {

using namespace protocol;
using wiretest::fromHex;
using wiretest::toHex;

std::string packed(const sox::Marshallable& m, std::size_t reserve = 0) {
    sox::Buffer buf;
    // Growth copies the content every 16 KiB: reserve for the big ones.
    buf.resize(reserve);
    buf.resize(0);
    sox::Pack p(buf);
    m.marshal(p);
    // A copy of the packed bytes, so the result does not depend on the buffer that goes out of
    // scope here.
    return std::string(buf.data(), buf.size());
}

// A block: the versioned prefix (body length, version 0) around the words.
std::string block(const std::string& bodyHex) {
    const std::string body = fromHex(bodyHex);
    const std::uint32_t n = static_cast<std::uint32_t>(body.size());
    std::string out(4, '\0');
    // The length is written least significant byte first. The top four bits of this word carry the
    // version (the round-trip test reads version 3 from byte 3 shifted right by 4), and they stay
    // 0 here because the bodies are small.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + body;
}

void readInto(PAPRouterHeaders& h, const std::string& bytes) {
    sox::Unpack up(bytes.data(), bytes.size());
    h.unmarshal(up);
}

std::string readError(const std::string& bytes) {
    PAPRouterHeaders h;
    try {
        // Only UnpackError is caught; any other exception leaves the test as a failure.
        readInto(h, bytes);
    } catch (const sox::UnpackError& e) {
        return e.what();
    }
    return "no error";
}

TEST(ApRouterHeaders, RoutingKeyAndAppUidEncodeAsTheDesignsExample) {
    CRoutingKey key;
    key.key = 0x7D00B;
    CAppUID app;
    app.appId = 260;
    app.uid = 5;
    PAPRouterHeaders h;
    h.routingKey = &key;
    h.appUid = &app;
    // Each item starts with a little-endian word whose low 24 bits give the item length, counting
    // its own 4 bytes, and whose top byte gives the type. The key item is 8 bytes and the app item
    // 16 (header, 4-byte app id, 8-byte uid). With the 4-byte end word the body is 28 bytes, which
    // is 1c.
    EXPECT_EQ(toHex(packed(h)),
              "1c 00 00 00 "                                      // prefix: 28 body bytes
              "08 00 00 01 0b d0 07 00 "                          // item 0x01000008, key
              "10 00 00 02 04 01 00 00 05 00 00 00 00 00 00 00 "  // item 0x02000010, 260, 5
              "78 78 78 ff");                                     // end word

    PAPRouterHeaders empty;
    // With no items the body is just the end word, so the prefix says 4.
    EXPECT_EQ(toHex(packed(empty)), "04 00 00 00 78 78 78 ff");
}

TEST(ApRouterHeaders, EveryItemRoundTripsAndAbsentOnesStayNull) {
    CRoutingKey key;
    key.key = 7;
    CRouteStackInfo stack;
    stack.first = {-1, 0x0102030405060708};
    stack.second = {};
    CCompressionInfo comp;
    comp.value = 3;
    CClientInfo ci;
    ci.word1 = 1;
    ci.short1 = 2;
    ci.word2 = 3;
    ci.text = "t\0x";
    CExtentProp ext;
    ext.props = {{1024, "9"}, {1023, "260"}};
    CClientContext ctx;
    ctx.context = std::string("c\0d", 3);
    PAPRouterHeaders h;
    h.version = 3;
    h.routingKey = &key;
    h.routeStack = &stack;
    h.compression = &comp;
    h.clientInfo = &ci;
    h.extentProp = &ext;
    h.clientContext = &ctx;
    const std::string bytes = packed(h);
    // The version set on the record lands in the top four bits of the prefix's last byte.
    EXPECT_EQ(static_cast<unsigned char>(bytes[3]) >> 4, 3);

    PAPRouterHeaders back;
    readInto(back, bytes);
    EXPECT_EQ(back.version, 3);
    ASSERT_TRUE(back.routingKey && back.routeStack && back.compression && back.clientInfo &&
                back.extentProp && back.clientContext);
    EXPECT_EQ(back.appUid, nullptr);
    EXPECT_EQ(back.routingKey->key, 7u);
    EXPECT_EQ(back.routeStack->first, stack.first);
    EXPECT_TRUE(back.routeStack->second.empty());
    EXPECT_EQ(back.compression->value, 3u);
    EXPECT_EQ(back.clientInfo->word1, 1u);
    EXPECT_EQ(back.clientInfo->short1, 2u);
    EXPECT_EQ(back.clientInfo->word2, 3u);
    EXPECT_EQ(back.clientInfo->text, ci.text);
    EXPECT_EQ(back.extentProp->props, ext.props);
    EXPECT_EQ(back.clientContext->context, ctx.context);
    // Repacking what was read gives the same bytes, so the reader keeps everything the writer put
    // in.
    EXPECT_EQ(packed(back), bytes);

    // Only items 1 and 7.
    PAPRouterHeaders two;
    two.routingKey = &key;
    two.extentProp = &ext;
    PAPRouterHeaders read2;
    readInto(read2, packed(two));
    EXPECT_NE(read2.routingKey, nullptr);
    EXPECT_NE(read2.extentProp, nullptr);
    EXPECT_EQ(read2.appUid, nullptr);
    EXPECT_EQ(read2.routeStack, nullptr);
    EXPECT_EQ(read2.compression, nullptr);
    EXPECT_EQ(read2.clientInfo, nullptr);
    EXPECT_EQ(read2.clientContext, nullptr);
}

TEST(ApRouterHeaders, UnknownRepeatedAndOutOfOrderItemsAreSkipped) {
    // The reader keeps the first item of each type, skips unknown types, and skips an item whose
    // type is below one already read (type 2 after 5). The finish step skips the unknown 9 before
    // the end word.
    PAPRouterHeaders h;
    readInto(h, block("08 00 00 01 01 00 00 00 "                          // 1: key 1
                      "08 00 00 01 02 00 00 00 "                          // 1 again: skipped
                      "06 00 00 03 aa bb "                                // 3: unknown, skipped
                      "08 00 00 05 09 00 00 00 "                          // 5: compression 9
                      "10 00 00 02 04 01 00 00 01 00 00 00 00 00 00 00 "  // 2 after 5: skipped
                      "05 00 00 09 ee "  // 9: unknown, skipped by the finish
                      "78 78 78 ff"));
    ASSERT_NE(h.routingKey, nullptr);
    EXPECT_EQ(h.routingKey->key, 1u);
    EXPECT_EQ(h.appUid, nullptr);
    ASSERT_NE(h.compression, nullptr);
    EXPECT_EQ(h.compression->value, 9u);
}

TEST(ApRouterHeaders, ARecordIsReadAtItsItemAndTheReaderGoesOnAfterIt) {
    // The key's item holds 4 bytes more than the key: they are left unread.
    // The app item says 8 but its record needs 12: it reads on into the next
    // item's bytes, and the reader is put back to the end of its own item.
    PAPRouterHeaders h;
    readInto(h, block("0c 00 00 01 05 00 00 00 ff ff ff ff "
                      "08 00 00 02 04 01 00 00 "
                      "08 00 00 05 07 00 00 00 "
                      "78 78 78 ff"));
    ASSERT_NE(h.routingKey, nullptr);
    EXPECT_EQ(h.routingKey->key, 5u);
    ASSERT_NE(h.appUid, nullptr);
    EXPECT_EQ(h.appUid->appId, 260u);
    // The app item's 8-byte uid is read from the next item's bytes 08 00 00 05 07 00 00 00 taken
    // as a little-endian number, which is 0x0000000705000008. Reading then goes on from the next
    // item's own header.
    EXPECT_EQ(h.appUid->uid, 0x0000000705000008ull);
    ASSERT_NE(h.compression, nullptr);
    EXPECT_EQ(h.compression->value, 7u);
    EXPECT_EQ(h.remaining, 4u);  // the end word
}

TEST(ApRouterHeaders, ReaderErrors) {
    const struct {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"item length 2", block("02 00 00 01 78 78 78 ff"), "TLV: corrupted"},
        {"skipped item length 2", block("02 00 00 00 78 78 78 ff"), "TLV: corrupted"},
        {"item past the block", block("10 00 00 01 01 00 00 00 78 78 78 ff"),
         "TLV: not enough data"},
        {"item past the block, bytes after it",
         block("10 00 00 01 01 00 00 00") + fromHex("00 00 00 00 00 00 00 00"),
         "TLV: not enough data"},
        {"unknown item past the block", block("40 00 00 09 78 78 78 ff"), "TLV: not enough data"},
        {"bad end word", block("08 00 00 01 01 00 00 00 00 00 00 ff"),
         "TLV_finish: not end properly"},
        {"no end word", block("08 00 00 01 01 00 00 00"), "peek_uint32: not enough data"},
        {"empty block", block(""), "peek_uint32: not enough data"},
        {"block past the data", fromHex("08 00 00 00 78 78 78 ff"), nullptr},
        {"short record in its item", block("08 00 00 06 01 00 00 00 78 78 78 ff"), nullptr},
    };
    for (const auto& c : cases) {
        const std::string got = readError(c.bytes);
        if (c.error)
            EXPECT_EQ(got, c.error) << c.what;
        else
            EXPECT_NE(got, "no error") << c.what;
    }
}

TEST(ApRouterHeaders, WriterErrors) {
    // An item of more than 16777215 bytes with its header.
    CRouteStackInfo big;
    // Each entry of first takes 8 bytes and the item has 12 more, so n entries make 12 + 8n. Here
    // n is 2097151, giving 16777220 bytes, just over the 24-bit limit 0xFFFFFF; one entry fewer
    // gives 16777212, which is 0xFFFFFC.
    big.first.resize((0xFFFFFFu - 4 - 8) / 8 + 1);
    PAPRouterHeaders h;
    h.routeStack = &big;
    // 17 MiB covers the whole 16 MiB item in one allocation.
    const std::size_t reserve = 17u << 20;
    try {
        packed(h, reserve);
        ADD_FAILURE() << "written";
    } catch (const sox::PackError& e) {
        EXPECT_STREQ(e.what(), "push_TLV: value too big");
    }
    big.first.pop_back();  // 16777212 bytes: fits
    // Prefix, item and end word: 4 + 0xFFFFFC + 4 bytes.
    EXPECT_EQ(packed(h, reserve).size(), 4u + 0xFFFFFCu + 4u);

    // 65536 is one byte more than a 16-bit length can hold.
    const std::string tooLong(65536, 'x');
    CClientInfo ci;
    ci.text = tooLong;
    CClientContext ctx;
    ctx.context = tooLong;
    CExtentProp ext;
    ext.props[1] = tooLong;
    PAPRouter r;
    r.context = tooLong;
    const struct {
        const sox::Marshallable* rec;
        const char* error;
    } cases[] = {
        {&ci, "push_varstr: sox::Varstr too big"},
        {&ext, "push_varstr: sox::Varstr too big"},
        {&ctx, "push_varstr: varstr too big"},
        {&r, "push_varstr: sox::Varstr too big"},
    };
    for (const auto& c : cases) {
        try {
            packed(*c.rec);
            ADD_FAILURE() << c.error;
        } catch (const sox::PackError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    ci.text.pop_back();  // 65535 fits
    // Example: 4 bytes for word1, 2 for short1, 4 for word2, then the string's 2-byte length and
    // its 65535 bytes, after the 4-byte prefix.
    EXPECT_EQ(packed(ci).size(), 4u + 2 + 4 + 2 + 65535);
}

// A small inner record, a 32-bit word and a length-prefixed string, which packs as 44 33 22 11 02
// 00 68 69.
struct Inner : sox::Marshallable {
    std::uint32_t a = 0x11223344;
    std::string s = "hi";
    void marshal(sox::Pack& p) const override { p << a << s; }
    void unmarshal(const sox::Unpack& up) override { up >> a >> s; }
};

TEST(ApRouter, TheEnvelopeThisSystemSendsAndItsReading) {
    // (312 << 8) | 88 is 0x13858, which is written as 58 38 01 00.
    const std::uint32_t innerUri = (312u << 8) | 88;
    ApRouterEnvelope env(innerUri, Inner(), 4000000000u, 7, 12);
    const std::string bytes = packed(env.router);
    const std::string body = ProtoHelper::ApProtoToString(innerUri, Inner());
    EXPECT_EQ(body, fromHex("44 33 22 11 02 00 68 69"));
    EXPECT_EQ(toHex(bytes.substr(0, 2 + 4 + 2 + 4 + body.size())),
              "00 00 58 38 01 00 c8 00 08 00 00 00 " + toHex(body));

    PAPRouter r;
    sox::Unpack up(bytes.data(), bytes.size());
    r.unmarshal(up);
    EXPECT_TRUE(up.empty());
    EXPECT_EQ(r.context, "");
    EXPECT_EQ(r.uri, innerUri);
    EXPECT_EQ(r.resCode, 200);
    EXPECT_EQ(r.bodyBytes(), body);
    // The body is a view of the received bytes, not a copy.
    EXPECT_EQ(r.bodyView, bytes.data() + 12);
    EXPECT_TRUE(r.body.empty());
    ASSERT_TRUE(r.headers.routingKey && r.headers.appUid && r.headers.extentProp);
    // The envelope uses the inner URI as the routing key, 260 as the app id and the third argument
    // as the uid. The last two arguments appear as extended properties 1023 and 1024.
    EXPECT_EQ(r.headers.routingKey->key, innerUri);
    EXPECT_EQ(r.headers.appUid->appId, 260u);
    EXPECT_EQ(r.headers.appUid->uid, 4000000000u);
    EXPECT_EQ(r.headers.extentProp->props,
              (std::map<std::uint32_t, std::string>{{1023, "7"}, {1024, "12"}}));
    EXPECT_EQ(r.headers.routeStack, nullptr);
    EXPECT_EQ(r.headers.version, 0);
    EXPECT_EQ(packed(r), bytes);

    // Without a service: routing key and application user only.
    ApRouterEnvelope plain(innerUri, Inner(), 5);
    PAPRouter r2;
    const std::string b2 = packed(plain.router);
    sox::Unpack up2(b2.data(), b2.size());
    r2.unmarshal(up2);
    EXPECT_EQ(r2.headers.extentProp, nullptr);
    EXPECT_NE(r2.headers.appUid, nullptr);
}

TEST(ApRouter, BytesInsideTheBlockAfterTheEndWordAreSkipped) {
    // A newer writer's block: two bytes after the end word, then the next
    // field of the packet.
    const std::string bytes =
        fromHex("00 00 0b d0 07 00 c8 00 00 00 00 00") + block("78 78 78 ff aa bb") + fromHex("77");
    PAPRouter r;
    sox::Unpack up(bytes.data(), bytes.size());
    r.unmarshal(up);
    EXPECT_EQ(r.uri, 0x7D00Bu);
    EXPECT_EQ(up.size(), 1u);
    EXPECT_EQ(*up.data(), 0x77);
}

}  // namespace
