// The payload trailer at the end of a program file, whatever that file's
// last bytes are. An accepted trailer places a non-empty archive inside the
// file right before itself, and writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "installer/setup/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPayloadTrailerSize) return 0;
    // The input is a whole file: its last bytes are the trailer.
    const unsigned char* tail = data + size - kPayloadTrailerSize;
    PayloadTrailer t{};
    if (!parsePayloadTrailer(tail, kPayloadTrailerSize, size, &t)) return 0;
    if (t.size == 0 || t.offset + t.size != size - kPayloadTrailerSize) __builtin_trap();
    unsigned char again[kPayloadTrailerSize];
    formatPayloadTrailer(t, again);
    if (std::memcmp(again, tail, kPayloadTrailerSize) != 0) __builtin_trap();
    return 0;
}
