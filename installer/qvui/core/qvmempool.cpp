#include "installer/qvui/core/qvmempool.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win/process.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QV_LEAK_CHECKED 1
#endif

// Layout. Chunks sit one after another in one reserved range of addresses,
// so a pointer's granule (128 KiB, the smallest chunk) names its chunk-table
// entry before any byte of it is read. A chunk is carved from offset 6: the
// 16-bit header, the block's bytes, the 16-bit guard, then padding to the
// next header, so that every block is 8-byte aligned (stride = size + 8).
namespace {

constexpr int kBins = 13;
constexpr std::size_t kMaxPooled = 256;
constexpr std::size_t kMaxChunks = 1024;
constexpr std::size_t kMinChunk = 0x20000;
constexpr std::size_t kMaxChunkLength = 0x100000;
constexpr unsigned kGranuleShift = 17;
// Room for every chunk the table can hold, all of the largest length.
constexpr std::size_t kRangeSize = kMaxChunks * kMaxChunkLength;
constexpr std::size_t kGranules = kRangeSize >> kGranuleShift;
constexpr std::size_t kFirstHeader = 6;
constexpr std::size_t kOverhead = 8;
constexpr std::uint16_t kGuard = 0xCDAB;
constexpr std::uint16_t kFreeBit = 1;
constexpr unsigned kIndexShift = 6;
constexpr std::uint16_t kReservedBits = 0x3E;

constexpr std::uint32_t kBlockSize[kBins] = {8,  16,  24,  32,  48,  64, 80,
                                             96, 128, 160, 192, 224, 256};

// Thread caches: at most this many free blocks per size and thread; they
// trade half of that with the bin's free list at a time.
constexpr std::uint32_t kCacheMax = 64;
constexpr std::uint32_t kBatch = kCacheMax / 2;

int binOf(std::size_t n) {
    if (n <= 32) return static_cast<int>((n - 1) / 8);
    if (n <= 96) return 4 + static_cast<int>((n - 33) / 16);
    return 8 + static_cast<int>((n - 97) / 32);
}

// offset / stride by a multiplication: exact for offsets below 1 MiB and
// strides below 512.
constexpr std::uint64_t reciprocal(std::uint32_t stride) {
    return (std::uint64_t{1} << 32) / stride + 1;
}
constexpr std::uint64_t kReciprocal[kBins] = {
    reciprocal(16),  reciprocal(24),  reciprocal(32),  reciprocal(40),  reciprocal(56),
    reciprocal(72),  reciprocal(88),  reciprocal(104), reciprocal(136), reciprocal(168),
    reciprocal(200), reciprocal(232), reciprocal(264)};

struct Bin {
    std::mutex lock;
    std::size_t lastChunkLength = 0;  // under lock
    unsigned char* freeHead = nullptr;
};

struct Chunk {
    unsigned char* base;
    std::size_t length;
    Bin* bin;
    std::uint32_t blockSize;
    int binIndex;
};

struct Pool {
    bool disabled = false;
    unsigned char* range = nullptr;  // null: no chunks at all
    Bin bins[kBins];
    std::mutex growLock;  // taken after a bin lock, never before
    std::size_t rangeUsed = 0;
    Chunk chunks[kMaxChunks] = {};
    std::atomic<std::size_t> chunkCount{0};
    // Granule to chunk index + 1; 0 for a granule no chunk covers yet.
    std::atomic<std::uint16_t> granule[kGranules] = {};
};

bool switchedOff(const std::u16string& line) {
    static constexpr char16_t word[] = u"/disablemempool";
    constexpr std::size_t n = sizeof word / sizeof word[0] - 1;
    for (std::size_t i = 0; i + n <= line.size(); ++i) {
        std::size_t k = 0;
        for (; k < n; ++k) {
            char16_t c = line[i + k];
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            if (c != word[k]) break;
        }
        if (k == n) return true;
    }
    return false;
}

Pool* makePool() {
    // Never destroyed: blocks may be released until the process ends.
    auto* p = new Pool;
    p->disabled = switchedOff(win::commandLine());
    if (!p->disabled) {
        void* r = mmap(nullptr, kRangeSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
        // Without the range every request goes to the C heap.
        if (r != MAP_FAILED) p->range = static_cast<unsigned char*>(r);
    }
    return p;
}

Pool& pool() {
    static Pool* const p = makePool();
    return *p;
}

std::uint16_t* headerWord(unsigned char* h) {
    return reinterpret_cast<std::uint16_t*>(h);
}
std::uint16_t loadHeader(unsigned char* h) {
    return __atomic_load_n(headerWord(h), __ATOMIC_RELAXED);
}
std::uint16_t loadGuard(const unsigned char* user, std::uint32_t size) {
    std::uint16_t g;
    std::memcpy(&g, user + size, sizeof g);
    return g;
}
// A free block's link to the next free header, in its first 8 bytes.
unsigned char* nextOf(unsigned char* header) {
    unsigned char* n;
    std::memcpy(&n, header + 2, sizeof n);
    return n;
}
void setNext(unsigned char* header, unsigned char* next) {
    std::memcpy(header + 2, &next, sizeof next);
}

// The report goes out without touching the heap or the pool.
[[noreturn]] void report(const char* before, const void* p, const char* after) {
    char text[160];
    std::size_t n = 0;
    auto put = [&](const char* s) {
        while (*s && n < sizeof text) text[n++] = *s++;
    };
    put("mem pool error dectect!: ");
    put(before);
    auto v = reinterpret_cast<std::uintptr_t>(p);
    char hex[2 * sizeof v];
    int digits = 0;
    do {
        hex[digits++] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v);
    while (digits < 8) hex[digits++] = '0';
    while (digits > 0 && n < sizeof text) text[n++] = hex[--digits];
    put(after);
    put("\n");
    ssize_t rc = write(STDERR_FILENO, text, n);
    (void)rc;
    std::abort();
}

// The free blocks one thread holds back. Plain thread-local data (zeroed at
// thread start, no constructor to run on access); a separate object gives
// the blocks back when the thread ends.
struct CacheBin {
    unsigned char* head;
    std::uint32_t count;
};
struct ThreadCache {
    bool used;
    bool gone;
    CacheBin bins[kBins];
};
thread_local ThreadCache t_cache;

// A new chunk for the bin, its blocks chained in address order as the bin's
// free list (which is empty). Under the bin's lock.
bool newChunk(Pool& p, int b) {
    if (!p.range) return false;
    Bin& bin = p.bins[b];
    std::lock_guard<std::mutex> grow(p.growLock);
    const std::size_t index = p.chunkCount.load(std::memory_order_relaxed);
    if (index >= kMaxChunks) return false;
    std::size_t length = bin.lastChunkLength * 2;
    if (length < kMinChunk) length = kMinChunk;
    if (length > kMaxChunkLength) length = kMaxChunkLength;
    if (p.rangeUsed + length > kRangeSize) return false;
    unsigned char* base = p.range + p.rangeUsed;
    // Fresh zero pages in place of the reserved ones.
    if (mmap(base, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) == MAP_FAILED)
        return false;
    p.rangeUsed += length;
#ifdef QV_LEAK_CHECKED
    // Heap blocks that only pool blocks point to are not leaks.
    __lsan_register_root_region(base, length);
#endif

    const std::uint32_t size = kBlockSize[b];
    const std::size_t stride = size + kOverhead;
    const auto header = static_cast<std::uint16_t>((index << kIndexShift) | kFreeBit);
    unsigned char* prev = nullptr;
    for (std::size_t off = kFirstHeader; off + stride <= length; off += stride) {
        unsigned char* h = base + off;
        std::memcpy(h, &header, sizeof header);
        std::memcpy(h + 2 + size, &kGuard, sizeof kGuard);
        if (prev) setNext(prev, h);
        prev = h;
    }
    p.chunks[index] = {base, length, &bin, size, b};
    bin.lastChunkLength = length;
    bin.freeHead = base + kFirstHeader;
    const std::size_t first = static_cast<std::size_t>(base - p.range) >> kGranuleShift;
    for (std::size_t g = first; g < first + (length >> kGranuleShift); ++g)
        p.granule[g].store(static_cast<std::uint16_t>(index + 1), std::memory_order_release);
    p.chunkCount.store(index + 1, std::memory_order_release);
    return true;
}

// The bin's first free block, out of its list. Under the bin's lock.
unsigned char* popLocked(Pool& p, int b) {
    Bin& bin = p.bins[b];
    if (!bin.freeHead && !newChunk(p, b)) return nullptr;
    unsigned char* h = bin.freeHead;
    bin.freeHead = nextOf(h);
    return h;
}

void pushLocked(Bin& bin, unsigned char* h) {
    setNext(h, bin.freeHead);
    bin.freeHead = h;
}

void flushCacheBin(Pool& p, int b, CacheBin& c, std::uint32_t n) {
    Bin& bin = p.bins[b];
    std::lock_guard<std::mutex> lock(bin.lock);
    for (; n > 0 && c.head; --n) {
        unsigned char* h = c.head;
        c.head = nextOf(h);
        --c.count;
        pushLocked(bin, h);
    }
}

struct CacheFlusher {
    ~CacheFlusher() {
        t_cache.gone = true;
        Pool& p = pool();
        for (int b = 0; b < kBins; ++b)
            if (t_cache.bins[b].head) flushCacheBin(p, b, t_cache.bins[b], t_cache.bins[b].count);
    }
};

ThreadCache* cache() {
    ThreadCache& c = t_cache;
    if (c.gone) return nullptr;
    if (!c.used) {
        static thread_local CacheFlusher flusher;
        (void)flusher;
        c.used = true;
    }
    return &c;
}

unsigned char* take(Pool& p, int b) {
    ThreadCache* tc = cache();
    if (!tc) {
        std::lock_guard<std::mutex> lock(p.bins[b].lock);
        return popLocked(p, b);
    }
    CacheBin& c = tc->bins[b];
    if (!c.head) {
        // A batch in list order, so a fresh chunk hands out its blocks by address.
        std::lock_guard<std::mutex> lock(p.bins[b].lock);
        unsigned char* tail = nullptr;
        for (std::uint32_t i = 0; i < kBatch; ++i) {
            unsigned char* h = popLocked(p, b);
            if (!h) break;
            setNext(h, nullptr);
            if (tail)
                setNext(tail, h);
            else
                c.head = h;
            tail = h;
            ++c.count;
        }
        if (!c.head) return nullptr;
    }
    unsigned char* h = c.head;
    c.head = nextOf(h);
    --c.count;
    return h;
}

void give(Pool& p, int b, unsigned char* h) {
    ThreadCache* tc = cache();
    if (!tc) {
        std::lock_guard<std::mutex> lock(p.bins[b].lock);
        pushLocked(p.bins[b], h);
        return;
    }
    CacheBin& c = tc->bins[b];
    setNext(h, c.head);
    c.head = h;
    if (++c.count > kCacheMax) flushCacheBin(p, b, c, c.count - kCacheMax + kBatch);
}

enum class Kind { Heap, Pool, Stray };

// By address first: a pointer outside the reserved range is the C heap's; one
// inside it must be the start of a block of a chunk. Nothing of a heap
// pointer is read.
Kind classify(const Pool& p, const void* ptr, const Chunk** chunkOut) {
    const auto a = reinterpret_cast<std::uintptr_t>(ptr);
    const auto lo = reinterpret_cast<std::uintptr_t>(p.range);
    if (!p.range || a < lo || a >= lo + kRangeSize) return Kind::Heap;
    const std::uint16_t slot = p.granule[(a - lo) >> kGranuleShift].load(std::memory_order_acquire);
    if (slot == 0) return Kind::Stray;
    const Chunk& c = p.chunks[slot - 1];
    const std::size_t off = a - reinterpret_cast<std::uintptr_t>(c.base);
    if (off < kFirstHeader + 2) return Kind::Stray;
    const std::size_t stride = c.blockSize + kOverhead;
    const std::size_t rel = off - kFirstHeader - 2;
    const std::size_t k = static_cast<std::size_t>((rel * kReciprocal[c.binIndex]) >> 32);
    if (k * stride != rel || kFirstHeader + rel + stride > c.length) return Kind::Stray;
    *chunkOut = &c;
    return Kind::Pool;
}

// The header names the chunk the block lies in, and only the free bit and
// the index are set.
bool headerFits(const Pool& p, const Chunk& c, std::uint16_t header) {
    return (header & kReservedBits) == 0 && &p.chunks[header >> kIndexShift] == &c;
}

// The same for a block taken from a free list, whose chunk is not known yet.
bool headerInPlace(const Pool& p, const unsigned char* h, std::uint16_t header) {
    const std::size_t index = header >> kIndexShift;
    if ((header & kReservedBits) || index >= p.chunkCount.load(std::memory_order_acquire))
        return false;
    const Chunk& c = p.chunks[index];
    return h >= c.base && h < c.base + c.length;
}

}  // namespace

void qvOutOfMemory() {
    static const char text[] = "qvui: out of memory\n";
    ssize_t rc = write(STDERR_FILENO, text, sizeof text - 1);
    (void)rc;
    std::abort();
}

void* mp_alloc(std::size_t size) {
    Pool& p = pool();
    if (size == 0) size = 1;
    if (p.disabled || size > kMaxPooled) return std::malloc(size);
    const int b = binOf(size);
    unsigned char* h = take(p, b);
    if (!h) return std::malloc(size);  // every chunk in use, or no pages
    unsigned char* user = h + 2;
    const std::uint16_t header = loadHeader(h);
    if (!(header & kFreeBit) || loadGuard(user, kBlockSize[b]) != kGuard ||
        !headerInPlace(p, h, header))
        report("mp_alloc - detect block 0x", user, " corrupt!");
    __atomic_store_n(headerWord(h), static_cast<std::uint16_t>(header & ~kFreeBit),
                     __ATOMIC_RELAXED);
    return user;
}

int mp_free(void* ptr) {
    if (!ptr) return 0;
    Pool& p = pool();
    if (p.disabled) {
        std::free(ptr);
        return 0;
    }
    const Chunk* c = nullptr;
    switch (classify(p, ptr, &c)) {
        case Kind::Heap:
            std::free(ptr);
            return 0;
        case Kind::Stray:
            report("mp_free - block 0x", ptr, " not in mem pool!");
        case Kind::Pool:
            break;
    }
    auto* user = static_cast<unsigned char*>(ptr);
    unsigned char* h = user - 2;
    if (!headerFits(p, *c, loadHeader(h))) report("mp_free - detect block 0x", ptr, " corrupt!");
    // One atomic bit-set: of two releases of a block, whatever their threads, one wins.
    if (__atomic_fetch_or(headerWord(h), kFreeBit, __ATOMIC_ACQ_REL) & kFreeBit)
        report("mp_free - repeat free block 0x", ptr, "!");
    if (loadGuard(user, c->blockSize) != kGuard)
        report("mp_free - detect block 0x", ptr, " corrupt!");
    give(p, c->binIndex, h);
    return 0;
}

void* mp_realloc(void* ptr, std::size_t size) {
    if (!ptr) return mp_alloc(size);
    Pool& p = pool();
    if (size == 0) size = 1;
    if (p.disabled) return std::realloc(ptr, size);
    const Chunk* c = nullptr;
    switch (classify(p, ptr, &c)) {
        case Kind::Heap:
            return std::realloc(ptr, size);
        case Kind::Stray:
            report("mp_free - block 0x", ptr, " not in mem pool!");
        case Kind::Pool:
            break;
    }
    auto* user = static_cast<unsigned char*>(ptr);
    const std::uint16_t header = loadHeader(user - 2);
    if ((header & kFreeBit) || !headerFits(p, *c, header) ||
        loadGuard(user, c->blockSize) != kGuard)
        report("mp_free - detect block 0x", ptr, " corrupt!");
    if (c->blockSize >= size) return ptr;
    void* grown = mp_alloc(size);
    if (!grown) return nullptr;
    std::memcpy(grown, ptr, c->blockSize);
    mp_free(ptr);
    return grown;
}

std::size_t mp_size(const void* ptr) {
    if (!ptr) return 0;
    Pool& p = pool();
    if (p.disabled) return malloc_usable_size(const_cast<void*>(ptr));
    const Chunk* c = nullptr;
    switch (classify(p, ptr, &c)) {
        case Kind::Heap:
            return malloc_usable_size(const_cast<void*>(ptr));
        case Kind::Stray:
            report("mp_free - block 0x", ptr, " not in mem pool!");
        case Kind::Pool:
            break;
    }
    return c->blockSize;
}

namespace qvpool {

std::size_t chunkCount() {
    return pool().chunkCount.load(std::memory_order_acquire);
}

bool chunkInfo(std::size_t index, ChunkInfo* out) {
    Pool& p = pool();
    if (index >= p.chunkCount.load(std::memory_order_acquire)) return false;
    const Chunk& c = p.chunks[index];
    *out = {c.base, c.length, c.blockSize};
    return true;
}

bool isPoolBlock(const void* ptr) {
    const Chunk* c = nullptr;
    return ptr && classify(pool(), ptr, &c) == Kind::Pool;
}

}  // namespace qvpool
