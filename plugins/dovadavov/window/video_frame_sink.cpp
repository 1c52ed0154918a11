#include "plugins/dovadavov/window/video_frame_sink.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <unordered_map>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_write_range(void* addr, unsigned long size);
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Sinks by number, for the media library's user pointers. Never destroyed: a
// late frame may look a number up while the process exits.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::weak_ptr<VideoFrameSink>> sinks;
};

Registry& registry() {
    static Registry* const r = [] {
        auto* made = new Registry;
#if defined(__SANITIZE_ADDRESS__)
        // Kept on purpose, also past an unload of the module that holds it.
        __lsan_ignore_object(made);
#endif
        return made;
    }();
    return *r;
}

std::uintptr_t nextId() {
    static std::atomic<std::uintptr_t> next{1};
    return next.fetch_add(1);
}

// libyuv is not instrumented: tell the race checker what it wrote, so that a
// write into pixels another thread still reads shows up.
void noteWritten(std::uint8_t* pixels, std::size_t size) {
#if defined(__SANITIZE_THREAD__)
    __tsan_write_range(pixels, size);
#else
    (void)pixels;
    (void)size;
#endif
}

// Rows a mirrored frame converts at a time (even: whole chroma rows); their
// planes stay in the cache up to wide frames.
constexpr int kStripRows = 16;

}  // namespace

// Carries hand-overs to the target's thread as a queued signal: Qt makes the
// event itself, and the function it runs was made on the target's thread,
// so nothing of ours is written on one thread and read on the other without
// a lock.
class VideoFrameSinkRelay : public QObject {
    Q_OBJECT

signals:
    void handOverDue();
};

// The images' buffers. A buffer is the converting thread's from acquire()
// until it is wrapped, then its image's; its last copy gives it back
// (release(), on whichever thread drops it). A buffer that is out keeps the
// ring alive, so images may outlive the sink.
class VideoFrameSink::Ring : public std::enable_shared_from_this<Ring> {
public:
    Ring() {
        for (Buffer& b : buffers_) b.ring = this;
    }

    // Converting thread (under the sink's conversion lock): a free buffer
    // of width x height 32-bit pixels, allocated again when its size
    // differs; null when every buffer is out.
    std::uint8_t* acquire(int width, int height, int* index) {
        Buffer* pick = nullptr;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (Buffer& b : buffers_) {
                if (b.out) continue;
                if (b.width == width && b.height == height) {
                    pick = &b;
                    break;
                }
                if (!pick) pick = &b;
            }
            if (!pick) return nullptr;
            pick->out = true;
            pick->keep = shared_from_this();
        }
        // An out buffer is this thread's alone until it is wrapped.
        if (pick->width != width || pick->height != height) {
            pick->pixels.reset();
            pick->pixels = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(width) *
                                                            static_cast<std::size_t>(height) * 4);
            pick->width = width;
            pick->height = height;
        }
        *index = static_cast<int>(pick - buffers_);
        return pick->pixels.get();
    }

    // An image over buffer `index` that gives it back when its last copy
    // goes; null (the buffer given back) when Qt takes no such image.
    QImage wrap(int index) {
        Buffer& b = buffers_[index];
        QImage image(b.pixels.get(), b.width, b.height, static_cast<qsizetype>(b.width) * 4,
                     QImage::Format_ARGB32, &Ring::release, &b);
        if (image.isNull()) release(&b);
        return image;
    }

private:
    struct Buffer {
        Ring* ring = nullptr;
        std::unique_ptr<std::uint8_t[]> pixels;
        int width = 0;
        int height = 0;
        bool out = false;
        std::shared_ptr<Ring> keep;
    };

    static void release(void* info) {
        Buffer* b = static_cast<Buffer*>(info);
        std::shared_ptr<Ring> keep;
        std::lock_guard<std::mutex> g(b->ring->lock_);
        b->out = false;
        // Declared before the guard: the ring may go with it, after its
        // lock is left.
        keep = std::move(b->keep);
    }

    std::mutex lock_;
    Buffer buffers_[3];
};

VideoFrameSink::VideoFrameSink(QObject* target, ImageFn onImage)
    : id_(nextId()),
      target_(target),
      onImage_(std::move(onImage)),
      relay_(std::make_unique<VideoFrameSinkRelay>()),
      ring_(std::make_shared<Ring>()) {}

