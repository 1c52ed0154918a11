// The page canvas under load.
//
// Incoming paint: one server paint (addPaintPacket) on a page of N paints
// at 960 x 720, then the page repainted and its thumbnail rendered, against
// the floor: one full render of the same N paints into a pixmap. The goal
// is within 1.5x of the floor.
//
// Own stroke: the 200 ms re-pack of the stroke being drawn (record, sox
// packing, zlib level 9) at 500 to 5000 points, against bare zlib level 9
// (compress2) of the same packed bytes; the goal is within 1.2x. The
// counters give the packed and compressed sizes and the process's peak
// resident memory.
//
// After the runs each goal is printed as a ratio of throughputs: "within
// 1.5x" is a ratio of at least 0.67, "within 1.2x" one of at least 0.83.
// The page benchmarks count wall time, as Qt hands parts of large fills and
// blits to threads of its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <zlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/paint/vectogram_data.h"

namespace {

constexpr int kW = 960;
constexpr int kH = 720;

void pageScale() {
    WHScaleHelper::instance()->setViewSize(kW, kH);
    WHScaleHelper::instance()->setFrameSize(20000, 15000);
}

// A teacher's stroke of 24 points somewhere on the page.
std::unique_ptr<PaintPacket> teacherStroke(std::mt19937& rng, int n) {
    std::uniform_int_distribution<int> x(500, 18000), y(500, 13500), step(-150, 150);
    auto r = std::make_unique<PaintPacketPoints>(3);
    r->paintId = "wb_9_1700000000000_" + std::to_string(n);
    r->paintKind = 0;
    r->penWidth = 3;
    r->color = 0x2040C0;
    r->ownerUid = 9;
    int px = x(rng), py = y(rng);
    for (int k = 0; k < 24; ++k) {
        r->points.push_back({px, py});
        px += 120 + step(rng) / 3;
        py += step(rng);
    }
    return r;
}

class Host : public WHCanvasHost {
public:
    ZQCanvas* createCanvas(const QString&, const uint* uid) override {
        return new ZQCanvas(this, this, uid ? *uid : 0);
    }
};

std::vector<std::unique_ptr<PaintPacket>> pagePackets(int n) {
    std::mt19937 rng(11);
    std::vector<std::unique_ptr<PaintPacket>> packets;
    for (int i = 0; i < n; ++i) packets.push_back(teacherStroke(rng, i));
    return packets;
}

void BM_IncomingPaint(benchmark::State& state) {
    pageScale();
    const int n = static_cast<int>(state.range(0));
    Host host;
    ZQPageItem page(&host, QStringLiteral("p1"), 7001, 1);
    page.setRect(QRect(0, 0, kW, kH));
    const auto packets = pagePackets(n);
    std::vector<PaintPacket*> raw;
    for (const auto& p : packets) raw.push_back(p.get());
    page.canvas()->setPaintList(raw);
    QImage screen(kW, kH, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(5);
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The paint before is taken off again, so the page keeps n paints.
        page.canvas()->clearUser(8);
        auto incoming = teacherStroke(rng, ++serial);
        incoming->paintId = "wb_8_1700000000000_" + std::to_string(serial);
        incoming->ownerUid = 8;
        QPainter warm(&screen);
        page.paint(&warm);
        warm.end();
        state.ResumeTiming();

        page.canvas()->addPaintPacket(incoming.get());
        QPainter p(&screen);
        page.paint(&p);
        p.end();
        const QPixmap thumb = page.renderPixmap();
        benchmark::DoNotOptimize(thumb.cacheKey());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["paints"] = n;
}
BENCHMARK(BM_IncomingPaint)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_FullRenderFloor(benchmark::State& state) {
    pageScale();
    const int n = static_cast<int>(state.range(0)) + 1;
    const auto packets = pagePackets(n);
    std::vector<QSharedPointer<VectogramDataBase>> paints;
    for (const auto& p : packets) paints.push_back(createVectogramData(p.get(), &p->ownerUid));
    for (auto _ : state) {
        QPixmap pixmap(kW, kH);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        for (const auto& paint : paints) paint->paint(&p);
        p.end();
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullRenderFloor)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The student's stroke as it stands after `points` kept points.
QSharedPointer<VectogramStroke> ownStroke(int points) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> step(-40, 40);
    auto s = QSharedPointer<VectogramStroke>::create();
    s->paintId = QStringLiteral("wb_7001_1700000000000_0");
    s->color = QColor(255, 0, 0);
    s->penWidth = 2;
    s->ownerUid = 7001;
    QPoint p(1000, 7000);
    s->setStartPoint(p);
    for (int k = 1; k < points; ++k) {
        p += QPoint(3 + step(rng) / 8, step(rng));
        s->setEndPoint(p);
    }
    return s;
}

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_OwnStrokeRepack(benchmark::State& state) {
    pageScale();
    const auto stroke = ownStroke(static_cast<int>(state.range(0)));
    std::size_t streamBytes = 0;
    for (auto _ : state) {
        const std::unique_ptr<PaintPacket> packet(stroke->toPacket());
        packet->frameId = "1700000000000_7001_blank_0_0_0";
        packet->paintId = stroke->paintId.toStdString();
        packet->paintKind = 0;
        PaintRequest request;
        if (!packPaintStream(request, *packet, packet->paintId)) state.SkipWithError("packing");
        streamBytes = request.paint_stream.size();
        benchmark::DoNotOptimize(request.paint_stream.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["points"] = static_cast<double>(stroke->keptPoints.size());
    state.counters["stream_bytes"] = static_cast<double>(streamBytes);
    state.counters["peak_rss_kb"] = static_cast<double>(peakRssKb());
}
BENCHMARK(BM_OwnStrokeRepack)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_OwnStrokeBareZlib(benchmark::State& state) {
    pageScale();
    const auto stroke = ownStroke(static_cast<int>(state.range(0)));
    const std::unique_ptr<PaintPacket> packet(stroke->toPacket());
    packet->frameId = "1700000000000_7001_blank_0_0_0";
    ZQBlockBuffer buffer;
    ZQPack pack(buffer);
    marshalPaintPacket(packet.get(), pack);
    const std::string bytes(reinterpret_cast<const char*>(pack.data()), pack.size());
    std::vector<unsigned char> out(compressBound(bytes.size()));
    for (auto _ : state) {
        uLongf length = out.size();
        compress2(out.data(), &length, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
                  9);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["packed_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_OwnStrokeBareZlib)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchbase::RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    for (const char* n : {"100", "1000", "5000"}) {
        const std::string label = std::string("incoming paint ") + n + " / full render";
        r.ratio(label.c_str(), std::string("BM_IncomingPaint/") + n,
                std::string("BM_FullRenderFloor/") + n, 1.0 / 1.5);
    }
    for (const char* n : {"500", "2000", "5000"}) {
        const std::string label = std::string("own stroke re-pack ") + n + " / bare zlib";
        r.ratio(label.c_str(), std::string("BM_OwnStrokeRepack/") + n,
                std::string("BM_OwnStrokeBareZlib/") + n, 1.0 / 1.2);
    }
    benchmark::Shutdown();
    return 0;
}
