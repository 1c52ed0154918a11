#pragma once
// Raw pixel buffers of 24 and 32 bits per pixel: byte exchange, 3 <-> 4 byte
// pixels, mirroring in place and rotation by quarter turns. Rows are packed
// (width × bytes per pixel) except for BRG2RGB, whose rows are padded to
// whole 32-bit words as in bitmap files. The caller's buffers must be large
// enough for the sizes given; nothing is allocated or checked.
#include "base/kornel_api.h"

namespace newkornel {

class KORNEL_API ZelImage {
public:
    ZelImage() = default;
    ZelImage& operator=(const ZelImage&) { return *this; }

    // Exchanges the first and third byte of every 3-byte group of each padded
    // row; a row's last one or two bytes that make no whole group are copied.
    static void BRG2RGB(unsigned char* dst, const unsigned char* src, int width, int bitsPerPixel,
                        int height);
    // 4-byte to 3-byte pixels (the fourth byte dropped), and back (the fourth
    // byte set to 1).
    static void toRGB(unsigned char* dst, const unsigned char* src, int width, int height);
    static void toRGBA(unsigned char* dst, const unsigned char* src, int width, int height);
    // Mirrors left to right / top to bottom in place; 24 and 32 bits only.
    static void rotateH(unsigned char* data, int width, int height, int bitsPerPixel);
    static void rotateV(unsigned char* data, int width, int height, int bitsPerPixel);
    // 24-bit source of width × height: rotation 0 copies `size` bytes; 1 turns
    // a quarter clockwise, 2 a half turn, 3 a quarter counter-clockwise (the
    // destination then is height pixels wide); any other does nothing.
    static void rotateRGB(unsigned char* dst, const unsigned char* src, int size, int width,
                          int height, int rotation);
};

}  // namespace newkornel
