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
#define QV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LEAK_CHECKED 1
#endif
#endif
#ifdef QV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#define QV_INLINE inline __attribute__((always_inline))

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

// The bin of each request size from 1 to 256, by the rule: 1-32 in steps of
// 8, 33-96 in steps of 16, 97-256 in steps of 32.
constexpr auto kBinOfSize = [] {
    struct Table {
        unsigned char bin[kMaxPooled + 1];
    } t{};
    for (std::size_t n = 1; n <= kMaxPooled; ++n) {
        if (n <= 32)
            t.bin[n] = static_cast<unsigned char>((n - 1) / 8);
        else if (n <= 96)
            t.bin[n] = static_cast<unsigned char>(4 + (n - 33) / 16);
        else
            t.bin[n] = static_cast<unsigned char>(8 + (n - 97) / 32);
    }
    return t;
}();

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
    std::uint64_t reciprocal;  // of the stride
};

struct Pool {
    bool disabled = false;
    unsigned char* range = nullptr;  // null (always when disabled): no chunks at all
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

std::atomic<Pool*> g_pool{nullptr};

[[gnu::noinline]] Pool* initPool() {
    static Pool* const p = makePool();
    g_pool.store(p, std::memory_order_release);
    return p;
}

// The one-time initialisation, first thing in every entry point.
QV_INLINE Pool& pool() {
    Pool* p = g_pool.load(std::memory_order_acquire);
    if (__builtin_expect(!p, 0)) p = initPool();
    return *p;
}

// Headers and guards are plain memory: only the block's owner, or a bin's
// list under its lock, touches them. Two releases of one block on two
// threads at once are a race of the program's own (which the thread checker
// then shows); one after the other they are reported here.
QV_INLINE std::uint16_t load16(const unsigned char* at) {
    std::uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
QV_INLINE void store16(unsigned char* at, std::uint16_t v) {
    std::memcpy(at, &v, sizeof v);
}
// A free block's link to the next free header, in its first 8 bytes.
QV_INLINE unsigned char* nextOf(unsigned char* header) {
    unsigned char* n;
    std::memcpy(&n, header + 2, sizeof n);
    return n;
}
QV_INLINE void setNext(unsigned char* header, unsigned char* next) {
    std::memcpy(header + 2, &next, sizeof next);
}

// The report goes out without touching the heap or the pool.
[[noreturn, gnu::noinline, gnu::cold]] void report(const char* before, const void* p,
                                                   const char* after) {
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
    bool used;  // the flusher is registered and has not run
    bool gone;  // it has run: this thread's blocks go straight to the bins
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
        store16(h, header);
        store16(h + 2 + size, kGuard);
        if (prev) setNext(prev, h);
        prev = h;
    }
    p.chunks[index] = {base, length, &bin, size, b, kReciprocal[b]};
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
        t_cache.used = false;
        t_cache.gone = true;
        Pool& p = pool();
        for (int b = 0; b < kBins; ++b)
            if (t_cache.bins[b].head) flushCacheBin(p, b, t_cache.bins[b], t_cache.bins[b].count);
    }
};

// True when this thread may keep blocks (registers the flusher the first time).
bool cacheReady() {
    ThreadCache& c = t_cache;
    if (c.gone) return false;
    if (!c.used) {
        static thread_local CacheFlusher flusher;
        (void)flusher;
        c.used = true;
    }
    return true;
}

