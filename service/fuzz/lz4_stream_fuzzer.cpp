// Compressed broadcasts through the stream decoder.
//
// First byte even: the rest is a list of received blocks, each a u16
// little-endian length and that many bytes, decoded in order; a block of
// length 0 restarts the stream. Odd: the rest is a list of broadcasts, each a
// u16 length L (1..65535), a u8 count n and n bytes repeated to L bytes (zeros
// when n is 0), so that a small input still runs the ring past its wrap. A
// sender compresses them with liblz4 as one stream over the same ring, and the
// decoder must give every one back exactly. Inputs over 64 KiB are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/lz4/svc_lz4_decoder.h"
#include "testing/lz4_ring_encoder.h"

namespace {

// Received blocks; one cut short ends the list.
std::vector<std::string_view> blocks(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t n = data[at] | data[at + 1] << 8;
        at += 2;
        if (n > size - at) break;
        out.emplace_back(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    return out;
}

// Broadcasts; one cut short ends the list.
std::vector<std::string> broadcasts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::size_t length = data[at] | data[at + 1] << 8;
        const std::size_t n = data[at + 2];
        at += 3;
        if (n > size - at || length == 0) break;
        std::string b;
        if (n == 0) {
            b.assign(length, '\0');
        } else {
            b.reserve(length + n);
            b.assign(reinterpret_cast<const char*>(data + at), n);
            while (b.size() < length) b.append(b, 0, std::min(b.size(), length - b.size()));
            b.resize(length);
        }
        out.push_back(std::move(b));
        at += n;
    }
    return out;
}

bool insideRing(const char* out, int n, const char* ring) {
    return out >= ring && out + n <= ring + kLz4RingSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    // One decoder and one sender for the whole run, restarted per input as a
    // new login restarts them.
    static ISvcLz4Decoder* const decoder = createSvcLz4Decoder();
    static RingEncoder encoder;
    if (!decoder || !decoder->reset()) __builtin_trap();

    if (data[0] & 1) {
        encoder.restart();
        for (const std::string& b : broadcasts(data + 1, size - 1)) {
            const std::string block = encoder.block(b);
            if (block.empty()) __builtin_trap();
            const char* out = nullptr;
            const int n =
                decoder->decode(block.data(), static_cast<std::uint32_t>(block.size()), &out);
            if (n != static_cast<int>(b.size()) || std::memcmp(out, b.data(), b.size()) != 0)
                __builtin_trap();
        }
        return 0;
    }

    const char* ring = nullptr;  // where a block at write position 0 lands
    for (std::string_view b : blocks(data + 1, size - 1)) {
        if (b.empty()) {
            decoder->reset();
            continue;
        }
        const std::uint32_t before = decoder->writePosition();
        const char* out = nullptr;
        const int n = decoder->decode(b.data(), static_cast<std::uint32_t>(b.size()), &out);
        if (n <= 0) {
            if (out) __builtin_trap();
            continue;
        }
        if (n > static_cast<int>(kLz4MaxBlockOutput) || !out) __builtin_trap();
        if (!ring) ring = out - before;
        if (!insideRing(out, n, ring) || out != ring + before) __builtin_trap();
    }
    return 0;
}
