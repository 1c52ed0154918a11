/*
 * Forwards each ZelImage call, argument for argument, to the matching static helper of
 * newkornel::ZelImage. Buffer sizes, pixel layouts and results are therefore exactly those of the
 * helpers.
 */
#include "mediakit/tessim/zelimage.h"

#include "base/newkornel/zelimage.h"

namespace zel {

using K = newkornel::ZelImage;

void ZelImage::rotateV(unsigned char* data, int width, int height, int bits) {
    K::rotateV(data, width, height, bits);
}
void ZelImage::rotateH(unsigned char* data, int width, int height, int bits) {
    K::rotateH(data, width, height, bits);
}
void ZelImage::rotateRGB(unsigned char* dst, unsigned char* src, int length, int width, int height,
                         int turn) {
    K::rotateRGB(dst, src, length, width, height, turn);
}
void ZelImage::toRGB(unsigned char* dst, unsigned char* src, int width, int height) {
    K::toRGB(dst, src, width, height);
}
void ZelImage::toRGBA(unsigned char* dst, unsigned char* src, int width, int height) {
    K::toRGBA(dst, src, width, height);
}
// Both here and in the helper the order is width, bits, height. Since all three are int, swapping
// bits and height would still compile.
void ZelImage::BRG2RGB(unsigned char* dst, unsigned char* src, int width, int bits, int height) {
    K::BRG2RGB(dst, src, width, bits, height);
}

}  // namespace zel
