// The guarded pool: 23 size classes carved from 32 KB arenas of anonymous
// pages. Each block has a 16-bit header before and a guard word after its
// user bytes; damage found on the way is reported through the alert after the
// pool lock is released, and the operation goes on.
#include "base/mempool/mempool.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/newkornel/zelmem.h"
#include "platform/win/alert.h"
#include "platform/win/debugout.h"
#include "platform/win/format.h"
#include "platform/win/heap.h"
#include "platform/win/process.h"

namespace {

constexpr std::size_t kMaxPooled = 1220;
constexpr std::size_t kArenaSize = 32768;
constexpr std::size_t kArenasPerMapping = 16;
constexpr std::size_t kMappingSize = kArenaSize * kArenasPerMapping;
constexpr std::size_t kMaxArenas = 8192;
constexpr std::size_t kFirstBlock = 6;
constexpr std::uint16_t kGuard = 0xCDAB;
constexpr std::uint16_t kFreeBit = 1;

struct ClassHead {
    std::uint32_t blockSize = 0;
    unsigned char* firstFree = nullptr;  // header of the first free block
};

struct Arena {
    unsigned char* base = nullptr;
    std::uint8_t cls = 0;
    unsigned char* firstFree = nullptr;
};

struct Mapping {
    std::uintptr_t lo, hi;
};

struct Pool {
    std::mutex lock;
    bool off = false;
    ClassHead classes[32];
    Arena arenas[kMaxArenas];
    std::size_t arenaCount = 0;
    unsigned char* mapping = nullptr;  // current mapping, and how many arenas it has left
    std::size_t mappingLeft = 0;
    std::vector<Mapping> mappings;  // sorted by address
};

// Reports found under the lock, raised once it is released.
using Reports = std::vector<std::u16string>;

Pool* newPool() {
    auto* pl = new Pool;
    std::u16string cl = win::commandLine().substr(0, 259);
    for (char16_t& c : cl)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    pl->off = cl.find(u"/disablemempool") != std::u16string::npos;
    return pl;
}

Pool& pool() {
    static Pool* const p = newPool();
    return *p;
}

// The pool behind newkornel::ZelMemPool: same code, tables, lock and arenas
// of its own.
Pool& zelPool() {
    static Pool* const p = newPool();
    return *p;
}

void report(Reports& r, const char16_t* fmt, const void* p) {
    // 32-bit field in the design: the low 32 bits of the address.
    r.push_back(win::formatU16(fmt, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p))));
}

void raise(const Reports& r) {
    for (const auto& text : r) win::showAlert(u"mem pool error dectect!", text);
}

int classOf(std::size_t n) {
    if (n <= 12) return 0;
    if (n <= 36) return 1 + static_cast<int>((n - 13) / 8);
    if (n <= 100) return 4 + static_cast<int>((n - 37) / 16);
    if (n <= 260) return 8 + static_cast<int>((n - 101) / 32);
    if (n <= 580) return 13 + static_cast<int>((n - 261) / 64);
    return 18 + static_cast<int>((n - 581) / 128);
}

std::uint32_t blockSizeOf(int cls) {
    static const std::uint32_t sizes[23] = {12,  20,  28,  36,  52,  68,   84,  100,
                                            132, 164, 196, 228, 260, 324,  388, 452,
                                            516, 580, 708, 836, 964, 1092, 1220};
    return sizes[cls];
}

std::uint16_t load16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void store16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
// A free block's link to the next free header; pointer-wide here (the design
// kept 32 bits), so it fills the first 8 user bytes, which every class has.
unsigned char* nextOf(unsigned char* header) {
    unsigned char* n;
    std::memcpy(&n, header + 2, sizeof n);
    return n;
}
void setNext(unsigned char* header, unsigned char* next) {
    std::memcpy(header + 2, &next, sizeof next);
}

bool newArena(Pool& pl, int cls) {
    if (pl.arenaCount >= kMaxArenas) return false;
    if (pl.mappingLeft == 0) {
        // Over-map and keep a 32 KB-aligned window, so arenas sit on their own 32 KB.
        void* raw = win::mapPages(kMappingSize + kArenaSize);
        if (!raw) return false;
        const auto lo = reinterpret_cast<std::uintptr_t>(raw);
        const auto aligned = (lo + kArenaSize - 1) & ~(kArenaSize - 1);
        if (aligned > lo) win::unmapPages(raw, aligned - lo);
        const std::size_t tail = lo + kMappingSize + kArenaSize - (aligned + kMappingSize);
        if (tail) win::unmapPages(reinterpret_cast<void*>(aligned + kMappingSize), tail);
        pl.mapping = reinterpret_cast<unsigned char*>(aligned);
        pl.mappingLeft = kArenasPerMapping;
        const Mapping m{aligned, aligned + kMappingSize};
        pl.mappings.insert(
            std::upper_bound(pl.mappings.begin(), pl.mappings.end(), m,
                             [](const Mapping& a, const Mapping& b) { return a.lo < b.lo; }),
            m);
    }
    unsigned char* base = pl.mapping;
    pl.mapping += kArenaSize;
    --pl.mappingLeft;
    std::memset(base, 0xCC, kArenaSize);
    const std::size_t index = pl.arenaCount;
    const std::uint32_t size = blockSizeOf(cls);
    const std::size_t stride = size + 4;
    unsigned char* prev = nullptr;
    for (std::size_t off = kFirstBlock; off + stride <= kArenaSize; off += stride) {
        unsigned char* h = base + off;
        store16(h, static_cast<std::uint16_t>(index * 2 + 1));
        store16(h + 2 + size, kGuard);
        setNext(h, nullptr);
        if (prev) setNext(prev, h);
        prev = h;
    }
    pl.arenas[index] = {base, static_cast<std::uint8_t>(cls), base + kFirstBlock};
    pl.classes[cls].firstFree = base + kFirstBlock;
    if (pl.classes[cls].blockSize == 0) pl.classes[cls].blockSize = size;
    ++pl.arenaCount;
    return true;
}

