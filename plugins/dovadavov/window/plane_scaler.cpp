/*
 * Shrinks one 8-bit plane in stages. scale() first halves the whole plane into two alternating
 * scratch buffers. prepare() then builds tables for the remaining geometry: a blend tap for each
 * output row, the number of halvings across each row needs, and a two-sample tap for each output
 * column, also repacked eight at a time into shuffle groups. Each output row is blended from its
 * source rows, halved across and then resampled or copied. The vector kernels cover whole groups
 * of eight outputs only, and the scalar kernels finish the rest from the same tables.
 */
#include "plugins/dovadavov/window/plane_scaler.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLANE_SCALER_X86 1
#endif

namespace {

// Source position of output sample `index` (of `count` over `size` source
// samples; centres aligned) in 1/`unit` steps, clamped to the plane. Twice
// the output centre is passed, so that all of it is integer arithmetic.
std::int64_t sourcePosition(std::int64_t twiceCentre, int size, int count, int unit) {
    // ((twiceCentre / 2) * size / count - 1/2) * unit, rounded.
    const std::int64_t num = (twiceCentre * size - count) * unit;
    const std::int64_t den = 2 * static_cast<std::int64_t>(count);
    // Adding den before dividing by 2 * den rounds half up, and a negative numerator gives
    // position 0. Example: size 3, count 2, unit 128, output 0 (twiceCentre 1) gives num 128, den
    // 4, p = 260 / 8 = 32, which is source 0.25; output 1 gives 224, which is 1.75.
    const std::int64_t p = num >= 0 ? (2 * num + den) / (2 * den) : 0;
    // The integer part never passes size - 1, so no tap names a sample beyond the plane.
    return std::min<std::int64_t>(p, static_cast<std::int64_t>(size - 1) * unit);
}

// Handles only outputs from..to-1, so it can finish what the vector kernel left. The weights sum
// to 128, so adding 64 and shifting by 7 rounds to nearest within 0..255.
void resampleScalar(const std::uint8_t* row, std::uint8_t* out, const PlaneScaler::Tap* taps,
                    int from, int to) {
    for (int j = from; j < to; ++j) {
        const PlaneScaler::Tap& t = taps[j];
        out[j] = static_cast<std::uint8_t>(
            (row[t.first] * t.firstWeight + row[t.second] * t.secondWeight + 64) >> 7);
    }
}

// Rounds the mean half up, like the vector kernel. It also works in place, because out[j] lies
// below every byte that a later j reads.
void halveScalar(const std::uint8_t* row, std::uint8_t* out, int from, int to) {
    for (int j = from; j < to; ++j)
        out[j] = static_cast<std::uint8_t>((row[2 * j] + row[2 * j + 1] + 1) >> 1);
}

#ifdef PLANE_SCALER_X86
// Eight outputs a step: the sixteen source bytes shuffled into the outputs'
// pairs, multiplied by their weights and summed pairwise (at most
// 255 * 128, no saturation), then rounded as resampleScalar rounds.
__attribute__((target("ssse3"))) void resampleSsse3(const std::uint8_t* row, std::uint8_t* out,
                                                    const PlaneScaler::Group* groups, int count) {
    const __m128i round = _mm_set1_epi16(64);
    for (int g = 0; g < count; ++g) {
        const PlaneScaler::Group& group = groups[g];
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + group.base));
        const __m128i pairs =
            _mm_shuffle_epi8(src, _mm_loadu_si128(reinterpret_cast<const __m128i*>(group.offsets)));
        const __m128i sums = _mm_maddubs_epi16(
            pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(group.weights)));
        // Adding 64 and shifting by 7 is the same rounding as the scalar sum, and the store writes
        // exactly the group's eight output bytes.
        const __m128i px = _mm_srli_epi16(_mm_add_epi16(sums, round), 7);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * g), _mm_packus_epi16(px, px));
    }
}

// Eight outputs from sixteen bytes a step. In place is fine: a step writes
// below what the next one reads.
__attribute__((target("ssse3"))) void halveSsse3(const std::uint8_t* row, std::uint8_t* out,
                                                 int count) {
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i round = _mm_set1_epi16(1);
    for (int g = 0; g < count; ++g) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16 * g));
        // Multiplying by all ones adds each adjacent byte pair into one 16-bit lane.
        const __m128i px = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(src, ones), round), 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * g), _mm_packus_epi16(px, px));
    }
}
#endif

}  // namespace

