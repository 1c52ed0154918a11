// The IA-32 decoder and the patching method over 32-bit code bytes, the
// timed calls of the platform layers, and dispatch timing through the
// message loop's hook.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfdata.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/perfwnd.h"
#include "base/perflog/sampling/apihook.h"
#include "base/perflog/sampling/ia32_decoder.h"
#include "base/perflog/sampling/samplers.h"
#include "base/perflog/sampling/threadresponsetime.h"
#include "base/tests/perf_plg_reader.h"
#include "platform/wexa/wexa.h"
#include "platform/win/apicall.h"
#include "platform/win/clock.h"
#include "platform/win/library.h"
#include "platform/win/msgloop.h"
#include "platform/win/namedlock.h"
#include "platform/win/strings.h"

using namespace Perf;

// Each case decodes one instruction and checks three results: its length, the width of its
// relative operand (0 when there is none, else 1 or 4 bytes), and the endsFlow flag the decoder
// sets.
TEST(Ia32Decoder, LengthsFromTheOpcodeMaps) {
    const struct {
        std::vector<std::uint8_t> bytes;
        std::size_t length;
        std::size_t relWidth;
        bool endsFlow;
    } cases[] = {
        {{0x8B, 0xFF}, 2, 0, false},                          // mov edi, edi
        {{0x55}, 1, 0, false},                                // push ebp
        {{0x8B, 0xEC}, 2, 0, false},                          // mov ebp, esp
        {{0x83, 0xEC, 0x10}, 3, 0, false},                    // sub esp, 10h
        {{0x81, 0xEC, 0x00, 0x01, 0x00, 0x00}, 6, 0, false},  // sub esp, 100h
        {{0x66, 0x81, 0xEC, 0x00, 0x01}, 5, 0, false},        // sub sp, 100h (66: imm16)
        {{0x6A, 0x08}, 2, 0, false},                          // push 8
        {{0x68, 1, 2, 3, 4}, 5, 0, false},                    // push imm32
        {{0xB8, 1, 2, 3, 4}, 5, 0, false},                    // mov eax, imm32
        {{0x66, 0xB8, 1, 2}, 4, 0, false},                    // mov ax, imm16
        {{0xA1, 1, 2, 3, 4}, 5, 0, false},                    // mov eax, [moffs32]
        {{0x67, 0xA1, 1, 2}, 4, 0, false},                    // mov eax, [moffs16]
        {{0x8B, 0x45, 0x08}, 3, 0, false},                    // mov eax, [ebp+8]
        {{0x8B, 0x44, 0x24, 0x04}, 4, 0, false},              // mov eax, [esp+4] (SIB, disp8)
        {{0x8B, 0x04, 0x25, 1, 2, 3, 4}, 7, 0, false},        // SIB without base: disp32
        {{0x8B, 0x05, 1, 2, 3, 4}, 6, 0, false},              // mov eax, [disp32]
        {{0x8B, 0x84, 0x24, 1, 2, 3, 4}, 7, 0, false},        // [esp+disp32]
        {{0xC7, 0x45, 0xFC, 1, 2, 3, 4}, 7, 0, false},        // mov dword [ebp-4], imm32
        {{0xF6, 0xC1, 0x01}, 3, 0, false},                    // test cl, 1
        {{0xF7, 0xC1, 1, 2, 3, 4}, 6, 0, false},              // test ecx, imm32
        {{0xF7, 0xD8}, 2, 0, false},                          // neg eax: no immediate
        {{0x64, 0xA1, 0, 0, 0, 0}, 6, 0, false},              // mov eax, fs:[0]
        {{0x0F, 0xB6, 0xC0}, 3, 0, false},                    // movzx eax, al
        {{0x0F, 0xBA, 0xE0, 0x05}, 4, 0, false},              // bt eax, 5
        {{0x0F, 0x1F, 0x44, 0x00, 0x00}, 5, 0, false},        // nop dword [eax+eax]
        {{0x0F, 0x3A, 0x0F, 0xC1, 0x08}, 5, 0, false},        // palignr (three-byte map, imm8)
        {{0xC8, 0x10, 0x00, 0x00}, 4, 0, false},              // enter 10h, 0
        {{0x9A, 1, 2, 3, 4, 5, 6}, 7, 0, false},              // call far ptr16:32
        {{0xE8, 1, 2, 3, 4}, 5, 4, false},                    // call rel32
        {{0xE9, 1, 2, 3, 4}, 5, 4, true},                     // jmp rel32
        {{0xEB, 0x10}, 2, 1, false},                          // jmp rel8
        {{0x74, 0x10}, 2, 1, false},                          // je rel8
        {{0xE3, 0x10}, 2, 1, false},                          // jecxz rel8
        {{0xE0, 0x10}, 2, 1, true},                           // loopne rel8
        {{0x0F, 0x85, 1, 2, 3, 4}, 6, 4, false},              // jne rel32
        {{0xC3}, 1, 0, true},                                 // ret
        {{0xC2, 0x08, 0x00}, 3, 0, true},                     // ret 8
        {{0xFF, 0x25, 1, 2, 3, 4}, 6, 0, true},               // jmp [mem32]
        {{0x2E, 0xFF, 0x25, 1, 2, 3, 4}, 7, 0, true},         // cs: jmp [mem32]
        {{0xFF, 0x15, 1, 2, 3, 4}, 6, 0, false},              // call [mem32]
        {{0xF3, 0xA5}, 2, 0, false},                          // rep movsd
        {{0xCC}, 1, 0, false},                                // int3
        {{0xD9, 0xEE}, 2, 0, false},                          // fldz
    };
    for (const auto& c : cases) {
        // The byte list is printed with each failure, so the failing case is named.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const ia32::Instruction ins = ia32::decode(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ins.length, c.length);
        EXPECT_EQ(ins.relWidth, c.relWidth);
        EXPECT_EQ(ins.endsFlow, c.endsFlow);
    }
    const std::uint8_t cut[] = {0xB8, 1, 2};  // the immediate runs past the bytes
    // A length of 0 marks an instruction that could not be decoded.
    EXPECT_EQ(ia32::decode(cut, sizeof cut).length, 0u);
    // Fifteen prefixes and a nop make sixteen bytes, one more than an instruction may span.
    const std::uint8_t prefixes[16] = {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                       0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90};
    EXPECT_EQ(ia32::decode(prefixes, sizeof prefixes).length, 0u);  // longer than 15 bytes
}

