// The vendor binding's video frames: external frames converted to I420,
// pushed to the SDK and shown as the local preview; the SDK's remote frames
// handed to the caller. The two directions run on different threads and
// share nothing but the published flag and the mirror flags (atomics).
#include <libyuv.h>

#include <cstring>

#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/engine/vendor/zel_agora_impl.h"
#include "media/report/active_svr.h"
#include "media/util/mediora_utils.h"
#include "platform/win/clock.h"

#define FRAME_LOG(function) MLOG("[ZelAgoraImpl]", "ZelAgoraImpl", "ZelAgoraImpl::" function)
#define COUNT_LOG(function) MLOG("OrnatekCallback", "ZelAgoraImpl", "ZelAgoraImpl::" function)

namespace {

// The process-wide frame records and counters; each direction writes only
// its own.
dUvodVideoFrame g_localFrame;
// Each record is reused for every frame of its direction, so the next frame overwrites what a
// callback was handed.
dUvodVideoFrame g_remoteFrame;
// The local frame count and the tick of its last report; countFrame updates this pair and the
// remote pair below the same way.
std::uint64_t g_localCount = 0;
std::uint32_t g_localLastTick = 0;
std::uint64_t g_remoteCount = 0;
std::uint32_t g_remoteLastTick = 0;
// Stays 0 until the first remote frame is traced, and afterwards counts frames since the last
// trace.
unsigned int g_remoteTrace = 0;

// Frame counts are logged at most once per this many milliseconds of tick time.
constexpr std::uint32_t kCountPeriodMs = 5000;

// Maps degrees to a quarter-turn code: 90 gives 1, 180 gives 2 and 270 gives 3, while 0 and any
// other angle give 0.
int rotationCode(int degrees) {
    switch (degrees) {
        case 90:
            return 1;
        case 180:
            return 2;
        case 270:
            return 3;
        default:
            return 0;
    }
}

// Mirrors an I420 picture horizontally into `to` with the source's strides;
// the out pointers change only on success.
bool mirrorInto(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int yStride,
                int uStride, int vStride, int width, int height, std::uint8_t* to,
                const std::uint8_t*& outY, const std::uint8_t*& outU, const std::uint8_t*& outV) {
    std::uint8_t *dy = nullptr, *du = nullptr, *dv = nullptr;
    // On failure the out pointers keep their old values: null for a freshly reset local record,
    // and the SDK's own planes for a remote one.
    if (!MedioraUtils::yuv420mirror(y, u, v, yStride, uStride, vStride, width, height, to, &dy, &du,
                                    &dv))
        return false;
    outY = dy;
    outU = du;
    outV = dv;
    return true;
}

// Counts a frame; the count to log (the frames before this one) at the first
// frame and then at most once per period, else -1.
std::int64_t countFrame(std::uint64_t& count, std::uint32_t& last) {
    // The unsigned subtraction keeps the period check correct when the tick counter wraps.
    const std::uint32_t now = win::tickCount();
    std::int64_t logged = -1;
    // count is 0 only before the first frame, because every reset is followed by the increment
    // below.
    if (count == 0) {
        last = now;
        logged = 0;
    } else if (now - last > kCountPeriodMs) {
        // Example: 150 frames arrive in the first 5 s; the next frame after 5001 ms logs 150 and
        // starts a new count at 1.
        logged = static_cast<std::int64_t>(count);
        count = 0;
        last = now;
    }
    ++count;
    return logged;
}

}  // namespace

int ZelAgoraImpl::fillExternalCaptureFrame(const dUvodCameraFrame* frame) {
    // Frames that arrive while local video is unpublished are dropped, and the caller always gets
    // 0 whatever the push returns.
    if (frame && m_localVideoPublished.load()) pushAppVideoFrame(frame);
    return 0;
}

