#pragma once
// Interception of the timed calls.
//
// The patching method of the design rewrites a function's first
// instructions into a jump to its hook and moves them into a 32-byte
// trampoline. It is kept here as a pure unit over a 32-bit code space
// (CodeSpace), so that it is exercised on 32-bit code bytes; this platform
// does not patch code. Here the timed calls are announced by the platform
// layers that stand for them (platform/win/apicall.h), and the hook switch
// installs the recorder as their observer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/kornel_api.h"

namespace Perf {

// A 32-bit address space holding code.
class CodeSpace {
public:
    virtual ~CodeSpace() = default;
    virtual bool read(std::uint32_t address, std::uint8_t* out, std::size_t n) const = 0;
    virtual bool write(std::uint32_t address, const std::uint8_t* in, std::size_t n) = 0;
    // VirtualProtect to read-write-execute; false when refused.
    virtual bool makeWritable(std::uint32_t address, std::size_t n,
                              std::uint32_t* oldProtection) = 0;
    virtual void restoreProtection(std::uint32_t address, std::size_t n,
                                   std::uint32_t oldProtection) = 0;
    virtual void flushInstructionCache(std::uint32_t, std::size_t) {}
    // Runs the small function that a trampoline calls: its result is the
    // trampoline's pointer (the intercepted function).
    virtual std::uint32_t callPointerFunction(std::uint32_t function) = 0;
};

inline constexpr std::size_t kTrampolineBytes = 32;
inline constexpr std::size_t kMaxMovedBytes = 26;

// A trampoline before installation: nop, nop, call pointerFunction,
// jmp eax, the rest zero.
KORNEL_API std::vector<std::uint8_t> TrampolineStub(std::uint32_t trampolineAddress,
                                                    std::uint32_t pointerFunction);

// The patching method: moves the target's first whole instructions (at
// least 5 bytes, at most 26) into the trampoline followed by a jump back,
// stores their length in the trampoline's last byte and writes a jump to
// the hook at the target's entry (the rest of the moved bytes become int3).
// False, and nothing changed, when the target cannot be hooked.
KORNEL_API bool installHook(CodeSpace& space, std::uint32_t trampoline, std::uint32_t hook);

// The hook switch: nonzero while the hooks record. The first switch-on
// installs the hooks (as the observer of the platform's timed calls);
// nothing is ever uninstalled.
class KORNEL_API CApiHookSwitch {
public:
    static CApiHookSwitch& instance();
    void set(std::uint32_t on);
    std::uint32_t value() const;
    bool installed() const;

private:
    CApiHookSwitch() = default;
};

}  // namespace Perf
