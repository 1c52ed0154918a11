#pragma once
// zel::ZelImage: raw pixel buffers of 24 and 32 bits per pixel (flips in
// place, quarter turns, 3 <-> 4 byte pixels, first/third byte exchange in
// rows padded to 32 bits). The same helpers as kornel's ZelImage, compiled in.
// Buffers are the caller's and must be large enough; nothing is checked.
#include "mediakit/tessim/tessim_api.h"

namespace zel {

class TESSIM_API ZelImage {
public:
    ZelImage() = default;
    ZelImage& operator=(const ZelImage&) { return *this; }

    static void rotateV(unsigned char* data, int width, int height, int bitsPerPixel);
    static void rotateH(unsigned char* data, int width, int height, int bitsPerPixel);
    // 24-bit source of width × height; turn 0 copies `length` bytes, 1 a
    // quarter clockwise, 2 a half turn, 3 a quarter counter-clockwise.
    static void rotateRGB(unsigned char* dst, unsigned char* src, int length, int width, int height,
                          int turn);
    static void toRGB(unsigned char* dst, unsigned char* src, int width, int height);
    static void toRGBA(unsigned char* dst, unsigned char* src, int width, int height);
    // Each row of ((width × bits + 31) / 32) × 4 bytes: whole 3-byte groups
    // have their first and third byte exchanged; a last part that makes no
    // whole group is copied.
    static void BRG2RGB(unsigned char* dst, unsigned char* src, int width, int bitsPerPixel,
                        int height);
};

}  // namespace zel
