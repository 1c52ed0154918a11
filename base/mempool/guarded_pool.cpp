#include "base/mempool/guarded_pool.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/sync/spin_lock.h"
#include "platform/win/alert.h"
#include "platform/win/debugout.h"
#include "platform/win/format.h"
#include "platform/win/heap.h"

namespace mempool {
namespace {

constexpr std::size_t kMaxPooled = 1220;
constexpr int kClasses = 23;
constexpr std::size_t kArenaSize = 32768;
constexpr unsigned kArenaShift = 15;
constexpr std::size_t kArenasPerMapping = 16;
constexpr std::size_t kMappingSize = kArenaSize * kArenasPerMapping;
constexpr std::size_t kMaxArenas = 8192;
constexpr std::size_t kFirstBlock = 6;
constexpr std::uint16_t kGuard = 0xCDAB;
constexpr std::uint16_t kFreeBit = 1;

// Region table: arena number (address >> 15) to the arena's class and index,
// in leaves of 2^20 arenas (32 GB of addresses, 4 MB of lazily backed pages
// each) under a top level that covers the 47-bit user address space. A slot
// holds (class << 16) | (index + 1); 0 is not the pool's.
constexpr unsigned kLeafBits = 20;
constexpr std::size_t kLeafSlots = std::size_t{1} << kLeafBits;
constexpr unsigned kTopBits = 47 - kArenaShift - kLeafBits;
constexpr std::uint32_t kNotCut = 0xFFFF;  // the pool's pages, no arena yet

// Thread caches: up to this many pools per library, and per size class at
// most a few kilobytes of free blocks per thread.
constexpr unsigned kMaxCachedPools = 4;

constexpr int classOfSize(std::size_t n) {
    if (n <= 12) return 0;
    if (n <= 36) return 1 + static_cast<int>((n - 13) / 8);
    if (n <= 100) return 4 + static_cast<int>((n - 37) / 16);
    if (n <= 260) return 8 + static_cast<int>((n - 101) / 32);
    if (n <= 580) return 13 + static_cast<int>((n - 261) / 64);
    return 18 + static_cast<int>((n - 581) / 128);
}

// Every class boundary is 4 above a multiple of 8, so (n + 3) / 8 tells the
// class of any request up to 1220 from a table.
constexpr auto kClassTable = [] {
    std::array<std::uint8_t, (kMaxPooled + 3) / 8 + 1> t{};
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = static_cast<std::uint8_t>(classOfSize(k == 0 ? 1 : k * 8 - 3));
    return t;
}();
static_assert([] {
    for (std::size_t n = 0; n <= kMaxPooled; ++n)
        if (kClassTable[(n + 3) / 8] != classOfSize(n ? n : 1)) return false;
    return true;
}());

// Requests of 0 to 1220 bytes (0 counts as 1).
inline int classOf(std::size_t n) {
    return kClassTable[(n + 3) >> 3];
}

constexpr std::array<std::uint32_t, kClasses> kBlockSizes = {
    12,  20,  28,  36,  52,  68,  84,  100, 132, 164,  196, 228,
    260, 324, 388, 452, 516, 580, 708, 836, 964, 1092, 1220};

std::uint32_t blockSizeOf(int cls) {
    return kBlockSizes[static_cast<std::size_t>(cls)];
}

// The first class whose blocks, with their header and guard (2 bytes each),
// outsize a cache line.
constexpr int kFetchAheadClass = [] {
    int cls = 0;
    while (kBlockSizes[static_cast<std::size_t>(cls)] + 4 <= 64) ++cls;
    return cls;
}();

// About 16 KB of blocks, between 8 and 64.
constexpr std::uint32_t kCacheLimit[kClasses] = {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
                                                 62, 49, 41, 35, 31, 28, 23, 19, 16, 14, 13};

// The header is changed by one atomic operation, so that two frees of one
// block never both succeed. It is 2-byte aligned (offset 6 + k * stride,
// strides being multiples of 8).
std::uint16_t* headerWord(unsigned char* h) {
    return reinterpret_cast<std::uint16_t*>(h);
}
std::uint16_t loadHeader(unsigned char* h) {
    return __atomic_load_n(headerWord(h), __ATOMIC_RELAXED);
}

std::uint16_t load16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void store16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// The guard is written again only when it was damaged: a store to the guard's
// cache line would otherwise hold up the atomic header update that follows.
void rewriteGuard(unsigned char* guard, bool intact) {
    if (!intact) store16(guard, kGuard);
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

__attribute__((noinline, cold)) void report(const char16_t* fmt, const void* p) {
    win::showAlert(
        u"mem pool error dectect!",
        win::formatU16(fmt, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p))));
}

struct Arena {
    unsigned char* base = nullptr;
    int cls = 0;
    // This arena's first block in its class's free list; under the class lock.
    unsigned char* firstFree = nullptr;

