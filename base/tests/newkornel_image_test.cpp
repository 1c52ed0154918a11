/*
 * Tests ZelImage's static pixel helpers on tiny packed buffers: converting between 3- and 4-byte
 * pixels, swapping the first and third byte of each 3-byte pixel row by row, mirroring rows and
 * columns, and turning a picture by quarter turns. image() numbers its pixels, so any misplaced
 * pixel, or a pixel whose three bytes are split, shows up as a wrong number in the result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/newkornel/zelimage.h"

namespace {

using newkornel::ZelImage;
using Bytes = std::vector<unsigned char>;

// w × h 3-byte pixels numbered from 1: pixel i is {i, i + 100, i + 200}.
Bytes image(int w, int h) {
    Bytes b;
    for (int i = 1; i <= w * h; ++i)
        b.insert(b.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(i + 100),
                           static_cast<unsigned char>(i + 200)});
    return b;
}

Bytes pixels(std::initializer_list<int> ids) {
    Bytes b;
    for (int i : ids)
        b.insert(b.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(i + 100),
                           static_cast<unsigned char>(i + 200)});
    return b;
}

TEST(ZelImage, PixelSizes) {
    const Bytes rgb = {10, 20, 30};
    Bytes rgba(4, 0);
    ZelImage::toRGBA(rgba.data(), rgb.data(), 1, 1);
    // The added fourth byte is 1.
    EXPECT_EQ(rgba, (Bytes{10, 20, 30, 1}));
    Bytes back(3, 0);
    ZelImage::toRGB(back.data(), Bytes{10, 20, 30, 40}.data(), 1, 1);
    EXPECT_EQ(back, rgb);
    Bytes untouched(3, 7);
    // A width of 0 leaves the destination untouched.
    ZelImage::toRGB(untouched.data(), rgba.data(), 0, 5);
    EXPECT_EQ(untouched, Bytes(3, 7));
}

TEST(ZelImage, ByteExchangeStaysInItsRow) {
    // 4 × 1 at 24 bits: stride 12, four whole groups.
    Bytes src = image(4, 1), dst(12, 0);
    ZelImage::BRG2RGB(dst.data(), src.data(), 4, 24, 1);
    // Each 3-byte group has its first and third bytes swapped: 1, 101, 201 becomes 201, 101, 1.
    EXPECT_EQ(dst, (Bytes{201, 101, 1, 202, 102, 2, 203, 103, 3, 204, 104, 4}));
    // 1 × 2 at 24 bits: stride 4, one group and one padding byte per row.
    const Bytes padded = {1, 2, 3, 9, 4, 5, 6, 8};
    Bytes out(8, 0);
    ZelImage::BRG2RGB(out.data(), padded.data(), 1, 24, 2);
    // The padding byte that ends each 4-byte row is copied as it is and never joins a group.
    EXPECT_EQ(out, (Bytes{3, 2, 1, 9, 6, 5, 4, 8}));
    ZelImage::BRG2RGB(out.data(), out.data(), 1, 24, 2);  // in place
    EXPECT_EQ(out, padded);
}

TEST(ZelImage, Mirrors) {
    Bytes row = image(3, 1);
    // rotateH reverses the order of pixels in each row, and rotateV reverses the order of rows.
    ZelImage::rotateH(row.data(), 3, 1, 24);
    EXPECT_EQ(row, pixels({3, 2, 1}));
    Bytes column = image(1, 3);
    ZelImage::rotateV(column.data(), 1, 3, 24);
    EXPECT_EQ(column, pixels({3, 2, 1}));
    Bytes one = image(1, 1);
    ZelImage::rotateH(one.data(), 1, 1, 24);
    ZelImage::rotateV(one.data(), 1, 1, 24);
    EXPECT_EQ(one, image(1, 1));
    Bytes wide = {1, 2, 3, 4, 5, 6, 7, 8};
    ZelImage::rotateH(wide.data(), 2, 1, 32);
    // At 32 bits each pixel moves as one 4-byte unit.
    EXPECT_EQ(wide, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
    Bytes sixteen = image(2, 2);
    ZelImage::rotateH(sixteen.data(), 2, 2, 16);
    ZelImage::rotateV(sixteen.data(), 2, 2, 16);
    // At 16 bits neither mirror changes the bytes.
    EXPECT_EQ(sixteen, image(2, 2));
}

TEST(ZelImage, Rotations) {
    const Bytes ab = image(2, 1);  // A B
    Bytes out(6, 0);
    // The last argument picks the turn: 1 is a quarter turn clockwise, 3 counter-clockwise and 2 a
    // half turn, while 4 and -1 write nothing. The third argument equals the buffers' byte count
    // here.
    ZelImage::rotateRGB(out.data(), ab.data(), 6, 2, 1, 1);
    EXPECT_EQ(out, pixels({1, 2})) << "1 × 2: A on top";
    ZelImage::rotateRGB(out.data(), ab.data(), 6, 2, 1, 3);
    EXPECT_EQ(out, pixels({2, 1})) << "B on top";
    ZelImage::rotateRGB(out.data(), ab.data(), 6, 2, 1, 2);
    EXPECT_EQ(out, pixels({2, 1}));
    Bytes keep(6, 9);
    ZelImage::rotateRGB(keep.data(), ab.data(), 6, 2, 1, 4);
    ZelImage::rotateRGB(keep.data(), ab.data(), 6, 2, 1, -1);
    EXPECT_EQ(keep, Bytes(6, 9));

    // 3 × 2: a quarter turn each way gives the picture back, as do two half turns.
    const Bytes src = image(3, 2);
    Bytes turned(18), back(18);
    ZelImage::rotateRGB(turned.data(), src.data(), 18, 3, 2, 1);
    // Clockwise: the left column read bottom to top, 4 then 1, becomes the first row.
    EXPECT_EQ(turned, pixels({4, 1, 5, 2, 6, 3}));
    ZelImage::rotateRGB(back.data(), turned.data(), 18, 2, 3, 3);
    EXPECT_EQ(back, src);
    ZelImage::rotateRGB(turned.data(), src.data(), 18, 3, 2, 2);
    ZelImage::rotateRGB(back.data(), turned.data(), 18, 3, 2, 2);
    EXPECT_EQ(back, src);
    // Turn 0 copies the picture unchanged.
    ZelImage::rotateRGB(back.data(), src.data(), 18, 3, 2, 0);
    EXPECT_EQ(back, src);
}

}  // namespace
