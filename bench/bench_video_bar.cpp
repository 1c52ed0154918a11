// The video tile's frame path against bare libyuv: one I420 frame scaled
// down smoothly to the 290 x 202 video area, mirrored and converted into a
// ring buffer's image on a media thread, handed over to the UI thread and
// painted there, against I420ToARGB of the same frame alone; and the same
// with a video area of the frame's size (no scaling). Reported per frame,
// with the CPU a second of 30 fps video costs; and the memory a 10 s stream
// leaves behind while the UI thread is stalled (one image waits, whatever
// comes). Hand-overs are delivered as the UI thread's event loop delivers
// them, by a pass over every posted event: a pass for one receiver leaves the
// events it delivered in the queue, where every later pass walks them again,
// so frame by frame the cost would grow with the run's length. After the
// runs, each path's frame rate over bare libyuv's is printed against its
// goal (0.5: within twice bare libyuv's time).
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "plugins/dovadavov/window/video_frame_sink.h"
#include "plugins/dovadavov/window/wh_video_bar.h"

namespace {

struct Frame {
    int width, height;
    std::vector<std::uint8_t> y, u, v;
    Frame(int w, int h) : width(w), height(h) {
        y.resize(static_cast<std::size_t>(w) * h);
        u.resize(static_cast<std::size_t>(w / 2) * (h / 2));
        v.resize(u.size());
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::uint8_t>(16 + i % 220);
        for (std::size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<std::uint8_t>(16 + (i / 7) % 224);
            v[i] = static_cast<std::uint8_t>(240 - (i / 5) % 224);
        }
    }
    dUvodVideoFrame record(int kind) const {
        dUvodVideoFrame r;
        r.type = kind;
        r.width = width;
        r.height = height;
        r.yStride = width;
        r.uStride = r.vStride = width / 2;
        r.yBuffer = y.data();
        r.uBuffer = u.data();
        r.vBuffer = v.data();
        return r;
    }
};

void perSecondOfVideo(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations());  // frames, for the ratios
    // CPU time per frame times 30: the CPU a second of 30 fps video costs.
    state.counters["cpu_per_video_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 30.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BareI420ToARGB(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(f.width) * f.height * 4);
    for (auto _ : state) {
        libyuv::I420ToARGB(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2,
                           out.data(), f.width * 4, f.width, f.height);
        benchmark::ClobberMemory();
    }
    perSecondOfVideo(state);
}
BENCHMARK(BM_BareI420ToARGB)->Args({640, 480})->Args({1280, 720});

// The least the frame's-size path can cost: the conversion into one of two
// images in turn (one is shown while the next converts) and one copy of it,
// as painting it at its size makes.
void BM_ConvertAndCopy(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::size_t bytes = static_cast<std::size_t>(f.width) * f.height * 4;
    std::vector<std::uint8_t> images[2] = {std::vector<std::uint8_t>(bytes),
                                           std::vector<std::uint8_t>(bytes)};
    std::vector<std::uint8_t> shown(bytes);
    int turn = 0;
    for (auto _ : state) {
        std::uint8_t* image = images[turn].data();
        turn ^= 1;
        libyuv::I420ToARGB(f.y.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2,
                           image, f.width * 4, f.width, f.height);
        std::memcpy(shown.data(), image, bytes);
        benchmark::ClobberMemory();
    }
    perSecondOfVideo(state);
}
BENCHMARK(BM_ConvertAndCopy)->Args({640, 480})->Args({1280, 720});

// Frame by frame into a bar of that size: conversion, mirror, the hand-over
// and the paint of the video area.
void videoBarPath(benchmark::State& state, const Frame& f, int width, int height) {
    QWidget owner;
    auto* bar = new WHVideoBar(&owner);
    bar->setGeometry(0, 0, width, height);
    QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
    const dUvodVideoFrame record = f.record(0);
    void* user = bar->frameSink()->callbackUser();
    for (auto _ : state) {
        VideoFrameSink::onMediaFrame(&record, user);
        QCoreApplication::sendPostedEvents();
        QPainter p(&target);
        bar->drawBackground(&p, QRectF(target.rect()));
        p.end();
        benchmark::ClobberMemory();
    }
    perSecondOfVideo(state);
}

// With the smooth scale to the classroom's video area.
void BM_VideoBarPath(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    videoBarPath(state, f, 290, 246);
}
BENCHMARK(BM_VideoBarPath)->Args({640, 480})->Args({1280, 720});

// The same at a video area of the frame's size: a plain blit.
void BM_VideoBarPathOneToOne(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    videoBarPath(state, f, f.width, f.height + 44);
}
BENCHMARK(BM_VideoBarPathOneToOne)->Args({640, 480})->Args({1280, 720});

// The media thread's share alone: conversion and mirror into the slot, at
// the frame's size (range 2 = 0) or scaled to the video area (1).
void BM_SinkDeliver(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QObject target;
    auto sink = VideoFrameSink::create(&target, [](const QImage&) {});
    if (state.range(2)) sink->setShownSize(QSize(290, 202));
    const dUvodVideoFrame record = f.record(0);
    for (auto _ : state) {
        VideoFrameSink::onMediaFrame(&record, sink->callbackUser());
        benchmark::ClobberMemory();
    }
    sink->close();
    perSecondOfVideo(state);
}
BENCHMARK(BM_SinkDeliver)
    ->Args({640, 480, 0})
    ->Args({1280, 720, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 1});

// The UI thread's paint of a frame already scaled (the items and one blit).
void BM_PaintOnly(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QWidget owner;
    auto* bar = new WHVideoBar(&owner);
    bar->setGeometry(0, 0, 290, 246);
    QImage target(290, 246, QImage::Format_ARGB32_Premultiplied);
    const dUvodVideoFrame record = f.record(0);
    VideoFrameSink::onMediaFrame(&record, bar->frameSink()->callbackUser());
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        QPainter p(&target);
        bar->drawBackground(&p, QRectF(target.rect()));
        p.end();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintOnly)->Args({640, 480});
// Conversion, mirror and hand-over, without the paint.
void BM_HandOverOnly(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QWidget owner;
    auto* bar = new WHVideoBar(&owner);
    bar->setGeometry(0, 0, 290, 246);
    const dUvodVideoFrame record = f.record(0);
    for (auto _ : state) {
        VideoFrameSink::onMediaFrame(&record, bar->frameSink()->callbackUser());
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_HandOverOnly)->Args({640, 480});

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

// 10 s of 30 fps from a media thread while the UI thread takes nothing, at
// the frame's size (the bar never painted, so no shown size: the largest
// images). The first second fills the ring (one image shown, one waiting,
// one converting); the other nine add nothing.
void BM_StalledUiTenSeconds(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QWidget owner;
    auto* bar = new WHVideoBar(&owner);
    const dUvodVideoFrame record = f.record(0);
    void* user = bar->frameSink()->callbackUser();
    long firstSecond = 0;
    long growth = 0;
    for (auto _ : state) {
        VideoFrameSink::onMediaFrame(&record, user);  // first allocation
        QCoreApplication::sendPostedEvents();
        const long start = residentKiB();
        long afterFirstSecond = 0;
        std::thread media([&] {
            for (int i = 0; i < 300; ++i) {
                VideoFrameSink::onMediaFrame(&record, user);
                if (i == 29) afterFirstSecond = residentKiB();
            }
        });
        media.join();
        firstSecond = afterFirstSecond - start;
        growth = residentKiB() - afterFirstSecond;
        QCoreApplication::sendPostedEvents();
    }
    state.counters["rss_first_s_KiB"] = static_cast<double>(firstSecond);
    state.counters["rss_growth_KiB"] = static_cast<double>(growth);
    state.counters["frame_KiB"] = static_cast<double>(f.width) * f.height * 4 / 1024.0;
}
BENCHMARK(BM_StalledUiTenSeconds)->Args({640, 480})->Args({1280, 720})->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchbase::RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    for (const char* size : {"640/480", "1280/720"}) {
        const std::string bare = std::string("BM_BareI420ToARGB/") + size;
        r.ratio((std::string("scaled to the video area, ") + size).c_str(),
                std::string("BM_VideoBarPath/") + size, bare, 0.5);
        r.ratio((std::string("at the frame's size, ") + size).c_str(),
                std::string("BM_VideoBarPathOneToOne/") + size, bare, 0.5);
        r.ratio((std::string("its floor (conversion + one copy), ") + size).c_str(),
                std::string("BM_ConvertAndCopy/") + size, bare, 0.5);
    }
    benchmark::Shutdown();
    return 0;
}