int ZelAgoraImpl::pushAppVideoFrame(const dUvodCameraFrame* frame) {
    const std::uint64_t w = frame->width, h = frame->height;
    // Sizes in 64 bits: a 32-bit product of a huge width could pass the check.
    const std::uint64_t chromaW = (w + 1) / 2, chromaH = (h + 1) / 2;
    // Example: 641x481 gives chroma planes of 321x241 and i420 = 308321 + 154722 = 463043, which
    // exceeds w*h*3/2 = 462481, so for odd sizes the i420 check is the stricter one.
    const std::uint64_t i420 = w * h + 2 * chromaW * chromaH;
    if (w == 0 || h == 0 || w * h * 3 / 2 > kConvertBufferSize || i420 > kConvertBufferSize) {
        FRAME_LOG("pushAppVideoFrame") << "frame size is bad,frame->width:" << frame->width
                                       << " frame->height:" << frame->height;
        return kMedioraInvalidValue;
    }
    // bpp stays 0 for formats the switch below does not convert; they skip the length check and
    // are rejected there.
    std::uint64_t bpp = 0;
    switch (frame->pixelFormat) {
        case eMedioraPixelFormat_BGR24:
            bpp = 3;
            break;
        case eMedioraPixelFormat_ABGR32:
        case eMedioraPixelFormat_BGRA32:
            bpp = 4;
            break;
        default:
            break;
    }
    // The picture must be as long as its size says: a shorter buffer would be
    // read past its end.
    if (!frame->data || (bpp != 0 && frame->length < w * h * bpp)) {
        FRAME_LOG("pushAppVideoFrame") << "frame data is bad ";
        return kMedioraInvalidValue;
    }
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    const int cw = static_cast<int>(chromaW);
    // Y, U and V lie back to back in the conversion buffer with tight strides: the width for Y,
    // and half the width rounded up for U and V.
    std::uint8_t* y = m_convertBuffer.get();
    std::uint8_t* u = y + w * h;
    std::uint8_t* v = u + chromaW * chromaH;
    // The rows come bottom-up: a negative height flips them.
    int rc = -1;
    switch (frame->pixelFormat) {
        case eMedioraPixelFormat_BGR24:
            // Source rows are read as packed, at width times bytes per pixel with no padding.
            rc =
                libyuv::RGB24ToI420(frame->data, width * 3, y, width, u, cw, v, cw, width, -height);
            break;
        case eMedioraPixelFormat_ABGR32:
            rc = libyuv::RGBAToI420(frame->data, width * 4, y, width, u, cw, v, cw, width, -height);
            break;
        case eMedioraPixelFormat_BGRA32:
            rc = libyuv::ARGBToI420(frame->data, width * 4, y, width, u, cw, v, cw, width, -height);
            break;
        default:
            FRAME_LOG("pushAppVideoFrame") << "cannot trans filled rgb to yuv ";
            return kMedioraNotSupported;
    }
    if (rc != 0) return kMedioraNotSupported;
    // The SDK gets the converted picture with no rotation, and the same buffer then goes to the
    // local preview marked for delivery with its full I420 length.
    if (m_agoraApi) m_agoraApi->PushVideoFrame(y, width, height, 0, frame->timeStampMs);
    onLocalPubVideoCallback(true, 0, 0, 0, 0, 0, y, static_cast<unsigned int>(i420), frame->width,
                            frame->height, 0, 0);
    return 0;
}

void ZelAgoraImpl::onLocalPubVideoCallback(bool deliver, unsigned int uid, std::uint64_t,
                                           std::uint64_t, std::uint64_t, std::uint64_t,
                                           std::uint8_t* data, unsigned int size,
                                           unsigned int width, unsigned int height, int, int) {
    // With no preview callback set, the frame is neither copied nor counted.
    if (!m_localVideoClk || !m_localVideoClk->isSet()) return;
    dUvodVideoFrame& f = g_localFrame;
    // Resetting the shared record keeps the previous frame's fields from leaking through; the
    // planes stay null unless the copy below succeeds.
    f = dUvodVideoFrame{};
    f.type = 1;
    f.subType = 1;
    f.format = 5;
    f.uid = uid;
    f.width = static_cast<std::int32_t>(width);
    f.height = static_cast<std::int32_t>(height);
    f.flag = 1;
    const int cw = static_cast<int>((width + 1) / 2);
    f.yStride = static_cast<std::int32_t>(width);
    f.uStride = f.vStride = cw;
    f.renderTimeMs = static_cast<std::uint64_t>(win::wallClockMs());
    const std::uint64_t ySize = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t cSize = static_cast<std::uint64_t>(cw) * ((height + 1) / 2);
    // Copies only when the data holds a whole tightly packed I420 picture of these dimensions and
    // the preview buffer can take it; otherwise the frame is still delivered, with null planes.
    // Example: 640x480 needs 307200 + 2*76800 = 460800 bytes.
    if (data && ySize * 3 / 2 < kFrameBufferSize + 1 && ySize + 2 * cSize <= size &&
        ySize + 2 * cSize <= kFrameBufferSize && m_localFrameBuffer) {
        std::uint8_t* to = m_localFrameBuffer.get();
        if (!m_localMirror.load()) {
            std::memcpy(to, data, ySize + 2 * cSize);
            f.yBuffer = to;
            f.uBuffer = to + ySize;
            f.vBuffer = to + ySize + cSize;
        } else {
            // Mirroring writes straight into the preview buffer; if it fails, the planes stay
            // null.
            mirrorInto(data, data + ySize, data + ySize + cSize, f.yStride, cw, cw, f.width,
                       f.height, to, f.yBuffer, f.uBuffer, f.vBuffer);
        }
    }
    // With deliver false the picture is still copied into the preview buffer, but it is neither
    // handed on nor counted.
    if (!deliver) return;
    // The preview is not a remote frame: the quality front does not count it.
    m_localVideoClk->callback(static_cast<const dUvodVideoFrame*>(&f));
    const std::int64_t logged = countFrame(g_localCount, g_localLastTick);
    if (logged >= 0)
        COUNT_LOG("onLocalPubVideoCallback")
            << "LocalVideoCallback agora count:" << logged << ", w:" << width << ", h:" << height;
}

