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

// Whether an offset is a multiple of a stride, by one multiplication: for
// n below 2^32, n % d == 0 exactly when n * m <= m - 1 (mod 2^64), with
// m = 2^64 / d rounded up.
constexpr std::uint64_t divisibilityFactor(std::uint64_t stride) {
    return ~std::uint64_t{0} / stride + 1;
}

struct Bin {
    std::mutex lock;
    std::size_t lastChunkLength = 0;  // under lock
    unsigned char* freeHead = nullptr;
};

// A chunk-table entry, one cache line.
struct alignas(64) Chunk {
    unsigned char* base;
    std::size_t length;
    Bin* bin;
    std::uint32_t blockSize;
    std::uintptr_t firstUser;  // the first block's user pointer
    std::uint64_t lastUser;    // the last block's user pointer, less firstUser
    std::uint64_t strideFactor;
};

struct Pool {
    bool disabled = false;
    unsigned char* range = nullptr;  // null (always when disabled): no chunks at all
    Bin bins[kBins];
    std::mutex growLock;  // taken after a bin lock, never before
    std::size_t rangeUsed = 0;
};

// What the fast paths read, at fixed addresses: the range, the chunk table
// and the granules. A chunk's entry is written once, under the grow lock,
// before its granules and the chunk count publish it.
//
// The range's start; until the range exists, an address that no pointer of
// the process lies after by less than the range's size, so every pointer
// then counts as the C heap's.
constexpr std::uintptr_t kNoRange = ~std::uintptr_t{0} - kRangeSize + 1;
std::atomic<std::uintptr_t> g_range{kNoRange};
Chunk g_chunks[kMaxChunks];
std::atomic<std::size_t> g_chunkCount{0};
// Per granule: whether a chunk covers it, that chunk's bin and the header
// of its blocks in use (the chunk index, shifted). Fields of their own, so a
// release has the bin from one load and no arithmetic.
struct Granule {
    std::atomic<std::uint8_t> live;  // published last
    std::atomic<std::uint8_t> bin;
    std::atomic<std::uint16_t> inUse;
};
Granule g_granule[kGranules];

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
        if (r != MAP_FAILED) {
            p->range = static_cast<unsigned char*>(r);
            g_range.store(reinterpret_cast<std::uintptr_t>(r), std::memory_order_release);
        }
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
// thread start, no constructor to run on access; initial-exec, as the
// framework is linked into programs, so no lookup call); a separate object
// gives the blocks back when the thread ends. A head is set only while the
// cache is in use, and room is 0 before that and after it ended, so neither
// fast path asks more than that.
struct ThreadCache {
    bool used;  // the flusher is registered and has not run
    bool gone;  // it has run: this thread's blocks go straight to the bins
    unsigned char* head[kBins];
    std::uint32_t room[kBins];  // kCacheMax less the blocks held, while used
};
[[gnu::tls_model("initial-exec")]] thread_local ThreadCache t_cache;

// The cache by a plain pointer in a register: with every access made
// relative to the thread segment instead, the chain from a release to the
// next allocation of the block measured a quarter slower.
QV_INLINE ThreadCache& cache() {
    ThreadCache* c = &t_cache;
    asm("" : "+r"(c));
    return *c;
}

