// Frame conversion and mirroring of the engine bindings, against libyuv used
// directly and against ffmpeg's own raw conversion.
#include "media/engine/common/frame_convert.h"

#include <gtest/gtest.h>
#include <libyuv/convert.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A smooth picture (so that chroma subsampling filters agree closely) with
// a different value in every byte position of a pixel.
std::vector<std::uint8_t> picture(int w, int h, int bpp) {
    // The size is computed in size_t so that the byte count cannot overflow int. Channel 0 ramps
    // with x, channel 1 with y, channel 2 with x+y at half range, and channel 3 stays 255. For
    // example, with w=64 and x=32, channel 0 is 32*255/64 = 127.
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c)
                p[(static_cast<std::size_t>(y) * w + x) * bpp + c] = static_cast<std::uint8_t>(
                    (x * 255 / w) * (c == 0) + (y * 255 / h) * (c == 1) +
                    ((x + y) * 127 / (w + h)) * (c == 2) + 255 * (c == 3));
    return p;
}

// The rows in reverse order: what the conversion reads bottom-up.
std::vector<std::uint8_t> flipped(const std::vector<std::uint8_t>& p, int w, int h, int bpp) {
    // Row y of the source lands at row h-1-y, so for h=48 row 0 becomes row 47.
    std::vector<std::uint8_t> f(p.size());
    // One row is w*bpp bytes; because this is size_t, the offset products below are computed in
    // size_t as well.
    const std::size_t row = static_cast<std::size_t>(w) * bpp;
    for (int y = 0; y < h; ++y)
        std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                    f.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row));
    return f;
}

// Pairs the engine's pixel-format number with its bytes per pixel, ffmpeg's pix_fmt name, and a
// libyuv converter taking (src, stride, y, yStride, u, uStride, v, vStride, width, height).
struct Format {
    int pixelFormat;
    int bpp;
    const char* ffmpegName;
    int (*reference)(const std::uint8_t*, int, std::uint8_t*, int, std::uint8_t*, int,
                     std::uint8_t*, int, int, int);
};

// Each engine format is listed beside the libyuv converter and the ffmpeg name that the tests
// expect it to agree with.
const Format kFormats[] = {
    {1, 3, "bgr24", libyuv::RGB24ToI420},
    {3, 4, "abgr", libyuv::RGBAToI420},
    {4, 4, "bgra", libyuv::ARGBToI420},
};

TEST(FrameConvert, MatchesLibyuvOnTheFlippedPictureForEachFormat) {
    for (const Format& f : kFormats) {
        // The 33x17 size is odd in both directions, so the chroma sizes must round up; 64x48
        // covers the even case.
        for (auto [w, h] : {std::pair{64, 48}, std::pair{33, 17}}) {
            SCOPED_TRACE(std::to_string(f.pixelFormat) + " " + std::to_string(w) + "x" +
                         std::to_string(h));
            const auto src = picture(w, h, f.bpp);
            std::vector<std::uint8_t> out(zelframe::i420Size(w, h));
            zelframe::I420Planes p;
            ASSERT_EQ(zelframe::packedToI420(src.data(), src.size(), f.pixelFormat, w, h,
                                             out.data(), out.size(), &p),
                      0);
            // The chroma planes are half size rounded up. For 33x17, cw=17 and ch=9, so the planes
            // sit contiguously as Y 561 bytes, U 153, V 153.
            const int cw = (w + 1) / 2, ch = (h + 1) / 2;
            EXPECT_EQ(p.yStride, w);
            EXPECT_EQ(p.uStride, cw);
            EXPECT_EQ(p.u, out.data() + w * h);
            EXPECT_EQ(p.v, p.u + cw * ch);

            // libyuv reads the flipped copy top-down with stride w*bpp, so byte equality shows
            // that packedToI420 takes the source's first row as the bottom one.
            const auto up = flipped(src, w, h, f.bpp);
            std::vector<std::uint8_t> ref(out.size());
            f.reference(up.data(), w * f.bpp, ref.data(), w, ref.data() + w * h, cw,
                        ref.data() + w * h + cw * ch, cw, w, h);
            // The comparison is exact: the same converter must give the same bytes, with no
            // rounding tolerance.
            EXPECT_EQ(out, ref);
        }
    }
}