TEST(Ia32Decoder, CopiesRebaseRelativeOperands) {
    std::uint8_t out[16];
    // call rel32 from 0x1000 to 0x5000: the target 0x1000+5+0x100 stays.
    const std::uint8_t call[] = {0xE8, 0x00, 0x01, 0x00, 0x00};
    // copyInstruction returns the copied length and rewrites the rel32 so it still reaches the
    // same target. 0x1105 - 0x5005 gives 0xFFFFC100, wrapping modulo 2^32.
    ASSERT_EQ(ia32::copyInstruction(call, 5, 0x1000, out, 0x5000), 5u);
    std::uint32_t rel =
        out[1] | (out[2] << 8) | (out[3] << 16) | (static_cast<std::uint32_t>(out[4]) << 24);
    EXPECT_EQ(0x5000u + 5 + rel, 0x1000u + 5 + 0x100);
    const std::uint8_t jne[] = {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00};
    // For jne the rel32 starts after two opcode bytes: the target 0x8016 seen from 0x1006 gives
    // 0x7010.
    ASSERT_EQ(ia32::copyInstruction(jne, 6, 0x8000, out, 0x1000), 6u);
    rel = out[2] | (out[3] << 8) | (out[4] << 16) | (static_cast<std::uint32_t>(out[5]) << 24);
    EXPECT_EQ(0x1000u + 6 + rel, 0x8000u + 6 + 0x10);
    // jmp rel8: re-based when it still reaches, refused when it does not.
    const std::uint8_t jmp8[] = {0xEB, 0x10};
    // The target is 0x1012. From 0x1040 the rel8 becomes 0x1012 - 0x1042 = -0x30. From 0x2000 it
    // would be -0xFF0, outside a signed byte, so 0 is returned.
    ASSERT_EQ(ia32::copyInstruction(jmp8, 2, 0x1000, out, 0x1040), 2u);
    EXPECT_EQ(static_cast<std::int8_t>(out[1]), 0x10 - 0x40);
    EXPECT_EQ(ia32::copyInstruction(jmp8, 2, 0x1000, out, 0x2000), 0u);
    const std::uint8_t mov[] = {0x8B, 0xEC};
    // An instruction without a relative operand is copied byte for byte.
    EXPECT_EQ(ia32::copyInstruction(mov, 2, 0x1000, out, 0x9000), 2u);
    EXPECT_EQ(std::memcmp(out, mov, 2), 0);
    // With no source bytes the call returns 0 and writes the error code through the optional last
    // argument.
    std::uint32_t error = 0;
    EXPECT_EQ(ia32::copyInstruction(nullptr, 2, 0x1000, out, 0x9000, &error), 0u);
    EXPECT_EQ(error, ia32::ERROR_INVALID_DATA);
}

