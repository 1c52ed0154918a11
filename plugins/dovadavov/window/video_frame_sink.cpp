#include "plugins/dovadavov/window/video_frame_sink.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <atomic>
#include <climits>
#include <unordered_map>

namespace {

// Sinks by number, for the media library's user pointers. Never destroyed: a
// late frame may look a number up while the process exits.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::weak_ptr<VideoFrameSink>> sinks;
};

Registry& registry() {
    static Registry* const r = new Registry;
    return *r;
}

std::uintptr_t nextId() {
    static std::atomic<std::uintptr_t> next{1};
    return next.fetch_add(1);
}

}  // namespace

VideoFrameSink::VideoFrameSink(QObject* target, ImageFn onImage)
    : id_(nextId()), target_(target), onImage_(std::move(onImage)) {}

std::shared_ptr<VideoFrameSink> VideoFrameSink::create(QObject* target, ImageFn onImage) {
    std::shared_ptr<VideoFrameSink> sink(new VideoFrameSink(target, std::move(onImage)));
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
    if (!isOpen()) return;

    std::lock_guard<std::mutex> convert(convertLock_);
    const int stride = width * 4;
    if (width != bufferWidth_ || height != bufferHeight_) {
        buffer_.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
        bufferWidth_ = width;
        bufferHeight_ = height;
        ++allocations_;
    }
    libyuv::I420ToARGB(y, yStride, u, uStride, v, vStride, buffer_.data(), stride, width, height);

    // The image handed on owns its pixels: the next frame overwrites the
    // buffer.
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return;
    if (kind == 0) {
        libyuv::ARGBMirror(buffer_.data(), stride, image.bits(),
                           static_cast<int>(image.bytesPerLine()), width, height);
    } else {
        libyuv::ARGBCopy(buffer_.data(), stride, image.bits(),
                         static_cast<int>(image.bytesPerLine()), width, height);
    }

    std::lock_guard<std::mutex> state(stateLock_);
    if (!open_) return;
    pending_ = std::move(image);
    if (queued_ || !target_) return;
    queued_ = true;
    // The target lives while the sink is open (its owner closes the sink
    // first), and the lock keeps close() from passing in between.
    QMetaObject::invokeMethod(
        target_,
        [weak = weak_from_this()] {
            if (std::shared_ptr<VideoFrameSink> sink = weak.lock()) sink->handOver();
        },
        Qt::QueuedConnection);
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
    std::lock_guard<std::mutex> state(stateLock_);
    open_ = false;
    pending_ = QImage();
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