// A new chunk for the bin, its blocks chained in address order as the bin's
// free list (which is empty). Under the bin's lock.
bool newChunk(Pool& p, int b) {
    if (!p.range) return false;
    Bin& bin = p.bins[b];
    std::lock_guard<std::mutex> grow(p.growLock);
    const std::size_t index = g_chunkCount.load(std::memory_order_relaxed);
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
    const auto inUse = static_cast<std::uint16_t>(index << kIndexShift);
    unsigned char* prev = nullptr;
    std::size_t last = kFirstHeader;
    for (std::size_t off = kFirstHeader; off + stride <= length; off += stride) {
        unsigned char* h = base + off;
        store16(h, static_cast<std::uint16_t>(inUse | kFreeBit));
        store16(h + 2 + size, kGuard);
        if (prev) setNext(prev, h);
        prev = h;
        last = off;
    }
    g_chunks[index] = {base,
                       length,
                       &bin,
                       size,
                       reinterpret_cast<std::uintptr_t>(base) + kFirstHeader + 2,
                       last - kFirstHeader,
                       divisibilityFactor(stride)};
    bin.lastChunkLength = length;
    bin.freeHead = base + kFirstHeader;
    const std::size_t first = static_cast<std::size_t>(base - p.range) >> kGranuleShift;
    for (std::size_t g = first; g < first + (length >> kGranuleShift); ++g) {
        g_granule[g].inUse.store(inUse, std::memory_order_relaxed);
        g_granule[g].bin.store(static_cast<std::uint8_t>(b), std::memory_order_relaxed);
        g_granule[g].live.store(1, std::memory_order_release);
    }
    g_chunkCount.store(index + 1, std::memory_order_release);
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

// Up to n of the thread's blocks of bin b back to the bin.
void flushCacheBin(Pool& p, int b, std::uint32_t n) {
    ThreadCache& tc = t_cache;
    Bin& bin = p.bins[b];
    std::lock_guard<std::mutex> lock(bin.lock);
    for (; n > 0 && tc.head[b]; --n) {
        unsigned char* h = tc.head[b];
        tc.head[b] = nextOf(h);
        ++tc.room[b];
        pushLocked(bin, h);
    }
}

struct CacheFlusher {
    ~CacheFlusher() {
        ThreadCache& tc = t_cache;
        tc.used = false;
        tc.gone = true;
        Pool& p = pool();
        for (int b = 0; b < kBins; ++b) {
            if (tc.head[b]) flushCacheBin(p, b, ~std::uint32_t{0});
            tc.room[b] = 0;
        }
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
        for (auto& r : c.room) r = kCacheMax;
    }
    return true;
}

// The thread's cache of bin b is empty (or not in use yet).
unsigned char* takeSlow(Pool& p, int b) {
    if (!cacheReady()) {
        std::lock_guard<std::mutex> lock(p.bins[b].lock);
        return popLocked(p, b);
    }
    ThreadCache& tc = t_cache;
    if (!tc.head[b]) {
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
                tc.head[b] = h;
            tail = h;
            --tc.room[b];
        }
        if (!tc.head[b]) return nullptr;
    }
    unsigned char* h = tc.head[b];
    tc.head[b] = nextOf(h);
    ++tc.room[b];
    return h;
}

// The thread's cache of bin b is full (or not in use).
[[gnu::noinline]] int giveSlow(int b, unsigned char* h) {
    Pool& p = pool();
    if (!cacheReady()) {
        std::lock_guard<std::mutex> lock(p.bins[b].lock);
        pushLocked(p.bins[b], h);
        return 0;
    }
    ThreadCache& tc = t_cache;
    setNext(h, tc.head[b]);
    tc.head[b] = h;
    // Full: this block and as many more as leave half the cache go back.
    if (tc.room[b] == 0) flushCacheBin(p, b, kBatch + 1);
    --tc.room[b];
    return 0;
}

enum class Kind { Heap, Pool, Stray };

// Where a pool block lies: its chunk, the header of its blocks in use and
// its bin.
struct Where {
    const Chunk* chunk;
    std::uint16_t inUse;
    std::size_t bin;
};

// By address first: a pointer outside the reserved range is the C heap's (so
// is every pointer before the range exists); one inside it must be the start
// of a block of a chunk. Nothing of a heap pointer is read.
QV_INLINE Kind classify(const void* ptr, Where* out) {
    const auto at = reinterpret_cast<std::uintptr_t>(ptr);
    const std::uintptr_t rel0 = at - g_range.load(std::memory_order_acquire);
    if (rel0 >= kRangeSize) return Kind::Heap;
    const Granule& g = g_granule[rel0 >> kGranuleShift];
    if (!g.live.load(std::memory_order_acquire)) return Kind::Stray;
    const std::uint16_t inUse = g.inUse.load(std::memory_order_relaxed);
    const Chunk& c = g_chunks[inUse >> kIndexShift];
    const std::uint64_t rel = at - c.firstUser;
    if (rel > c.lastUser || rel * c.strideFactor > c.strideFactor - 1) return Kind::Stray;
    *out = {&c, inUse, g.bin.load(std::memory_order_relaxed)};
    return Kind::Pool;
}

// A block taken from a free list: marked free, only the free bit and the
// index set, and lying inside the chunk that index names.
QV_INLINE bool freeHeaderInPlace(const unsigned char* h, std::uint16_t header) {
    const std::size_t index = header >> kIndexShift;
    if ((header & (kReservedBits | kFreeBit)) != kFreeBit ||
        index >= g_chunkCount.load(std::memory_order_acquire))
        return false;
    const Chunk& c = g_chunks[index];
    return reinterpret_cast<std::uintptr_t>(h) + 2 - c.firstUser <= c.lastUser;
}

// A release whose header or guard is not that of a block in use.
[[noreturn, gnu::noinline, gnu::cold]] void releaseFault(const void* ptr, std::uint16_t header) {
    if (header & kFreeBit) report("mp_free - repeat free block 0x", ptr, "!");
    report("mp_free - detect block 0x", ptr, " corrupt!");
}

// A request the thread cache cannot serve at once: size 0 or above the
// largest block, the first one of the process or of the thread, an empty
// cache, or the pool switched off.
[[gnu::noinline]] void* allocSlow(std::size_t size);

