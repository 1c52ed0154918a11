// The page thumbnail strip with 200 pages: one relayout of the row (page
// order, labels, places) plus a render of the whole scene, against the
// floor: the same 200 pre-made thumbnails drawn into one image at the same
// places. The goal is within 1.5x of the floor. Two floors: the thumbnails
// at their item size (120 x 90, the pixmaps the items' cache holds) and the
// bare pictures inside them (108 x 72).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <memory>
#include <vector>

#include "bench/ratio_report.h"
#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/zel_thumbnails.h"

namespace {

constexpr int kPages = 200;
constexpr quint64 kFirst = 1400000000000ULL;

QPixmap pagePicture(int n) {
    QPixmap p(320, 240);
    p.fill(QColor(40 + n % 200, 90, 160));
    return p;
}

void BM_StripRelayoutAndRender(benchmark::State& state) {
    ZelThumbnailsWidget widget;
    widget.resize(800, 90);
    // Added out of page order, as pages arrive.
    for (int i = kPages - 1; i >= 0; --i)
        widget.addPage(makePageId(kFirst + 1000 * static_cast<quint64>(i), QString(), 7001),
                       pagePicture(i));
    CZelThumbnailsScrollView* strip = widget.strip();
    const QRectF area(0, 0, 120.0 * kPages, 90);
    QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    bool wide = false;
    for (auto _ : state) {
        // A different view size each time, so the row is laid out again.
        wide = !wide;
        strip->setViewSize(QSize(wide ? 801 : 800, 90));
        image.fill(Qt::transparent);
        QPainter painter(&image);
        widget.scene()->render(&painter, area, area);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StripRelayoutAndRender)->Unit(benchmark::kMillisecond);

void BM_PreparedPicturesFloor(benchmark::State& state) {
    std::vector<QPixmap> pictures;
    for (int i = 0; i < kPages; ++i) {
        ZelThumbnailsItem item(120, 90);
        item.setPixmap(pagePicture(i), QString());
        item.setLabel(QStringLiteral("%1/%2").arg(i + 1).arg(kPages));
        item.setActive(true);
        pictures.push_back(item.shownPicture());
    }
    QImage image(120 * kPages, 90, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int i = 0; i < kPages; ++i) painter.drawPixmap(120 * i + 6, 9, pictures[i]);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PreparedPicturesFloor)->Unit(benchmark::kMillisecond);

void BM_ItemPixmapsFloor(benchmark::State& state) {
    std::vector<QPixmap> pixmaps;
    for (int i = 0; i < kPages; ++i) {
        ZelThumbnailsItem item(120, 90);
        item.setPixmap(pagePicture(i), QString());
        item.setLabel(QStringLiteral("%1/%2").arg(i + 1).arg(kPages));
        item.setActive(true);
        QPixmap pixmap(120, 90);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        item.paint(&painter, nullptr);
        painter.end();
        pixmaps.push_back(pixmap);
    }
    QImage image(120 * kPages, 90, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int i = 0; i < kPages; ++i) painter.drawPixmap(120 * i, 0, pixmaps[i]);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemPixmapsFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchbase::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Within 1.5x of the floor's time: at least 1 / 1.5 of its rate.
    reporter.ratio("strip vs item-size thumbnails", "BM_StripRelayoutAndRender",
                   "BM_ItemPixmapsFloor", 1.0 / 1.5);
    reporter.ratio("strip vs bare pictures", "BM_StripRelayoutAndRender",
                   "BM_PreparedPicturesFloor", 1.0 / 1.5);
    benchmark::Shutdown();
    return 0;
}