namespace {

// A 32-bit address space of a few regions, with protection changes that
// can be refused, and pointer functions that return a target.
class FakeSpace : public CodeSpace {
public:
    // Base address to bytes. An access must lie inside one region.
    std::map<std::uint32_t, std::vector<std::uint8_t>> regions;
    // Pointer function address to the address it returns; an unknown function gives 0.
    std::map<std::uint32_t, std::uint32_t> pointerFunctions;
    // Makes makeWritable fail, for the refused-protection path.
    bool refuseProtect = false;
    // Counts restoreProtection calls; a successful install is expected to make one.
    int restored = 0;

    void place(std::uint32_t at, std::vector<std::uint8_t> bytes) {
        regions[at] = std::move(bytes);
    }
    // Reads n bytes at a, and fails the test if they are not all mapped.
    std::vector<std::uint8_t> at(std::uint32_t a, std::size_t n) const {
        std::vector<std::uint8_t> v(n);
        EXPECT_TRUE(read(a, v.data(), n));
        return v;
    }
    // A read that spans two regions, or runs past a region's end, fails just as an unmapped one
    // does.
    bool read(std::uint32_t a, std::uint8_t* out, std::size_t n) const override {
        for (const auto& [base, bytes] : regions)
            if (a >= base && a + n <= base + bytes.size()) {
                std::memcpy(out, bytes.data() + (a - base), n);
                return true;
            }
        return false;
    }
    // Writes land in the region's bytes, so later reads see the patch.
    bool write(std::uint32_t a, const std::uint8_t* in, std::size_t n) override {
        for (auto& [base, bytes] : regions)
            if (a >= base && a + n <= base + bytes.size()) {
                std::memcpy(bytes.data() + (a - base), in, n);
                return true;
            }
        return false;
    }
    // The old protection is set to 0x20 on each call, so restoreProtection can check that the same
    // value comes back.
    bool makeWritable(std::uint32_t, std::size_t, std::uint32_t* old) override {
        *old = 0x20;  // PAGE_EXECUTE_READ
        return !refuseProtect;
    }
    void restoreProtection(std::uint32_t, std::size_t, std::uint32_t old) override {
        EXPECT_EQ(old, 0x20u);
        ++restored;
    }
    std::uint32_t callPointerFunction(std::uint32_t f) override {
        auto it = pointerFunctions.find(f);
        return it == pointerFunctions.end() ? 0 : it->second;
    }
};

// Fixed addresses of the trampoline stub, the pointer function, the hook and the target, 0x10000
// apart so the small regions never overlap.
constexpr std::uint32_t kTramp = 0x10000, kPtrFn = 0x20000, kHook = 0x30000, kTarget = 0x40000;

// Builds a space with four parts: a fresh stub, a pointer function that yields kTarget, a
// four-byte hook, and the target code padded to 48 bytes with 0xCC. Decoding past the given bytes
// thus meets int3.
FakeSpace spaceWith(std::vector<std::uint8_t> targetCode) {
    FakeSpace s;
    s.place(kTramp, TrampolineStub(kTramp, kPtrFn));
    s.place(kHook, {0x55, 0x8B, 0xEC, 0xC3});
    targetCode.resize(48, 0xCC);
    s.place(kTarget, targetCode);
    s.pointerFunctions[kPtrFn] = kTarget;
    return s;
}

// Little-endian 32-bit value from the four bytes at off.
std::uint32_t rel32At(const std::vector<std::uint8_t>& b, std::size_t off) {
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) |
           (static_cast<std::uint32_t>(b[off + 3]) << 24);
}

}  // namespace

