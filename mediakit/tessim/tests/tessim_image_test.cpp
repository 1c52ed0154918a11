/*
 * Checks ZelImage's pixel transforms on small synthetic pictures: a rotation followed by its
 * inverse, flips on one-row and one-column images, RGB to RGBA repacking and back, and channel
 * swapping on rows padded to 4 bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mediakit/tessim/zelimage.h"

namespace {

using zel::ZelImage;
using Bytes = std::vector<unsigned char>;

// Fills w*h*3 unpadded bytes with i*7+1, wrapping at 256, so any moved byte shows up in the
// comparison.
Bytes picture(int w, int h) {
    Bytes b(static_cast<std::size_t>(w * h * 3));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 7 + 1);
    return b;
}

TEST(TessimImage, TurnsAndFlipsGiveThePictureBack) {
    Bytes src = picture(4, 3), turned(36), back(36);
    // Mode 1 followed by mode 3 on the turned 3x4 image restores the original, and so does mode 2
    // applied twice.
    ZelImage::rotateRGB(turned.data(), src.data(), 36, 4, 3, 1);
    ZelImage::rotateRGB(back.data(), turned.data(), 36, 3, 4, 3);
    EXPECT_EQ(back, src);
    ZelImage::rotateRGB(turned.data(), src.data(), 36, 4, 3, 2);
    ZelImage::rotateRGB(back.data(), turned.data(), 36, 4, 3, 2);
    EXPECT_EQ(back, src);

    Bytes one = picture(5, 1);
    // rotateV leaves a single row unchanged, and rotateH a single column.
    ZelImage::rotateV(one.data(), 5, 1, 24);
    EXPECT_EQ(one, picture(5, 1)) << "height 1";
    Bytes narrow = picture(1, 5);
    ZelImage::rotateH(narrow.data(), 1, 5, 24);
    EXPECT_EQ(narrow, picture(1, 5)) << "width 1";
    Bytes sixteen = picture(4, 3);
    ZelImage::rotateV(sixteen.data(), 4, 3, 16);
    ZelImage::rotateH(sixteen.data(), 4, 3, 16);
    EXPECT_EQ(sixteen, picture(4, 3));
}

TEST(TessimImage, PixelRepacking) {
    Bytes src = picture(3, 2), rgba(24), rgb(18);
    ZelImage::toRGBA(rgba.data(), src.data(), 3, 2);
    // The fourth byte of each of the 6 pixels is expected to be 1; toRGB then drops it again.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rgba[i * 4 + 3], 1);
    ZelImage::toRGB(rgb.data(), rgba.data(), 3, 2);
    EXPECT_EQ(rgb, src);
}

// A 24-bit image 1 or 2 pixels wide has rows of 4 or 8 bytes: whole groups
// are exchanged within each row, the rest copied, and no row runs into the next.
TEST(TessimImage, PaddedRowsStayApart) {
    const Bytes two = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    Bytes out(16, 0);
    // Width 2 at 24 bits has 6 pixel bytes padded to 8 per row: each 3-byte group is reversed, and
    // bytes 7 and 8 are copied unchanged.
    ZelImage::BRG2RGB(out.data(), const_cast<unsigned char*>(two.data()), 2, 24, 2);
    EXPECT_EQ(out, (Bytes{3, 2, 1, 6, 5, 4, 7, 8, 13, 12, 11, 16, 15, 14, 17, 18}));
}

}  // namespace
