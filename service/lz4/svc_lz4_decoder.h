#pragma once
// The compressed-broadcast decoder: one LZ4 stream whose blocks are the
// compressed broadcasts of one access-point session, in arrival order.
//
// Each block is decoded with LZ4's safe streaming decoder into a ring of
// 327680 bytes at the write position, with at most 65536 bytes of output, and
// may refer back up to 64 KiB into the output of earlier blocks. The write
// position advances by the output size and returns to 0 once it has reached
// 262144, so a block never runs past the end of the ring. A sender therefore
// compresses the session's packets as one stream with the same ring, started
// afresh at each login, as reset() does here.
//
// Thread rules: not synchronised. The owner resets and decodes on one thread,
// one block at a time, in the order the blocks arrived; decoding a block twice
// or out of order puts the stream out of step with the sender.
#include <cstdint>

#include "base/commgr/unk.h"
#include "service/linkora_api.h"

struct ISvcLz4Decoder : IUnk {
    // Starts a new stream: a fresh decode state with no history, the ring
    // (allocated once, then kept) and the write position 0. Returns whether the
    // decoder is ready; when setting up fails it stays not ready until the next
    // successful reset.
    virtual bool reset() = 0;
    // False from creation until the first successful reset.
    virtual bool isReady() = 0;
    // Decodes one block as the next block of the stream. Returns the output
    // size n > 0 and points *out at the n bytes in the ring (valid until the
    // next decode or reset), or a value <= 0 when the decoder is not ready, the
    // block is malformed, refers to output it does not have, or would give more
    // than 65536 bytes.
    virtual int decode(const char* block, std::uint32_t length, const char** out) = 0;
    virtual std::uint32_t writePosition() = 0;
};
ORV_DECLARE_IID(ISvcLz4Decoder);

inline constexpr std::uint32_t kLz4RingSize = 327680;
inline constexpr std::uint32_t kLz4RingWrap = 262144;
inline constexpr std::uint32_t kLz4MaxBlockOutput = 65536;

// A new decoder, not ready, carrying one reference for the caller.
LINKORA_API ISvcLz4Decoder* createSvcLz4Decoder();

// The process-wide decoder of the access-point broadcast stream: made, not
// ready, by its first user; the access-point login resets it at every login
// and the compressed-broadcast handlers decode with it. Never released. Null
// only when it could not be allocated.
LINKORA_API ISvcLz4Decoder* svcLz4Context();