TEST(ApiHook, InstallMovesWholeInstructionsAndJumpsBack) {
    // mov edi, edi; push ebp; mov ebp, esp; sub esp, 10h
    FakeSpace s = spaceWith({0x8B, 0xFF, 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10});
    ASSERT_TRUE(installHook(s, kTramp, kHook));
    const auto t = s.at(kTramp, 32);
    // The whole instructions of 2, 1 and 2 bytes cover the five bytes the jump needs, so exactly
    // those move.
    EXPECT_EQ(std::vector<std::uint8_t>(t.begin(), t.begin() + 5),
              (std::vector<std::uint8_t>{0x8B, 0xFF, 0x55, 0x8B, 0xEC}));
    // After them, a jmp rel32 at offset 5 ends at kTramp+10 and leads back to kTarget+5.
    EXPECT_EQ(t[5], 0xE9);
    EXPECT_EQ(kTramp + 10 + rel32At(t, 6), kTarget + 5);  // back behind the moved bytes
    // Byte 31 of the 32-byte stub is expected to hold the count of moved bytes.
    EXPECT_EQ(t[31], 5);
    const auto patched = s.at(kTarget, 8);
    // The target now starts with a jmp rel32 to the hook, measured from kTarget+5.
    EXPECT_EQ(patched[0], 0xE9);
    EXPECT_EQ(kTarget + 5 + rel32At(patched, 1), kHook);
    EXPECT_EQ(patched[5], 0x83);  // untouched behind the five bytes
    // Protection was changed and put back exactly once.
    EXPECT_EQ(s.restored, 1);

    // push ebp; mov ebp, esp; sub esp, 10h: six bytes, the sixth becomes int3.
    FakeSpace s6 = spaceWith({0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0x90});
    ASSERT_TRUE(installHook(s6, kTramp, kHook));
    // Here 1+2 bytes fall short of five, so the 3-byte sub moves whole: six bytes in all. The
    // sixth target byte becomes int3, and the nop after it stays.
    EXPECT_EQ(s6.at(kTramp, 32)[31], 6);
    EXPECT_EQ(s6.at(kTarget, 7)[5], 0xCC);
    EXPECT_EQ(s6.at(kTarget, 7)[6], 0x90);
}

TEST(ApiHook, FollowsImportJumpsAndRebasesACall) {
    // The target is reached through jmp [slot]; its entry is a call rel32.
    FakeSpace s = spaceWith({0xE8, 0x00, 0x10, 0x00, 0x00, 0x90});
    s.place(0x50000, {0xFF, 0x25, 0x00, 0x00, 0x06, 0x00});  // jmp [0x60000]
    s.place(0x60000, {0x00, 0x00, 0x04, 0x00});              // -> kTarget
    s.pointerFunctions[kPtrFn] = 0x50000;
    // The pointer function now yields the import stub. Its jmp [0x60000] must be followed to
    // kTarget before anything is patched.
    ASSERT_TRUE(installHook(s, kTramp, kHook));
    const auto t = s.at(kTramp, 32);
    EXPECT_EQ(t[0], 0xE8);
    // The moved call is rebased: from the trampoline its rel32 still reaches kTarget+5+0x1000.
    EXPECT_EQ(kTramp + 5 + rel32At(t, 1), kTarget + 5 + 0x1000);  // same callee
    EXPECT_EQ(t[31], 5);
}

