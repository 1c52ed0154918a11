/*
 * Converts, mirrors and rotates raw pixel buffers with plain index arithmetic, and no function
 * allocates. The rotations share one signature so that rotateRGB can pick one from a four-entry
 * table by rotation number. Each rotation copies 3-byte pixels through pixel() from src into a
 * separate dst. rotateH and rotateV work in place by swapping bytes through swapBytes, and most
 * offsets are computed in long long.
 */
#include "base/newkornel/zelimage.h"

#include <algorithm>
#include <cstring>

namespace newkornel {
namespace {

using Rotation = void (*)(unsigned char*, const unsigned char*, int, int, int);

// Rotation 0 is a plain copy of size bytes that ignores width and height. A size of zero or less
// copies nothing, and dst and src must not overlap, as memcpy requires.
void copyBytes(unsigned char* dst, const unsigned char* src, int size, int, int) {
    if (size > 0) std::memcpy(dst, src, static_cast<std::size_t>(size));
}

// Copies one 3-byte pixel and is used for the 3-byte and 4-byte layouts alike, so any fourth byte
// is left to the caller.
void pixel(unsigned char* dst, const unsigned char* src) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

// Destination (x', y'), h wide, takes source (y', h - 1 - x').
void quarterClockwise(unsigned char* dst, const unsigned char* src, int, int w, int h) {
    // Loops over the destination's w rows, each h pixels wide. Example with w = 4 and h = 2:
    // destination (0, 0) reads source (0, 1), the bottom-left pixel.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)
            pixel(dst + (static_cast<long long>(y) * h + x) * 3,
                  src + (static_cast<long long>(h - 1 - x) * w + y) * 3);
}

// The destination has the source's dimensions: destination (x, y) reads source (w - 1 - x, h - 1 -
// y), so the two buffers must be separate.
void halfTurn(unsigned char* dst, const unsigned char* src, int, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixel(dst + (static_cast<long long>(y) * w + x) * 3,
                  src + (static_cast<long long>(h - 1 - y) * w + (w - 1 - x)) * 3);
}

// Destination (x', y'), h wide, takes source (w - 1 - y', x').
void quarterCounterClockwise(unsigned char* dst, const unsigned char* src, int, int w, int h) {
    // Example with w = 4 and h = 2: destination (0, 0) reads source (3, 0), the top-right pixel.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)
            pixel(dst + (static_cast<long long>(y) * h + x) * 3,
                  src + (static_cast<long long>(x) * w + (w - 1 - y)) * 3);
}

void swapBytes(unsigned char* a, unsigned char* b, long long bytes) {
    for (long long i = 0; i < bytes; ++i) std::swap(a[i], b[i]);
}

}  // namespace

void ZelImage::BRG2RGB(unsigned char* dst, const unsigned char* src, int width, int bitsPerPixel,
                       int height) {
    // Rows are padded to whole 4-byte words. Width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16
    // bytes per row.
    const long long stride = (static_cast<long long>(width) * bitsPerPixel + 31) / 32 * 4;
    if (stride <= 0 || height <= 0) return;
    // Whole groups only, each row within its own stride: a padded row whose
    // length is not a multiple of 3 never reaches into the next row.
    const long long groups = stride / 3;
    for (int row = 0; row < height; ++row) {
        const unsigned char* s = src + row * stride;
        unsigned char* d = dst + row * stride;
        for (long long g = 0; g < groups; ++g, s += 3, d += 3) {
            const unsigned char first = s[0];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = first;
        }
        // Example: a 16-byte stride holds 5 groups (15 bytes), and the 16th byte is copied
        // unchanged.
        for (long long i = groups * 3; i < stride; ++i, ++s, ++d) *d = *s;
    }
}

void ZelImage::toRGB(unsigned char* dst, const unsigned char* src, int width, int height) {
    const long long n = static_cast<long long>(width) * height;
    for (long long i = 0; i < n; ++i) pixel(dst + i * 3, src + i * 4);
}

void ZelImage::toRGBA(unsigned char* dst, const unsigned char* src, int width, int height) {
    const long long n = static_cast<long long>(width) * height;
    for (long long i = 0; i < n; ++i) {
        pixel(dst + i * 4, src + i * 3);
        dst[i * 4 + 3] = 1;
    }
}

void ZelImage::rotateH(unsigned char* data, int width, int height, int bitsPerPixel) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return;
    const int bytes = bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data + static_cast<long long>(y) * width * bytes;
        // Only the first width / 2 pixels swap with their mirror, so with an odd width the middle
        // pixel stays put.
        for (int x = 0; x < width / 2; ++x)
            swapBytes(row + x * bytes, row + (width - 1 - x) * bytes, bytes);
    }
}

void ZelImage::rotateV(unsigned char* data, int width, int height, int bitsPerPixel) {
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return;
    const long long rowBytes = static_cast<long long>(width) * (bitsPerPixel / 8);
    // Rows swap in pairs, so with an odd height the middle row is left as it is.
    for (int y = 0; y < height / 2; ++y)
        swapBytes(data + y * rowBytes, data + (height - 1 - y) * rowBytes, rowBytes);
}

void ZelImage::rotateRGB(unsigned char* dst, const unsigned char* src, int size, int width,
                         int height, int rotation) {
    static const Rotation table[4] = {copyBytes, quarterClockwise, halfTurn,
                                      quarterCounterClockwise};
    if (rotation < 0 || rotation > 3) return;
    table[rotation](dst, src, size, width, height);
}

}  // namespace newkornel
