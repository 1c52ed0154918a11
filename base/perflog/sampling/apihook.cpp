/*
 * Holds two parts. installHook works over a CodeSpace: it follows leading jumps of the trampoline
 * and hook, and asks the trampoline's pointer function for the target. It then decodes whole
 * instructions at the target until at least 5 bytes are covered, re-bases them into the trampoline
 * with a jump back, and overwrites the target's entry with a jump to the hook. The recorder part
 * links the platform's timed calls to the perf log. The first nonzero CApiHookSwitch::set installs
 * observe as the platform observer, and observe turns each call announcement into a begin or end
 * record while the switch is nonzero.
 */
#include "base/perflog/sampling/apihook.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "base/perflog/perfrecord.h"
#include "base/perflog/sampling/ia32_decoder.h"
#include "base/perflog/sampling/samplers.h"
#include "platform/win/apicall.h"

namespace Perf {

namespace {

std::uint32_t rd32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void wr32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The address a jmp dword ptr [address] at `at` goes to; 0 when unreadable.
std::uint32_t followIndirect(const CodeSpace& space, std::uint32_t at) {
    // Reads the 4-byte slot address after the two opcode bytes, then the pointer stored in that
    // slot.
    std::uint8_t b[4];
    if (!space.read(at + 2, b, 4)) return 0;
    const std::uint32_t slot = rd32(b);
    return space.read(slot, b, 4) ? rd32(b) : 0;
}

}  // namespace

std::vector<std::uint8_t> TrampolineStub(std::uint32_t trampolineAddress,
                                         std::uint32_t pointerFunction) {
    std::vector<std::uint8_t> t(kTrampolineBytes, 0);
    t[0] = 0x90;
    t[1] = 0x90;
    t[2] = 0xE8;
    // The displacement is relative to the end of the call at offset 7: trampoline 0x1000 and
    // pointer function 0x2000 give 0x2000 - 0x1007 = 0xFF9.
    wr32(&t[3], pointerFunction - (trampolineAddress + 7));
    t[7] = 0xFF;
    t[8] = 0xE0;
    return t;
}

bool installHook(CodeSpace& space, std::uint32_t trampoline, std::uint32_t hook) {
    std::uint8_t head[6];
    // A trampoline reached through a jump is followed to its body: an indirect jump through its
    // slot, or a relative jump to the address after its 5 bytes plus the displacement.
    if (trampoline && space.read(trampoline, head, 6)) {
        if (head[0] == 0xFF && head[1] == 0x25)
            trampoline = followIndirect(space, trampoline);
        else if (head[0] == 0xE9)
            trampoline = trampoline + 5 + rd32(head + 1);
    }
    if (hook && space.read(hook, head, 2) && head[0] == 0xFF && head[1] == 0x25)
        hook = followIndirect(space, hook);
    std::uint8_t stub[kTrampolineBytes];
    if (!trampoline || !hook || !space.read(trampoline, stub, sizeof stub)) return false;
    // Only the exact stub layout that TrampolineStub writes is accepted; anything else fails
    // before a byte is written.
    if (stub[0] != 0x90 || stub[1] != 0x90 || stub[2] != 0xE8 || stub[7] != 0xFF || stub[8] != 0xE0)
        return false;

    // The pointer function is found from the call displacement plus the address after the call,
    // trampoline + 7; its result is the function to intercept.
    std::uint32_t target = space.callPointerFunction(trampoline + 7 + rd32(stub + 3));
    if (!target) return false;
    if (space.read(target, head, 2) && head[0] == 0xFF && head[1] == 0x25)
        target = followIndirect(space, target);
    if (!target) return false;

    // Whole instructions until at least 5 bytes are covered.
    std::uint8_t code[kMaxMovedBytes + 16] = {};
    std::size_t readable = sizeof code;
    while (readable && !space.read(target, code, readable)) --readable;
    std::size_t covered = 0;
    // Instructions of 1, 2 and 3 bytes cover 6. A flow-ending instruction before 5 bytes means the
    // function is too short to patch.
    while (covered < 5) {
        const ia32::Instruction ins = ia32::decode(code + covered, readable - covered);
        if (!ins.length) return false;
        covered += ins.length;
        if (ins.endsFlow) {
            if (covered < 5) return false;
            break;
        }
    }
    // Up to 26 moved bytes plus the 5-byte jump back fit before the trampoline's last byte, which
    // holds the count.
    if (covered > kMaxMovedBytes) return false;
    const std::size_t n = covered;

    // The moved instructions, re-based, and the jump back behind them.
    std::uint8_t moved[kTrampolineBytes];
    // Starting from the stub keeps its bytes beyond the moved code, the jump back and the count
    // byte.
    std::memcpy(moved, stub, sizeof moved);
    std::size_t done = 0;
    while (done < n) {
        const std::size_t len = ia32::copyInstruction(
            code + done, readable - done, target + static_cast<std::uint32_t>(done), moved + done,
            trampoline + static_cast<std::uint32_t>(done));
        if (!len) return false;
        done += len;
    }
    if (done != n) return false;
    moved[n] = 0xE9;
    // Jumps from trampoline + n back to target + n: with n 6, target 0x5000 and trampoline 0x1000,
    // the displacement is 0x5006 - 0x100B.
    wr32(moved + n + 1, (target + static_cast<std::uint32_t>(n)) -
                            (trampoline + static_cast<std::uint32_t>(n) + 5));
    moved[kTrampolineBytes - 1] = static_cast<std::uint8_t>(n);

    std::uint8_t patch[kMaxMovedBytes];
    patch[0] = 0xE9;
    // The n - 5 bytes after the jump become int3.
    wr32(patch + 1, hook - (target + 5));
    std::memset(patch + 5, 0xCC, n - 5);

    std::uint32_t oldTrampoline = 0, oldTarget = 0;
    space.flushInstructionCache(trampoline, kTrampolineBytes);
    const bool trampolineWritable =
        space.makeWritable(trampoline, kTrampolineBytes, &oldTrampoline);
    space.flushInstructionCache(target, n);
    const bool targetWritable = space.makeWritable(target, n, &oldTarget);
    // Both regions are made writable before either write, so a refused change leaves the code
    // unwritten.
    bool ok = trampolineWritable && targetWritable;
    if (ok) ok = space.write(trampoline, moved, sizeof moved) && space.write(target, patch, n);
    // Only the target's protection is restored; the trampoline keeps the new one.
    if (targetWritable) {
        space.flushInstructionCache(target, n);
        space.restoreProtection(target, n, oldTarget);
    }
    return ok;  // the trampoline stays writable and executable
}

// ---- the timed calls ----

namespace {

// Nonzero while observe records. Relaxed, since it only gates recording.
std::atomic<std::uint32_t> g_switch{0};
std::once_flag g_installOnce;
std::atomic<bool> g_installed{false};

constexpr int kApiIds = static_cast<int>(win::ApiId::WaitForSingleObject) + 1;

struct FixedHook {
    unsigned short level;
    const char* name;
    const char* category;
};

FixedHook fixedHook(win::ApiId id) {
    switch (id) {
        case win::ApiId::LoadLibraryA:
            return {1, "API_LoadLibrary", "IO"};
        case win::ApiId::ReadFile:
            return {2, "API_ReadFile", "IO"};
        case win::ApiId::WriteFile:
            return {2, "API_WriteFile", "IO"};
        case win::ApiId::Shell_NotifyIconW:
            return {1, "API_Shell_NotifyIconW", "Shell_NotifyIconW"};
        case win::ApiId::WaitForSingleObject:
            return {1, "API_WaitForSingleObject", "Wait"};
        default:
            return {0, nullptr, nullptr};
    }
}

// The name of a path-carrying call: the prefix and the whole path, or for
// libraries the part after the last separator. The design cuts the path at
// 150 bytes; a cut name would merge different files into one span name.
std::string pathName(const char* prefix, const char* arg, bool fileOnly) {
    // Prefix "API_LoadLibrary" with "C:\lib\foo.dll" and fileOnly gives "API_LoadLibraryfoo.dll";
    // a null arg gives the prefix alone.
    std::string name(prefix);
    if (!arg) return name;
    const char* part = arg;
    if (fileOnly)
        for (const char* p = arg; *p; ++p)
            if (*p == '/' || *p == '\\') part = p + 1;
    return name + part;
}

void observe(win::ApiId id, bool after, const char* arg) {
    if (!g_switch.load(std::memory_order_relaxed)) return;
    const E_LOG_TYPE type = after ? E_LOG_END : E_LOG_BEGIN;
    // Path calls get a name built on each call and always record at level 1 in "IO", bypassing the
    // cached ids below.
    if (id == win::ApiId::CreateFileW || id == win::ApiId::LoadLibraryW) {
        const bool library = id == win::ApiId::LoadLibraryW;
        const std::string name =
            pathName(library ? "API_LoadLibrary" : "API_CreateFile", arg, library);
        if (after)
            __PerfLogEnd(1, name.c_str(), "IO");
        else
            __PerfLogBegin(1, name.c_str(), "IO");
        return;
    }
    // Waits are recorded only on threads that IsWaitThread accepts.
    if (id == win::ApiId::WaitForSingleObject && !IsWaitThread(CurrentThreadId())) return;
    const FixedHook h = fixedHook(id);
    if (!h.name) return;
    // The fixed texts are interned once.
    static const auto ids = [] {
        std::array<std::pair<unsigned short, unsigned short>, kApiIds> t{};
        for (int i = 0; i < kApiIds; ++i) {
            const FixedHook f = fixedHook(static_cast<win::ApiId>(i));
            if (f.name) t[i] = {AddToStrTable(f.name), AddToStrTable(f.category)};
        }
        return t;
    }();
    const auto& pair = ids[static_cast<int>(id)];
    // A call above the current level is skipped: ReadFile, level 2, is not recorded while the
    // level is 1.
    if (GetPerfLogLevel() >= h.level) Record(type, h.level, pair.first, pair.second);
}

}  // namespace

CApiHookSwitch& CApiHookSwitch::instance() {
    static CApiHookSwitch* s = new CApiHookSwitch();
    return *s;
}

void CApiHookSwitch::set(std::uint32_t on) {
    // Stored before installation, so observe sees the switch on as soon as it is the observer. A
    // later 0 leaves observe installed but returning at once.
    g_switch.store(on, std::memory_order_relaxed);
    if (on)
        std::call_once(g_installOnce, [] {
            win::setApiObserver(&observe);
            g_installed = true;
        });
}

std::uint32_t CApiHookSwitch::value() const {
    return g_switch.load(std::memory_order_relaxed);
}

bool CApiHookSwitch::installed() const {
    return g_installed.load();
}

}  // namespace Perf