std::shared_ptr<VideoFrameSink> VideoFrameSink::create(QObject* target, ImageFn onImage) {
    std::shared_ptr<VideoFrameSink> sink(new VideoFrameSink(target, std::move(onImage)));
    if (target)
        QObject::connect(
            sink->relay_.get(), &VideoFrameSinkRelay::handOverDue, target,
            [weak = std::weak_ptr<VideoFrameSink>(sink)] {
                if (std::shared_ptr<VideoFrameSink> s = weak.lock()) s->handOver();
            },
            Qt::QueuedConnection);
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.sinks.emplace(sink->id_, sink);
    return sink;
}

VideoFrameSink::~VideoFrameSink() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.sinks.erase(id_);
}

std::shared_ptr<VideoFrameSink> VideoFrameSink::find(void* user) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.sinks.find(reinterpret_cast<std::uintptr_t>(user));
    return it == r.sinks.end() ? nullptr : it->second.lock();
}

void VideoFrameSink::onMediaFrame(const dUvodVideoFrame* frame, void* user) {
    if (!frame) return;
    std::shared_ptr<VideoFrameSink> sink = find(user);
    if (!sink) return;
    sink->deliver(frame->type, frame->yBuffer, frame->yStride, frame->uBuffer, frame->uStride,
                  frame->vBuffer, frame->vStride, frame->width, frame->height);
}

void VideoFrameSink::deliver(int kind, const std::uint8_t* y, int yStride, const std::uint8_t* u,
                             int uStride, const std::uint8_t* v, int vStride, int width,
                             int height) {
    if (width <= 0 || height <= 0 || !y || !u || !v) return;
    if (width > INT_MAX / 4) return;  // no ARGB row stride for it
    QSize shown;
    {
        std::lock_guard<std::mutex> state(stateLock_);
        if (!open_) return;
        shown = shown_;
    }
    // Scaled down only when that shrinks both ways; a frame of the shown
    // size, or smaller one way, converts as it is.
    const QSize size(width, height);
    const bool scale =
        !shown.isEmpty() && shown.width() <= width && shown.height() <= height && shown != size;
    const QSize out = scale ? shown : size;

    std::lock_guard<std::mutex> convertGuard(convertLock_);
    if (out.width() != bufferWidth_ || out.height() != bufferHeight_) {
        bufferWidth_ = out.width();
        bufferHeight_ = out.height();
        ++allocations_;
    }
    QImage image;
    int index = -1;
    if (std::uint8_t* pixels = ring_->acquire(out.width(), out.height(), &index)) {
        convert(kind, y, yStride, u, uStride, v, vStride, width, height, out, pixels,
                out.width() * 4);
        noteWritten(pixels, static_cast<std::size_t>(out.width()) * out.height() * 4);
        image = ring_->wrap(index);
    } else {
        // Every buffer is out: an image of its own.
        image = QImage(out, QImage::Format_ARGB32);
        if (!image.isNull())
            convert(kind, y, yStride, u, uStride, v, vStride, width, height, out, image.bits(),
                    static_cast<int>(image.bytesPerLine()));
    }
    if (image.isNull()) return;

    {
        std::lock_guard<std::mutex> state(stateLock_);
        if (!open_) return;
        // The image replaced goes below, after the lock is left.
        std::swap(pending_, image);
        if (queued_ || !target_) return;
        queued_ = true;
        // The lock keeps close() from passing in between; a target that
        // went took the connection with it.
        emit relay_->handOverDue();
    }
}

