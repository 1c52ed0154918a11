// The whiteboard protocol client.
//
// FrameInfo: a frame of 500 paints (strokes of 60 points) dispatched to the
// client, whose undo list a receiver decodes as the canvas does
// (unpackPaintData + createVectogramData per paint), against the same
// decoding of the 500 streams alone; the goal is within 3x.
//
// PaintReq: a paint request of a 100-point stroke packed into a frame and
// read back into its message, against writing and reading the same fields
// by hand in a preallocated buffer; the goal is within 1.5x. Argument 0
// builds each packet in a fresh buffer (as every request does: its block is
// the one the thread's previous buffer gave back), 1 in one buffer made once.
//
// After the runs, each goal is printed as a ratio of throughputs: "within
// 3x" is a ratio of at least 0.33, "within 1.5x" one of at least 0.67.
//
// Memory: 10 000 paint messages dispatched to a receiver that keeps the
// decoded objects; the heap grows by those objects only. Counters:
// heap_growth_kb (malloc's bytes in use, after minus before),
// objects_alone_kb (the same growth when the same objects are made from the
// same streams without the client), per_paint_b, over_objects_b (what the
// client adds per paint).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QSharedPointer>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "testing/wb_null_owner.h"

namespace {

std::string streamOf(const std::string& frameId, const std::string& paintId, int points, int seed) {
    PaintPacketPoints r(3);
    r.frameId = frameId;
    r.paintId = paintId;
    r.paintKind = 0;
    r.ownerUid = 9;
    for (int i = 0; i < points; ++i)
        r.points.push_back({(i * 7 + seed) % 960, (i * 3 + seed) % 720});
    ZQBlockBuffer buffer;
    ZQPack pack(buffer);
    marshalPaintPacket(&r, pack);
    std::string stream;
    compressData(pack.data(), pack.size(), &stream);
    return stream;
}

std::string frameOf(std::uint32_t number, const Marshallable& m) {
    ZQBlockBuffer buffer;
    const int n = packWHPacket(buffer, number, m);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
}

void deliver(WHNetWork& net, const std::string& frame) {
    ZQUnPack up(frame.data(), frame.size());
    WHPacketHeader h;
    popWHPacketHeader(up, h);
    net.dispatchServerMessage(whMessageNumber(h.uri), up);
}

struct FrameFixture {
    FrameInfoPacket message;
    std::string frame;
    FrameFixture() {
        message.session_id = "a-b-70";
        message.subchannel_id = 66;
        message.frame.frame_id = "p9";
        message.frame.frame_opaque = "{}";
        for (int i = 0; i < 500; ++i) {
            const std::string id = "wb_9_1700000000000_" + std::to_string(i);
            message.frame.undo_list.emplace_back(id, streamOf("p9", id, 60, i));
        }
        frame = frameOf(1864, message);
    }
};

const FrameFixture& frameFixture() {
    static const FrameFixture f;
    return f;
}

void decodeAll(const std::list<PaintData>& paints, std::size_t& made) {
    for (const auto& p : paints) {
        std::unique_ptr<PaintPacket> r(
            unpackPaintData(p.paint_stream.data(), p.paint_stream.size(), "p9", p.paint_id));
        if (r && createVectogramData(r.get(), &r->ownerUid)) ++made;
    }
}

void BM_FrameInfoApplied(benchmark::State& state) {
    const auto& f = frameFixture();
    orvtest::WbNullOwner owner;
    WHNetWork net(&owner);
    std::size_t made = 0;
    QObject::connect(
        &net, &WHNetWork::sigUndoList,
        [&](const std::list<PaintData>& paints, const QString&) { decodeAll(paints, made); });
    for (auto _ : state) deliver(net, f.frame);
    state.SetItemsProcessed(state.iterations());
    if (made != 500 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("lost");
}
BENCHMARK(BM_FrameInfoApplied)->Unit(benchmark::kMillisecond);

void BM_FrameStreamsDecoded(benchmark::State& state) {
    const auto& f = frameFixture();
    std::size_t made = 0;
    for (auto _ : state) decodeAll(f.message.frame.undo_list, made);
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(made);
}
BENCHMARK(BM_FrameStreamsDecoded)->Unit(benchmark::kMillisecond);

PaintReqPacket paintRequest() {
    PaintReqPacket p;
    p.session_id = "a-b-70";
    p.subchannel_id = 66;
    p.frame_id = "p1";
    p.paint =
        PaintData("wb_7001_1700000000000_0", streamOf("p1", "wb_7001_1700000000000_0", 100, 3));
    p.paint_number = 4;
    p.server_time = 1'700'000'000'000;
    p.seq_id = 5;
    return p;
}

void BM_PaintReqPackUnpack(benchmark::State& state) {
    const PaintReqPacket request = paintRequest();
    ZQBlockBuffer reused;
    for (auto _ : state) {
        ZQBlockBuffer fresh;
        ZQBlockBuffer& buffer = state.range(0) ? reused : fresh;
        const int n = packWHPacket(buffer, 1867, request);
        ZQUnPack up(buffer.data(), static_cast<std::size_t>(n));
        WHPacketHeader h;
        popWHPacketHeader(up, h);
        PaintReqPacket back;
        back.unmarshal(up);
        benchmark::DoNotOptimize(back.seq_id);
        benchmark::DoNotOptimize(back.paint.paint_stream.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintReqPackUnpack)->Arg(0)->Arg(1);

// The same fields written and read by hand, in a buffer made once.
void BM_PaintReqHandWritten(benchmark::State& state) {
    const PaintReqPacket r = paintRequest();
    std::vector<std::uint8_t> buffer(16384);
    for (auto _ : state) {
        std::uint8_t* at = buffer.data();
        auto put = [&](const void* v, std::size_t n) {
            std::memcpy(at, v, n);
            at += n;
        };
        auto putStr = [&](const std::string& s) {
            const auto n = static_cast<std::uint16_t>(s.size());
            put(&n, 2);
            put(s.data(), s.size());
        };
        const std::uint32_t len = 0, uri = 1867u << 8 | 88;
        const std::uint16_t code = 200;
        put(&len, 4);
        put(&uri, 4);
        put(&code, 2);
        putStr(r.session_id);
        put(&r.subchannel_id, 4);
        putStr(r.frame_id);
        putStr(r.paint.paint_id);
        putStr(r.paint.paint_stream);
        put(&r.paint_number, 4);
        put(&r.server_time, 8);
        put(&r.seq_id, 8);
        put(&r.terminal_id, 2);
        put(&r.kept1, 4);
        const auto total = static_cast<std::uint32_t>(at - buffer.data());
        std::memcpy(buffer.data(), &total, 4);

        const std::uint8_t* in = buffer.data() + 10;
        auto get = [&](void* v, std::size_t n) {
            std::memcpy(v, in, n);
            in += n;
        };
        auto getStr = [&](std::string& s) {
            std::uint16_t n = 0;
            get(&n, 2);
            s.assign(reinterpret_cast<const char*>(in), n);
            in += n;
        };
        PaintReqPacket back;
        getStr(back.session_id);
        get(&back.subchannel_id, 4);
        getStr(back.frame_id);
        getStr(back.paint.paint_id);
        getStr(back.paint.paint_stream);
        get(&back.paint_number, 4);
        get(&back.server_time, 8);
        get(&back.seq_id, 8);
        get(&back.terminal_id, 2);
        get(&back.kept1, 4);
        benchmark::DoNotOptimize(back.seq_id);
        benchmark::DoNotOptimize(back.paint.paint_stream.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintReqHandWritten);

void BM_TenThousandPaintsKept(benchmark::State& state) {
    constexpr int kPaints = 10000;
    constexpr int kPoints = 30;
    std::vector<std::string> ids, streams, frames;
    for (int i = 0; i < kPaints; ++i) {
        PaintReqPacket p;
        p.session_id = "a-b-70";
        p.subchannel_id = 66;
        p.frame_id = "p1";
        ids.push_back("wb_9_1700000000000_" + std::to_string(i));
        streams.push_back(streamOf("p1", ids.back(), kPoints, i));
        p.paint = PaintData(ids.back(), streams.back());
        p.terminal_id = 3001;
        frames.push_back(frameOf(1867, p));
    }
    for (auto _ : state) {
        // The same objects made from the same streams, without the client.
        std::size_t direct = 0;
        {
            std::vector<QSharedPointer<VectogramDataBase>> kept;
            kept.reserve(kPaints);
            malloc_trim(0);
            const std::size_t before = mallinfo2().uordblks;
            for (int i = 0; i < kPaints; ++i) {
                std::unique_ptr<PaintPacket> r(
                    unpackPaintData(streams[i].data(), streams[i].size(), "p1", ids[i]));
                kept.push_back(createVectogramData(r.get(), &r->ownerUid));
            }
            direct = mallinfo2().uordblks - before;
        }
        orvtest::WbNullOwner owner;
        WHNetWork net(&owner);
        std::vector<QSharedPointer<VectogramDataBase>> kept;
        kept.reserve(kPaints);
        QObject::connect(&net, &WHNetWork::sigPaintReq, [&](const VectogramDataBase* arg) {
            const PaintPacket* r = paintPacketOf(arg);
            kept.push_back(createVectogramData(r, &r->ownerUid));
        });
        malloc_trim(0);
        const std::size_t before = mallinfo2().uordblks;
        for (const auto& f : frames) deliver(net, f);
        const std::size_t growth = mallinfo2().uordblks - before;
        state.counters["heap_growth_kb"] = static_cast<double>(growth) / 1024.0;
        state.counters["objects_alone_kb"] = static_cast<double>(direct) / 1024.0;
        state.counters["per_paint_b"] = static_cast<double>(growth) / kPaints;
        state.counters["over_objects_b"] =
            (static_cast<double>(growth) - static_cast<double>(direct)) / kPaints;
        if (kept.size() != static_cast<std::size_t>(kPaints)) state.SkipWithError("lost");
    }
}
BENCHMARK(BM_TenThousandPaintsKept)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchbase::RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    r.ratio("FrameInfo applied / streams decoded", "BM_FrameInfoApplied", "BM_FrameStreamsDecoded",
            1.0 / 3.0);
    r.ratio("paintReq fresh buffer / by hand", "BM_PaintReqPackUnpack/0", "BM_PaintReqHandWritten",
            1.0 / 1.5);
    r.ratio("paintReq reused buffer / by hand", "BM_PaintReqPackUnpack/1", "BM_PaintReqHandWritten",
            1.0 / 1.5);
    benchmark::Shutdown();
    return 0;
}