    bool holds(const unsigned char* p) const { return p >= base && p < base + kArenaSize; }
};

// A class lock is held for a few list operations, often by two threads in
// turn (one allocating, one freeing).
using ClassLock = kornel::SpinningMutex;

// A run of free blocks linked as in a thread's cache, the last one's link
// null.
struct Batch {
    unsigned char* head;
    std::uint32_t count;
};
constexpr int kTransferSlots = 8;

// A class's free blocks: the list ordered by arena, and a few batches on
// their way from a thread that frees more than it allocates to one that
// allocates more than it frees. A batch passes whole, without a walk along
// its blocks under the lock; the arena order is kept for what goes into the
// list (a cache's surplus when no slot is free, a thread's cache at its end).
struct alignas(64) ClassList {
    ClassLock lock;
    unsigned char* head = nullptr;  // first free header
    Batch transfer[kTransferSlots] = {};
    int transfers = 0;
};

// No member initialisers: thread-local caches are zero-filled at thread
// start, with no constructor to run or guard to test on each access.
struct Bin {
    unsigned char* head;
    std::uint32_t count;
};

}  // namespace

struct GuardedPool::State {
    bool off = false;
    unsigned cacheSlot = kMaxCachedPools;
    ClassList classes[kClasses];

    std::mutex growLock;  // taken after a class lock, never before
    Arena arenas[kMaxArenas];
    std::atomic<std::size_t> arenaCount{0};
    unsigned char* mapping = nullptr;  // under growLock
    std::size_t mappingLeft = 0;
    std::atomic<std::uint32_t*> top[std::size_t{1} << kTopBits] = {};
};