TEST(ApiHook, RefusesWhatCannotBeMoved) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> code;
    } cases[] = {
        {"ret first", {0xC3}},
        {"ret imm16 within five bytes", {0x55, 0xC2, 0x04, 0x00}},
        {"a short jump that no longer reaches", {0x55, 0x8B, 0xEC, 0x74, 0x02, 0x90}},
        {"undecodable immediate at the end", {}},
    };
    // Each refusal must leave both the target's first four bytes and the stub as they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSpace s = spaceWith(c.code);
        // This region is only four bytes long, so the immediate of the mov runs past its end.
        if (c.code.empty()) s.place(kTarget, {0x90, 0x90, 0xB8, 0x01});  // mov eax, imm32 cut short
        const auto before = s.at(kTarget, 4);
        EXPECT_FALSE(installHook(s, kTramp, kHook));
        EXPECT_EQ(s.at(kTarget, 4), before);
        EXPECT_EQ(s.at(kTramp, 32), TrampolineStub(kTramp, kPtrFn));
    }
    FakeSpace refused = spaceWith({0x8B, 0xFF, 0x55, 0x8B, 0xEC});
    // Protection refused: the install fails and the target keeps its first byte.
    refused.refuseProtect = true;
    EXPECT_FALSE(installHook(refused, kTramp, kHook));
    EXPECT_EQ(refused.at(kTarget, 1)[0], 0x8B);
    FakeSpace badStub = spaceWith({0x8B, 0xFF, 0x55, 0x8B, 0xEC});
    // A trampoline region that does not hold the stub is refused.
    badStub.place(kTramp, std::vector<std::uint8_t>(32, 0x90));
    EXPECT_FALSE(installHook(badStub, kTramp, kHook));
    FakeSpace noTarget = spaceWith({0x8B, 0xFF, 0x55, 0x8B, 0xEC});
    // With no pointer function entry the target address is 0, and the install fails.
    noTarget.pointerFunctions.clear();
    EXPECT_FALSE(installHook(noTarget, kTramp, kHook));
}

namespace {

// This thread's events in the process recorder since `from` (buffer, count).
struct EventProbe {
    // Walks this thread's buffers in snapshot order and counts their events. Only events past the
    // first `seen` are returned, and `seen` moves to the total, so the next call sees only newer
    // events. A call whose result is ignored just skips what came before.
    std::vector<PerfEvent> since(std::size_t& seen) const {
        std::vector<PerfEvent> out;
        std::size_t n = 0;
        for (const auto& b : CPerfLogData::instance().snapshotEvents())
            if (b.threadId == CurrentThreadId())
                for (std::uint32_t i = 0; i < b.count; ++i, ++n)
                    if (n >= seen) out.push_back(b.events[i]);
        seen = n;
        return out;
    }
};

// Renders each event as '+' for a begin or '-' otherwise, followed by its recorded name. at()
// throws if the name id is missing from the table.
std::vector<std::string> names(const std::vector<PerfEvent>& events) {
    const auto table = CPerfStrTable::instance().snapshot();
    std::vector<std::string> out;
    for (const PerfEvent& e : events)
        out.push_back((e.type == E_LOG_BEGIN ? "+" : "-") + table.at(e.nameId));
    return out;
}

}  // namespace

