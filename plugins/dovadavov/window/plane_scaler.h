#pragma once
// PlaneScaler: smooth down-scaling of one 8-bit plane (the luma or a chroma
// plane of an I420 frame), optionally mirrored left-right.
//
// Exact 2:1 box averages while a side is at least twice its target, then
// bilinear for the rest (less than 2:1), so that every source pixel counts,
// as in an area-averaging scale. Halvings of the whole plane go through
// libyuv; the last steps run row by row: each output row is blended from at
// most two source rows, halved across, and resampled while it is still in
// the cache, with the mirror folded into the resampling.
//
// The sampling tables and scratch rows are kept while the geometry stays the
// same, so a stream of equal frames allocates nothing. One caller at a time.
#include <cstdint>
#include <vector>

class PlaneScaler {
public:
    // Scales src (srcWidth x srcHeight, rows srcStride bytes apart) into dst
    // (dstWidth x dstHeight, rows dstStride apart). False, with dst
    // untouched, unless every size is positive and the target is no larger
    // than the source either way.
    bool scale(const std::uint8_t* src, int srcStride, int srcWidth, int srcHeight,
               std::uint8_t* dst, int dstStride, int dstWidth, int dstHeight, bool mirror);

    // For tests: the portable kernels even where the processor has faster
    // ones. Both give the same bytes.
    void setVectorKernels(bool on) { vector_ = on && vectorKernelsAvailable(); }
    static bool vectorKernelsAvailable();

    // Eight consecutive outputs of the resampling, taken from the sixteen
    // source bytes at `base`: each output's two offsets into them and their
    // weights (out of 128).
    struct Group {
        std::uint8_t offsets[16];
        std::int8_t weights[16];
        int base;
    };
    struct Tap {
        int first, second;
        int firstWeight, secondWeight;  // out of 128
    };

private:
    void prepare(int width, int height, int dstWidth, int dstHeight, bool mirror);
    void resampleRow(const std::uint8_t* row, std::uint8_t* out) const;
    void halveRow(const std::uint8_t* row, int outWidth, std::uint8_t* out) const;

    bool vector_ = vectorKernelsAvailable();

    // Halvings of the whole plane, in turn.
    std::vector<std::uint8_t> halves_[2];

    // The geometry the tables are for: the plane after the whole-plane
    // halvings, the target, the mirror.
    int width_ = 0, height_ = 0, dstWidth_ = 0, dstHeight_ = 0;
    bool mirror_ = false;
    int rowHalvings_ = 0;    // 2:1 steps across, per row
    bool identity_ = false;  // the halved row is the output row
    struct RowTap {
        int row;
        int weight;  // of the next row, out of 256; 0: this row alone
    };
    std::vector<RowTap> rowTaps_;
    std::vector<Tap> taps_;      // one per output column
    std::vector<Group> groups_;  // the taps, eight outputs a group
    bool groupsUsable_ = false;  // every group fits its sixteen bytes
    std::vector<std::uint8_t> blended_;
    std::vector<std::uint8_t> halved_;
};
