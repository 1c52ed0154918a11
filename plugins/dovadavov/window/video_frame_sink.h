#pragma once
// VideoFrameSink: video frames from the media library's threads to one
// widget on the UI thread.
//
// A frame converts on the thread that delivers it: I420 to 32-bit ARGB with
// libyuv into the sink's buffer (allocated again only when the size
// changes), then into an image that owns its pixels, mirrored left-right for
// kind 0 and copied as it is for any other kind. The image waits in the
// sink's one pending slot, where a later frame replaces it (the latest frame
// wins). A frame that finds no hand-over queued posts one to the target's
// thread, which takes the pending image and passes it to the image function.
// However long the UI thread is blocked, at most one image waits and one
// hand-over is queued.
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

class VideoFrameSink : public std::enable_shared_from_this<VideoFrameSink> {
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
    bool isOpen() const;

    // The media library's side: register onMediaFrame with callbackUser().
    void* callbackUser() const { return reinterpret_cast<void*>(id_); }
    static void onMediaFrame(const dUvodVideoFrame* frame, void* user);
    // The open or closed sink of a callback user; null once it is destroyed.
    static std::shared_ptr<VideoFrameSink> find(void* user);

    // For tests and benchmarks: whether an image waits, whether a hand-over
    // is queued, how often the buffer was allocated and its size.
    bool hasPending() const;
    bool handOverQueued() const;
    int bufferAllocations() const;
    QSize bufferSize() const;

private:
    VideoFrameSink(QObject* target, ImageFn onImage);
    void handOver();

    const std::uintptr_t id_;
    QObject* const target_;
    const ImageFn onImage_;

    // Serialises conversions: the buffer and its size.
    mutable std::mutex convertLock_;
    std::vector<std::uint8_t> buffer_;
    int bufferWidth_ = 0;
    int bufferHeight_ = 0;
    int allocations_ = 0;

    // The open flag, the pending slot and the queued hand-over; taken after
    // convertLock_ when both are held.
    mutable std::mutex stateLock_;
    bool open_ = true;
    QImage pending_;
    bool queued_ = false;
};
