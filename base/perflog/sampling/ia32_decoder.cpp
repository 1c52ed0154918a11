/*
 * Measures single 32-bit x86 instructions from raw bytes and copies them with their relative
 * branch offsets re-based. decode first skips legacy prefixes, noting 66, 67 and segment
 * overrides. It then reads a one-byte, 0F two-byte or 0F 38/0F 3A three-byte opcode and asks
 * oneByte or twoByte whether a ModR/M follows and which immediate form applies. It sizes the
 * ModR/M with modrmLength and adds the immediate's width. copyInstruction calls decode, copies the
 * bytes and patches the relative operand at relOffset. Running out of bytes, or passing 15 bytes,
 * yields a zero-length Instruction.
 */
#include "base/perflog/sampling/ia32_decoder.h"

#include <cstring>

namespace Perf::ia32 {

namespace {

// Immediate forms that follow the opcode and ModR/M; decode turns each into a byte count, with 66
// and 67 changing some widths.
enum Imm : std::uint8_t {
    kNone,
    kImm8,
    kImmZ,    // 32-bit, 16-bit after 66
    kImm16,   // ret imm16, retf imm16
    kEnter,   // imm16 + imm8
    kFarPtr,  // 32-bit offset (16-bit after 66) + 16-bit selector
    kMoffs,   // 32-bit address (16-bit after 67)
    kRel8,    // jcc, jmp short, loop*, jecxz
    kRelZ,    // call, jmp, jcc near: 32-bit (16-bit after 66)
    kGroup3,  // F6/F7: immediate only in the TEST form (reg 0)
};

// Table entry per opcode: whether a ModR/M byte follows and which immediate form ends the
// instruction.
struct Op {
    bool modrm;
    Imm imm;
};

// The legacy prefixes: six segment overrides, operand size 66, address size 67, lock F0, and rep
// F2/F3.
bool isPrefix(std::uint8_t b) {
    switch (b) {
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
        case 0x64:
        case 0x65:
        case 0x66:
        case 0x67:
        case 0xF0:
        case 0xF2:
        case 0xF3:
            return true;
        default:
            return false;
    }
}

// Below 0x40 the opcodes come in rows of eight, and the low three bits pick the form. 0x0F never
// reaches this function because decode handles it first.
Op oneByte(std::uint8_t op) {
    if (op < 0x40) {
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
            case 3:
                return {true, kNone};  // ALU r/m forms
            case 4:
                return {false, kImm8};  // ALU al, imm8
            case 5:
                return {false, kImmZ};  // ALU eax, imm
            default:
                return {false, kNone};  // push/pop segment, daa/das/aaa/aas
        }
    }
    // 0x40..0x5F encode their register in the opcode and take no operand bytes.
    if (op < 0x60) return {false, kNone};  // inc, dec, push, pop
    if (op >= 0x70 && op <= 0x7F) return {false, kRel8};
    // 0x84..0x8F (test, xchg, mov, lea, mov sreg, pop r/m) take a ModR/M and no immediate.
    if (op >= 0x84 && op <= 0x8F) return {true, kNone};
    if (op >= 0x91 && op <= 0x99) return {false, kNone};
    if (op >= 0xB0 && op <= 0xB7) return {false, kImm8};
    if (op >= 0xB8 && op <= 0xBF) return {false, kImmZ};
    if (op >= 0xD8 && op <= 0xDF) return {true, kNone};  // x87
    switch (op) {
        case 0x60:
        case 0x61:
            return {false, kNone};
        case 0x62:
        case 0x63:
            return {true, kNone};
        case 0x68:
            return {false, kImmZ};
        case 0x69:
            return {true, kImmZ};
        case 0x6A:
            return {false, kImm8};
        case 0x6B:
            return {true, kImm8};
        case 0x6C:
        case 0x6D:
        case 0x6E:
        case 0x6F:
            return {false, kNone};
        case 0x80:
        case 0x82:
        case 0x83:
            return {true, kImm8};
        case 0x81:
            return {true, kImmZ};
        case 0x90:
            return {false, kNone};
        case 0x9A:
            return {false, kFarPtr};
        case 0x9B:
        case 0x9C:
        case 0x9D:
        case 0x9E:
        case 0x9F:
            return {false, kNone};
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA3:
            return {false, kMoffs};
        case 0xA8:
            return {false, kImm8};
        case 0xA9:
            return {false, kImmZ};
        case 0xC0:
        case 0xC1:
            return {true, kImm8};
        case 0xC2:
            return {false, kImm16};
        case 0xC4:
        case 0xC5:
            return {true, kNone};  // les, lds
        case 0xC6:
            return {true, kImm8};
        case 0xC7:
            return {true, kImmZ};
        case 0xC8:
            return {false, kEnter};
        case 0xCA:
            return {false, kImm16};
        case 0xCD:
            return {false, kImm8};
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
            return {true, kNone};
        case 0xD4:
        case 0xD5:
            return {false, kImm8};
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3:
            return {false, kRel8};
        case 0xE4:
        case 0xE5:
        case 0xE6:
        case 0xE7:
            return {false, kImm8};
        case 0xE8:
        case 0xE9:
            return {false, kRelZ};
        case 0xEA:
            return {false, kFarPtr};
        case 0xEB:
            return {false, kRel8};
        case 0xF6:
        case 0xF7:
            return {true, kGroup3};
        case 0xFE:
        case 0xFF:
            return {true, kNone};
        default:
            return {false, kNone};  // a4..af string ops, c3, c9, cb..cf, ec..ef, f1, f4..fd
    }
}

// Opcodes that follow 0F; any opcode not listed is assumed to take a ModR/M and no immediate.
Op twoByte(std::uint8_t op) {
    if (op >= 0x80 && op <= 0x8F) return {false, kRelZ};  // jcc near
    if (op >= 0x70 && op <= 0x73) return {true, kImm8};   // pshuf*, shift groups
    if (op >= 0xC8 && op <= 0xCF) return {false, kNone};  // bswap
    switch (op) {
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0E:
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x33:
        case 0x34:
        case 0x35:
        case 0x36:
        case 0x37:
        case 0x39:
        case 0x3B:
        case 0x3C:
        case 0x3D:
        case 0x3E:
        case 0x3F:
        case 0x77:
        case 0xA0:
        case 0xA1:
        case 0xA2:
        case 0xA6:
        case 0xA7:
        case 0xA8:
        case 0xA9:
        case 0xAA:
            return {false, kNone};
        case 0x0F:
            return {true, kImm8};  // 3DNow!: the opcode follows as a byte
        case 0xA4:
        case 0xAC:
        case 0xBA:
        case 0xC2:
        case 0xC4:
        case 0xC5:
        case 0xC6:
            return {true, kImm8};
        default:
            return {true, kNone};
    }
}

// Bytes of a 32-bit-form ModR/M with its SIB and displacement.
std::size_t modrmLength(const std::uint8_t* p, std::size_t available) {
    // Returns 0 when the ModR/M or its SIB lies beyond the available bytes, which decode treats as
    // undecodable. Displacement bytes are not bounded here; decode's final length check covers
    // them.
    if (available < 1) return 0;
    const std::uint8_t m = p[0];
    const int mod = m >> 6, rm = m & 7;
    std::size_t n = 1;
    // mod 3 is a register operand: the ModR/M byte alone.
    if (mod == 3) return n;
    // rm 4 brings a SIB byte. With mod 0, a SIB base of 5 means a 32-bit displacement and no base
    // register.
    if (rm == 4) {
        if (available < 2) return 0;
        const std::uint8_t sib = p[1];
        ++n;
        if (mod == 0 && (sib & 7) == 5) n += 4;
    } else if (mod == 0 && rm == 5) {
        // mod 0 with rm 5 is a bare 32-bit address.
        n += 4;
    }
    // Examples: 0x44 (mod 1, rm 4) is ModR/M + SIB + disp8 = 3 bytes; 0x05 is 1 + 4 = 5; 0x04 with
    // SIB 0x25 is 2 + 4 = 6.
    if (mod == 1) n += 1;
    if (mod == 2) n += 4;
    return n;
}

}  // namespace