TEST(FrameConvert, AgreesWithFfmpegWithinRounding) {
    // The test skips rather than fails when no ffmpeg is on the PATH.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const int w = 64, h = 48;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.ffmpegName);
        const auto src = picture(w, h, f.bpp);
        // The same two file names are reused for every format; -y lets ffmpeg overwrite the
        // previous output.
        const std::string in = dir + "/frame_in.raw", out = dir + "/frame_out.yuv";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before ffmpeg reads it.
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(src.data()),
                   static_cast<std::streamsize>(src.size()));
        // vflip matches the bottom-up reading, and the area filter with accurate rounding keeps
        // chroma averaging close. The output is raw yuv420p, the same layout that i420Size
        // describes.
        const std::string cmd = std::string("ffmpeg -v error -y -f rawvideo -pix_fmt ") +
                                f.ffmpegName + " -s " + std::to_string(w) + "x" +
                                std::to_string(h) + " -i " + in +
                                " -vf vflip -sws_flags area+accurate_rnd -pix_fmt yuv420p "
                                "-f rawvideo " +
                                out;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream file(out, std::ios::binary);
        const std::vector<std::uint8_t> theirs((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
        std::vector<std::uint8_t> ours(zelframe::i420Size(w, h));
        // A null planes pointer is accepted when only the bytes are needed.
        ASSERT_EQ(zelframe::packedToI420(src.data(), src.size(), f.pixelFormat, w, h, ours.data(),
                                         ours.size(), nullptr),
                  0);
        // The sizes are checked first so that the loop below indexes both buffers within range.
        ASSERT_EQ(theirs.size(), ours.size());
        int worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        // Every byte of every plane may differ by at most 3.
        EXPECT_LE(worst, 3);
    }
}

TEST(FrameConvert, RefusesWhatDoesNotFit) {
    std::vector<std::uint8_t> buf(zelframe::i420Size(1920, 1080));
    std::vector<std::uint8_t> src(1920 * 1082 * 3);
    auto convert = [&](std::uint32_t w, std::uint32_t h, std::uint64_t len, int fmt = 1) {
        return zelframe::packedToI420(src.data(), len, fmt, w, h, buf.data(), buf.size(), nullptr);
    };
    // 1920*1080 luma is 2,073,600 bytes, plus two 960x540 chroma planes of 518,400 each, giving
    // 3,110,400.
    EXPECT_EQ(buf.size(), 3'110'400u);
    EXPECT_EQ(convert(1920, 1080, 1920 * 1080 * 3), 0);
    // The source is large enough here, but two extra rows need more output than buf holds.
    EXPECT_EQ(convert(1920, 1082, src.size()), -100);
    // The source is one byte short of 1920*1080*3.
    EXPECT_EQ(convert(1920, 1080, 1920 * 1080 * 3 - 1), -100);
    // Dimensions whose product cannot fit in 32 bits are refused with the same code.
    EXPECT_EQ(convert(0xFFFFFFFFu, 0xFFFFFFFFu, src.size()), -100);
    // Format 2 is absent from kFormats and gets its own code, distinct from the size refusals.
    EXPECT_EQ(convert(64, 64, src.size(), 2), -96);
    EXPECT_EQ(zelframe::packedToI420(nullptr, 100, 1, 4, 4, buf.data(), buf.size(), nullptr), -100);
}

TEST(FrameMirror, TwiceIsTheIdentityAndTheStridedSizeIsChecked) {
    // Each stride is wider than its row: 48 > 37 for luma, and 24 and 20 are both at least the
    // chroma width of 19. U and V strides differ so that each plane's layout is checked
    // separately.
    const int w = 37, h = 21, ys = 48, us = 24, vs = 20;  // padded strides, odd size
    const int ch = (h + 1) / 2;
    // The buffer holds 48*21 + 24*11 + 20*11 = 1008 + 264 + 220 = 1492 bytes.
    std::vector<std::uint8_t> src(ys * h + us * ch + vs * ch);
    // Neighbouring bytes differ, so a mirrored row can never equal the original by accident.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint8_t* y = src.data();
    const std::uint8_t* u = y + ys * h;
    const std::uint8_t* v = u + us * ch;

    std::vector<std::uint8_t> once(src.size()), twice(src.size());
    zelframe::I420Planes a, b;
    ASSERT_TRUE(zelframe::mirrorI420(y, u, v, ys, us, vs, w, h, once.data(), once.size(), &a));
    // The output keeps the input strides, so its planes sit at the same offsets as the source's.
    EXPECT_EQ(a.u, once.data() + ys * h);
    EXPECT_EQ(a.v, a.u + us * ch);
    for (int x = 0; x < w; ++x) EXPECT_EQ(a.y[x], y[w - 1 - x]);
    ASSERT_TRUE(
        zelframe::mirrorI420(a.y, a.u, a.v, ys, us, vs, w, h, twice.data(), twice.size(), &b));
    // Only the visible w columns are compared; padding bytes past the width are not checked.
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) ASSERT_EQ(b.y[r * ys + x], y[r * ys + x]);
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < (w + 1) / 2; ++x) {
            ASSERT_EQ(b.u[r * us + x], u[r * us + x]);
            ASSERT_EQ(b.v[r * vs + x], v[r * vs + x]);
        }

    // The output is one byte short of the strided size.
    EXPECT_FALSE(
        zelframe::mirrorI420(y, u, v, ys, us, vs, w, h, once.data(), once.size() - 1, nullptr));
    // A luma stride smaller than the width is refused.
    EXPECT_FALSE(
        zelframe::mirrorI420(y, u, v, w - 1, us, vs, w, h, once.data(), once.size(), nullptr));
    EXPECT_FALSE(
        zelframe::mirrorI420(nullptr, u, v, ys, us, vs, w, h, once.data(), once.size(), nullptr));
}

}  // namespace