TEST(ApiHook, TimedCallsRecordByLevelAndKeepErrno) {
    CPerfConfig& config = CPerfConfig::instance();
    const auto savedLevel = config.perfLevel.load();
    // Files go under the TMPDIR directory, so the recorded names contain that path.
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/hooks/";
    ASSERT_TRUE(Wexa::ufile::CreateAllDirectory(win::utf8ToUtf16(dir)));
    const std::u16string file = win::utf8ToUtf16(dir + "a.txt");
    EventProbe probe;
    std::size_t seen = 0;
    std::string data;

    // set(1) installs the hooks, and each timed call then records a begin and an end event.
    CApiHookSwitch::instance().set(1);
    EXPECT_TRUE(CApiHookSwitch::instance().installed());
    // At level 1 only opening is timed: writing and reading each give one CreateFile pair, named
    // after the full path.
    config.perfLevel = 1;
    // Drops the events recorded before this point.
    probe.since(seen);
    ASSERT_TRUE(Wexa::ufile::WriteFileData(file, "x"));
    ASSERT_TRUE(Wexa::ufile::ReadFileData(file, data));
    const std::string create = "API_CreateFile" + dir + "a.txt";
    EXPECT_EQ(names(probe.since(seen)),
              (std::vector<std::string>{"+" + create, "-" + create, "+" + create, "-" + create}));
    // At 65535 the read itself is timed too, after the open.
    config.perfLevel = 65535;
    ASSERT_TRUE(Wexa::ufile::ReadFileData(file, data));
    EXPECT_EQ(
        names(probe.since(seen)),
        (std::vector<std::string>{"+" + create, "-" + create, "+API_ReadFile", "-API_ReadFile"}));
    // Libraries: the name after the last separator, whichever kind it is.
    EXPECT_EQ(win::loadLibrary(dir + "sub\\dir/missing.so"), nullptr);
    EXPECT_EQ(names(probe.since(seen)),
              (std::vector<std::string>{"+API_LoadLibrary" + std::string("missing.so"),
                                        "-API_LoadLibrary" + std::string("missing.so")}));

    // Waits count on registered threads only.
    win::NamedLock lock("hook-test");
    ASSERT_TRUE(lock.lock());
    lock.unlock();
    // This thread is not registered for sampling yet, so its wait gives no events.
    EXPECT_TRUE(probe.since(seen).empty());
    // Once registered, the same wait records a WaitForSingleObject pair.
    SetThreadSampling(CurrentThreadId(), 0);
    ASSERT_TRUE(lock.lock());
    lock.unlock();
    EXPECT_EQ(names(probe.since(seen)),
              (std::vector<std::string>{"+API_WaitForSingleObject", "-API_WaitForSingleObject"}));

    // Off: calls pass straight through, errno as the call left it.
    CApiHookSwitch::instance().set(0);
    // errno is cleared before each failing read, so the two runs compare only what the call left;
    // the hook must not change it.
    errno = 0;
    EXPECT_FALSE(Wexa::ufile::ReadFileData(win::utf8ToUtf16(dir + "none"), data));
    const int offErrno = errno;
    CApiHookSwitch::instance().set(1);
    errno = 0;
    EXPECT_FALSE(Wexa::ufile::ReadFileData(win::utf8ToUtf16(dir + "none"), data));
    EXPECT_EQ(errno, offErrno);
    EXPECT_EQ(names(probe.since(seen)).size(), 2u);  // begin and end of the failed open
    // Hooks off and the saved level back, so later tests see the process as it was.
    CApiHookSwitch::instance().set(0);
    config.perfLevel = savedLevel;
}