Instruction decode(const std::uint8_t* code, std::size_t available) {
    Instruction ins;
    if (!code) return ins;
    std::size_t i = 0;
    bool opSize = false, addrSize = false;
    int segments = 0;
    // Prefixes may repeat and come in any order; only 66, 67 and the number of segment overrides
    // affect the result.
    while (i < available && isPrefix(code[i])) {
        if (code[i] == 0x66) opSize = true;
        if (code[i] == 0x67) addrSize = true;
        if (code[i] == 0x26 || code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E ||
            code[i] == 0x64 || code[i] == 0x65)
            ++segments;
        ++i;
        // Fifteen prefix bytes would leave no room for an opcode within the 15-byte limit.
        if (i > 14) return ins;  // longer than any instruction
    }
    // Every available byte was a prefix, so there is nothing to decode.
    if (i >= available) return ins;
    const std::size_t prefixes = i;
    const std::uint8_t op = code[i++];
    Op desc;
    bool twoByteMap = false;
    if (op == 0x0F) {
        if (i >= available) return ins;
        const std::uint8_t op2 = code[i++];
        twoByteMap = true;
        // 0F 38 and 0F 3A consume one more opcode byte. Both take a ModR/M, and only 0F 3A adds an
        // imm8.
        if (op2 == 0x38 || op2 == 0x3A) {  // three-byte maps
            if (i >= available) return ins;
            ++i;
            desc = {true, op2 == 0x3A ? kImm8 : kNone};
        } else {
            desc = twoByte(op2);
            if (desc.imm == kRelZ) {
                ins.relWidth = opSize ? 2 : 4;
            }
        }
    } else {
        desc = oneByte(op);
    }
    std::uint8_t reg = 0;
    if (desc.modrm) {
        const std::size_t m = modrmLength(code + i, available - i);
        if (!m) return ins;
        // The reg field is needed only to recognise the F6/F7 TEST form.
        reg = (code[i] >> 3) & 7;
        i += m;
    }
    std::size_t imm = 0;
    switch (desc.imm) {
        case kNone:
            break;
        case kImm8:
            imm = 1;
            break;
        case kImmZ:
            imm = opSize ? 2 : 4;
            break;
        case kImm16:
            imm = 2;
            break;
        case kEnter:
            imm = 3;
            break;
        case kFarPtr:
            imm = opSize ? 4 : 6;
            break;
        case kMoffs:
            imm = addrSize ? 2 : 4;
            break;
        case kRel8:
            imm = 1;
            ins.relWidth = 1;
            break;
        case kRelZ:
            imm = opSize ? 2 : 4;
            ins.relWidth = imm;
            break;
        case kGroup3:
            // F6 /0 takes an imm8; F7 /0 takes an imm32, or an imm16 after 66; other reg values
            // take no immediate.
            imm = reg == 0 ? (op == 0xF6 ? 1 : (opSize ? 2 : 4)) : 0;
            break;
    }
    // A relative operand is always the instruction's immediate, so it starts where the immediate
    // does.
    if (ins.relWidth) ins.relOffset = i;
    i += imm;
    // Rejects both reading past the given bytes and exceeding the 15-byte architectural limit.
    // Returning a fresh Instruction also clears relWidth.
    if (i > available || i > 15) return Instruction{};
    ins.length = i;
    // Only one-byte opcodes are ever marked as ending flow.
    if (!twoByteMap) {
        const bool jmpIndirect =
            op == 0xFF && prefixes + 1 < available && code[prefixes + 1] == 0x25;
        ins.endsFlow =
            op == 0xE9 || op == 0xE0 || op == 0xC2 || op == 0xC3 ||
            (jmpIndirect && segments <= 1 && prefixes == static_cast<std::size_t>(segments));
    }
    return ins;
}

