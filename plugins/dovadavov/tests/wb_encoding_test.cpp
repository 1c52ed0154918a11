/*
 * Checks the whiteboard wire encoding at three levels: the block buffer that holds the bytes, the
 * ZQPack writer and ZQUnPack reader with the 10-byte WH packet header, and paint-record
 * marshalling for each draw type. The expected bytes come from a Python script built on the struct
 * module. It runs once and is cached as name-to-hex pairs, so each layout is compared with an
 * encoder written separately. Local helpers turn bytes into lowercase hex and wrap marshal and
 * unmarshal with checks that the reader ends with no error and no bytes left. Truncated input and
 * over-limit sizes show how each layer fails: error flags, zeros, null records, refusals or
 * exceptions.
 */
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/dovadavov/whiteboard/paint_packet.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "plugins/dovadavov/whiteboard/zq_pack.h"
#include "testing/log_capture.h"
#include "testing/python_fixture.h"

namespace {

// Writes two lowercase hex digits per byte, high nibble first, so byte 0xAB gives "ab" and the
// output matches Python's bytes.hex().
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string hex(const ZQPack& p) {
    return hex(p.data(), p.size());
}

// name -> hex of the bytes Python's struct module builds for that fixture.
const std::map<std::string, std::string>& pythonFixtures() {
    // The static lambda runs the script only on the first call. Each printed line is "name hex",
    // and the stream loop splits it into key and value. If Python fails, the status check reports
    // its output, the map stays empty, and each later .at() lookup throws.
    static const std::map<std::string, std::string> fixtures = [] {
        const auto r = orvtest::runPython(R"PY(
import struct
def s(b): return struct.pack('<H', len(b)) + b
def common(t, frame, paint, color, pen):
    return struct.pack('<II', t, 1) + s(frame) + s(paint) + struct.pack('<IB', color, pen)
def trailer(kind, item, owner):
    return struct.pack('<B', kind) + s(item) + struct.pack('<I', owner)
out = {}
out['uri1875'] = struct.pack('<IIH', 10, 1875 << 8 | 88, 200)
body = struct.pack('<Q', 0x0102030405060708) + s(b'student')
out['login'] = struct.pack('<IIH', 10 + len(body), 1856 << 8 | 88, 200) + body
w = 'é中文ab😀'.encode('utf-16-le')
out['block32'] = struct.pack('<I', len(w)) + w
out['type0'] = (common(0, b'f1', b'p1', 0xFFFF0000, 3) + struct.pack('<8i', 1, 2, 3, 4, 5, 5, 7, -8)
                + trailer(0, b'', 77))
pts = [(1, 2), (-3, 4), (70000, -70000)]
out['type8'] = (common(8, b'', b'wb_7_1', 0xFF00FF00, 2) + struct.pack('<I', len(pts))
                + b''.join(struct.pack('<ii', x, y) for x, y in pts) + trailer(1, b'wb_7_0', 7))
font = bytes(range(92))
out['type4'] = (common(4, b'f', b'p', 0xFF0000FF, 1) + struct.pack('<4i', 10, 20, 300, 40)
                + s('文字 text'.encode('utf-8')) + struct.pack('<I', 92) + font
                + trailer(2, b'old', 9) + struct.pack('<ii', 3, 11))
for k, v in out.items(): print(k, v.hex())
)PY");
        EXPECT_EQ(r.status, 0) << r.output;
        std::map<std::string, std::string> m;
        std::istringstream in(r.output);
        std::string k, v;
        while (in >> k >> v) m[k] = v;
        return m;
    }();
    return fixtures;
}

// Storage is counted in blocks of 16384 bytes. One byte takes a whole block, and 16385 bytes take
// two.
TEST(ZQBlockBuffer, GrowsByWholeBlocksAndReplaces) {
    ZQBlockBuffer b;
    EXPECT_EQ(b.blocks(), 0u);
    const std::uint8_t one = 7;
    b.append(&one, 1);
    EXPECT_EQ(b.blocks(), 1u);
    EXPECT_EQ(b.capacity(), 16384u);

    ZQBlockBuffer big;
    const std::string bytes(16385, 'x');
    big.append(bytes.data(), bytes.size());
    EXPECT_EQ(big.blocks(), 2u);
    // Shrinking to 3 bytes keeps both blocks. resize(6, 0xAB) then fills only the three new bytes,
    // so the first three 'x' bytes (0x78) stay as they were.
    big.resize(3);
    EXPECT_EQ(big.size(), 3u);
    EXPECT_EQ(big.blocks(), 2u);  // storage only grows
    big.resize(6, 0xAB);
    EXPECT_EQ(hex(big.data(), big.size()), "787878ababab");

    big.replace(1, "yz", 2);  // in place
    EXPECT_EQ(hex(big.data(), big.size()), "78797aababab");
    big.replace(4, "QRS", 3);  // reaches the end: cut there, then appended
    EXPECT_EQ(hex(big.data(), big.size()), "78797aab515253");
    big.replace(big.size(), "T", 1);  // at the size: appended
    EXPECT_EQ(big.size(), 8u);
    // A position past the size appends at the end, the same as a position equal to the size. 'T'
    // (0x54) is at index 7 and 'U' (0x55) lands at index 8.
    big.replace(100, "U", 1);
    EXPECT_EQ(hex(big.data() + 7, 2), "5455");

    // The limit is 65536 blocks of 16384 bytes. reserve reports an oversize request by returning
    // false, while resize, append and replace throw. The replace error has its own type and
    // message.
    EXPECT_FALSE(b.reserve(std::size_t{65536} * 16384));  // one byte over the limit
    EXPECT_TRUE(b.reserve(0));
    try {
        b.resize(std::size_t{65536} * 16384 + 1);
        FAIL();
    } catch (const tools::sox::PackError& e) {
        EXPECT_STREQ(e.what(), "resize buffer overflow");
    }
    EXPECT_THROW(b.append(bytes.data(), std::size_t{65536} * 16384), tools::sox::PackError);
    try {
        b.replace(0, bytes.data(), std::size_t{65536} * 16384 + 5);
        FAIL();
    } catch (const tools::sox::PacketError& e) {
        EXPECT_STREQ(e.what(), "replace buffer overflow");
    }
}

// Storage given back by finished buffers serves later ones on the same
// thread; block counts, growth and contents are those of fresh storage, and
// a thread that ends with storage kept or in use loses none of it.
TEST(ZQBlockBuffer, FinishedStorageServesLaterBuffers) {
    const std::string bytes(16385, 'x');
    // Three rounds of six buffers each, so storage handed back in one round has to serve the next.
    // Every buffer still starts with one block and its own fill byte.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<ZQBlockBuffer>> live;
        for (int i = 0; i < 6; ++i) {  // more than are kept
            live.push_back(std::make_unique<ZQBlockBuffer>());
            live.back()->resize(3, static_cast<std::uint8_t>(i));
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(live[i]->blocks(), 1u);
            EXPECT_EQ(live[i]->capacity(), 16384u);
            const std::uint8_t fill[3] = {static_cast<std::uint8_t>(i),
                                          static_cast<std::uint8_t>(i),
                                          static_cast<std::uint8_t>(i)};
            EXPECT_EQ(hex(live[i]->data(), 3), hex(fill, 3));
        }
        // Three bytes plus 16385 gives 16388 bytes across two blocks. The check on the last index,
        // 16387, shows the copy reached the end of the appended data and the first three zero
        // bytes survived the growth.
        live[0]->append(bytes.data(), bytes.size());  // one block to two, copied
        EXPECT_EQ(live[0]->blocks(), 2u);
        EXPECT_EQ(hex(live[0]->data(), 4), "00000078");
        EXPECT_EQ(live[0]->data()[16387], 'x');
    }