namespace {

using State = GuardedPool::State;

struct ThreadCache {
    State* owner;  // set when this thread first uses the pool; null again once it ends
    Bin bins[kClasses];
};

// Plain thread-local data (no constructor, no guard on access, one lookup);
// a separate object hands the blocks back when the thread ends. The slot
// after the last is never owned: pools beyond the cached ones use it and
// take the locked path.
struct ThreadCaches {
    bool gone;
    ThreadCache pools[kMaxCachedPools + 1];
};
thread_local ThreadCaches t_caches;

// The thread's caches, their address computed once per call: the compiler
// would otherwise look the thread-local address up again after each call.
inline ThreadCaches* localCaches() {
    ThreadCaches* c = &t_caches;
    asm("" : "+r"(c));
    return c;
}

inline __attribute__((always_inline)) std::uint32_t slotOf(const State& s, std::uintptr_t a) {
    if (a >> 47) return 0;
    const std::uint32_t* leaf =
        s.top[a >> (kArenaShift + kLeafBits)].load(std::memory_order_acquire);
    if (!leaf) return 0;
    return __atomic_load_n(&leaf[(a >> kArenaShift) & (kLeafSlots - 1)], __ATOMIC_ACQUIRE);
}

// Under growLock.
bool setSlot(State& s, std::uintptr_t a, std::uint32_t v) {
    auto& topEntry = s.top[a >> (kArenaShift + kLeafBits)];
    std::uint32_t* leaf = topEntry.load(std::memory_order_relaxed);
    if (!leaf) {
        leaf = static_cast<std::uint32_t*>(win::mapPages(kLeafSlots * sizeof(std::uint32_t)));
        if (!leaf) return false;
        topEntry.store(leaf, std::memory_order_release);
    }
    __atomic_store_n(&leaf[(a >> kArenaShift) & (kLeafSlots - 1)], v, __ATOMIC_RELEASE);
    return true;
}

// A fresh arena for the class, its blocks linked in address order as the
// class's free list (which is empty). Under the class lock.
bool newArena(State& s, int cls) {
    std::lock_guard<std::mutex> grow(s.growLock);
    const std::size_t index = s.arenaCount.load(std::memory_order_relaxed);
    if (index >= kMaxArenas) return false;
    if (s.mappingLeft == 0) {
        // Over-map and keep a 32 KB-aligned window, so arenas sit on their own 32 KB.
        void* raw = win::mapPages(kMappingSize + kArenaSize);
        if (!raw) return false;
        const auto lo = reinterpret_cast<std::uintptr_t>(raw);
        const auto aligned = (lo + kArenaSize - 1) & ~(kArenaSize - 1);
        if (aligned > lo) win::unmapPages(raw, aligned - lo);
        const std::size_t tail = lo + kMappingSize + kArenaSize - (aligned + kMappingSize);
        if (tail) win::unmapPages(reinterpret_cast<void*>(aligned + kMappingSize), tail);
        for (std::size_t i = 0; i < kArenasPerMapping; ++i) {
            if (!setSlot(s, aligned + i * kArenaSize, kNotCut)) {
                for (std::size_t j = 0; j < i; ++j) setSlot(s, aligned + j * kArenaSize, 0);
                win::unmapPages(reinterpret_cast<void*>(aligned), kMappingSize);
                return false;
            }
        }
        s.mapping = reinterpret_cast<unsigned char*>(aligned);
        s.mappingLeft = kArenasPerMapping;
    }
    unsigned char* base = s.mapping;
    s.mapping += kArenaSize;
    --s.mappingLeft;
    std::memset(base, 0xCC, kArenaSize);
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
    s.arenas[index] = {base, cls, base + kFirstBlock};
    s.classes[cls].head = base + kFirstBlock;
    setSlot(s, reinterpret_cast<std::uintptr_t>(base),
            (static_cast<std::uint32_t>(cls) << 16) | static_cast<std::uint32_t>(index + 1));
    s.arenaCount.store(index + 1, std::memory_order_release);
    return true;
}

// Takes the class's first free block out of its list. Under the class lock.
unsigned char* popLocked(State& s, int cls) {
    ClassList& list = s.classes[cls];
    if (!list.head && !newArena(s, cls)) return nullptr;
    unsigned char* h = list.head;
    unsigned char* next = nextOf(h);
    list.head = next;
    const std::size_t index = loadHeader(h) >> 1;
    if (index < s.arenaCount.load(std::memory_order_acquire)) {
        Arena& ar = s.arenas[index];
        // A damaged header is reported when the block is handed out.
        if (ar.cls == cls && ar.holds(h) && ar.firstFree == h)
            ar.firstFree = next && ar.holds(next) ? next : nullptr;
    }
    return h;
}

// Puts a free block into its class's list, beside the other free blocks of
// its arena. Under the class lock; the header was checked by the caller.
void pushLocked(State& s, unsigned char* h) {
    Arena& ar = s.arenas[loadHeader(h) >> 1];
    if (ar.firstFree) {
        setNext(h, nextOf(ar.firstFree));
        setNext(ar.firstFree, h);
    } else {
        ClassList& list = s.classes[ar.cls];
        setNext(h, list.head);
        list.head = h;
        ar.firstFree = h;
    }
}

__attribute__((noinline)) void flushBin(State& s, int cls, Bin& bin, std::uint32_t n) {
    std::lock_guard<ClassLock> lock(s.classes[cls].lock);
    for (; n > 0 && bin.head; --n) {
        unsigned char* h = bin.head;
        bin.head = nextOf(h);
        --bin.count;
        pushLocked(s, h);
    }
}

// A cache's surplus of n blocks: its first n blocks, as a batch when a slot
// is free, else into the list.
__attribute__((noinline)) void giveSurplus(State& s, int cls, Bin& bin, std::uint32_t n) {
    unsigned char* head = bin.head;
    unsigned char* last = head;
    std::uint32_t taken = 1;
    for (; taken < n && nextOf(last); ++taken) last = nextOf(last);
    ClassList& list = s.classes[cls];
    {
        std::lock_guard<ClassLock> lock(list.lock);
        if (list.transfers < kTransferSlots) {
            bin.head = nextOf(last);
            bin.count -= taken;
            setNext(last, nullptr);
            list.transfer[list.transfers++] = {head, taken};
            return;
        }
    }
    flushBin(s, cls, bin, n);
}

// Returns every cached block to its pool when the thread ends; later calls
// on this thread (from other thread-local destructors) take the locked path.
struct CacheFlusher {
    ~CacheFlusher() {
        t_caches.gone = true;
        for (ThreadCache& c : t_caches.pools) {
            if (!c.owner) continue;
            for (int cls = 0; cls < kClasses; ++cls)
                if (c.bins[cls].head) flushBin(*c.owner, cls, c.bins[cls], c.bins[cls].count);
            c.owner = nullptr;
        }
    }
};

// The first use of the pool on this thread; null once the thread ends, and
// for pools beyond the cached ones.
__attribute__((noinline)) ThreadCache* adoptCache(State& s, ThreadCaches* local) {
    if (s.cacheSlot >= kMaxCachedPools || local->gone) return nullptr;
    static thread_local CacheFlusher flusher;
    (void)flusher;
    ThreadCache& c = local->pools[s.cacheSlot];
    c.owner = &s;
    return &c;
}

inline ThreadCache* cacheOf(State& s) {
    ThreadCaches* local = localCaches();
    ThreadCache& c = local->pools[s.cacheSlot];
    if (__builtin_expect(c.owner == &s, 1)) return &c;
    return adoptCache(s, local);
}

__attribute__((noinline)) unsigned char* takeLocked(State& s, int cls) {
    std::lock_guard<ClassLock> lock(s.classes[cls].lock);
    return popLocked(s, cls);
}

__attribute__((noinline)) void giveLocked(State& s, int cls, unsigned char* h) {
    std::lock_guard<ClassLock> lock(s.classes[cls].lock);
    pushLocked(s, h);
}

// An empty bin takes a batch in list order, so that a fresh arena hands out
// its blocks in address order; returns the first, or null.
__attribute__((noinline)) unsigned char* refill(State& s, int cls, Bin& bin) {
    const std::uint32_t want = kCacheLimit[cls] / 2;
    ClassList& list = s.classes[cls];
    std::lock_guard<ClassLock> lock(list.lock);
    if (list.transfers > 0) {
        // The batch freed last, whose blocks are the likeliest to be in a cache.
        const Batch b = list.transfer[--list.transfers];
        unsigned char* h = b.head;
        bin.head = nextOf(h);
        bin.count = b.count - 1;
        return h;
    }
    unsigned char* tail = nullptr;
    for (std::uint32_t i = 0; i < want; ++i) {
        unsigned char* h = popLocked(s, cls);
        if (!h) break;
        setNext(h, nullptr);
        if (tail)
            setNext(tail, h);
        else
            bin.head = h;
        tail = h;
        ++bin.count;
    }
    unsigned char* h = bin.head;
    if (h) {
        bin.head = nextOf(h);
        --bin.count;
    }
    return h;
}

inline unsigned char* take(State& s, int cls) {
    ThreadCache* c = cacheOf(s);
    if (__builtin_expect(!c, 0)) return takeLocked(s, cls);
    Bin& bin = c->bins[cls];
    unsigned char* h = bin.head;
    if (__builtin_expect(!h, 0)) return refill(s, cls, bin);
    bin.head = nextOf(h);
    --bin.count;
    return h;
}

inline void give(State& s, int cls, unsigned char* h) {
    ThreadCache* c = cacheOf(s);
    if (__builtin_expect(!c, 0)) return giveLocked(s, cls, h);
    Bin& bin = c->bins[cls];
    setNext(h, bin.head);
    bin.head = h;
    if (__builtin_expect(++bin.count > kCacheLimit[cls], 0))
        giveSurplus(s, cls, bin, bin.count - kCacheLimit[cls] / 2);
}

// offset / stride without a division: exact for every class stride and
// every offset inside an arena.
constexpr auto kDivMagic = [] {
    std::array<std::uint64_t, kClasses> m{};
    constexpr std::uint32_t sizes[kClasses] = {12,  20,  28,  36,  52,  68,   84,  100,
                                               132, 164, 196, 228, 260, 324,  388, 452,
                                               516, 580, 708, 836, 964, 1092, 1220};
    for (int c = 0; c < kClasses; ++c) m[c] = (1ull << 32) / (sizes[c] + 4) + 1;
    return m;
}();

std::size_t blockIndex(std::size_t offset, int cls) {
    return static_cast<std::size_t>((offset * kDivMagic[cls]) >> 32);
}

enum class Kind { Runtime, Pool, Foreign };

// Decides by the region table first, so no byte of a foreign pointer is read.
// Foreign: inside the pool's pages but not at a block's user bytes. Arenas
// are 32 KB aligned, so the address gives the arena's base.
// The position alone: Pool here means at a block's user bytes, whatever
// its header says. *slotOut is the arena's region-table slot.
inline __attribute__((always_inline)) Kind positionOf(const State& s, const void* p, int* clsOut,
                                                      std::uint32_t* slotOut) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const std::uint32_t slot = p ? slotOf(s, a) : 0;
    if (slot == 0) return Kind::Runtime;
    if (slot == kNotCut || a % 4 != 0) return Kind::Foreign;
    const auto off = static_cast<std::size_t>(a & (kArenaSize - 1));
    if (off < kFirstBlock + 2) return Kind::Foreign;
    const int cls = static_cast<int>(slot >> 16);
    const std::size_t stride = blockSizeOf(cls) + 4;
    const std::size_t block = off - 2 - kFirstBlock;
    if (blockIndex(block, cls) * stride != block || block + stride > kArenaSize - kFirstBlock)
        return Kind::Foreign;
    *clsOut = cls;
    *slotOut = slot;
    return Kind::Pool;
}

