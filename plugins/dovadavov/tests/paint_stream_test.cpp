/*
 * Checks the paint records end to end. marshalPaintPacket turns a record into bytes, compressData
 * wraps them as a zlib level 9 stream followed by the raw length as four little-endian bytes, and
 * unpackPaintData reverses both steps into a record that carries the caller's frame and paint ids.
 * A Python process plays the other side in both directions. createVectogramData, fillFromPacket
 * and cloneVectogramData turn records into drawable objects and back, and the tests pin which
 * fields survive. One test sets the stream size cap through a settings file and an environment
 * variable, then restores both.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/win/settings.h"
#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/tests/qt_test_app.h"
#include "testing/python_fixture.h"

namespace {

// Packs a record with marshalPaintPacket into a fresh buffer and copies out exactly p.size()
// bytes; a failed pack is recorded as a test failure, but whatever bytes were written are still
// returned.
std::string marshal(const PaintPacket& r) {
    ZQBlockBuffer buf;
    ZQPack p(buf);
    EXPECT_TRUE(marshalPaintPacket(&r, p));
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
}

// Reads the whole file in binary mode, so zero bytes and line endings pass through unchanged; a
// file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a draw type 3 stroke with fixed ids, colour and owner 7, whose points follow (i, i % 7),
// e.g. point 9 is (9, 2); later tests check the owner and point count after a round trip.
PaintPacketPoints sampleStroke(int points) {
    PaintPacketPoints r(3);
    r.frameId = "wire-frame";
    r.paintId = "wb_7_100";
    r.color = 0xFF102030;
    r.penWidth = 2;
    r.paintKind = 0;
    r.ownerUid = 7;
    for (int i = 0; i < points; ++i) r.points.push_back({i, i % 7});
    return r;
}

class PaintStream : public ::testing::Test {
protected:
    // Runs before each test, so every test in the fixture has the application from ensureGuiApp
    // before any Qt object is made.
    void SetUp() override { dovtest::ensureGuiApp(); }
};

TEST_F(PaintStream, PythonReadsWhatWeCompress) {
    // Compresses a 50-point stroke and hands both the stream and the raw bytes to Python through
    // scratch files.
    const std::string raw = marshal(sampleStroke(50));
    std::string stream;
    ASSERT_TRUE(compressData(raw.data(), raw.size(), &stream));
    const std::string in = orvtest::scratchFile("stream") + ".z";
    const std::string rawFile = orvtest::scratchFile("stream") + ".raw";
    orvtest::writeFile(in, stream);
    orvtest::writeFile(rawFile, raw);
    // decompressobj stops at the end of the zlib stream and keeps what follows in unused_data,
    // which must be exactly the raw length packed as four little-endian bytes; the first two bytes
    // must be 0x78 0xDA, the header the script checks for level 9.
    const auto r = orvtest::runPython(
        "import sys,zlib,struct\n"
        "s=open(sys.argv[1],'rb').read(); raw=open(sys.argv[2],'rb').read()\n"
        "d=zlib.decompressobj(); out=d.decompress(s)\n"
        "assert out==raw, 'inflated bytes differ'\n"
        "assert d.unused_data==struct.pack('<I',len(raw)), d.unused_data\n"
        "assert s[0]==0x78 and s[1]==0xDA, 'level 9 header'\n"
        "print('ok')\n",
        {in, rawFile});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "ok\n");

    // A null source and a zero length are both refused, so no stream is made from them.
    EXPECT_FALSE(compressData(nullptr, 4, &stream));
    EXPECT_FALSE(compressData(raw.data(), 0, &stream));
}

// Streams made one after another on one thread and on a fresh thread: each
// is the level 9 stream of its own bytes, whatever came before it.
TEST_F(PaintStream, EachStreamStandsAlone) {
    // A 3000-point stroke and a 3-point stroke differ greatly in size, so anything a call kept
    // from a larger input would show in the smaller one that follows.
    const std::string big = marshal(sampleStroke(3000)), small = marshal(sampleStroke(3));
    // Builds the expected bytes independently: compress2 at level 9, trimmed to the length it
    // reports, then the raw size as four little-endian bytes, so a raw size of 300 (0x12C) appends
    // 2C 01 00 00.
    auto expect = [](const std::string& raw) {
        uLongf n = compressBound(raw.size());
        std::string z(n, '\0');
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &n,
                            reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9),
                  Z_OK);
        z.resize(n);
        const auto len = static_cast<std::uint32_t>(raw.size());
        for (int i = 0; i < 4; ++i) z.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
        return z;
    };
    auto run = [&] {
        // Alternates big, small, big, small, so each size follows the other at least once.
        for (const std::string* raw : {&big, &small, &big, &small}) {
            std::string stream;
            ASSERT_TRUE(compressData(raw->data(), raw->size(), &stream));
            EXPECT_EQ(stream, expect(*raw));
        }
    };
    // Running the same sequence first here and then on a new thread checks that the output depends
    // neither on the thread nor on what that thread compressed before.
    run();
    std::thread other(run);
    other.join();
}

TEST_F(PaintStream, ReadsAPythonStream) {
    const std::string raw = marshal(sampleStroke(20));
    const std::string rawFile = orvtest::scratchFile("pyraw");
    const std::string out = orvtest::scratchFile("pystream");
    orvtest::writeFile(rawFile, raw);
    // Python writes the same layout compressData produces: zlib level 9 output followed by the
    // little-endian raw length.
    const auto r = orvtest::runPython(
        "import sys,zlib,struct\n"
        "raw=open(sys.argv[1],'rb').read()\n"
        "open(sys.argv[2],'wb').write(zlib.compress(raw,9)+struct.pack('<I',len(raw)))\n",
        {rawFile, out});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string stream = readFile(out);
    // A cut of 0 keeps the four-byte length trailer and a cut of 4 drops it; unpackPaintData must
    // decode both forms.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{4}}) {  // with and without trailer
        std::unique_ptr<PaintPacket> back(
            unpackPaintData(stream.data(), stream.size() - cut, "frame-A", "paint-B"));
        ASSERT_NE(back, nullptr) << cut;
        EXPECT_EQ(back->frameId, "frame-A");  // the message's ids, not the stream's
        EXPECT_EQ(back->paintId, "paint-B");
        // The stroke comes back as a PaintPacketPoints with the 20 points and owner 7 set by
        // sampleStroke.
        const auto* pts = dynamic_cast<PaintPacketPoints*>(back.get());
        ASSERT_NE(pts, nullptr);
        EXPECT_EQ(pts->points.size(), 20u);
        EXPECT_EQ(pts->ownerUid, 7u);
    }
}

TEST_F(PaintStream, GrowsItsBufferAndRefusesDamageAndBombs) {
    // Highly repetitive: inflates to far more than four times its size.
    PaintPacketPoints big = sampleStroke(0);
    // 20000 points that cycle x through 0 to 9 at y 3 repeat every ten entries, which compresses
    // extremely well.
    for (int i = 0; i < 20000; ++i) big.points.push_back({i % 10, 3});
    const std::string raw = marshal(big);
    std::string stream;
    ASSERT_TRUE(compressData(raw.data(), raw.size(), &stream));
    // Guards the premise: the raw bytes must exceed sixteen times the stream, so decoding has to
    // produce far more output than it is given.
    ASSERT_GT(raw.size(), 16 * stream.size());
    std::unique_ptr<PaintPacket> back(unpackPaintData(stream.data(), stream.size(), "f", "p"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dynamic_cast<PaintPacketPoints*>(back.get())->points.size(), 20000u);

    // Flips one byte in the middle of the deflate data and one just after the two-byte header;
    // decoding must then fail instead of returning a wrong record.
    std::string corrupt = stream;
    corrupt[stream.size() / 2] ^= 0x55;
    corrupt[2] ^= 0x0F;
    EXPECT_EQ(unpackPaintData(corrupt.data(), corrupt.size(), "f", "p"), nullptr);
    EXPECT_EQ(unpackPaintData(stream.data(), stream.size() / 2, "f", "p"), nullptr);  // cut short
    // A null pointer and a single byte are both refused.
    EXPECT_EQ(unpackPaintData(nullptr, 10, "f", "p"), nullptr);
    EXPECT_EQ(unpackPaintData("x", 1, "f", "p"), nullptr);

    // A stream of an unknown draw type decodes to nothing.
    PaintPacket five(5);
    // Draw type 5 marshals and compresses without trouble; only decoding rejects it.
    ZQBlockBuffer b5;
    ZQPack p5(b5);
    marshalPaintPacket(&five, p5);
    std::string s5;
    ASSERT_TRUE(compressData(p5.data(), p5.size(), &s5));
    EXPECT_EQ(unpackPaintData(s5.data(), s5.size(), "f", "p"), nullptr);

    // Over the configured cap a stream counts as damaged.
    const std::string root = std::string(std::getenv("TMPDIR")) + "/approot/";
    std::filesystem::create_directories(root);
    std::ofstream(root + "settings.ini") << "[dovadavov]\nPaintStreamMaxBytes=65536\n";
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    win::reloadSettings();
    // The 20000-point stream that decoded above is now over the cap and is refused, while a
    // 100-point stroke still fits.
    EXPECT_EQ(unpackPaintData(stream.data(), stream.size(), "f", "p"), nullptr);
    const std::string small = marshal(sampleStroke(100));
    std::string smallStream;
    ASSERT_TRUE(compressData(small.data(), small.size(), &smallStream));
    std::unique_ptr<PaintPacket> fits(
        unpackPaintData(smallStream.data(), smallStream.size(), "f", "p"));
    EXPECT_NE(fits, nullptr);
    // Unsetting the variable and reloading restores the default cap for any test that runs later
    // in the same process.
    unsetenv("APPLICATION_ROOT_PATH");
    win::reloadSettings();
}

TEST_F(PaintStream, RecordsToObjects) {
    // Round rectangles keep radii 5 and 5 whatever the record says.
    PaintPacketRoundRect rr;
    rr.paintId = "wb_3_1";
    rr.itemId = "wb_3_0";
    rr.color = 0x12ABCDEF;  // the alpha byte is ignored
    rr.penWidth = 4;
    rr.paintKind = 2;
    rr.startX = 1, rr.startY = 2, rr.endX = 30, rr.endY = 40, rr.radiusX = 9, rr.radiusY = 9;
    rr.extra1 = 5, rr.extra2 = 6;
    rr.ownerUid = 0;
    // The record's ownerUid is 0, so the object takes 42, the value behind the fallback pointer.
    const std::uint32_t fallback = 42;
    const auto o = createVectogramData(&rr, &fallback);
    ASSERT_NE(o, nullptr);
    auto* r0 = dynamic_cast<VectogramRoundRect*>(o.data());
    ASSERT_NE(r0, nullptr);
    // Radii 9 and 9 in the record become 5 and 5 in the object, while extra1 and extra2 pass
    // through unchanged.
    EXPECT_EQ(r0->radiusX, 5);
    EXPECT_EQ(r0->radiusY, 5);
    EXPECT_EQ(r0->extra1, 5);
    EXPECT_EQ(r0->extra2, 6);
    EXPECT_EQ(o->startPoint, QPoint(1, 2));
    EXPECT_EQ(o->endPoint, QPoint(30, 40));
    // 0x12ABCDEF loses its top byte 0x12, giving red AB, green CD and blue EF, and the alpha is
    // set to 255.
    EXPECT_EQ(o->color, QColor(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(o->color.alpha(), 255);
    EXPECT_EQ(o->penWidth, 4);
    EXPECT_EQ(o->paintKind, 2);
    EXPECT_EQ(o->paintId, QStringLiteral("wb_3_1"));
    EXPECT_EQ(o->itemId, QStringLiteral("wb_3_0"));
    EXPECT_EQ(o->ownerUid, 42);  // the fallback for a record without one
    // A null record and the unknown draw type 5 both give a null object.
    EXPECT_EQ(createVectogramData(nullptr, &fallback), nullptr);
    PaintPacket five(5);
    EXPECT_EQ(createVectogramData(&five, &fallback), nullptr);

    // A received stroke keeps the first of repeated points.
    PaintPacketPoints st(8);
    st.ownerUid = 9;
    st.points = {{1, 1}, {2, 2}, {1, 1}, {3, 3}, {2, 2}};
    // The record's own ownerUid is passed as the fallback, so the owner is 9 whichever source is
    // used.
    const auto stroke = createVectogramData(&st, &st.ownerUid);
    ASSERT_EQ(stroke->drawType(), 8);
    EXPECT_EQ(static_cast<VectogramStroke*>(stroke.data())->keptPoints,
              (QList<QPoint>{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(stroke->startPoint, QPoint(1, 1));
    EXPECT_EQ(stroke->ownerUid, 9);

    // Shapes 12 to 20 carry only their own geometry.
    PaintPacketCircle c;
    c.centreX = 10, c.centreY = 20, c.radius = 5, c.extra1 = 1;
    const auto circle = createVectogramData(&c, &c.ownerUid);
    auto* ci = static_cast<VectogramCircle*>(circle.data());
    EXPECT_EQ(ci->centre, QPoint(10, 20));
    EXPECT_EQ(ci->radius, 5);
    EXPECT_EQ(ci->extra1, 1);
    // startPoint is not derived from the centre and stays at (0, 0).
    EXPECT_EQ(ci->startPoint, QPoint(0, 0));
    PaintPacketSquare sq;
    sq.left = 3, sq.top = 4, sq.side = 10;
    const auto square = createVectogramData(&sq, &sq.ownerUid);
    // The square from left 3, top 4 and side 10 gives five corners, and the third is the opposite
    // corner (3 + 10, 4 + 10) = (13, 14).
    EXPECT_EQ(static_cast<VectogramPolygon*>(square.data())->corners.size(), 5);
    EXPECT_EQ(static_cast<VectogramPolygon*>(square.data())->corners[2], QPoint(13, 14));
    // Type 20 and type 11 records copy their point lists unchanged into corners and linePoints.
    PaintPacketPolygon pg(20);
    pg.points = {{0, 0}, {5, 0}, {5, 5}};
    const auto polygon = createVectogramData(&pg, &pg.ownerUid);
    EXPECT_EQ(polygon->drawType(), 20);
    EXPECT_EQ(static_cast<VectogramShape20*>(polygon.data())->corners,
              (QList<QPoint>{{0, 0}, {5, 0}, {5, 5}}));
    PaintPacketPoints pl(11);
    pl.points = {{1, 2}, {3, 4}};
    const auto polyline = createVectogramData(&pl, &pl.ownerUid);
    EXPECT_EQ(static_cast<VectogramShape11*>(polyline.data())->linePoints,
              (QList<QPoint>{{1, 2}, {3, 4}}));

    // Text: an older record leaves the object as it is.
    PaintPacketText tx;
    tx.startX = 5, tx.startY = 6, tx.endX = 50, tx.endY = 60;
    // The text has a NUL at index 3; only the part before it, "abc", reaches the object.
    tx.text = std::string("abc\0def", 7);
    // fontBlock[4] is read as the font pixel size, here 30.
    tx.fontBlock[4] = 30;
    tx.textVersion = 4;
    tx.extra2 = 8;
    const auto text = createVectogramData(&tx, &tx.ownerUid);
    auto* t = static_cast<VectogramText*>(text.data());
    EXPECT_EQ(t->text(), QStringLiteral("abc"));
    EXPECT_EQ(t->fontPixelSize(), 30);
    EXPECT_EQ(t->textVersion(), 4);
    EXPECT_EQ(t->extra2, 8);
    // A text object that has just been created is not complete.
    EXPECT_FALSE(t->complete);
    // A copy with textVersion 3, below the object's 4, is ignored entirely: neither its text nor
    // its startX of 99 is applied.
    PaintPacketText older = tx;
    older.textVersion = 3;
    older.text = "newer?";
    older.startX = 99;
    fillFromPacket(older, *t);
    EXPECT_EQ(t->text(), QStringLiteral("abc"));
    EXPECT_EQ(t->startPoint, QPoint(5, 6));
    // At a version equal to the object's, the record is applied and the text changes.
    older.textVersion = 4;
    fillFromPacket(older, *t);
    EXPECT_EQ(t->text(), QStringLiteral("newer?"));
}

TEST_F(PaintStream, ObjectsThroughTheirRecordsAndTheStream) {
    VectogramStroke s;
    s.paintId = QStringLiteral("wb_5_9");
    s.itemId = QStringLiteral("wb_5_8");
    s.paintKind = 1;
    s.color = QColor(1, 2, 3);
    s.penWidth = 6;
    s.ownerUid = 5;
    s.highlighted = true;
    s.thinningOff = false;
    s.area = QRect(0, 0, 10, 10);
    s.complete = false;
    s.setStartPoint(QPoint(1, 1));
    s.keptPoints.append(QPoint(2, 3));

    // toPacket builds the record from the object; the frame id is set separately before
    // marshalling.
    std::unique_ptr<PaintPacket> r(s.toPacket());
    r->frameId = "page-1";
    ZQBlockBuffer buf;
    ZQPack p(buf);
    ASSERT_TRUE(marshalPaintPacket(r.get(), p));
    std::string stream;
    ASSERT_TRUE(compressData(p.data(), p.size(), &stream));
    // The full path: object, record, marshalled bytes, compressed stream, then back to a record
    // under the given ids.
    std::unique_ptr<PaintPacket> back(
        unpackPaintData(stream.data(), stream.size(), "page-1", "wb_5_9"));
    ASSERT_NE(back, nullptr);
    // QColor(1, 2, 3) is stored as 0xFF010203, with opaque alpha in the top byte above red, green
    // and blue.
    EXPECT_EQ(back->color, 0xFF010203u);
    EXPECT_EQ(back->penWidth, 6);
    EXPECT_EQ(back->paintKind, 1);
    EXPECT_EQ(back->itemId, "wb_5_8");
    EXPECT_EQ(back->reserved, 1u);

    // The clone keeps ids, owner and points, but the fields the record does not carry come out at
    // fixed values: complete true, highlighted false, thinningOff true and an empty area.
    const QSharedPointer<VectogramDataBase> source(new VectogramStroke(s));
    const auto copy = cloneVectogramData(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->drawType(), 3);
    EXPECT_TRUE(copy->complete);
    EXPECT_FALSE(copy->highlighted);  // not carried by the record
    EXPECT_TRUE(copy->thinningOff);
    EXPECT_EQ(copy->area, QRect());
    EXPECT_EQ(copy->paintId, s.paintId);
    EXPECT_EQ(copy->ownerUid, 5);
    EXPECT_EQ(static_cast<VectogramStroke*>(copy.data())->keptPoints, s.keptPoints);
    // A null source gives a null copy.
    EXPECT_EQ(cloneVectogramData(nullptr), nullptr);
}

}  // namespace
