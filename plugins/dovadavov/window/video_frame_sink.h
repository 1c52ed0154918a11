#pragma once
// VideoFrameSink: video frames from the media library's threads to one
// widget on the UI thread.
//
// A frame converts on the thread that delivers it: I420 to 32-bit ARGB with
// libyuv, mirrored left-right for kind 0 and as it is for any other kind,
// straight into the image that is handed on. When the target shows frames
// smaller than they come (setShownSize) and the frame is larger both ways,
// its planes are first scaled down smoothly to the shown size, so that only
// the pixels shown convert. The image waits in the sink's one pending slot,
// where a later frame replaces it (the latest frame wins). A frame that
// finds no hand-over queued posts one to the target's thread, which takes the
// pending image and passes it to the image function. However long the UI
// thread is blocked, at most one image waits and one hand-over is queued.
//
// The images' pixels come from a ring of three buffers of the current size,
// allocated again only when that size changes. A buffer is written only
// while no image refers to it: an image gives its buffer back when its last
// copy goes, whichever thread that is on, and a frame that finds every
// buffer taken (copies kept elsewhere) converts into an image of its own.
//
// The media library may still call a registration's function with its user
// pointer after the registration was undone (a delivery that read it just
// before), so the user pointer it gets is no address but the sink's number:
// onMediaFrame looks the sink up and holds it while the frame converts, and a
// late frame for a sink that is gone finds nothing.
//
// close() marks the sink dead under its lock: a frame that comes later
// converts into nothing and a hand-over already queued passes nothing on.
// The target's owner closes it on the UI thread before the target goes and
// before undoing the media registrations. Frames may come from any number of
// threads; they convert one at a time.
#include <QImage>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/core/mediora_types.h"
#include "plugins/dovadavov/window/plane_scaler.h"

class VideoFrameSinkRelay;

class VideoFrameSink {
public:
    using ImageFn = std::function<void(const QImage& image)>;

    // Hand-overs run on target's thread and call onImage there; target must
    // outlive the sink's open state (close() before it is destroyed).
    static std::shared_ptr<VideoFrameSink> create(QObject* target, ImageFn onImage);
    ~VideoFrameSink();
    VideoFrameSink(const VideoFrameSink&) = delete;
    VideoFrameSink& operator=(const VideoFrameSink&) = delete;

    // Any thread. One I420 frame; dropped when the width or the height is 0
    // or less, a plane is missing, or the sink is closed.
    void deliver(int kind, const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
                 const std::uint8_t* v, int vStride, int width, int height);
    // Target's thread; see the file comment.
    void close();
    // Any thread: the size the target shows images at; frames larger than
    // it both ways come out at it. An empty size: frames come out as they
    // are.
    void setShownSize(QSize size);
    bool isOpen() const;

    // The media library's side: register onMediaFrame with callbackUser().
    void* callbackUser() const { return reinterpret_cast<void*>(id_); }
    static void onMediaFrame(const dUvodVideoFrame* frame, void* user);
    // The open or closed sink of a callback user; null once it is destroyed.
    static std::shared_ptr<VideoFrameSink> find(void* user);

    // For tests and benchmarks: whether an image waits, whether a hand-over
    // is queued, how often the images' size changed (the ring's buffers are
    // allocated again) and that size.
    bool hasPending() const;
    bool handOverQueued() const;
    int bufferAllocations() const;
    QSize bufferSize() const;

private:
    class Ring;

    VideoFrameSink(QObject* target, ImageFn onImage);
    void handOver();
    // Converts the frame into dst (width x height or, scaling, out's size).
    void convert(int kind, const std::uint8_t* y, int yStride, const std::uint8_t* u, int uStride,
                 const std::uint8_t* v, int vStride, int width, int height, QSize out,
                 std::uint8_t* dst, int dstStride);

    const std::uintptr_t id_;
    QObject* const target_;
    const ImageFn onImage_;
    const std::unique_ptr<VideoFrameSinkRelay> relay_;  // its signal runs handOver()

    // Serialises conversions: the images' size and the scratch space.
    mutable std::mutex convertLock_;
    const std::shared_ptr<Ring> ring_;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
    int allocations_ = 0;
    PlaneScaler scalers_[3];
    std::vector<std::uint8_t> scaled_[3];  // the planes at the shown size
    std::vector<std::uint8_t> strip_;      // rows on their way to a mirror

    // The open flag, the pending slot and the queued hand-over; taken after
    // convertLock_ when both are held.
    mutable std::mutex stateLock_;
    bool open_ = true;
    QImage pending_;
    bool queued_ = false;
    QSize shown_;
};