std::size_t copyInstruction(const std::uint8_t* src, std::size_t available, std::uint32_t srcAddr,
                            std::uint8_t* dst, std::uint32_t dstAddr, std::uint32_t* error) {
    if (!src) {
        // Only a null source sets *error. A failed decode, or an operand that no longer fits,
        // returns 0 with *error untouched.
        if (error) *error = ERROR_INVALID_DATA;
        return 0;
    }
    const Instruction ins = decode(src, available);
    // Nothing is written to dst when decoding fails.
    if (!ins.length) return 0;
    std::memcpy(dst, src, ins.length);
    if (!ins.relWidth) return ins.length;
    // The target stays where it was: offset + (source - destination).
    const std::uint8_t* p = src + ins.relOffset;
    // Both copies end after the same length, so the new offset is the old offset plus (srcAddr -
    // dstAddr). Viewing the unsigned difference as signed 32-bit gives the signed distance.
    const std::uint32_t delta = srcAddr - dstAddr;
    std::uint8_t* q = dst + ins.relOffset;
    if (ins.relWidth == 1) {
        const std::int64_t v = static_cast<std::int8_t>(p[0]) +
                               static_cast<std::int64_t>(static_cast<std::int32_t>(delta));
        // Example: copied from 0x1000 to 0x1100, delta is -256, so a rel8 of 0x10 becomes -240 and
        // the copy fails.
        if (v < -128 || v > 127) return 0;  // no longer reaches its target
        q[0] = static_cast<std::uint8_t>(v);
    } else if (ins.relWidth == 2) {
        // Reads the little-endian 16-bit offset as signed, then checks its range as for rel8.
        const std::int64_t v = static_cast<std::int16_t>(p[0] | (p[1] << 8)) +
                               static_cast<std::int64_t>(static_cast<std::int32_t>(delta));
        if (v < -32768 || v > 32767) return 0;
        q[0] = static_cast<std::uint8_t>(v);
        q[1] = static_cast<std::uint8_t>(v >> 8);
    } else {
        const std::uint32_t old =
            static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        // Example: copied from 0x1000 to 0x2000, delta wraps to 0xFFFFF000, so a rel32 of 0x10
        // becomes 0xFFFFF010. Then 0x2000 + length + 0xFFFFF010 wraps to 0x1010 + length, the
        // original target, so no range check is needed.
        const std::uint32_t v = old + delta;  // the 32-bit address space wraps
        for (int k = 0; k < 4; ++k) q[k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    return ins.length;
}

}  // namespace Perf::ia32
