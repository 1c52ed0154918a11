// Paint streams of peers as the page canvas takes them: the input is a run of
// streams, each preceded by its length (16 bits, little-endian). Each stream
// is inflated and read as the class controller does; its record goes onto a
// small page under one of a few paint ids of two authors, so that the
// canvas's de-duplication, undo, redo, clear, erase and display rules meet
// the same ids. Every few records the page is painted, its list replaced by
// the records so far, and its own records packed again. Inputs over 64 KiB
// are skipped; streams are capped at 1 MiB inflated here.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/settings.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/paint/vectogram_data.h"
#include "testing/fuzz_support.h"

namespace {

constexpr std::uint32_t kStudent = 7001;
constexpr int kViewW = 96;
constexpr int kViewH = 72;
// Painting an outline of many points on every record costs more than it
// finds; larger pages are still listed, undone and packed.
constexpr std::size_t kPaintedPoints = 4096;

std::size_t pointsOnPage(const ZQCanvas& canvas) {
    std::size_t n = 0;
    for (const auto& p : canvas.paintList()) n += p->points().size();
    return n;
}

void paintPage(ZQCanvas& canvas) {
    if (pointsOnPage(canvas) > kPaintedPoints) return;
    QImage page(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter p(&page);
    canvas.paint(&p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        const std::string root = fuzzScratchPath("canvas_paints_root", "/");
        std::filesystem::create_directories(root);
        std::ofstream(root + "settings.ini") << "[dovadavov]\nPaintStreamMaxBytes=1048576\n";
        setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
        win::reloadSettings();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "canvas_paints_fuzzer";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        WHScaleHelper::instance()->setViewSize(kViewW, kViewH);
        WHScaleHelper::instance()->setFrameSize(20000, 15000);
        return true;
    }();
    (void)configured;
    FuzzLogFlush flush;
    if (size > 65536) return 0;

    WHCanvasHost host;
    ZQCanvas canvas(nullptr, &host, kStudent);
    canvas.setRect(QRect(0, 0, kViewW, kViewH));
    std::vector<std::unique_ptr<PaintPacket>> records;
    std::size_t at = 0;
    for (unsigned k = 0; size - at >= 2; ++k) {
        std::size_t length = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at) length = size - at;
        const std::uint32_t author = k % 3 == 2 ? kStudent : 9;
        const std::string id = "wb_" + std::to_string(author) + "_1_" + std::to_string(k % 4);
        std::unique_ptr<PaintPacket> r(unpackPaintData(data + at, length, "frame", id));
        at += length;
        if (!r) continue;
        canvas.addPaintPacket(r.get());
        switch (k % 4) {
            case 0:
                canvas.undoById(author, QString::fromStdString(id));
                break;
            case 1:
                canvas.redoById(9, QStringLiteral("wb_9_1_0"));
                break;
            case 2:
                // The eraser over the student's own paints.
                canvas.setDrawType(canvas::Eraser);
                canvas.mousePress(QPointF(kViewW / 2, kViewH / 2));
                canvas.mouseMove(QPointF(kViewW / 3, kViewH / 3));
                canvas.mouseRelease(QPointF(kViewW / 3, kViewH / 3));
                canvas.setDrawType(canvas::UnKnown);
                break;
            default:
                paintPage(canvas);
                break;
        }
        records.push_back(std::move(r));
        if (records.size() >= 16) break;
    }
    paintPage(canvas);
    (void)canvas.elementsStringData();
    std::vector<PaintPacket*> raw;
    for (const auto& r : records) raw.push_back(r.get());
    canvas.setUndoneList(raw);
    canvas.setPaintList(raw);
    paintPage(canvas);
    canvas.undo();
    canvas.redo();
    for (const auto& p : canvas.paintList()) {
        std::unique_ptr<PaintPacket> back(p->toPacket());
        if (!back) __builtin_trap();
        PaintRequest request;
        if (!packPaintStream(request, *back, back->paintId)) __builtin_trap();
        std::unique_ptr<PaintPacket> again(unpackPaintData(
            request.paint_stream.data(), request.paint_stream.size(), "frame", back->paintId));
        if (!again || again->drawType != back->drawType) __builtin_trap();
    }
    canvas.clearUser(9);
    canvas.clearUser(kStudent);
    if (canvas.paintCount() != 0 || !canvas.undoneList().empty()) __builtin_trap();
    return 0;
}
