/*
 * Implements the compressed-broadcast decoder as a reference-counted object that owns an LZ4
 * streaming decode state, the output ring and the write position. reset() builds the state,
 * decode() writes each block into the ring after the previous one, and the factory and the
 * process-wide accessor hand out instances.
 */
#include "service/lz4/svc_lz4_decoder.h"

#include <lz4.h>

#include <atomic>
#include <climits>
#include <memory>
#include <new>

namespace {

// 262144 + 65536 = 327680, so a block that starts at any position below the wrap mark (at most
// 262143) ends inside the ring.
static_assert(kLz4RingWrap + kLz4MaxBlockOutput <= kLz4RingSize,
              "a block written just below the wrap mark must fit in the ring");

class SvcLz4Decoder final : public ISvcLz4Decoder {
public:
    SvcLz4Decoder() = default;
    SvcLz4Decoder(const SvcLz4Decoder&) = delete;
    SvcLz4Decoder& operator=(const SvcLz4Decoder&) = delete;

    void AddRef() override { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    bool QueryInterface(const char* const& iid, void** out) override {
        if (!out) return false;
        if (sameIid(iid, iid_of<IUnk>()) || sameIid(iid, iid_of<ISvcLz4Decoder>())) {
            AddRef();
            *out = static_cast<ISvcLz4Decoder*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }

    bool reset() override {
        freeStream();
        stream_ = LZ4_createStreamDecode();
        // The ring is kept across later resets; a failed nothrow allocation leaves it null and the
        // decoder not ready.
        if (stream_ && !ring_) ring_.reset(new (std::nothrow) char[kLz4RingSize]);
        position_ = 0;
        ready_ = stream_ && ring_;
        if (!ready_) {
            freeStream();
            ring_.reset();
        }
        return ready_;
    }

    bool isReady() override { return ready_; }

    int decode(const char* block, std::uint32_t length, const char** out) override {
        if (out) *out = nullptr;
        // LZ4 takes int sizes, so a longer block is refused rather than truncated.
        if (!ready_ || !block || length == 0 || length > static_cast<std::uint32_t>(INT_MAX))
            return -1;
        char* dst = ring_.get() + position_;
        const int n = LZ4_decompress_safe_continue(stream_, block, dst, static_cast<int>(length),
                                                   static_cast<int>(kLz4MaxBlockOutput));
        // An empty output is reported as -1, so callers see n > 0 only on success.
        if (n <= 0) return n < 0 ? n : -1;
        position_ += static_cast<std::uint32_t>(n);
        // Example: position 250000 and n 20000 give 270000, which is past the wrap mark, so the
        // next block is written from the start of the ring.
        if (position_ >= kLz4RingWrap) position_ = 0;
        if (out) *out = dst;
        return n;
    }

    std::uint32_t writePosition() override { return position_; }

private:
    ~SvcLz4Decoder() { freeStream(); }

    void freeStream() {
        if (stream_) LZ4_freeStreamDecode(stream_);
        stream_ = nullptr;
    }

    // Starts at 1, the reference that createSvcLz4Decoder hands to its caller.
    std::atomic<long> refs_{1};
    LZ4_streamDecode_t* stream_ = nullptr;
    std::unique_ptr<char[]> ring_;
    std::uint32_t position_ = 0;
    bool ready_ = false;
};

}  // namespace

ISvcLz4Decoder* createSvcLz4Decoder() {
    return new (std::nothrow) SvcLz4Decoder();
}

ISvcLz4Decoder* svcLz4Context() {
    // The broadcast stream of the process's access-point session; kept (and
    // its reference held) until the process ends.
    static ISvcLz4Decoder* const context = createSvcLz4Decoder();
    return context;
}
