#pragma once
// The sending side of the compressed broadcasts, for tests and fuzz targets:
// one LZ4 stream whose input sits in a ring laid out like the decoder's, so
// history stays where both sides expect it.
#include <lz4.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "service/lz4/svc_lz4_decoder.h"

class RingEncoder {
public:
    RingEncoder() : ring_(kLz4RingSize) {}
    ~RingEncoder() { LZ4_freeStream(stream_); }
    RingEncoder(const RingEncoder&) = delete;
    RingEncoder& operator=(const RingEncoder&) = delete;

    // One block of at most kLz4MaxBlockOutput bytes; empty when it fails.
    std::string block(std::string_view data) {
        std::memcpy(&ring_[pos_], data.data(), data.size());
        std::string out(LZ4_compressBound(static_cast<int>(data.size())), '\0');
        const int n = LZ4_compress_fast_continue(stream_, &ring_[pos_], out.data(),
                                                 static_cast<int>(data.size()),
                                                 static_cast<int>(out.size()), 1);
        out.resize(n > 0 ? n : 0);
        pos_ += static_cast<std::uint32_t>(data.size());
        if (pos_ >= kLz4RingWrap) pos_ = 0;
        return out;
    }
    // A new stream, as a new login starts one.
    void restart() {
        LZ4_resetStream_fast(stream_);
        pos_ = 0;
    }

private:
    LZ4_stream_t* stream_ = LZ4_createStream();
    std::vector<char> ring_;
    std::uint32_t pos_ = 0;
};