    // The thread's last buffer ends before or after the kept storage does.
    auto work = [](bool keptFirst) {
        // A short-lived buffer that is created, written once and destroyed on the calling thread.
        auto passing = [] {
            ZQBlockBuffer b;
            b.append("b", 1);
        };
        // With keptFirst, a buffer finishes before the thread_local one is first used, so both
        // orders of first use on a thread are covered. The join returning is what shows that
        // thread exit with the thread_local buffer still alive goes through.
        if (keptFirst) passing();
        thread_local ZQBlockBuffer lastOfThread;
        lastOfThread.append("a", 1);
        passing();
        EXPECT_EQ(lastOfThread.blocks(), 1u);
    };
    std::thread(work, true).join();
    std::thread(work, false).join();
}

// Marshals a uint64 followed by a varstr, which is a 2-byte length and then the bytes, matching
// the script's s() helper.
struct Body : Marshallable {
    std::uint64_t id = 0;
    std::string text;
    void marshal(ZQPack& p) const override { p.pushUint64(id).pushVarstr(text); }
    void unmarshal(ZQUnPack& up) override {
        id = up.popUint64();
        up.popVarstr(text);
    }
};

// Marshals to nothing, so its packet is the bare header.
struct Empty : Marshallable {
    void marshal(ZQPack&) const override {}
    void unmarshal(ZQUnPack&) override {}
};