bool PlaneScaler::vectorKernelsAvailable() {
#ifdef PLANE_SCALER_X86
    // The processor query runs once per process.
    static const bool available = __builtin_cpu_supports("ssse3");
    return available;
#else
    return false;
#endif
}

void PlaneScaler::prepare(int width, int height, int dstWidth, int dstHeight, bool mirror) {
    // The first call never matches, because scale() only gets here with positive target sizes and
    // the fields start at zero.
    if (width == width_ && height == height_ && dstWidth == dstWidth_ && dstHeight == dstHeight_ &&
        mirror == mirror_)
        return;
    width_ = width;
    height_ = height;
    dstWidth_ = dstWidth;
    dstHeight_ = dstHeight;
    mirror_ = mirror;

    rowTaps_.resize(static_cast<std::size_t>(dstHeight));
    for (int y = 0; y < dstHeight; ++y) {
        const std::int64_t p = sourcePosition(2 * y + 1, height, dstHeight, 256);
        RowTap t{static_cast<int>(p >> 8), static_cast<int>(p & 255)};
        // The last row gets weight 0, so the blend never reads the row below the plane.
        if (t.row >= height - 1) t = {height - 1, 0};
        rowTaps_[static_cast<std::size_t>(y)] = t;
    }

    int rowWidth = width;
    rowHalvings_ = 0;
    // Example: width 640 with dstWidth 100 goes 640 to 320 to 160, which is two halvings, and 160
    // to 100 is left to the taps.
    while (rowWidth >= 2 * dstWidth) {
        rowWidth /= 2;
        ++rowHalvings_;
    }
    // A mirrored row still needs its samples reordered, so only an unmirrored row of exactly the
    // target width is copied.
    identity_ = rowWidth == dstWidth && !mirror;

    // Mirrored, output j sits where output dstWidth - 1 - j would.
    taps_.resize(static_cast<std::size_t>(dstWidth));
    for (int j = 0; j < dstWidth; ++j) {
        // Example: with dstWidth 4, mirrored output 0 takes centre 7, which belongs to output 3.
        const int centre = mirror ? 2 * (dstWidth - j) - 1 : 2 * j + 1;
        const std::int64_t p = sourcePosition(centre, rowWidth, dstWidth, 128);
        const int i = static_cast<int>(p >> 7);
        const int f = static_cast<int>(p & 127);
        // A lone sample weighs 64 twice: 128 does not fit the vector
        // kernel's signed weights.
        taps_[static_cast<std::size_t>(j)] =
            f == 0 || i >= rowWidth - 1 ? Tap{i, i, 64, 64} : Tap{i, i + 1, 128 - f, f};
    }

    // Less than 2:1, eight outputs span at most sixteen source bytes.
    groups_.resize(static_cast<std::size_t>(dstWidth / 8));
    // Below 16 bytes a group's 16-byte load would run past the row.
    groupsUsable_ = rowWidth >= 16;
    for (std::size_t g = 0; g < groups_.size() && groupsUsable_; ++g) {
        int lo = rowWidth, hi = 0;
        for (int k = 0; k < 8; ++k) {
            const Tap& t = taps_[g * 8 + static_cast<std::size_t>(k)];
            lo = std::min({lo, t.first, t.second});
            hi = std::max({hi, t.first, t.second});
        }
        // Moving the base back from the right end keeps the load inside the row. A group whose
        // taps then span more than 16 bytes turns off vector resampling for the whole plane.
        const int base = std::min(lo, rowWidth - 16);
        if (hi - base > 15) {
            groupsUsable_ = false;
            break;
        }
        Group& group = groups_[g];
        group.base = base;
        for (int k = 0; k < 8; ++k) {
            const Tap& t = taps_[g * 8 + static_cast<std::size_t>(k)];
            // The offsets serve as byte-shuffle indices into the 16 loaded bytes, and the weights
            // as the signed multiplier bytes.
            group.offsets[2 * k] = static_cast<std::uint8_t>(t.first - base);
            group.offsets[2 * k + 1] = static_cast<std::uint8_t>(t.second - base);
            group.weights[2 * k] = static_cast<std::int8_t>(t.firstWeight);
            group.weights[2 * k + 1] = static_cast<std::int8_t>(t.secondWeight);
        }
    }

    blended_.resize(static_cast<std::size_t>(width));
    // The first halving writes width / 2 bytes, and later halvings reuse the same row in place.
    halved_.resize(static_cast<std::size_t>(width / 2 + 1));
}