// A header names the arena it lies in.
inline bool headerNames(std::uint16_t header, std::uint32_t slot) {
    return (header >> 1) + 1u == (slot & 0xFFFF);
}

inline __attribute__((always_inline)) Kind kindOf(const State& s, const void* p, int* clsOut) {
    std::uint32_t slot = 0;
    const Kind kind = positionOf(s, p, clsOut, &slot);
    if (kind != Kind::Pool) return kind;
    const auto* h = static_cast<unsigned char*>(const_cast<void*>(p)) - 2;
    return headerNames(loadHeader(const_cast<unsigned char*>(h)), slot) ? Kind::Pool
                                                                        : Kind::Foreign;
}

// What checkOut reports, in its order: a block that was not free or whose
// guard is damaged (the guard is written again), then a header that names no
// arena holding the block. Returns the block's user bytes.
__attribute__((noinline, cold)) void* checkOutFailed(const State& s, unsigned char* h, int cls,
                                                     std::uint16_t hv) {
    unsigned char* guard = h + 2 + blockSizeOf(cls);
    const bool guardOk = load16(guard) == kGuard;
    if (!(hv & kFreeBit) || !guardOk)
        report(u"mp_alloc - detect block 0x%08llX guard corrupt!", h + 2);
    rewriteGuard(guard, guardOk);
    const std::size_t index = hv >> 1;
    if (index >= s.arenaCount.load(std::memory_order_acquire) || !s.arenas[index].holds(h))
        report(u"mp_alloc - detect block 0x%08llX header corrupt!", h + 2);
    return h + 2;
}