TEST(WHPacket, FramesAgainstPythonStruct) {
    ZQBlockBuffer buf;
    // The uri puts the message number in the high bits with 88 in the low byte: 1875 << 8 | 88 =
    // 480000 + 88 = 480088 = 0x75358. That is why bytes 4 to 7 read "58530700" little-endian.
    EXPECT_EQ(whUri(1875), 480088u);
    EXPECT_EQ(whMessageNumber(480088), 1875u);
    ASSERT_EQ(packWHPacket(buf, 1875, Empty()), 10);
    EXPECT_EQ(hex(buf.data(), buf.size()), pythonFixtures().at("uri1875"));
    EXPECT_EQ(hex(buf.data() + 4, 4), "58530700");

    Body login;
    login.id = 0x0102030405060708ull;
    login.text = "student";
    // The header is a u32 length, a u32 uri and a u16 result code, 10 bytes in all. The body is 8
    // bytes of id plus 2 bytes of length plus 7 of text, so n is 27. The result bytes "c800" hold
    // 200.
    const int n = packWHPacket(buf, 1856, login);
    EXPECT_EQ(n, 10 + 8 + 2 + 7);
    EXPECT_EQ(hex(buf.data(), buf.size()), pythonFixtures().at("login"));
    EXPECT_EQ(hex(buf.data() + 4, 6), "58400700c800");

    ZQUnPack up(buf.data(), buf.size());
    WHPacketHeader h;
    ASSERT_TRUE(popWHPacketHeader(up, h));
    EXPECT_EQ(h.length, static_cast<std::uint32_t>(n));
    EXPECT_EQ(whMessageNumber(h.uri), 1856u);
    EXPECT_EQ(h.resCode, kWHResultOk);
    Body back;
    EXPECT_TRUE(up.popMarshal(back));
    EXPECT_EQ(back.id, login.id);
    EXPECT_EQ(back.text, "student");

    // With 9 of the 10 header bytes present, the header read fails, sets the error flag and
    // consumes nothing.
    ZQUnPack shortFrame(buf.data(), 9);
    EXPECT_FALSE(popWHPacketHeader(shortFrame, h));
    EXPECT_TRUE(shortFrame.hasError());
    EXPECT_EQ(shortFrame.remaining(), 9u);
}

TEST(WHPacket, TextsOverTheCountLimitAreRefused) {
    ZQBlockBuffer buf;
    Body b;
    // 65535 is the largest length a 2-byte count holds. It lands at offset 18, after the 10-byte
    // header and the 8-byte id, as "ffff".
    b.text.assign(65535, 'a');
    EXPECT_EQ(packWHPacket(buf, 1900, b), 10 + 8 + 2 + 65535);
    EXPECT_EQ(hex(buf.data() + 18, 2), "ffff");

    orvtest::LogCapture log;
    b.text.assign(65536, 'a');
    // One byte more is refused. The whole packet returns -1 and two log lines are written, one
    // from the writer and one naming the packet number.
    EXPECT_EQ(packWHPacket(buf, 1900, b), -1);
    EXPECT_EQ(log.countPrefix(u"ZQPack refuses a text of 65536 bytes"), 1u);
    EXPECT_EQ(log.countPrefix(u"packet 1900 not built"), 1u);

    // A packet that fits after a refused one is built as usual.
    b.text = "x";
    // 10 + 8 + 2 + 1 = 21, so the refusal leaves nothing behind that changes the next packet.
    EXPECT_EQ(packWHPacket(buf, 1900, b), 21);
}

