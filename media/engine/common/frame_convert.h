#pragma once
// Frame checks and conversions that both engine bindings need: application
// frames (packed RGB) into I420 for pushing, and horizontal mirroring of
// I420 pictures for display. Sizes are computed in 64 bits and checked
// against the buffers before a byte is written; chroma planes are rounded up
// for odd sizes.
#include <cstddef>
#include <cstdint>

#include "media/mediora_api.h"

namespace zelframe {

// Codes as the engine interface gives them.
inline constexpr int kFrameOk = 0;
inline constexpr int kFrameBadFormat = -96;
inline constexpr int kFrameBad = -100;

struct I420Planes {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
};

// Bytes per pixel of an application pixel format (1: B,G,R; 3: A,B,G,R;
// 4: B,G,R,A); 0 for a format that cannot be converted.
MEDIORA_API int bytesPerPixel(int pixelFormat);

// The tight I420 size of a width x height picture, chroma rounded up.
MEDIORA_API std::uint64_t i420Size(std::uint64_t width, std::uint64_t height);

// Converts a packed frame, stored bottom row first, into a tight I420 picture
// in `dst` (Y, then U, then V; strides width and (width + 1) / 2). kFrameBad
// for a null source, a picture larger than `dstSize` or a source shorter than
// width x height x bytes per pixel; kFrameBadFormat for an unknown format.
MEDIORA_API int packedToI420(const std::uint8_t* src, std::uint64_t length, int pixelFormat,
                             std::uint32_t width, std::uint32_t height, std::uint8_t* dst,
                             std::size_t dstSize, I420Planes* out);

// Mirrors an I420 picture horizontally into `dst` laid out with the same
// strides: Y at the start, U after yStride x height bytes, V after a further
// ((height + 1) / 2) x uStride bytes. False (nothing written) for null
// planes, non-positive sizes, strides narrower than the picture, or a
// strided size above `dstSize`.
MEDIORA_API bool mirrorI420(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                            int yStride, int uStride, int vStride, int width, int height,
                            std::uint8_t* dst, std::size_t dstSize, I420Planes* out);

}  // namespace zelframe