void PlaneScaler::resampleRow(const std::uint8_t* row, std::uint8_t* out) const {
    int done = 0;
#ifdef PLANE_SCALER_X86
    // When any group failed to fit, the scalar loop does every output.
    if (vector_ && groupsUsable_) {
        resampleSsse3(row, out, groups_.data(), static_cast<int>(groups_.size()));
        done = static_cast<int>(groups_.size()) * 8;
    }
#endif
    resampleScalar(row, out, taps_.data(), done, dstWidth_);
}

void PlaneScaler::halveRow(const std::uint8_t* row, int outWidth, std::uint8_t* out) const {
    int done = 0;
#ifdef PLANE_SCALER_X86
    if (vector_) {
        // Groups read 16 * (outWidth / 8) bytes, which is at most 2 * outWidth, within the row.
        halveSsse3(row, out, outWidth / 8);
        done = outWidth / 8 * 8;
    }
#endif
    halveScalar(row, out, done, outWidth);
}

bool PlaneScaler::scale(const std::uint8_t* src, int srcStride, int srcWidth, int srcHeight,
                        std::uint8_t* dst, int dstStride, int dstWidth, int dstHeight,
                        bool mirror) {
    // The target size is checked first, so dst is never written when these checks fail.
    if (!src || !dst || dstWidth <= 0 || dstHeight <= 0 || srcWidth < dstWidth ||
        srcHeight < dstHeight)
        return false;

    // Whole-plane 2:1 steps while the height allows one: across as well
    // where the width allows it too, which libyuv does fast (it is slow
    // across alone; rows halve across below). An odd last row or column
    // drops out.
    const std::uint8_t* cur = src;
    int stride = srcStride;
    int w = srcWidth;
    int h = srcHeight;
    // Each halving writes the buffer that the previous step did not write, so cur is never
    // overwritten while it is read.
    int turn = 0;
    while (h >= 2 * dstHeight) {
        // Example: 1920x1080 to 320x180 halves both ways twice, to 480x270. The rest of the way,
        // 480 to 320 and 270 to 180, is bilinear.
        const bool across = w >= 2 * dstWidth;
        const int iw = across ? w / 2 : w;
        const int ih = h / 2;
        std::vector<std::uint8_t>& next = halves_[turn];
        turn ^= 1;
        next.resize(static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih));
        if (across)
            libyuv::ScalePlane(cur, stride, 2 * iw, 2 * ih, next.data(), iw, iw, ih,
                               libyuv::kFilterBox);
        else
            libyuv::InterpolatePlane(cur, 2 * stride, cur + stride, 2 * stride, next.data(), iw, iw,
                                     ih, 128);
        cur = next.data();
        stride = iw;
        w = iw;
        h = ih;
    }

    // This runs after the plane halvings, because the tables depend on the halved size, and it
    // returns at once while the geometry repeats.
    prepare(w, h, dstWidth, dstHeight, mirror);
    for (int y = 0; y < dstHeight; ++y) {
        const RowTap& t = rowTaps_[static_cast<std::size_t>(y)];
        const std::uint8_t* row = cur + static_cast<std::ptrdiff_t>(t.row) * stride;
        // The weight is the next row's share out of 256, as InterpolatePlane takes it.
        if (t.weight != 0) {
            libyuv::InterpolatePlane(row, stride, row + stride, stride, blended_.data(), w, w, 1,
                                     t.weight);
            row = blended_.data();
        }
        int rw = w;
        for (int k = 0; k < rowHalvings_; ++k) {
            // After the first step the source and the output are both halved_, so this halving
            // works in place.
            halveRow(row, rw / 2, halved_.data());
            row = halved_.data();
            rw /= 2;
        }
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        if (identity_)
            std::memcpy(out, row, static_cast<std::size_t>(dstWidth));
        else
            resampleRow(row, out);
    }
    return true;
}