const Mapping* mappingOf(const Pool& pl, std::uintptr_t a) {
    auto it = std::upper_bound(pl.mappings.begin(), pl.mappings.end(), a,
                               [](std::uintptr_t v, const Mapping& m) { return v < m.lo; });
    if (it == pl.mappings.begin()) return nullptr;
    --it;
    return a >= it->lo && a < it->hi ? &*it : nullptr;
}

// offset / stride without a division: exact for every class stride and
// every offset inside an arena.
std::size_t blockIndex(std::size_t offset, int cls) {
    static const auto magic = [] {
        std::array<std::uint64_t, 23> m{};
        for (int c = 0; c < 23; ++c) m[c] = (1ull << 32) / (blockSizeOf(c) + 4) + 1;
        return m;
    }();
    return static_cast<std::size_t>((offset * magic[cls]) >> 32);
}

enum class Kind { Runtime, Pool, Foreign };

// Decides by address range first, so no byte of a foreign pointer is read.
// Foreign: inside the pool's pages but not at a block's user bytes.
Kind kindOf(const Pool& pl, const void* p, Arena** arenaOut) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const Mapping* m = p ? mappingOf(pl, a) : nullptr;
    if (!m) return Kind::Runtime;
    if (a % 4 != 0 || a - m->lo < kFirstBlock + 2) return Kind::Foreign;
    const unsigned char* h = static_cast<const unsigned char*>(p) - 2;
    const std::size_t index = load16(h) >> 1;
    if (index >= pl.arenaCount) return Kind::Foreign;
    const Arena& ar = pl.arenas[index];
    if (h < ar.base || h >= ar.base + kArenaSize) return Kind::Foreign;
    const std::size_t stride = blockSizeOf(ar.cls) + 4;
    const std::size_t off = static_cast<std::size_t>(h - ar.base);
    if (off < kFirstBlock || off + stride > kArenaSize ||
        blockIndex(off - kFirstBlock, ar.cls) * stride != off - kFirstBlock)
        return Kind::Foreign;
    *arenaOut = const_cast<Arena*>(&ar);
    return Kind::Pool;
}

void* allocLocked(Pool& pl, std::size_t size, Reports& reports) {
    const int cls = classOf(size ? size : 1);
    ClassHead& head = pl.classes[cls];
    if (!head.firstFree && !newArena(pl, cls)) return nullptr;
    unsigned char* h = head.firstFree;
    unsigned char* next = nextOf(h);
    head.firstFree = next;
    const std::uint32_t bs = blockSizeOf(cls);
    const std::uint16_t hv = load16(h);
    if (!(hv & kFreeBit) || load16(h + 2 + bs) != kGuard)
        report(reports, u"mp_alloc - detect block 0x%08X guard corrupt!", h + 2);
    store16(h, static_cast<std::uint16_t>(hv & ~kFreeBit));
    store16(h + 2 + bs, kGuard);
    const std::size_t index = hv >> 1;
    if (index >= pl.arenaCount || h < pl.arenas[index].base ||
        h >= pl.arenas[index].base + kArenaSize) {
        report(reports, u"mp_alloc - detect block 0x%08X header corrupt!", h + 2);
    } else {
        Arena& ar = pl.arenas[index];
        if (ar.firstFree == h)
            ar.firstFree = next && next >= ar.base && next < ar.base + kArenaSize ? next : nullptr;
    }
    return h + 2;
}

void freeLocked(Pool& pl, Arena& ar, unsigned char* user, Reports& reports) {
    unsigned char* h = user - 2;
    const std::uint16_t hv = load16(h);
    if (hv & kFreeBit) {
        report(reports, u"mp_free - repeat free block 0x%08X!", user);
        return;
    }
    const std::uint32_t bs = blockSizeOf(ar.cls);
    if (load16(user + bs) != kGuard)
        report(reports, u"mp_free - detect block 0x%08X guard corrupt!", user);
    store16(h, static_cast<std::uint16_t>(hv | kFreeBit));
    store16(user + bs, kGuard);
    if (ar.firstFree) {
        setNext(h, nextOf(ar.firstFree));
        setNext(ar.firstFree, h);
    } else {
        ClassHead& head = pl.classes[ar.cls];
        setNext(h, head.firstFree);
        head.firstFree = h;
        ar.firstFree = h;
    }
}

