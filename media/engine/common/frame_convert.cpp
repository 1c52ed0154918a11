/*
 * Converts packed RGB-family application frames into a tight I420 picture and mirrors I420
 * pictures horizontally, both through libyuv, and both write into a caller-supplied buffer. Each
 * function checks its arguments first, then computes every size in 64 bits and compares it with
 * the destination size. Only after that does it carve the buffer into Y, U and V planes. On
 * success it reports that layout through I420Planes. On any failure the output struct is left
 * untouched.
 */
#include "media/engine/common/frame_convert.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>

namespace zelframe {

int bytesPerPixel(int pixelFormat) {
    switch (pixelFormat) {
        case 1:
            return 3;
        case 3:
        case 4:
            return 4;
        default:
            return 0;
    }
}

std::uint64_t i420Size(std::uint64_t width, std::uint64_t height) {
    // Luma is width x height, and each of the two chroma planes is the rounded-up half in both
    // directions. For example, 5x3 gives 15 + 2*3*2 = 27 bytes.
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

int packedToI420(const std::uint8_t* src, std::uint64_t length, int pixelFormat,
                 std::uint32_t width, std::uint32_t height, std::uint8_t* dst, std::size_t dstSize,
                 I420Planes* out) {
    const int bpp = bytesPerPixel(pixelFormat);
    // The format is checked before the pointers, so an unknown format answers kFrameBadFormat even
    // when the source is null.
    if (bpp == 0) return kFrameBadFormat;
    if (!src || !dst || width == 0 || height == 0) return kFrameBad;
    const std::uint64_t w = width, h = height;
    if (i420Size(w, h) > dstSize) return kFrameBad;
    // Both sizes are bounded by dstSize now, so the int casts below hold.
    if (length < w * h * static_cast<std::uint64_t>(bpp)) return kFrameBad;

    const int iw = static_cast<int>(width), ih = static_cast<int>(height);
    // Chroma dimensions round up, so a width of 5 gives 3 chroma columns and a height of 3 gives 2
    // chroma rows.
    const int cw = (iw + 1) / 2, ch = (ih + 1) / 2;
    I420Planes p;
    p.y = dst;
    p.u = dst + w * h;
    p.v = p.u + static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
    p.yStride = iw;
    p.uStride = cw;
    p.vStride = cw;
    // The source rows are assumed tightly packed with no row padding. For example, 640 pixels in a
    // 4-byte format gives a 2560-byte stride.
    const int stride = iw * bpp;
    // A negative height reads the rows bottom-up.
    int rc;
    // Only formats 1, 3 and 4 get past bytesPerPixel, so the default branch handles format 4
    // alone.
    switch (pixelFormat) {
        case 1:
            rc = libyuv::RGB24ToI420(src, stride, p.y, p.yStride, p.u, p.uStride, p.v, p.vStride,
                                     iw, -ih);
            break;
        case 3:
            rc = libyuv::RGBAToI420(src, stride, p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, iw,
                                    -ih);
            break;
        default:
            rc = libyuv::ARGBToI420(src, stride, p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, iw,
                                    -ih);
            break;
    }
    // Any nonzero answer from libyuv becomes kFrameBad.
    if (rc != 0) return kFrameBad;
    if (out) *out = p;
    return kFrameOk;
}

bool mirrorI420(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, int yStride,
                int uStride, int vStride, int width, int height, std::uint8_t* dst,
                std::size_t dstSize, I420Planes* out) {
    if (!y || !u || !v || !dst || width <= 0 || height <= 0) return false;
    const int cw = (width + 1) / 2;
    // Each source stride must cover at least one row of its plane; a chroma row is (width + 1) / 2
    // bytes.
    if (yStride < width || uStride < cw || vStride < cw) return false;
    const std::uint64_t ch = (static_cast<std::uint64_t>(height) + 1) / 2;
    const std::uint64_t yBytes =
        static_cast<std::uint64_t>(yStride) * static_cast<std::uint64_t>(height);
    const std::uint64_t uBytes = static_cast<std::uint64_t>(uStride) * ch;
    const std::uint64_t vBytes = static_cast<std::uint64_t>(vStride) * ch;
    // The destination keeps the source strides, so padding counts toward its size. For example,
    // width 5, height 3 and strides 8/4/4 give 24 + 8 + 8 = 40 bytes.
    if (yBytes + uBytes + vBytes > dstSize) return false;
    I420Planes p;
    p.y = dst;
    p.u = dst + yBytes;
    p.v = p.u + uBytes;
    p.yStride = yStride;
    p.uStride = uStride;
    p.vStride = vStride;
    if (libyuv::I420Mirror(y, yStride, u, uStride, v, vStride, p.y, p.yStride, p.u, p.uStride, p.v,
                           p.vStride, width, height) != 0)
        return false;
    if (out) *out = p;
    return true;
}

}  // namespace zelframe
