/*
 * Exercises tessim's memory pool: ZelMemPool rounds requests to size classes with 8-byte
 * alignment, alerts on a repeated free or a clobbered guard byte, and keeps a block on realloc
 * when it still fits. ZelMem hands out fixed-size blocks, a command-line switch turns the pool
 * off, and libkornel and libtessim each keep their own mp_alloc. Alerts and debugger output go to
 * capture objects, not to the screen.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "mediakit/tessim/zelmempool.h"
#include "platform/win/alert.h"
#include "platform/win/debugout.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"
#include "testing/test_util.h"

namespace {

using zel::ZelMemPool;

std::uintptr_t at(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

TEST(TessimPool, SizeClasses) {
    // Each request is paired with the block size it must round up to, e.g. 13 to 20 and 37 to 52,
    // while 1220 is a class of its own.
    const struct {
        unsigned request, block;
    } cases[] = {{0, 12}, {1, 12}, {12, 12}, {13, 20}, {36, 36}, {37, 52}, {1220, 1220}};
    for (const auto& c : cases) {
        void* p = ZelMemPool::alloc(c.request);
        EXPECT_EQ(ZelMemPool::size(p), c.block) << c.request;
        EXPECT_EQ(at(p) % 8, 0u);
        ZelMemPool::free(p);
    }
    // One byte past the largest class in the table, so only a lower bound on the size is checked.
    void* big = ZelMemPool::alloc(1221);
    EXPECT_GE(ZelMemPool::size(big), 1221u);
    ZelMemPool::free(big);
    EXPECT_EQ(ZelMemPool::size(nullptr), 0u);
}

TEST(TessimPool, DamageIsReported) {
    win::AlertCapture alerts;
    void* p = ZelMemPool::alloc(30);
    ZelMemPool::free(p);
    // The second free of the same block is reported once, with the repeat-free text followed by
    // the block's address.
    ZelMemPool::free(p);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].caption, u"mem pool error dectect!");
    EXPECT_EQ(win::utf16ToUtf8(alerts.alerts()[0].text).rfind("mp_free - repeat free block 0x", 0),
              0u);

    auto* q = static_cast<unsigned char*>(ZelMemPool::alloc(12));
    q[12] = 0;  // one byte past the block: its guard
    // The guard is checked on free, which raises the second alert.
    ZelMemPool::free(q);
    ASSERT_EQ(alerts.count(), 2u);
    EXPECT_NE(win::utf16ToUtf8(alerts.alerts()[1].text).find("guard corrupt!"), std::string::npos);
}

TEST(TessimPool, Realloc) {
    auto* p = static_cast<unsigned char*>(ZelMemPool::alloc(20));
    for (int i = 0; i < 20; ++i) p[i] = static_cast<unsigned char>(i);
    // 18 bytes still fit the 20-byte block, so the same pointer comes back; 21 needs the 28 class,
    // a new block, with the first 20 bytes copied over.
    EXPECT_EQ(ZelMemPool::realloc(p, 18), p);
    auto* q = static_cast<unsigned char*>(ZelMemPool::realloc(p, 21));
    ASSERT_NE(q, p);
    EXPECT_EQ(ZelMemPool::size(q), 28u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(q[i], i);
    ZelMemPool::free(q);
}

TEST(TessimPool, FixedSizeBlocks) {
    zel::ZelMem m(64);
    void* a = m.malloc();
    void* b = m.malloc();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    m.free(a);
    EXPECT_EQ(m.malloc(), a) << "a block given back is handed out again";
    // Capture starts here, so only the two dump lines count: a header, then one line for block a.
    win::DebugOutputCapture out;
    zel::mp_dump();
    zel::mp_dump_block(a);
    ASSERT_EQ(out.texts().size(), 2u);
    EXPECT_EQ(out.texts()[0], "dump mempool info:\r\n");
    EXPECT_EQ(out.texts()[1].rfind("Block 0x", 0), 0u);
}

// Exit code of the helper run with one argument: 1 when the switch took effect, 0 otherwise; the
// switch matches in any letter case.
int runSwitch(const std::string& arg) {
    return orvtest::runProgram(orvtest::binDir() + "/tessim_mempoolswitch", arg);
}

TEST(TessimPool, CommandLineSwitch) {
    EXPECT_EQ(runSwitch("x"), 0);
    EXPECT_EQ(runSwitch("/DISABLEMEMPOOL"), 1);
    // tessim counts the first 259 bytes; each 'é' is two of them.
    const std::string helper = orvtest::binDir() + "/tessim_mempoolswitch";
    // Bytes left for the argument after the helper path and one separator.
    const std::size_t room = 259 - helper.size() - 1;
    std::string pad;
    while (pad.size() + 2 <= room - 15) pad += "\xc3\xa9";
    // Pads to exactly room - 15 bytes so that the 15-byte switch ends on the last counted byte,
    // e.g. room 218 gives 101 two-byte letters plus 'a', 203 bytes; one extra 'a' pushes the
    // switch past the limit.
    if (pad.size() < room - 15) pad += "a";
    EXPECT_EQ(runSwitch(pad + "/disablemempool"), 1);
    EXPECT_EQ(runSwitch(pad + "a/disablemempool"), 0);
}

// Both libraries export mp_alloc; a process that loads both reaches each
// library's own pool through its handle.
TEST(TessimPool, EachLibraryKeepsItsOwnMpAlloc) {
    const std::string dir = orvtest::binDir();
    // RTLD_LOCAL keeps each library's symbols out of the global scope, so dlsym on a handle finds
    // that library's own export.
    void* kornel = dlopen((dir + "/libkornel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    void* tessim = dlopen((dir + "/libtessim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(kornel && tessim) << dlerror();
    using Alloc = void* (*)(std::size_t);
    using Size = std::size_t (*)(const void*);
    using Free = void (*)(void*);
    auto kAlloc = reinterpret_cast<Alloc>(dlsym(kornel, "mp_alloc"));
    auto tAlloc = reinterpret_cast<Alloc>(dlsym(tessim, "mp_alloc"));
    auto kSize = reinterpret_cast<Size>(dlsym(kornel, "mp_size"));
    auto tSize = reinterpret_cast<Size>(dlsym(tessim, "mp_size"));
    auto kFree = reinterpret_cast<Free>(dlsym(kornel, "mp_free"));
    auto tFree = reinterpret_cast<Free>(dlsym(tessim, "mp_free"));
    ASSERT_TRUE(kAlloc && tAlloc && kSize && tSize && kFree && tFree);
    EXPECT_NE(reinterpret_cast<void*>(kAlloc), reinterpret_cast<void*>(tAlloc));
    Dl_info info{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(tAlloc), &info));
    EXPECT_NE(std::string(info.dli_fname).find("libtessim.so"), std::string::npos);

    void* k = kAlloc(100);
    void* t = tAlloc(100);
    EXPECT_EQ(kSize(k), 100u);
    EXPECT_EQ(tSize(t), 100u);
    // Each pool's region table knows only its own blocks: tessim's block is
    // not kornel's, and tessim's ZelMemPool is the pool behind tessim's mp_alloc.
    win::AlertCapture alerts;
    tFree(t);
    // After tessim's mp_free, ZelMemPool hands out the same block for 100 bytes, so both reach one
    // pool.
    EXPECT_EQ(ZelMemPool::alloc(100), t);
    ZelMemPool::free(t);
    kFree(k);
    EXPECT_EQ(alerts.count(), 0u);
    dlclose(tessim);
    dlclose(kornel);
}

}  // namespace