namespace {

// liveSink and the test both touch g_longDispatch under this lock.
std::mutex g_liveLock;
std::vector<std::string> g_longDispatch;
// Keeps a copy of each long-dispatch payload and ignores other kinds.
void liveSink(std::uint32_t kind, const void* data, std::size_t size) {
    std::lock_guard<std::mutex> g(g_liveLock);
    if (kind == kLiveLongDispatch)
        g_longDispatch.emplace_back(static_cast<const char*>(data), size);
}

// A self-contained timing setup: its own config, string table and recorder, a manual clock, and a
// window whose messages take as long as `advance` says. Members are built in declaration order, so
// timing is made after the objects it refers to.
struct DispatchRig {
    // The clock moves only when the window procedure advances it, so every duration is exact.
    win::ManualClock clock{5'000'000'000};
    CPerfConfig config;
    CPerfStrTable strings;
    CPerfLogData data{config, strings};
    CThreadResponseTime timing{config, data, strings, &liveSink};
    win::MessageLoop loop;
    win::HWND wnd = nullptr;
    std::map<win::WPARAM, std::uint32_t> advance;  // message wParam -> ms it takes
    DispatchRig() {
        wnd = win::createMessageWindow(
            [this](win::HWND, std::uint32_t msg, win::WPARAM w, win::LPARAM) -> win::LRESULT {
                if (msg == win::WM_USER + 1) {  // nests: runs message w+1 inside
                    win::postMessage(wnd, win::WM_USER, w + 1, 0);
                    // Pumping inside the procedure runs the inner message before this one
                    // finishes.
                    win::MessageLoop::current()->pump();
                }
                // A wParam not in the map inserts 0 and takes no time.
                clock.advanceMs(advance[w]);
                return 0;
            });
        // The hook sees each dispatch of this loop. The destructor removes it before the rig's
        // members are destroyed.
        win::setDispatchHook(&CThreadResponseTime::DispatchHook, &timing);
        std::lock_guard<std::mutex> g(g_liveLock);
        // Payloads from earlier rigs are dropped.
        g_longDispatch.clear();
    }
    ~DispatchRig() { win::setDispatchHook(nullptr, nullptr); }
    std::vector<StubTag> stubs() {
        std::vector<StubTag> s;
        data.getStubs(s);
        return s;
    }
    // Posts, then pumps, so the message is handled before dispatch returns.
    void dispatch(std::uint32_t msg, win::WPARAM w) {
        win::postMessage(wnd, msg, w, 7);
        loop.pump();
    }
};

}  // namespace

TEST(DispatchTiming, ReportsDispatchesOverOneSecondOnRegisteredThreads) {
    DispatchRig r;
    r.advance = {{1, 1000}, {2, 1001}};
    r.dispatch(win::WM_USER, 2);
    EXPECT_TRUE(r.stubs().empty());  // not registered yet
    r.timing.addThread(CurrentThreadId());
    SetThreadName(CurrentThreadId(), "ui-thread");
    r.dispatch(win::WM_USER, 1);
    EXPECT_TRUE(r.stubs().empty());  // 1000 ms is not more than a second
    r.dispatch(WM_NCLBUTTONDOWN, 2);
    EXPECT_TRUE(r.stubs().empty());  // never reported
    r.dispatch(win::WM_USER, 2);
    const auto stubs = r.stubs();
    ASSERT_EQ(stubs.size(), 2u);
    EXPECT_EQ(stubs[0].type, E_LOG_BEGIN);
    EXPECT_EQ(stubs[1].type, E_LOG_END);
    EXPECT_EQ(stubs[0].nameId, r.strings.add("Ka"));
    // Ticks are milliseconds, here 1001. The counter moves 1,000,000 per millisecond of the manual
    // clock, which gives 1,001,000,000.
    EXPECT_EQ(stubs[1].tick - stubs[0].tick, 1001u);
    EXPECT_EQ(stubs[1].counter - stubs[0].counter, 1'001'000'000u);
    EXPECT_EQ(stubs[0].threadId, CurrentThreadId());

    std::lock_guard<std::mutex> g(g_liveLock);
    ASSERT_EQ(g_longDispatch.size(), 1u);
    const std::string& p = g_longDispatch[0];
    // One payload per reported dispatch: 536 bytes, with the thread id at 0 and the thread name as
    // a NUL-terminated string from 4.
    ASSERT_EQ(p.size(), 536u);
    EXPECT_EQ(rd32(p, 0), CurrentThreadId());
    EXPECT_STREQ(p.c_str() + 4, "ui-thread");
    // The 64-bit values at 520 and 528 span the dispatch in counter units.
    EXPECT_EQ(rd64(p, 528) - rd64(p, 520), 1'001'000'000u);

    // With the report switched off, a further long dispatch adds no stubs.
    r.config.longDispatchReport = 0;
    r.dispatch(win::WM_USER, 2);
    EXPECT_EQ(r.stubs().size(), 2u);
}

TEST(DispatchTiming, OnlyTheInnermostOfANestingIsMeasured) {
    DispatchRig r;
    r.timing.addThread(CurrentThreadId());
    // Message 5 runs message 6 inside; 6 takes 1500 ms, 5 another 600.
    r.advance = {{5, 600}, {6, 1500}};
    // The outer dispatch spans 2100 ms, also over a second, yet only one pair is recorded: the
    // inner 1500.
    r.dispatch(win::WM_USER + 1, 5);
    const auto stubs = r.stubs();
    ASSERT_EQ(stubs.size(), 2u);
    EXPECT_EQ(stubs[1].tick - stubs[0].tick, 1500u);
}
