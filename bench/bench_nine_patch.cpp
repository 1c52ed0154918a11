// Drawing a fragment of a nine-patch button picture with a warm layout cache
// against QPainter::drawPixmap into the same target (300 x 40 and 139 x 30 of
// an image): of the whole picture, and of the one fragment stretched plainly,
// which is what a nine-patch costs at least (its centre is such a stretch).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "plugins/dovadavov/window/nine_patch.h"

namespace {

QPixmap button() {
    return QPixmap(QStringLiteral(":/theme/whiteboard/base_btn.png"));
}

void BM_DrawPixmapFragment(benchmark::State& state) {
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const QPixmap pm = button();
    QPainter p(&target);
    drawPixmapFragment(&p, target.rect(), pm, 1);  // warms the cache
    for (auto _ : state) {
        drawPixmapFragment(&p, target.rect(), pm, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawPixmapFragment)->Args({300, 40})->Args({139, 30});

void BM_DrawPixmapStretched(benchmark::State& state) {
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const QPixmap pm = button();
    QPainter p(&target);
    for (auto _ : state) {
        p.drawPixmap(target.rect(), pm);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawPixmapStretched)->Args({300, 40})->Args({139, 30});

void BM_DrawFragmentStretched(benchmark::State& state) {
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const QPixmap pm = button();
    QPainter p(&target);
    for (auto _ : state) {
        p.drawPixmap(target.rect(), pm, QRect(35, 0, 34, 30));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawFragmentStretched)->Args({300, 40})->Args({139, 30});

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
