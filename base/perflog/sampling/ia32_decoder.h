#pragma once
// Lengths and copies of IA-32 instructions (32-bit code), for moving the
// first instructions of a function into a trampoline: legacy prefixes, the
// one-byte and two-byte opcode maps, ModR/M with SIB and displacement in
// their 32-bit addressing form, and immediates. The operand-size prefix (66)
// makes 32-bit immediates 16-bit; the address-size prefix (67) makes the
// direct offsets of A0..A3 16-bit.
//
// A pure unit over byte buffers: addresses are 32-bit numbers, nothing runs.
#include <cstddef>
#include <cstdint>

#include "base/kornel_api.h"

namespace Perf::ia32 {

struct Instruction {
    std::size_t length = 0;     // 0: not decodable within the bytes given
    std::size_t relOffset = 0;  // where a relative operand starts, when relWidth
    std::size_t relWidth = 0;   // 0, 1, 2 or 4: an operand relative to the next instruction
    bool endsFlow = false;      // jmp rel32, loopne, ret, ret imm16, jmp [mem32]
};

KORNEL_API Instruction decode(const std::uint8_t* code, std::size_t available);

// Copies one instruction from src (at address srcAddr) to dst (at dstAddr),
// re-basing a relative operand so that it reaches the same target. Returns
// the length, or 0 when the instruction cannot be decoded or a re-based
// operand no longer fits its width. A null source fails with
// ERROR_INVALID_DATA in *error.
KORNEL_API std::size_t copyInstruction(const std::uint8_t* src, std::size_t available,
                                       std::uint32_t srcAddr, std::uint8_t* dst,
                                       std::uint32_t dstAddr, std::uint32_t* error = nullptr);

inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;

}  // namespace Perf::ia32
