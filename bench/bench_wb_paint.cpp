// Paint objects on the wire and under the eraser.
//
// Round trip: 1000 strokes of 120 points each, object -> record -> bytes ->
// paint stream -> record, against bare zlib (compress2 level 9 and
// uncompress) of the same bytes; the goal is within 1.1x. The object round
// trip adds the rebuild of each paint object from its record.
//
// Eraser: a sweep of 100 eraser moves over 1000 strokes, with hitTest (the
// bounds of each outline are checked first) against stroking every
// object's outline; the goal is at least 5x faster with the same hits.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <QPainterPathStroker>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/paint/vectogram_data.h"

namespace {

// Every benchmark calls this before making strokes, so the helper's view and frame are the same
// 960x720 in each.
void identityScale() {
    WHScaleHelper::instance()->setViewSize(960, 720);
    WHScaleHelper::instance()->setFrameSize(960, 720);
}

// The fixed seed 7 draws the same strokes in every benchmark and run. Each step moves x by 3 +
// step/3, which is 1..5 because integer division truncates (-6/3 = -2 gives 1), so x only grows. y
// moves by a separate draw in -6..6. Example: draws -4 then 5 move (100,200) to (102,205).
std::vector<QSharedPointer<VectogramStroke>> strokes(int count, int points) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, 900), y(0, 660), step(-6, 6);
    std::vector<QSharedPointer<VectogramStroke>> out;
    for (int i = 0; i < count; ++i) {
        auto s = QSharedPointer<VectogramStroke>::create();
        s->paintId = QStringLiteral("wb_7_%1").arg(1700000000000LL + i);
        s->color = QColor(255, 0, 0);
        s->penWidth = 3;
        s->ownerUid = 7;
        QPoint p(x(rng), y(rng));
        s->setStartPoint(p);
        for (int k = 1; k < points; ++k) {
            p += QPoint(3 + step(rng) / 3, step(rng));
            s->setEndPoint(p);
        }
        out.push_back(s);
    }
    return out;
}

// Bytes are copied out of the pack, so the string outlives the buffer and the packet.
std::string marshalled(const VectogramDataBase& o) {
    std::unique_ptr<PaintPacket> r(o.toPacket());
    ZQBlockBuffer buf;
    ZQPack p(buf);
    marshalPaintPacket(r.get(), p);
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
}

// For each stroke: marshal, compress into a paint stream, unpack under the ids "frame" and
// "paint", then count points. The count comes either from the record or from the object rebuilt
// from it. The sum goes to DoNotOptimize so no step can be dropped.
void roundTrip(benchmark::State& state, bool rebuild) {
    identityScale();
    const auto all = strokes(1000, 120);
    for (auto _ : state) {
        std::size_t kept = 0;
        for (const auto& s : all) {
            const std::string bytes = marshalled(*s);
            std::string stream;
            compressData(bytes.data(), bytes.size(), &stream);
            // The unpacked record is owned here, so it is freed each pass inside the timed loop.
            std::unique_ptr<PaintPacket> r(
                unpackPaintData(stream.data(), stream.size(), "frame", "paint"));
            if (rebuild)
                kept += createVectogramData(r.get(), &r->ownerUid)->points().size();
            else
                kept += static_cast<PaintPacketPoints*>(r.get())->points.size();
        }
        benchmark::DoNotOptimize(kept);
    }
}

void BM_PaintStreamRoundTrip(benchmark::State& state) {
    roundTrip(state, false);
}
BENCHMARK(BM_PaintStreamRoundTrip)->Unit(benchmark::kMillisecond);

void BM_PaintObjectRoundTrip(benchmark::State& state) {
    roundTrip(state, true);
}
BENCHMARK(BM_PaintObjectRoundTrip)->Unit(benchmark::kMillisecond);

// Marshalling is done before the timed loop, so only compress2 and uncompress are timed.
// compressBound gives the worst-case size, so level 9 always has room. compress2 then sets n to
// the real compressed length, which uncompress reads as its input size.
void BM_BareZlib(benchmark::State& state) {
    identityScale();
    const auto all = strokes(1000, 120);
    std::vector<std::string> bytes;
    for (const auto& s : all) bytes.push_back(marshalled(*s));
    for (auto _ : state) {
        std::size_t total = 0;
        for (const std::string& b : bytes) {
            uLongf n = compressBound(b.size());
            std::string z(n, '\0');
            compress2(reinterpret_cast<Bytef*>(z.data()), &n,
                      reinterpret_cast<const Bytef*>(b.data()), b.size(), 9);
            std::string out(b.size(), '\0');
            uLongf m = out.size();
            uncompress(reinterpret_cast<Bytef*>(out.data()), &m,
                       reinterpret_cast<const Bytef*>(z.data()), n);
            total += m;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_BareZlib)->Unit(benchmark::kMillisecond);

// 100 eraser positions: x runs from 100 to 793 in steps of 7, and y cycles 300..327 in steps of 3
// every ten moves.
std::vector<QPoint> sweep() {
    std::vector<QPoint> at;
    for (int i = 0; i < 100; ++i) at.emplace_back(100 + i * 7, 300 + (i % 10) * 3);
    return at;
}

// The eraser test with no bounds check: every outline is stroked.
bool strokeEvery(const VectogramStroke& s, const QPoint& point, int eraserSize) {
    const QPoint p = WHScaleHelper::instance()->scalePoint(point);
    const WHScaleHelper* h = WHScaleHelper::instance();
    // The eraser diameter is eraserSize times the helper's b() over d(), rounded to nearest by
    // adding 0.5 before truncation.
    const int size = static_cast<int>(
        static_cast<float>(h->b() * eraserSize) / static_cast<float>(h->d()) + 0.5);
    QPainterPath eraser;
    // An ellipse in a square of side size, centred on the scaled point; size / 2 truncates.
    eraser.addEllipse(QRectF(p.x() - size / 2, p.y() - size / 2, size, size));
    QPainterPathStroker stroker;
    // A 5-pixel stroke widens the outline, so a touch near the line counts as a hit.
    stroker.setWidth(5.0);
    return stroker.createStroke(s.outline()).intersects(eraser);
}

void BM_EraserWithBounds(benchmark::State& state) {
    identityScale();
    const auto all = strokes(1000, 40);
    const auto moves = sweep();
    long long hits = 0;
    for (auto _ : state) {
        // hits is reset each pass, so the counter reports one sweep's total, and the two eraser
        // benchmarks can be compared hit for hit.
        hits = 0;
        for (const QPoint& m : moves)
            for (const auto& s : all) hits += s->hitTest(m, 20);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_EraserWithBounds)->Unit(benchmark::kMillisecond);

void BM_EraserStrokingEvery(benchmark::State& state) {
    identityScale();
    const auto all = strokes(1000, 40);
    const auto moves = sweep();
    long long hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const QPoint& m : moves)
            for (const auto& s : all) hits += strokeEvery(*s, m, 20);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_EraserStrokingEvery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
