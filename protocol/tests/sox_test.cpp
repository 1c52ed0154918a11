// Byte layouts of the sox encoding and the limits of its buffer.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/sox/sox.h"

namespace {

// Keeps a null data pointer out of the std::string constructor by substituting an empty literal,
// and copies exactly size() bytes, so embedded zero bytes are kept.
std::string bytes(const sox::Buffer& b) {
    return std::string(b.data() ? b.data() : "", b.size());
}

// Writes each byte as two lowercase hex digits, high nibble first, with one space between bytes
// and none trailing. For example, the bytes 0x34 0x12 give "34 12", and an empty input gives "".
std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Packs one value into a fresh buffer through operator<< and returns its hex form. Each
// expectation that uses it is therefore the exact wire layout of that single value.
template <class T>
std::string packed(const T& v) {
    sox::Buffer buf;
    sox::Pack pk(buf);
    pk << v;
    return hex(bytes(buf));
}

// Integers are little-endian, so 0x1234 becomes 34 12 and -2 becomes fe followed by seven ff.
// Strings carry a 2-byte length and containers a 4-byte count. Set and map elements come out in
// sorted order, so the map built with key 2 first still packs key 1 first: count 02 00 00 00, then
// key 01 00, length 01 00 and 61, then key 02 00, length 01 00 and 62.
TEST(SoxPack, ScalarAndContainerLayouts) {
    EXPECT_EQ(packed(std::uint8_t(0xAB)), "ab");
    EXPECT_EQ(packed(std::uint16_t(0x1234)), "34 12");
    EXPECT_EQ(packed(std::uint32_t(0x01020304)), "04 03 02 01");
    EXPECT_EQ(packed(std::uint64_t(0x0000000200000001ull)), "01 00 00 00 02 00 00 00");
    EXPECT_EQ(packed(std::int64_t(-2)), "fe ff ff ff ff ff ff ff");
    EXPECT_EQ(packed(std::string("ab")), "02 00 61 62");
    EXPECT_EQ(packed(std::vector<std::uint32_t>{}), "00 00 00 00");
    EXPECT_EQ(packed(std::list<std::uint16_t>{7, 8}), "02 00 00 00 07 00 08 00");
    EXPECT_EQ(packed(std::set<std::uint8_t>{9, 3, 5}), "03 00 00 00 03 05 09");
    const std::map<std::uint16_t, std::string> m{{2, "b"}, {1, "a"}};
    EXPECT_EQ(packed(m), "02 00 00 00 01 00 01 00 61 02 00 01 00 62");
}

// The 2-byte length caps a varstr at 65535 bytes, and that many bytes pack to 65537 with the
// prefix ff ff. One byte more must throw before any byte of the field is written.
TEST(SoxPack, VarstrLimitIs65535Bytes) {
    sox::Buffer buf;
    sox::Pack pk(buf);
    pk.push_varstr(std::string(65535, 'x'));
    ASSERT_EQ(buf.size(), 65537u);
    EXPECT_EQ(static_cast<unsigned char>(buf.data()[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(buf.data()[1]), 0xFF);
    EXPECT_EQ(buf.data()[2], 'x');

    try {
        pk.push_varstr(std::string(65536, 'y'));
        FAIL() << "no throw";
    } catch (const sox::PackError& e) {
        EXPECT_STREQ(e.what(), "push_varstr: varstr too big");
    }
    EXPECT_EQ(buf.size(), 65537u);  // nothing written for the field

    // The versioned packer view over the same packer checks the same limit itself and reports it
    // with its own message text.
    sox::VSPack view(pk);
    try {
        view.push_varstr(std::string(65536, 'y'));
        FAIL() << "no throw";
    } catch (const sox::PackError& e) {
        EXPECT_STREQ(e.what(), "push_varstr: sox::Varstr too big");
    }

    // Reading back the accepted string consumes every one of the 65537 bytes.
    sox::Unpack up(buf.data(), buf.size());
    EXPECT_EQ(up.pop_varstr(), std::string(65535, 'x'));
    EXPECT_TRUE(up.empty());
}

// A Pack started at offset 10 writes after the 10 existing bytes, and its size() counts only its
// own output. Here that is a 4-byte length plus "hi", which makes 6.
TEST(SoxPack, Varstr32AndPackerOffset) {
    sox::Buffer buf;
    buf.resize(10);
    sox::Pack pk(buf, 10);
    pk.push_varstr32(std::string("hi"));
    EXPECT_EQ(pk.size(), 6u);
    EXPECT_EQ(hex(bytes(buf).substr(10)), "02 00 00 00 68 69");
    sox::Unpack up(buf.data() + 10, 6);
    EXPECT_EQ(up.pop_varstr32(), "hi");
}

// Three bytes are too few for every read listed. Each case gets a fresh reader and must throw its
// exact message. The varstr read reports its fetch step and the varstr32 read reports its 4-byte
// length read, so the message names the inner step that ran out.
TEST(SoxUnpack, ShortReadsThrowAndConsumeNothing) {
    const char data[3] = {1, 2, 3};
    struct Case {
        const char* what;
        void (*read)(const sox::Unpack&);
    } cases[] = {
        {"pop_uint32: not enough data", [](const sox::Unpack& u) { u.pop_uint32(); }},
        {"pop_uint64: not enough data", [](const sox::Unpack& u) { u.pop_uint64(); }},
        {"pop_int64: not enough data", [](const sox::Unpack& u) { u.pop_int64(); }},
        {"peek_uint32: not enough data", [](const sox::Unpack& u) { u.peek_uint32(); }},
        {"pop_fetch_ptr: not enough data", [](const sox::Unpack& u) { u.pop_fetch_ptr(4); }},
        {"pop_fetch_ptr: not enough data", [](const sox::Unpack& u) { u.pop_varstr(); }},
        {"pop_uint32: not enough data", [](const sox::Unpack& u) { u.pop_varstr32(); }},
    };
    for (const auto& c : cases) {
        sox::Unpack up(data, sizeof data);
        try {
            c.read(up);
            ADD_FAILURE() << c.what << ": no throw";
        } catch (const sox::UnpackError& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        // The two cases whose message names the fetch are skipped, so the position after a failed
        // fetch is not asserted. Every other failed read must leave all 3 bytes unread.
        if (std::string(c.what).find("fetch") == std::string::npos) {
            EXPECT_EQ(up.size(), 3u) << c.what;
        }
    }
    // An empty reader refuses 1- and 2-byte reads, but fetching zero bytes succeeds.
    sox::Unpack empty(data, 0);
    EXPECT_THROW(empty.pop_uint8(), sox::UnpackError);
    EXPECT_THROW(empty.pop_uint16(), sox::UnpackError);
    EXPECT_NO_THROW(empty.pop_fetch_ptr(0));
    // Every sox error is a PacketError, itself a runtime_error.
    EXPECT_THROW(empty.pop_uint16(), std::runtime_error);
}

TEST(SoxUnpack, MapsAndSetsKeepFirstOfRepeatedKey) {
    // count 3: (1,"a") (1,"b") (2,"c")
    const std::string in(
        "\x03\x00\x00\x00"
        "\x01\x00\x01\x00"
        "a"
        "\x01\x00\x01\x00"
        "b"
        "\x02\x00\x01\x00"
        "c",
        19);
    sox::Unpack up(in.data(), in.size());
    std::map<std::uint16_t, std::string> m;
    // The input is 19 bytes: a 4-byte count plus three pairs of 5 bytes each. The second pair with
    // key 1 does not replace "a", yet its bytes are still consumed.
    up >> m;
    EXPECT_EQ(m, (std::map<std::uint16_t, std::string>{{1, "a"}, {2, "c"}}));
    EXPECT_TRUE(up.empty());

    // A count larger than the data fails in the element that runs out.
    const char shortIn[] = {5, 0, 0, 0, 1, 0};
    sox::Unpack up2(shortIn, sizeof shortIn);
    std::vector<std::uint16_t> v;
    EXPECT_THROW(up2 >> v, sox::UnpackError);
    // Elements read before the failure stay in the vector; here that is only the first, 1.
    EXPECT_EQ(v, std::vector<std::uint16_t>{1});
}

// A record with an optional trailing group.
struct Optional : sox::Marshallable {
    std::uint32_t a = 0;
    std::uint16_t b = 77;
    void marshal(sox::Pack& p) const override { p << a << b; }
    // b is read only while bytes remain, so a 4-byte input fills a and leaves b at 77 without
    // throwing.
    void unmarshal(const sox::Unpack& up) override {
        up >> a;
        if (up.size() > 0) up >> b;
    }
};

TEST(SoxRecord, OptionalTrailingGroupKeepsDefault) {
    const char in[] = {5, 0, 0, 0};
    Optional o;
    sox::Unpack up(in, sizeof in);
    EXPECT_NO_THROW(o.unmarshal(up));
    EXPECT_EQ(o.a, 5u);
    EXPECT_EQ(o.b, 77);

    // The base trace writes a fixed placeholder text, and the test matches it character for
    // character.
    std::ostringstream os;
    o.trace(os);
    EXPECT_EQ(os.str(), "trace Marshallable [ not immplement ]");
}

// Versioned record whose body has a u16 and an optional u32.
struct Versioned : sox::VSMarshallable {
    std::uint16_t x = 0;
    std::uint32_t y = 99;
    bool writeY = true;
    // y is written only when writeY is set, so the body is either 2 or 6 bytes.
    void vsMarshal(sox::VSPack& p) const override {
        p << x;
        if (writeY) p << y;
    }
    // up.size() counts only the bytes left in this record's body, not the rest of the input. That
    // is why y stays at its default when the body ends after x.
    void vsUnmarshal(const sox::VSUnpack& up) override {
        up >> x;
        if (up.size() > 0) up >> y;
    }
};

// Pairs a versioned record with one trailing plain byte, so the tests can see where reading
// resumes after the record's body.
struct Outer : sox::Marshallable {
    Versioned v;
    std::uint8_t tail = 0;
    void marshal(sox::Pack& p) const override { p << v << tail; }
    void unmarshal(const sox::Unpack& up) override { up >> v >> tail; }
};

// The prefix length 06 counts x's 2 bytes plus y's 4. Version 3 appears as 0x30 in the fourth
// prefix byte, just as version 1 appears as 0x10 in the next test.
TEST(SoxVersioned, PrefixLayoutAndRoundTrip) {
    Versioned v;
    v.version = 3;
    v.x = 0x0102;
    v.y = 0x0A0B0C0D;
    sox::Buffer buf;
    sox::Pack pk(buf);
    v.marshal(pk);
    EXPECT_EQ(hex(bytes(buf)), "06 00 00 30 02 01 0d 0c 0b 0a");

    Versioned r;
    sox::Unpack up(buf.data(), buf.size());
    r.unmarshal(up);
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.x, 0x0102);
    EXPECT_EQ(r.y, 0x0A0B0C0Du);
}

// The 15 input bytes are a 4-byte prefix, a 10-byte body and the tail. x and y use 6 body bytes,
// the four ee bytes are skipped, and tail then reads 0x5a.
TEST(SoxVersioned, ReaderSkipsUnreadBodyBytes) {
    // Prefix says 10 body bytes; the body reader reads 6; then one more byte.
    const std::string in(
        "\x0a\x00\x00\x10"
        "\x01\x00\x02\x00\x00\x00\xee\xee\xee\xee"
        "\x5a",
        15);
    Outer o;
    sox::Unpack up(in.data(), in.size());
    o.unmarshal(up);
    EXPECT_EQ(o.v.version, 1);
    EXPECT_EQ(o.v.x, 1);
    EXPECT_EQ(o.v.y, 2u);
    EXPECT_EQ(o.tail, 0x5A);
    EXPECT_TRUE(up.empty());
}

TEST(SoxVersioned, OptionalFieldStopsAtBodyEnd) {
    // Body holds only x; the byte after the record must not be read as y.
    Outer o;
    o.v.writeY = false;
    o.v.x = 4;
    o.tail = 0x33;
    sox::Buffer buf;
    sox::Pack pk(buf);
    o.marshal(pk);
    // The body written with writeY off holds 2 bytes, so y keeps 99 and the 0x33 after the record
    // goes to tail.
    Outer r;
    sox::Unpack up(buf.data(), buf.size());
    r.unmarshal(up);
    EXPECT_EQ(r.v.x, 4);
    EXPECT_EQ(r.v.y, 99u);
    EXPECT_EQ(r.tail, 0x33);
}

// A body shorter than its reader needs, or a nested record longer than the
// body around it, fails: the bytes after the body belong to the next field.
TEST(SoxVersioned, ReadsStayInsideTheBody) {
    // Prefix says 1 body byte; x needs 2; the record's tail byte follows.
    const std::string shortBody("\x01\x00\x00\x00\x07\x5a", 6);
    // The body is 1 byte but x needs 2. The read throws even though a byte follows, because that
    // byte lies outside the body.
    Outer o;
    sox::Unpack up(shortBody.data(), shortBody.size());
    EXPECT_THROW(o.unmarshal(up), sox::UnpackError);

    // Nests a Versioned record inside another versioned body, to test the limits of an inner body.
    struct Holder : sox::VSMarshallable {
        Versioned inner;
        void vsMarshal(sox::VSPack& p) const override { p << inner; }
        void vsUnmarshal(const sox::VSUnpack& up) override { up >> inner; }
    };
    // The outer body holds 4 bytes: only the inner prefix, which claims 6.
    const std::string nested(
        "\x04\x00\x00\x00"
        "\x06\x00\x00\x00"
        "\x01\x00\x02\x00\x00\x00",
        14);
    // The inner prefix claims 6 bytes but the outer body holds only 4 of them, so the read throws
    // even though the input still has 6 bytes.
    Holder h;
    sox::Unpack hup(nested.data(), nested.size());
    EXPECT_THROW(h.unmarshal(hup), sox::UnpackError);

    // Written by the packer, the same records read back.
    Holder w;
    w.inner.x = 9;
    w.inner.y = 10;
    sox::Buffer buf;
    sox::Pack pk(buf);
    pk << w;
    Holder r;
    sox::Unpack rup(buf.data(), buf.size());
    // Lengths written by the packer match the bodies, so reading back consumes the whole buffer.
    r.unmarshal(rup);
    EXPECT_EQ(r.inner.x, 9);
    EXPECT_EQ(r.inner.y, 10u);
    EXPECT_TRUE(rup.empty());
}

// The prefix claims 0x20 (32) body bytes with only 2 present. The record is refused before
// anything is consumed, so all 6 bytes remain.
TEST(SoxVersioned, BodyLengthBeyondDataIsRefused) {
    const char in[] = {0x20, 0, 0, 0, 1, 2};
    Versioned v;
    sox::Unpack up(in, sizeof in);
    EXPECT_THROW(v.unmarshal(up), sox::UnpackError);
    EXPECT_EQ(up.size(), sizeof in);
}

using Tiny = sox::BlockBuffer<sox::default_block_allocator_malloc_free<16>, 2>;

// These results show 16-byte blocks with at most 2 of them: 10 bytes take one block, 20 take two,
// and 33 exceed the 32 allowed. A failed append leaves the size at 20 and the contents unchanged.
TEST(SoxBlockBuffer, GrowsByWholeBlocksUpToTheLimit) {
    Tiny b;
    b.append("0123456789", 10);
    EXPECT_EQ(b.blocks(), 1u);
    b.append("0123456789", 10);
    EXPECT_EQ(b.blocks(), 2u);
    try {
        b.append("0123456789abcdef", 13);
        FAIL() << "no throw";
    } catch (const sox::PackError& e) {
        EXPECT_STREQ(e.what(), "append buffer overflow");
    }
    EXPECT_EQ(b.size(), 20u);
    EXPECT_EQ(std::string(b.data(), 10), "0123456789");
    try {
        b.resize(33);
        FAIL() << "no throw";
    } catch (const sox::PackError& e) {
        EXPECT_STREQ(e.what(), "resize buffer overflow");
    }
    try {
        b.replace_or_throw(20, "0123456789abcdef", 13);
        FAIL() << "no throw";
    } catch (const sox::PackError& e) {
        EXPECT_STREQ(e.what(), "replace buffer overflow");
    }
    // The non-throwing replace reports the same overflow by returning false.
    EXPECT_FALSE(b.replace(0, "x", 33));

    // One buffer jumps straight to the blocks it needs.
    Tiny c;
    // A single 20-byte append gets both blocks at once.
    c.append("0123456789abcdef0123", 20);
    EXPECT_EQ(c.blocks(), 2u);
}

TEST(SoxBlockBuffer, ReplaceAndResizeRules) {
    sox::Buffer b;
    b.append("abcdef", 6);
    EXPECT_TRUE(b.replace(1, "XY", 2));  // inside
    EXPECT_EQ(bytes(b), "aXYdef");
    EXPECT_TRUE(b.replace(4, "123", 3));  // reaches the end: truncate then append
    EXPECT_EQ(bytes(b), "aXYd123");
    EXPECT_TRUE(b.replace(100, "!", 1));  // past the end: appended at the end
    EXPECT_EQ(bytes(b), "aXYd123!");
    b.resize(2);
    EXPECT_EQ(bytes(b), "aX");
    EXPECT_EQ(b.capacity(), 16384u);  // storage kept
    // Growing after a shrink fills the new bytes with zeros rather than bringing back the old
    // "Yd".
    b.resize(4);
    EXPECT_EQ(bytes(b), std::string("aX\0\0", 4));
}

}  // namespace
