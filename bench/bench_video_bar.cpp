// The video tile's frame path against bare libyuv: one I420 frame converted
// and mirrored into an owning image on a media thread, handed over to the UI
// thread and painted into the 290 x 202 video area (smooth scaling), against
// I420ToARGB of the same frame alone. Reported per frame, with the CPU a
// second of 30 fps video costs; and the memory a 10 s stream leaves behind
// while the UI thread is stalled (one image waits, whatever comes).
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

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

// Conversion + mirror + hand-over + smooth scale and paint, frame by frame.
void BM_VideoBarPath(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QWidget owner;
    auto* bar = new WHVideoBar(&owner);
    bar->setGeometry(0, 0, 290, 246);
    QImage target(290, 246, QImage::Format_ARGB32_Premultiplied);
    const dUvodVideoFrame record = f.record(0);
    void* user = bar->frameSink()->callbackUser();
    for (auto _ : state) {
        VideoFrameSink::onMediaFrame(&record, user);
        QCoreApplication::sendPostedEvents(bar);
        QPainter p(&target);
        bar->drawBackground(&p, QRectF(target.rect()));
        p.end();
        benchmark::ClobberMemory();
    }
    perSecondOfVideo(state);
}
BENCHMARK(BM_VideoBarPath)->Args({640, 480})->Args({1280, 720});

// The media thread's share alone: conversion and mirror into the slot.
void BM_SinkDeliver(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QObject target;
    auto sink = VideoFrameSink::create(&target, [](const QImage&) {});
    const dUvodVideoFrame record = f.record(0);
    for (auto _ : state) {
        VideoFrameSink::onMediaFrame(&record, sink->callbackUser());
        benchmark::ClobberMemory();
    }
    sink->close();
    perSecondOfVideo(state);
}
BENCHMARK(BM_SinkDeliver)->Args({640, 480})->Args({1280, 720});

// The UI thread's paint of a frame already scaled (the items and one blit).
void BM_PaintOnly(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QWidget owner;
    auto* bar = new WHVideoBar(&owner);
    bar->setGeometry(0, 0, 290, 246);
    QImage target(290, 246, QImage::Format_ARGB32_Premultiplied);
    const dUvodVideoFrame record = f.record(0);
    VideoFrameSink::onMediaFrame(&record, bar->frameSink()->callbackUser());
    QCoreApplication::sendPostedEvents(bar);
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
        QCoreApplication::sendPostedEvents(bar);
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

// 10 s of 30 fps from a media thread while the UI thread takes nothing.
void BM_StalledUiTenSeconds(benchmark::State& state) {
    const Frame f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QWidget owner;
    auto* bar = new WHVideoBar(&owner);
    const dUvodVideoFrame record = f.record(0);
    void* user = bar->frameSink()->callbackUser();
    long growth = 0;
    for (auto _ : state) {
        VideoFrameSink::onMediaFrame(&record, user);  // first allocation
        QCoreApplication::sendPostedEvents(bar);
        const long before = residentKiB();
        std::thread media([&] {
            for (int i = 0; i < 300; ++i) VideoFrameSink::onMediaFrame(&record, user);
        });
        media.join();
        growth = residentKiB() - before;
        QCoreApplication::sendPostedEvents(bar);
    }
    state.counters["rss_growth_KiB"] = static_cast<double>(growth);
    state.counters["frame_KiB"] = static_cast<double>(f.width) * f.height * 4 / 1024.0;
}
BENCHMARK(BM_StalledUiTenSeconds)->Args({640, 480})->Args({1280, 720})->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