TEST(ZQPack, WideBlockAgainstPython) {
    ZQBlockBuffer buf;
    ZQPack p(buf);
    const std::u16string text = u"é中文ab😀";
    // pushBlock32 writes a u32 byte count followed by the UTF-16LE code units. The emoji takes a
    // surrogate pair, so the count is in bytes, not characters.
    p.pushBlock32(text);
    EXPECT_EQ(hex(p), pythonFixtures().at("block32"));
    ZQUnPack up(p.data(), p.size());
    std::u16string back;
    EXPECT_TRUE(up.popBlock32(back));
    EXPECT_EQ(back, text);
    EXPECT_EQ(up.remaining(), 0u);
}

TEST(ZQUnPack, ShortReads) {
    {  // a u32 with 3 bytes left
        const std::uint8_t b[] = {0x01, 0x02, 0x03};
        ZQUnPack up(b, sizeof b);
        // A read that does not fit returns 0, sets the flag and leaves the cursor where it was.
        EXPECT_EQ(up.popUint32(), 0u);
        EXPECT_TRUE(up.hasError());
        EXPECT_EQ(up.remaining(), 3u);
        EXPECT_EQ(up.cursor(), b);
        // The bytes 01 02 are read little-endian as 0x0201. Reading past the end of the buffer
        // afterwards returns 0 again.
        EXPECT_EQ(up.popUint16(), 0x0201);  // the flag stays, reading goes on
        EXPECT_TRUE(up.hasError());
        EXPECT_EQ(up.popUint8(), 3);
        EXPECT_EQ(up.popUint8(), 0);
    }
    {  // a string longer than what is left
        const std::uint8_t b[] = {0x05, 0x00, 'a', 'b'};
        ZQUnPack up(b, sizeof b);
        std::string s = "old";
        // The 2-byte length is consumed, leaving 2 bytes, but the 5-byte body is not. The target
        // string is cleared, not kept as "old".
        EXPECT_FALSE(up.popVarstr(s));
        EXPECT_EQ(s, "");
        EXPECT_TRUE(up.hasError());
        EXPECT_EQ(up.remaining(), 2u);
        EXPECT_EQ(up.popFetch(3), nullptr);
        EXPECT_EQ(up.popFetch(2), b + 2);
    }
    {  // containers: no count, a count far beyond the bytes, a cut element
        ZQUnPack none(nullptr, 0);
        std::vector<std::uint32_t> v{9};
        // With no count to read, the container is left untouched.
        none.popContainer(v);
        EXPECT_EQ(v, std::vector<std::uint32_t>{9});
        // The count is 0xFFFFFFFF, followed by one full u32 (1) and two stray bytes. Reading stops
        // at the first element that does not fit, so only 1 is kept and the error is flagged.
        const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0};
        ZQUnPack up(huge, sizeof huge);
        std::list<std::uint32_t> l;
        up.popContainer(l);
        EXPECT_EQ(l, std::list<std::uint32_t>{1});
        EXPECT_TRUE(up.hasError());
    }
    {  // u64 low half first; containers of strings and sets
        ZQBlockBuffer buf;
        ZQPack p(buf);
        p.pushUint64(0x1122334455667788ull);
        p.pushContainer(std::vector<std::string>{"a", "bc"});
        // The set is written in its sorted order, 1 then 3, and is read back as a set.
        p.pushContainer(std::set<std::uint16_t>{3, 1});
        EXPECT_EQ(hex(p.data(), 8), "8877665544332211");
        ZQUnPack up(p.data(), p.size());
        EXPECT_EQ(up.popUint64(), 0x1122334455667788ull);
        std::vector<std::string> s;
        std::set<std::uint16_t> set;
        up.popContainer(s).popContainer(set);
        EXPECT_EQ(s, (std::vector<std::string>{"a", "bc"}));
        EXPECT_EQ(set, (std::set<std::uint16_t>{1, 3}));
        EXPECT_FALSE(up.hasError());
        EXPECT_EQ(up.remaining(), 0u);
    }
}