void ZelAgoraImpl::onRemoteVideoFrameClk(unsigned int uid,
                                         agora::media::IVideoFrameObserver::VideoFrame& frame) {
    // Traces the first remote frame and then every 999th: after each trace the counter restarts at
    // 1 and logs again when it reaches 1000.
    if (g_remoteTrace == 0 || ++g_remoteTrace >= 1000) {
        FRAME_LOG("onRemoteVideoFrameClk")
            << "agora remote video callback:" << uid << " rotation " << frame.rotation;
        g_remoteTrace = 1;
    }
    dUvodVideoFrame& f = g_remoteFrame;
    // Unlike the local path, this record points at the SDK's own planes unless they are mirrored
    // into the remote buffer.
    f = dUvodVideoFrame{};
    f.type = 1;
    f.subType = 1;
    f.format = 0;
    f.uid = uid;
    f.rotation = rotationCode(frame.rotation);
    f.width = frame.width;
    f.height = frame.height;
    f.flag = 1;
    f.yStride = frame.yStride;
    f.uStride = frame.uStride;
    f.vStride = frame.vStride;
    f.yBuffer = static_cast<const std::uint8_t*>(frame.yBuffer);
    f.uBuffer = static_cast<const std::uint8_t*>(frame.uBuffer);
    f.vBuffer = static_cast<const std::uint8_t*>(frame.vBuffer);
    f.renderTimeMs = static_cast<std::uint64_t>(win::wallClockMs());
    // Dropped before delivery: a frame with no area, one whose tight I420 size is larger than the
    // remote buffer, and any frame while that buffer is missing.
    if (frame.width <= 0 || frame.height <= 0) return;
    const std::uint64_t w = static_cast<std::uint64_t>(frame.width);
    const std::uint64_t h = static_cast<std::uint64_t>(frame.height);
    if (w * h * 3 / 2 >= kFrameBufferSize + 1 || !m_remoteFrameBuffer) return;
    if (m_remoteMirror.load()) {
        // The mirror keeps the SDK's strides: check the strided size too.
        const std::uint64_t strided =
            static_cast<std::uint64_t>(frame.yStride) * h +
            static_cast<std::uint64_t>(frame.uStride + frame.vStride) * ((h + 1) / 2);
        if (frame.yStride < frame.width || frame.uStride < (frame.width + 1) / 2 ||
            frame.vStride < (frame.width + 1) / 2 || strided > kFrameBufferSize)
            return;
        // If mirroring fails, the record keeps the SDK's planes and the frame is delivered
        // unmirrored.
        mirrorInto(f.yBuffer, f.uBuffer, f.vBuffer, f.yStride, f.uStride, f.vStride, f.width,
                   f.height, m_remoteFrameBuffer.get(), f.yBuffer, f.uBuffer, f.vBuffer);
    }
    // Only frames that are delivered get reported to the quality front and counted.
    if (!m_remoteVideoClk || !m_remoteVideoClk->isSet()) return;
    SingleTon<ZelMediaQos::ActiveSvr>::instance()->onRemoteVideoFrame(uid, f.renderTimeMs);
    m_remoteVideoClk->callback(static_cast<const dUvodVideoFrame*>(&f));
    const std::int64_t logged = countFrame(g_remoteCount, g_remoteLastTick);
    if (logged >= 0)
        COUNT_LOG("onRemoteVideoFrameClk")
            << "RemoteVideoCallback agora count:" << logged << ", uid:" << uid
            << ", w:" << frame.width << ", h:" << frame.height;
}

AgoraRemoteFrameFn ZelAgoraImpl::remoteFrameFn() {
    // The function holds this without owning it, so it must be replaced or cleared in the observer
    // before this object is destroyed.
    return [this](unsigned int uid, agora::media::IVideoFrameObserver::VideoFrame& frame) {
        onRemoteVideoFrameClk(uid, frame);
    };
}

AgoraLocalFrameFn ZelAgoraImpl::localFrameFn() {
    // Passes all twelve arguments through unchanged and, like the remote function, holds this
    // without owning it.
    return [this](bool deliver, unsigned int uid, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                  std::uint64_t d, std::uint8_t* data, unsigned int size, unsigned int width,
                  unsigned int height, int e, int g) {
        onLocalPubVideoCallback(deliver, uid, a, b, c, d, data, size, width, height, e, g);
    };
}
