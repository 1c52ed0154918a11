/*
 * Out-of-line parts of the block buffer, writer and reader. The buffer grows only through reserve,
 * which allocates a larger block run, copies the used bytes and hands the old run to freeBlocks.
 * Single-block runs are parked in a per-thread cache that allocateBlocks serves first. The
 * writer's block32 pushes check the block limit and throw PackError. The reader's pops go through
 * take, which sets the sticky error flag and consumes nothing when bytes are short.
 */
#include "plugins/dovadavov/whiteboard/zq_pack.h"

#include <cstring>
#include <new>

#include "base/log/zellog.h"

namespace tools::sox {

namespace {

// Nearly every message fits one block, and a thread builds them one after
// another: a few single blocks freed on a thread are kept for its next
// buffers, so building a message does not go to the heap. Only where the
// storage comes from changes; block counts and growth stay as they are.
constexpr int kCachedBlocks = 4;

// A stack of up to kCachedBlocks single-block runs; count is the number held.
struct BlockCache {
    std::uint8_t* slots[kCachedBlocks];
    int count;
    bool closed;  // the thread is ending: free straight away
};

// Trivially destructible, so that a buffer destroyed late in a thread's exit
// still finds it; the closer below empties it.
thread_local constinit BlockCache tBlockCache{};

// Its destructor runs at thread exit: it frees the held blocks and marks the cache closed, so
// later frees on that thread delete at once.
struct BlockCacheCloser {
    BlockCacheCloser() = default;
    BlockCacheCloser(const BlockCacheCloser&) = delete;
    BlockCacheCloser& operator=(const BlockCacheCloser&) = delete;
    ~BlockCacheCloser() {
        while (tBlockCache.count > 0) delete[] tBlockCache.slots[--tBlockCache.count];
        tBlockCache.closed = true;
    }
};

std::uint8_t* allocateBlocks(std::size_t count) {
    // Only single-block requests are served from the cache. Larger runs come from nothrow new,
    // whose null makes reserve return false.
    if (count == 1 && tBlockCache.count > 0) return tBlockCache.slots[--tBlockCache.count];
    return new (std::nothrow) std::uint8_t[count * ZQBlockBuffer::kBlockSize];
}

void freeBlocks(std::uint8_t* storage, std::uint32_t count) {
    if (!storage) return;
    if (count == 1 && !tBlockCache.closed && tBlockCache.count < kCachedBlocks) {
        // Constructed the first time this thread caches a block, which registers its thread-exit
        // destructor.
        static thread_local BlockCacheCloser closer;
        tBlockCache.slots[tBlockCache.count++] = storage;
        return;
    }
    // Reached for multi-block runs, a full cache or a closed thread.
    delete[] storage;
}

}  // namespace

ZQBlockBuffer::~ZQBlockBuffer() {
    freeBlocks(data_, blocks_);
}

bool ZQBlockBuffer::reserve(std::size_t n) {
    // n counts bytes beyond the current size. For example, with 1 block, size 16000 and n 1000:
    // free is 384, needed is 616, count is 1 + 0 + 1 = 2.
    const std::size_t free = capacity() - size_;
    if (n == 0 || n <= free) return true;
    const std::size_t needed = n - free;
    const std::size_t count =
        std::size_t{blocks_} + needed / kBlockSize + (needed % kBlockSize ? 1 : 0);
    // At most kMaxBlocks blocks; past that the buffer reports failure rather than allocating.
    if (count > kMaxBlocks) return false;
    std::uint8_t* grown = allocateBlocks(count);
    if (!grown) return false;
    // Only the used bytes are copied; the old run is released after the copy.
    if (size_) std::memcpy(grown, data_, size_);
    freeBlocks(data_, blocks_);
    data_ = grown;
    blocks_ = static_cast<std::uint32_t>(count);
    return true;
}

void ZQBlockBuffer::growTo(std::size_t n, std::uint8_t fill) {
    // Only called with n above size_; the new bytes are set to fill.
    if (!reserve(n - size_)) throw PackError("resize buffer overflow");
    std::memset(data_ + size_, fill, n - size_);
    size_ = static_cast<std::uint32_t>(n);
}

void ZQBlockBuffer::growForAppend(std::size_t n) {
    if (!reserve(n)) throw PackError("append buffer overflow");
}

void ZQBlockBuffer::replaceAtEnd(std::size_t pos, const void* bytes, std::size_t n) {
    // A pos inside the buffer cuts the size to pos, then the bytes are appended. A pos at or past
    // the end writes at the current end. For example, size 10, pos 8, n 4 gives size 12.
    if (pos < size_) size_ = static_cast<std::uint32_t>(pos);
    if (n == 0) return;
    if (!reserve(n)) throw PackError("replace buffer overflow");
    std::memcpy(data_ + size_, bytes, n);
    size_ += static_cast<std::uint32_t>(n);
}

ZQPack& ZQPack::refuseVarstr(std::size_t n) {
    // The refusal is logged only the first time; refused_ then stays set for the rest of the
    // message.
    if (!refused_)
        CZelLog("ZelWhiteboard", 1, __FILE__, static_cast<unsigned short>(__LINE__), __FUNCTION__)
            << "ZQPack refuses a text of " << static_cast<unsigned long long>(n)
            << " bytes (at most 65535); the message is not sent";
    refused_ = true;
    return *this;
}

ZQPack& ZQPack::pushBlock32(const void* bytes, std::size_t n) {
    // Room for the count and the bytes is reserved together, so a count is never written without
    // its bytes.
    if (n > std::size_t{ZQBlockBuffer::kMaxBlocks} * ZQBlockBuffer::kBlockSize ||
        !buffer_.reserve(4 + n))
        throw PackError("append buffer overflow");
    pushUint32(static_cast<std::uint32_t>(n));
    buffer_.append(bytes, n);
    return *this;
}

ZQPack& ZQPack::pushBlock32(const std::u16string& text) {
    // Each unit is written low byte first; "ab" becomes 4 bytes with a count of 4.
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return pushBlock32(bytes.data(), bytes.size());
}

// Null data reads as empty, and a longer length is clamped to the u32 maximum.
ZQUnPack::ZQUnPack(const void* data, std::size_t length)
    : cursor_(static_cast<const std::uint8_t*>(data)),
      remaining_(data ? static_cast<std::uint32_t>(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length)
                      : 0) {}

const std::uint8_t* ZQUnPack::popFetch(std::size_t n) {
    const std::uint8_t* at = nullptr;
    return take(n, at) ? at : nullptr;
}

const std::uint8_t* ZQUnPack::popBlock32(std::uint32_t& count) {
    count = 0;
    const std::uint8_t* countAt;
    // When the count is read but the bytes are short, the 4 count bytes stay consumed and count
    // stays 0.
    if (!take(4, countAt)) return nullptr;
    const std::uint32_t n = detail::loadLe<std::uint32_t>(countAt);
    const std::uint8_t* at;
    if (!take(n, at)) return nullptr;
    count = n;
    return at;
}

bool ZQUnPack::popBlock32(std::u16string& text) {
    text.clear();
    std::uint32_t n = 0;
    const std::uint8_t* at = popBlock32(n);
    if (!at) return false;
    // An odd byte count drops the last byte; for example, 5 bytes give 2 units.
    text.resize(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i)
        text[i] = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
    return true;
}

bool ZQUnPack::popFixedBlock(void* field, std::size_t size) {
    const std::uint8_t* countAt;
    if (!take(4, countAt)) return false;
    // A count mismatch returns false without setting the error flag. The count is consumed and the
    // block's bytes are left for the next read.
    if (detail::loadLe<std::uint32_t>(countAt) != size) return false;
    const std::uint8_t* at;
    if (!take(size, at)) return false;
    std::memcpy(field, at, size);
    return true;
}

}  // namespace tools::sox