// A block leaving a list: free bit cleared, guard and header checked; returns
// its user bytes. The block is this thread's alone: a stray free of it from
// elsewhere only ever sets the bit that is set already, so a plain store
// cannot lose an update.
inline void* checkOut(const State& s, unsigned char* h, int cls) {
    const std::uint16_t hv = loadHeader(h);
    __atomic_store_n(headerWord(h), static_cast<std::uint16_t>(hv & ~kFreeBit), __ATOMIC_RELAXED);
    // The header names the arena it lies in when it matches that arena's
    // region-table slot (written once, when the arena is cut, so read by
    // every thread without sharing a line anyone writes); anything else is
    // looked at again in the arena table.
    const bool ok = (hv & kFreeBit) && load16(h + 2 + blockSizeOf(cls)) == kGuard &&
                    headerNames(hv, slotOf(s, reinterpret_cast<std::uintptr_t>(h)));
    if (__builtin_expect(!ok, 0)) return checkOutFailed(s, h, cls, hv);
    return h + 2;
}

// Everything but a hit in this thread's cache: its first use, an empty bin,
// the locked path, the C heap when the pool has nothing left.
__attribute__((noinline)) void* allocSlow(State& s, std::size_t size) {
    const int cls = classOf(size);
    unsigned char* h = take(s, cls);
    if (!h) return std::malloc(size ? size : 1);  // no arena or no pages left
    return checkOut(s, h, cls);
}