[[gnu::noinline]] unsigned char* takeSlow(Pool& p, int b) {
    if (!cacheReady()) {
        std::lock_guard<std::mutex> lock(p.bins[b].lock);
        return popLocked(p, b);
    }
    CacheBin& c = t_cache.bins[b];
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

QV_INLINE unsigned char* take(Pool& p, int b) {
    ThreadCache& tc = t_cache;
    if (__builtin_expect(tc.used, 1)) {
        CacheBin& c = tc.bins[b];
        if (unsigned char* h = c.head) {
            c.head = nextOf(h);
            --c.count;
            return h;
        }
    }
    return takeSlow(p, b);
}

[[gnu::noinline]] void giveSlow(Pool& p, int b, unsigned char* h) {
    if (!cacheReady()) {
        std::lock_guard<std::mutex> lock(p.bins[b].lock);
        pushLocked(p.bins[b], h);
        return;
    }
    CacheBin& c = t_cache.bins[b];
    setNext(h, c.head);
    c.head = h;
    if (++c.count > kCacheMax) flushCacheBin(p, b, c, c.count - kCacheMax + kBatch);
}

QV_INLINE void give(Pool& p, int b, unsigned char* h) {
    ThreadCache& tc = t_cache;
    if (__builtin_expect(tc.used, 1)) {
        CacheBin& c = tc.bins[b];
        if (c.count < kCacheMax) {
            setNext(h, c.head);
            c.head = h;
            ++c.count;
            return;
        }
    }
    giveSlow(p, b, h);
}

enum class Kind { Heap, Pool, Stray };

// By address first: a pointer outside the reserved range is the C heap's; one
// inside it must be the start of a block of a chunk. Nothing of a heap
// pointer is read.
QV_INLINE Kind classify(const Pool& p, const void* ptr, const Chunk** chunkOut) {
    const std::uintptr_t rel0 =
        reinterpret_cast<std::uintptr_t>(ptr) - reinterpret_cast<std::uintptr_t>(p.range);
    if (!p.range || rel0 >= kRangeSize) return Kind::Heap;
    const std::uint16_t slot = p.granule[rel0 >> kGranuleShift].load(std::memory_order_acquire);
    if (slot == 0) return Kind::Stray;
    const Chunk& c = p.chunks[slot - 1];
    const auto off = static_cast<std::size_t>(static_cast<const unsigned char*>(ptr) - c.base);
    if (off < kFirstHeader + 2) return Kind::Stray;
    const std::size_t stride = c.blockSize + kOverhead;
    const std::size_t rel = off - kFirstHeader - 2;
    const auto k = static_cast<std::size_t>((rel * c.reciprocal) >> 32);
    if (k * stride != rel || kFirstHeader + rel + stride > c.length) return Kind::Stray;
    *chunkOut = &c;
    return Kind::Pool;
}

// The header names the chunk the block lies in, and only the free bit and
// the index are set.
QV_INLINE bool headerFits(const Pool& p, const Chunk& c, std::uint16_t header) {
    return (header & kReservedBits) == 0 && &p.chunks[header >> kIndexShift] == &c;
}

// The same for a block taken from a free list, whose chunk is not known yet.
QV_INLINE bool headerInPlace(const Pool& p, const unsigned char* h, std::uint16_t header) {
    const std::size_t index = header >> kIndexShift;
    if ((header & kReservedBits) || index >= p.chunkCount.load(std::memory_order_acquire))
        return false;
    const Chunk& c = p.chunks[index];
    return static_cast<std::size_t>(h - c.base) < c.length;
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
    if (__builtin_expect(size - 1 >= kMaxPooled, 0)) {
        if (size != 0) return std::malloc(size);
        size = 1;
    }
    if (p.disabled) return std::malloc(size);
    const int b = kBinOfSize.bin[size];
    unsigned char* h = take(p, b);
    if (!h) return std::malloc(size);  // every chunk in use, or no pages
    unsigned char* user = h + 2;
    const std::uint16_t header = load16(h);
    if (!(header & kFreeBit) || load16(user + kBlockSize[b]) != kGuard ||
        !headerInPlace(p, h, header))
        report("mp_alloc - detect block 0x", user, " corrupt!");
    store16(h, static_cast<std::uint16_t>(header & ~kFreeBit));
    return user;
}

int mp_free(void* ptr) {
    if (!ptr) return 0;
    Pool& p = pool();
    const Chunk* c = nullptr;
    const Kind kind = classify(p, ptr, &c);  // all heap when disabled
    if (kind == Kind::Heap) {
        std::free(ptr);
        return 0;
    }
    if (kind == Kind::Stray) report("mp_free - block 0x", ptr, " not in mem pool!");
    auto* user = static_cast<unsigned char*>(ptr);
    unsigned char* h = user - 2;
    const std::uint16_t header = load16(h);
    if (header & kFreeBit) report("mp_free - repeat free block 0x", ptr, "!");
    if (!headerFits(p, *c, header) || load16(user + c->blockSize) != kGuard)
        report("mp_free - detect block 0x", ptr, " corrupt!");
    store16(h, static_cast<std::uint16_t>(header | kFreeBit));
    give(p, c->binIndex, h);
    return 0;
}

void* mp_realloc(void* ptr, std::size_t size) {
    if (!ptr) return mp_alloc(size);
    Pool& p = pool();
    if (size == 0) size = 1;
    const Chunk* c = nullptr;
    const Kind kind = classify(p, ptr, &c);  // all heap when disabled
    if (kind == Kind::Heap) return std::realloc(ptr, size);
    if (kind == Kind::Stray) report("mp_free - block 0x", ptr, " not in mem pool!");
    auto* user = static_cast<unsigned char*>(ptr);
    const std::uint16_t header = load16(user - 2);
    if ((header & kFreeBit) || !headerFits(p, *c, header) || load16(user + c->blockSize) != kGuard)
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
    const Chunk* c = nullptr;
    const Kind kind = classify(p, ptr, &c);  // all heap when disabled
    if (kind == Kind::Heap) return malloc_usable_size(const_cast<void*>(ptr));
    if (kind == Kind::Stray) report("mp_free - block 0x", ptr, " not in mem pool!");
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
