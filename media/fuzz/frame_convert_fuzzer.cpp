// Application frames as the bindings get them: a header (pixel format,
// width, height, claimed length) and the pixel bytes, converted into a
// fixed push buffer and mirrored into a fixed buffer. Sizes that do not fit
// must be refused, never written past. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/engine/common/frame_convert.h"

namespace {
std::uint32_t word(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 16 || size > 65536) return 0;
    const int format = static_cast<int>(word(data) % 6);
    const std::uint32_t width = word(data + 4), height = word(data + 8);
    const std::uint64_t claimed = word(data + 12);
    const std::uint8_t* pixels = data + 16;
    const std::uint64_t have = size - 16;
    static std::vector<std::uint8_t> dst(32 * 1024);
    // Never claim more than is there: the length is what guards the source.
    const std::uint64_t length = claimed < have ? claimed : have;
    zelframe::I420Planes p;
    const int rc =
        zelframe::packedToI420(pixels, length, format, width, height, dst.data(), dst.size(), &p);
    if (rc == 0) {
        if (zelframe::i420Size(width, height) > dst.size()) __builtin_trap();
        static std::vector<std::uint8_t> mirror(32 * 1024);
        zelframe::mirrorI420(p.y, p.u, p.v, p.yStride, p.uStride, p.vStride,
                             static_cast<int>(width), static_cast<int>(height), mirror.data(),
                             mirror.size(), nullptr);
    }
    return 0;
}