// mp_free of what is not a pool block: the C heap's own, or pool memory that
// is no block (handing that to the C heap would corrupt both).
__attribute__((noinline)) void freeOther(void* p, Kind kind) {
    if (kind == Kind::Runtime) return std::free(p);
    report(u"mp_free - detect block 0x%08llX header corrupt!", p);
}

// A freed block whose guard is damaged: reported, the guard written again,
// and the block freed all the same.
__attribute__((noinline, cold)) void giveDamaged(State& s, int cls, unsigned char* h) {
    report(u"mp_free - detect block 0x%08llX guard corrupt!", h + 2);
    store16(h + 2 + blockSizeOf(cls), kGuard);
    give(s, cls, h);
}

__attribute__((noinline)) void giveSlow(State& s, int cls, unsigned char* h) {
    give(s, cls, h);
}

std::atomic<unsigned> g_cacheSlots{0};

}  // namespace

GuardedPool::GuardedPool(bool off) : s_(new State) {
    s_->off = off;
    s_->cacheSlot = std::min(g_cacheSlots.fetch_add(1), kMaxCachedPools);
}

// The two hot paths make no call but in tail position, so that they keep
// their few values in scratch registers.
void* GuardedPool::alloc(std::size_t size) {
    State& s = *s_;
    if (__builtin_expect(s.off || size > kMaxPooled, 0)) return std::malloc(size ? size : 1);
    ThreadCache& c = localCaches()->pools[s.cacheSlot];
    const int cls = classOf(size);
    Bin& bin = c.bins[cls];
    unsigned char* h = bin.head;
    if (__builtin_expect(c.owner != &s || !h, 0)) return allocSlow(s, size);
    bin.head = nextOf(h);
    // Blocks often come back from another thread: the next one's header is
    // fetched while this one is used. Not for blocks under a cache line,
    // which share lines with blocks other threads are using: the fetch would
    // take the line from them.
    if (cls >= kFetchAheadClass && bin.head) __builtin_prefetch(bin.head, 1);
    --bin.count;
    return checkOut(s, h, cls);
}