// Copies the marshalled bytes into a std::string so that records can be compared and patched byte
// by byte.
std::string marshal(const PaintPacket& r) {
    ZQBlockBuffer buf;
    ZQPack p(buf);
    EXPECT_TRUE(marshalPaintPacket(&r, p));
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
}

// Besides decoding, this expects the reader to end with no error and no bytes left over, so any
// layout that reads too little or too much fails here.
std::unique_ptr<PaintPacket> unmarshal(const std::string& bytes) {
    ZQUnPack up(bytes.data(), bytes.size());
    std::unique_ptr<PaintPacket> r(unmarshalPaintPacket(&up));
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(up.remaining(), 0u);
    return r;
}

std::string hexOf(const std::string& s) {
    return hex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Sets the fields the script's common() and trailer() write around each layout. The draw type and
// the reserved word keep the values the record was built with.
void fillCommon(PaintPacket& r, const char* frame, const char* paint, std::uint32_t color,
                std::uint8_t pen, std::uint8_t kind, const char* item, std::uint32_t owner) {
    r.frameId = frame;
    r.paintId = paint;
    r.color = color;
    r.penWidth = pen;
    r.paintKind = kind;
    r.itemId = item;
    r.ownerUid = owner;
}

TEST(PaintPacket, DefaultsOfANewRecord) {
    const PaintPacket base;
    EXPECT_EQ(base.drawType, 9999u);
    EXPECT_EQ(base.reserved, 1u);
    EXPECT_EQ(base.color, 0xFF0000u);
    EXPECT_EQ(base.penWidth, 0xFF);
    EXPECT_EQ(base.paintKind, 0xFF);
    EXPECT_EQ(base.ownerUid, 0u);
    const PaintPacketRoundRect rr;
    EXPECT_EQ(rr.startX, -1);
    EXPECT_EQ(rr.endY, -1);
    EXPECT_EQ(rr.radiusX, 5);
    EXPECT_EQ(rr.radiusY, 5);
    EXPECT_EQ(rr.extra1, 0);
    // Only draw types for which isPaintDrawType holds get a record, and the record carries the
    // type it was asked for. Every other value from 0 to 25 gives null.
    for (std::uint32_t t = 0; t <= 25; ++t) {
        std::unique_ptr<PaintPacket> r(createPaintPacket(t));
        EXPECT_EQ(r != nullptr, isPaintDrawType(t)) << t;
        if (r) {
            EXPECT_EQ(r->drawType, t);
        }
    }
}

TEST(PaintPacket, BytesAgainstPythonStruct) {
    PaintPacketRoundRect rr;
    fillCommon(rr, "f1", "p1", 0xFFFF0000, 3, 0, "", 77);
    // The radii keep their default of 5, which is why the script packs 1, 2, 3, 4, 5, 5, 7, -8.
    rr.startX = 1, rr.startY = 2, rr.endX = 3, rr.endY = 4, rr.extra1 = 7, rr.extra2 = -8;
    EXPECT_EQ(hexOf(marshal(rr)), pythonFixtures().at("type0"));

    PaintPacketPoints st(8);
    fillCommon(st, "", "wb_7_1", 0xFF00FF00, 2, 1, "wb_7_0", 7);
    // 70000 and -70000 do not fit in 16 bits, so the points are checked as full 4-byte signed
    // pairs.
    st.points = {{1, 2}, {-3, 4}, {70000, -70000}};
    EXPECT_EQ(hexOf(marshal(st)), pythonFixtures().at("type8"));

    PaintPacketText tx;
    fillCommon(tx, "f", "p", 0xFF0000FF, 1, 2, "old", 9);
    tx.startX = 10, tx.startY = 20, tx.endX = 300, tx.endY = 40;
    tx.text = "文字 text";
    for (std::size_t i = 0; i < tx.fontBlock.size(); ++i)
        tx.fontBlock[i] = static_cast<std::uint8_t>(i);
    tx.textVersion = 3;
    tx.extra2 = 11;
    const std::string bytes = marshal(tx);
    // For text, the textVersion and extra2 words come after the common trailer, not before it as
    // the other layout fields do. The font block is a u32 count of 92 followed by the 92 bytes.
    EXPECT_EQ(hexOf(bytes), pythonFixtures().at("type4"));
    const auto back = unmarshal(bytes);
    const auto* t = dynamic_cast<const PaintPacketText*>(back.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, tx.text);
    EXPECT_EQ(t->fontBlock, tx.fontBlock);
    EXPECT_EQ(t->textVersion, 3);
    EXPECT_EQ(t->extra2, 11);
    EXPECT_EQ(t->itemId, "old");
    EXPECT_EQ(t->ownerUid, 9u);
}

TEST(PaintPacket, EveryDrawTypeRoundTrips) {
    for (std::uint32_t type :
         {0u, 1u, 2u, 3u, 4u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u}) {
        std::unique_ptr<PaintPacket> r(createPaintPacket(type));
        // An owner of 4000000000 is above the signed 32-bit range, so it shows the owner is read
        // back unsigned.
        fillCommon(*r, "frame", "pid", 0xFF123456, 4, 1, "item", 4000000000u);
        // Give every layout field a value of its own.
        if (auto* l = dynamic_cast<PaintPacketRoundRect*>(r.get())) {
            l->startX = 11, l->startY = 12, l->endX = 13, l->endY = 14, l->radiusX = 15,
            l->radiusY = 16, l->extra1 = 17, l->extra2 = 18;
        } else if (auto* l = dynamic_cast<PaintPacketRect*>(r.get())) {
            l->startX = 11, l->startY = -12, l->endX = 13, l->endY = 14, l->extra1 = 1,
            l->extra2 = 2;
        } else if (auto* l = dynamic_cast<PaintPacketLine*>(r.get())) {
            l->startX = 0, l->startY = 1, l->endX = 2, l->endY = 3;
        } else if (auto* l = dynamic_cast<PaintPacketPoints*>(r.get())) {
            l->points = {{1, 1}, {2, 3}, {5, 8}};
        } else if (auto* l = dynamic_cast<PaintPacketCircle*>(r.get())) {
            l->centreX = 5, l->centreY = 6, l->radius = 7, l->extra1 = 8, l->extra2 = 9;
        } else if (auto* l = dynamic_cast<PaintPacketSquare*>(r.get())) {
            l->left = -5, l->top = 6, l->side = 70, l->extra1 = 8, l->extra2 = 9;
        } else if (auto* l = dynamic_cast<PaintPacketTriangle*>(r.get())) {
            l->corners = {ZQPoint{1, 2}, ZQPoint{3, 4}, ZQPoint{5, 6}};
            l->extra1 = 3;
        } else if (auto* l = dynamic_cast<PaintPacketQuad*>(r.get())) {
            l->corners = {ZQPoint{1, 2}, ZQPoint{3, 4}, ZQPoint{5, 6}, ZQPoint{7, 8}};
            l->extra2 = 4;
        } else if (auto* l = dynamic_cast<PaintPacketPolygon*>(r.get())) {
            l->points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-5, 5}};
            l->extra1 = 5, l->extra2 = 6;
        } else if (auto* l = dynamic_cast<PaintPacketText*>(r.get())) {
            l->text = "hi";
            l->fontBlock[4] = 24;
            l->textVersion = 2;
        }
        const std::string bytes = marshal(*r);
        const auto back = unmarshal(bytes);
        ASSERT_NE(back, nullptr) << type;
        EXPECT_EQ(back->drawType, type);
        EXPECT_EQ(back->frameId, "frame");
        EXPECT_EQ(back->paintId, "pid");
        EXPECT_EQ(back->color, 0xFF123456u);
        EXPECT_EQ(back->penWidth, 4);
        EXPECT_EQ(back->paintKind, 1);
        EXPECT_EQ(back->itemId, "item");
        EXPECT_EQ(back->ownerUid, 4000000000u);
        // Marshalling the decoded record again must give the same bytes, so no field is dropped or
        // reordered in either direction.
        EXPECT_EQ(marshal(*back), bytes) << type;
    }
}