void VideoFrameSink::convert(int kind, const std::uint8_t* y, int yStride, const std::uint8_t* u,
                             int uStride, const std::uint8_t* v, int vStride, int width, int height,
                             QSize out, std::uint8_t* dst, int dstStride) {
    const bool mirror = kind == 0;
    if (out != QSize(width, height)) {
        // Scale the planes to the shown size, mirrored there, then convert
        // only those pixels.
        const int ow = out.width();
        const int oh = out.height();
        const int ocw = (ow + 1) / 2;
        const int och = (oh + 1) / 2;
        scaled_[0].resize(static_cast<std::size_t>(ow) * oh);
        scaled_[1].resize(static_cast<std::size_t>(ocw) * och);
        scaled_[2].resize(static_cast<std::size_t>(ocw) * och);
        const int cw = (width + 1) / 2;
        const int ch = (height + 1) / 2;
        scalers_[0].scale(y, yStride, width, height, scaled_[0].data(), ow, ow, oh, mirror);
        scalers_[1].scale(u, uStride, cw, ch, scaled_[1].data(), ocw, ocw, och, mirror);
        scalers_[2].scale(v, vStride, cw, ch, scaled_[2].data(), ocw, ocw, och, mirror);
        libyuv::I420ToARGB(scaled_[0].data(), ow, scaled_[1].data(), ocw, scaled_[2].data(), ocw,
                           dst, dstStride, ow, oh);
        return;
    }
    if (!mirror) {
        libyuv::I420ToARGB(y, yStride, u, uStride, v, vStride, dst, dstStride, width, height);
        return;
    }
    // Through a strip of rows that stays in the cache. An even width
    // mirrors as planes (1.5 bytes a pixel) and converts straight into the
    // image; an odd one cannot (its chroma would move by a pixel), so it
    // converts into the strip and mirrors from there.
    const int cw = (width + 1) / 2;
    if (width % 2 == 0) {
        const std::size_t lumaBytes = static_cast<std::size_t>(width) * kStripRows;
        const std::size_t chromaBytes = static_cast<std::size_t>(cw) * (kStripRows / 2);
        strip_.resize(lumaBytes + 2 * chromaBytes);
        std::uint8_t* my = strip_.data();
        std::uint8_t* mu = my + lumaBytes;
        std::uint8_t* mv = mu + chromaBytes;
        for (int row = 0; row < height; row += kStripRows) {
            const int rows = std::min(kStripRows, height - row);
            const int chromaRows = (rows + 1) / 2;
            const std::ptrdiff_t c = row / 2;
            libyuv::MirrorPlane(y + static_cast<std::ptrdiff_t>(row) * yStride, yStride, my, width,
                                width, rows);
            libyuv::MirrorPlane(u + c * uStride, uStride, mu, cw, cw, chromaRows);
            libyuv::MirrorPlane(v + c * vStride, vStride, mv, cw, cw, chromaRows);
            libyuv::I420ToARGB(my, width, mu, cw, mv, cw,
                               dst + static_cast<std::ptrdiff_t>(row) * dstStride, dstStride, width,
                               rows);
        }
        return;
    }
    const int stripStride = width * 4;
    strip_.resize(static_cast<std::size_t>(stripStride) * 2);
    for (int row = 0; row < height; row += 2) {
        const int rows = std::min(2, height - row);
        const std::ptrdiff_t c = row / 2;
        libyuv::I420ToARGB(y + static_cast<std::ptrdiff_t>(row) * yStride, yStride, u + c * uStride,
                           uStride, v + c * vStride, vStride, strip_.data(), stripStride, width,
                           rows);
        libyuv::ARGBMirror(strip_.data(), stripStride,
                           dst + static_cast<std::ptrdiff_t>(row) * dstStride, dstStride, width,
                           rows);
    }
}

void VideoFrameSink::handOver() {
    QImage image;
    {
        std::lock_guard<std::mutex> state(stateLock_);
        queued_ = false;
        if (!open_) return;
        image = std::move(pending_);
        pending_ = QImage();
    }
    if (!image.isNull() && onImage_) onImage_(image);
}

void VideoFrameSink::close() {
    QImage dropped;
    {
        std::lock_guard<std::mutex> state(stateLock_);
        open_ = false;
        std::swap(dropped, pending_);
    }
    // Nothing posts from here on: the hand-over function goes on this
    // thread, where it was made and runs, and not with the sink on a media
    // thread.
    relay_->disconnect();
}

void VideoFrameSink::setShownSize(QSize size) {
    std::lock_guard<std::mutex> state(stateLock_);
    shown_ = size.isEmpty() ? QSize() : size;
}

bool VideoFrameSink::isOpen() const {
    std::lock_guard<std::mutex> state(stateLock_);
    return open_;
}

bool VideoFrameSink::hasPending() const {
    std::lock_guard<std::mutex> state(stateLock_);
    return !pending_.isNull();
}

bool VideoFrameSink::handOverQueued() const {
    std::lock_guard<std::mutex> state(stateLock_);
    return queued_;
}

int VideoFrameSink::bufferAllocations() const {
    std::lock_guard<std::mutex> convert(convertLock_);
    return allocations_;
}

QSize VideoFrameSink::bufferSize() const {
    std::lock_guard<std::mutex> convert(convertLock_);
    return QSize(bufferWidth_, bufferHeight_);
}

#include "video_frame_sink.moc"