void GuardedPool::free(void* p) {
    if (!p) return;
    State& s = *s_;
    if (__builtin_expect(s.off, 0)) return std::free(p);
    int cls = 0;
    const Kind kind = kindOf(s, p, &cls);
    if (kind != Kind::Pool) return freeOther(p, kind);
    auto* user = static_cast<unsigned char*>(p);
    unsigned char* h = user - 2;
    // One atomic bit-set: of two frees of a block, whatever their threads, one wins.
    if (__builtin_expect(__atomic_fetch_or(headerWord(h), kFreeBit, __ATOMIC_ACQ_REL) & kFreeBit,
                         0))
        return report(u"mp_free - repeat free block 0x%08llX!", user);
    if (__builtin_expect(load16(user + blockSizeOf(cls)) != kGuard, 0))
        return giveDamaged(s, cls, h);
    ThreadCache& c = localCaches()->pools[s.cacheSlot];
    if (__builtin_expect(c.owner != &s, 0)) return giveSlow(s, cls, h);
    Bin& bin = c.bins[cls];
    setNext(h, bin.head);
    bin.head = h;
    if (__builtin_expect(++bin.count > kCacheLimit[cls], 0))
        giveSurplus(s, cls, bin, bin.count - kCacheLimit[cls] / 2);
}

void* GuardedPool::realloc(void* p, std::size_t size) {
    if (!p) return alloc(size);
    if (s_->off) return std::realloc(p, size ? size : 1);
    int cls = 0;
    switch (kindOf(*s_, p, &cls)) {
        case Kind::Runtime:
            return std::realloc(p, size ? size : 1);
        case Kind::Foreign:
            report(u"mp_realloc - detect block 0x%08llX guard corrupt!", p);
            return nullptr;
        case Kind::Pool:
            break;
    }
    auto* user = static_cast<unsigned char*>(p);
    const std::uint32_t oldSize = blockSizeOf(cls);
    if (loadHeader(user - 2) & kFreeBit) {
        // A freed block stays in the free list: reviving it would hand it out twice.
        report(u"mp_realloc - detect block 0x%08llX guard corrupt!", p);
        return nullptr;
    }
    if (oldSize >= size) {
        const bool guardOk = load16(user + oldSize) == kGuard;
        if (!guardOk) report(u"mp_realloc - detect block 0x%08llX guard corrupt!", p);
        rewriteGuard(user + oldSize, guardOk);
        return p;
    }
    void* grown = alloc(size);
    if (!grown) return nullptr;
    std::memcpy(grown, p, oldSize);
    free(p);
    return grown;
}

std::size_t GuardedPool::size(const void* p) const {
    if (!p) return 0;
    if (s_->off) return malloc_usable_size(const_cast<void*>(p));
    int cls = 0;
    switch (kindOf(*s_, p, &cls)) {
        case Kind::Runtime:
            return malloc_usable_size(const_cast<void*>(p));
        case Kind::Pool:
            return blockSizeOf(cls);
        case Kind::Foreign:
            return 0;
    }
    return 0;
}

void dumpPool() {
    win::outputDebugStringW(u"dump mempool info:\r\n");
}

void dumpPoolBlock(const void* p) {
    win::outputDebugStringW(
        win::formatU16(u"Block 0x%08llx not found\r\n",
                       static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p))));
}

namespace {
template <typename C>
bool containsSwitch(std::basic_string_view<C> text, std::size_t limit) {
    static const char word[] = "/disablemempool";
    const std::size_t n = sizeof word - 1;
    text = text.substr(0, limit);
    for (std::size_t i = 0; i + n <= text.size(); ++i) {
        std::size_t k = 0;
        for (; k < n; ++k) {
            C c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<C>(c - 'A' + 'a');
            if (c != static_cast<C>(word[k])) break;
        }
        if (k == n) return true;
    }
    return false;
}
}  // namespace

bool switchedOff(std::u16string_view commandLine, std::size_t limit) {
    return containsSwitch(commandLine, limit);
}
bool switchedOff(std::string_view commandLine, std::size_t limit) {
    return containsSwitch(commandLine, limit);
}

}  // namespace mempool