TEST(PaintPacket, ReservedWordIsWrittenAsOneWhateverWasRead) {
    const std::string one("\x01\x00\x00\x00", 4);
    for (std::uint32_t type : {3u, 4u, 12u}) {
        SCOPED_TRACE(type);
        std::unique_ptr<PaintPacket> r(createPaintPacket(type));
        fillCommon(*r, "frame", "pid", 0xFF123456, 4, 0, "", 7);
        const std::string bytes = marshal(*r);
        // Bytes 4 to 7 are the reserved word, right after the 4-byte draw type.
        ASSERT_EQ(bytes.substr(4, 4), one);
        // A peer's record carrying another value there is re-sent with 1.
        std::string read = bytes;
        read.replace(4, 4, std::string("\x07\x00\x00\x80", 4));
        const auto back = unmarshal(read);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(marshal(*back), bytes);
        r->reserved = 0;
        EXPECT_EQ(marshal(*r), bytes);
    }
}

TEST(PaintPacket, RejectedAndDamagedRecords) {
    PaintPacket five(5);
    ZQBlockBuffer buf;
    ZQPack p(buf);
    EXPECT_FALSE(marshalPaintPacket(&five, p));
    // 17 bytes: the draw type and reserved word (4 each), two empty strings with 2-byte lengths, a
    // 4-byte color and a 1-byte pen width. No layout is written after them, and reading these
    // bytes back gives no record.
    EXPECT_EQ(p.size(), 4u + 4 + 2 + 2 + 4 + 1);  // the common fields are written
    ZQUnPack up(p.data(), p.size());
    EXPECT_EQ(unmarshalPaintPacket(&up), nullptr);
    EXPECT_EQ(unmarshalPaintPacket(nullptr), nullptr);
    EXPECT_FALSE(marshalPaintPacket(nullptr, p));
    PaintPacket mislabelled(0);  // no round-rectangle layout behind draw type 0
    EXPECT_FALSE(marshalPaintPacket(&mislabelled, p));

    // A font block whose count is not 92 stays zero.
    PaintPacketText tx;
    tx.fontBlock.fill(0x5A);
    std::string bytes = marshal(tx);
    // The 17 common bytes, then 16 for the four box ints, then 2 for the empty text's length. The
    // byte at 35 is the low byte of the font count.
    const std::size_t countAt = 4 + 4 + 2 + 2 + 4 + 1 + 16 + 2;
    bytes[countAt] = 91;
    ZQUnPack wrong(bytes.data(), bytes.size());
    std::unique_ptr<PaintPacket> r(unmarshalPaintPacket(&wrong));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<PaintPacketText*>(r.get())->fontBlock, (std::array<std::uint8_t, 92>{}));

    // Triangles read three corners whatever count they carry.
    PaintPacketTriangle tri(15);
    tri.corners = {ZQPoint{1, 2}, ZQPoint{3, 4}, ZQPoint{5, 6}};
    bytes = marshal(tri);
    // Offset 17 is where the corner count starts, right after the common fields. The strict
    // unmarshal helper still finds every byte consumed, since exactly three corners are read.
    bytes[4 + 4 + 2 + 2 + 4 + 1] = 9;
    const auto t = unmarshal(bytes);
    EXPECT_EQ(static_cast<PaintPacketTriangle*>(t.get())->corners[2], (ZQPoint{5, 6}));

    // A cut record reads with zeros for what is missing.
    PaintPacketCircle c;
    c.centreX = 9;
    c.radius = 4;
    bytes = marshal(c);
    // Only the common fields and centreX are kept. A record still comes back, the error is flagged
    // and the radius reads as 0.
    ZQUnPack cut(bytes.data(), 4 + 4 + 2 + 2 + 4 + 1 + 4);
    std::unique_ptr<PaintPacket> part(unmarshalPaintPacket(&cut));
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(cut.hasError());
    EXPECT_EQ(static_cast<PaintPacketCircle*>(part.get())->centreX, 9);
    EXPECT_EQ(static_cast<PaintPacketCircle*>(part.get())->radius, 0);
}

}  // namespace