void* poolAlloc(Pool& pl, std::size_t size) {
    if (pl.off || size > kMaxPooled) return std::malloc(size ? size : 1);
    Reports reports;
    void* p;
    {
        std::lock_guard<std::mutex> lock(pl.lock);
        p = allocLocked(pl, size, reports);
    }
    raise(reports);
    return p ? p : std::malloc(size ? size : 1);
}

void poolFree(Pool& pl, void* p) {
    if (!p) return;
    if (pl.off) return std::free(p);
    Reports reports;
    {
        std::lock_guard<std::mutex> lock(pl.lock);
        Arena* ar = nullptr;
        switch (kindOf(pl, p, &ar)) {
            case Kind::Runtime:
                std::free(p);
                break;
            case Kind::Pool:
                freeLocked(pl, *ar, static_cast<unsigned char*>(p), reports);
                break;
            case Kind::Foreign:
                // Handing pool memory to the C heap would corrupt both.
                report(reports, u"mp_free - detect block 0x%08X header corrupt!", p);
                break;
        }
    }
    raise(reports);
}

void* poolRealloc(Pool& pl, void* p, std::size_t size) {
    if (!p) return poolAlloc(pl, size);
    if (pl.off) return std::realloc(p, size ? size : 1);
    Reports reports;
    void* result = nullptr;
    bool grow = false;
    std::uint32_t oldSize = 0;
    {
        std::lock_guard<std::mutex> lock(pl.lock);
        Arena* ar = nullptr;
        switch (kindOf(pl, p, &ar)) {
            case Kind::Runtime:
                result = std::realloc(p, size ? size : 1);
                break;
            case Kind::Foreign:
                report(reports, u"mp_realloc - detect block 0x%08X guard corrupt!", p);
                break;
            case Kind::Pool: {
                auto* user = static_cast<unsigned char*>(p);
                oldSize = blockSizeOf(ar->cls);
                if (load16(user - 2) & kFreeBit) {
                    // A freed block stays in the free list: reviving it would hand it out twice.
                    report(reports, u"mp_realloc - detect block 0x%08X guard corrupt!", p);
                    break;
                }
                if (oldSize >= size) {
                    if (load16(user + oldSize) != kGuard)
                        report(reports, u"mp_realloc - detect block 0x%08X guard corrupt!", p);
                    store16(user + oldSize, kGuard);
                    result = p;
                } else {
                    grow = true;
                }
                break;
            }
        }
    }
    raise(reports);
    if (grow) {
        result = poolAlloc(pl, size);
        if (!result) return nullptr;
        std::memcpy(result, p, oldSize);
        poolFree(pl, p);
    }
    return result;
}

std::size_t poolSize(Pool& pl, const void* p) {
    if (!p) return 0;
    if (pl.off) return malloc_usable_size(const_cast<void*>(p));
    std::lock_guard<std::mutex> lock(pl.lock);
    Arena* ar = nullptr;
    switch (kindOf(pl, p, &ar)) {
        case Kind::Runtime:
            return malloc_usable_size(const_cast<void*>(p));
        case Kind::Pool:
            return blockSizeOf(ar->cls);
        case Kind::Foreign:
            return 0;
    }
    return 0;
}

void poolDump() {
    win::outputDebugStringW(u"dump mempool info:\r\n");
}

void poolDumpBlock(const void* p) {
    win::outputDebugStringW(win::formatU16(
        u"Block 0x%08x not found\r\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p))));
}

}  // namespace

extern "C" {

void* mp_alloc(std::size_t size) {
    return poolAlloc(pool(), size);
}
void mp_free(void* p) {
    poolFree(pool(), p);
}
void* mp_realloc(void* p, std::size_t size) {
    return poolRealloc(pool(), p, size);
}
std::size_t mp_size(void* p) {
    return poolSize(pool(), p);
}
void mp_dump() {
    poolDump();
}
void mp_dump_block(void* p) {
    poolDumpBlock(p);
}
}

namespace newkornel {

void* ZelMemPool::alloc(unsigned int size) {
    return poolAlloc(zelPool(), size);
}
void ZelMemPool::free(void* p) {
    poolFree(zelPool(), p);
}
void* ZelMemPool::realloc(void* p, unsigned int size) {
    return poolRealloc(zelPool(), p, size);
}
std::size_t ZelMemPool::size(const void* p) {
    return poolSize(zelPool(), p);
}
void mp_dump() {
    poolDump();
}
void mp_dump_block(const void* p) {
    poolDumpBlock(p);
}

}  // namespace newkornel