// Checks a block out of a free list and marks it in use.
QV_INLINE void* handOut(unsigned char* h, int b) {
    unsigned char* user = h + 2;
    const std::uint16_t header = load16(h);
    if (load16(user + kBlockSize[b]) != kGuard || !freeHeaderInPlace(h, header))
        report("mp_alloc - detect block 0x", user, " corrupt!");
    store16(h, static_cast<std::uint16_t>(header & ~kFreeBit));
    return user;
}

void* allocSlow(std::size_t size) {
    Pool& p = pool();
    if (size - 1 >= kMaxPooled) {
        if (size != 0) return std::malloc(size);
        size = 1;
    }
    if (p.disabled) return std::malloc(size);
    const int b = kBinOfSize.bin[size];
    unsigned char* h = takeSlow(p, b);
    if (!h) return std::malloc(size);  // every chunk in use, or no pages
    return handOut(h, b);
}

// A pointer outside the pool's range: null, a heap block, or any pointer
// before the pool exists.
[[gnu::noinline]] int releaseOutside(void* ptr) {
    pool();
    std::free(ptr);
    return 0;
}

}  // namespace

void qvOutOfMemory() {
    static const char text[] = "qvui: out of memory\n";
    ssize_t rc = write(STDERR_FILENO, text, sizeof text - 1);
    (void)rc;
    std::abort();
}

void* mp_alloc(std::size_t size) {
    if (__builtin_expect(size - 1 < kMaxPooled, 1)) {
        const int b = kBinOfSize.bin[size];
        ThreadCache& tc = cache();
        if (unsigned char* h = tc.head[b]) {
            tc.head[b] = nextOf(h);
            ++tc.room[b];
            return handOut(h, b);
        }
    }
    return allocSlow(size);
}

int mp_free(void* ptr) {
    if (!ptr) return 0;
    Where w;
    const Kind kind = classify(ptr, &w);  // all heap when disabled
    if (kind == Kind::Heap) return releaseOutside(ptr);
    if (kind == Kind::Stray) report("mp_free - block 0x", ptr, " not in mem pool!");
    auto* user = static_cast<unsigned char*>(ptr);
    unsigned char* h = user - 2;
    // What is written back comes from the address, not from the header just
    // read, so the next use of the block need not wait for that read (the
    // empty asm keeps the compiler from using the equal value it has read).
    std::uint32_t freed = w.inUse | kFreeBit;
    asm("" : "+r"(freed));
    const std::uint16_t header = load16(h);
    if (header != w.inUse || load16(user + w.chunk->blockSize) != kGuard) releaseFault(ptr, header);
    store16(h, static_cast<std::uint16_t>(freed));
    ThreadCache& tc = cache();
    const std::size_t b = w.bin;
    if (__builtin_expect(tc.room[b] == 0, 0)) return giveSlow(static_cast<int>(b), h);
    setNext(h, tc.head[b]);
    tc.head[b] = h;
    --tc.room[b];
    return 0;
}

void* mp_realloc(void* ptr, std::size_t size) {
    if (!ptr) return mp_alloc(size);
    pool();
    if (size == 0) size = 1;
    Where w;
    const Kind kind = classify(ptr, &w);  // all heap when disabled
    if (kind == Kind::Heap) return std::realloc(ptr, size);
    if (kind == Kind::Stray) report("mp_free - block 0x", ptr, " not in mem pool!");
    auto* user = static_cast<unsigned char*>(ptr);
    const std::size_t blockSize = w.chunk->blockSize;
    if (load16(user - 2) != w.inUse || load16(user + blockSize) != kGuard)
        report("mp_free - detect block 0x", ptr, " corrupt!");
    if (blockSize >= size) return ptr;
    void* grown = mp_alloc(size);
    if (!grown) return nullptr;
    std::memcpy(grown, ptr, blockSize);
    mp_free(ptr);
    return grown;
}

std::size_t mp_size(const void* ptr) {
    if (!ptr) return 0;
    pool();
    Where w;
    const Kind kind = classify(ptr, &w);  // all heap when disabled
    if (kind == Kind::Heap) return malloc_usable_size(const_cast<void*>(ptr));
    if (kind == Kind::Stray) report("mp_free - block 0x", ptr, " not in mem pool!");
    return w.chunk->blockSize;
}

namespace qvpool {

std::size_t chunkCount() {
    pool();
    return g_chunkCount.load(std::memory_order_acquire);
}

bool chunkInfo(std::size_t index, ChunkInfo* out) {
    pool();
    if (index >= g_chunkCount.load(std::memory_order_acquire)) return false;
    const Chunk& c = g_chunks[index];
    *out = {c.base, c.length, c.blockSize};
    return true;
}

bool isPoolBlock(const void* ptr) {
    pool();
    Where w;
    return ptr && classify(ptr, &w) == Kind::Pool;
}

}  // namespace qvpool
