#pragma once
// Growable byte buffer under every packer: whole blocks, grown to exactly what
// is needed (never doubled), bounded by a block count. Owned by one thread.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "protocol/sox/packet_error.h"

namespace sox {

template <std::size_t BlockSize>
struct default_block_allocator_malloc_free {
    enum { requested_size = BlockSize };
    static char* ordered_malloc(std::size_t blocks) {
        return static_cast<char*>(std::malloc(blocks * requested_size));
    }
    static void ordered_free(char* block) { std::free(block); }
};

template <class Allocator, std::size_t MaxBlocks>
class BlockBuffer {
public:
    enum { block_size = Allocator::requested_size, max_blocks = MaxBlocks };

    BlockBuffer() = default;
    virtual ~BlockBuffer() { Allocator::ordered_free(data_); }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t blocks() const { return blocks_; }
    std::size_t capacity() const { return blocks_ * block_size; }
    bool empty() const { return size_ == 0; }

    void append(const char* app, std::size_t n) {
        if (n == 0) return;
        if (!increase_capacity(n)) throw PackError("append buffer overflow");
        std::memcpy(data_ + size_, app, n);
        size_ += n;
    }

    // Overwrites inside the content; a write reaching the end truncates and
    // appends; a position at or past the end appends. False when it cannot grow.
    bool replace(std::size_t pos, const char* rep, std::size_t n) {
        if (pos < size_) {
            if (pos + n < size_) {
                if (n) std::memcpy(data_ + pos, rep, n);
                return true;
            }
            // Truncate only once the tail is sure to fit: a failed replace
            // keeps the content.
            const std::size_t kept = size_;
            size_ = pos;
            if (!increase_capacity(n)) {
                size_ = kept;
                return false;
            }
            std::memcpy(data_ + size_, rep, n);
            size_ += n;
            return true;
        }
        if (n == 0) return true;
        if (!increase_capacity(n)) return false;
        std::memcpy(data_ + size_, rep, n);
        size_ += n;
        return true;
    }

    void replace_or_throw(std::size_t pos, const char* rep, std::size_t n) {
        if (!replace(pos, rep, n)) throw PackError("replace buffer overflow");
    }

    void resize(std::size_t n) {
        if (n > size_) {
            if (!increase_capacity(n - size_)) throw PackError("resize buffer overflow");
            std::memset(data_ + size_, 0, n - size_);
        }
        size_ = n;
    }

private:
    bool increase_capacity(std::size_t n) {
        const std::size_t free = capacity() - size_;
        if (n <= free) return true;
        const std::size_t more = (n - free + block_size - 1) / block_size;
        if (more > max_blocks || blocks_ + more > max_blocks) return false;
        const std::size_t newBlocks = blocks_ + more;
        char* fresh = Allocator::ordered_malloc(newBlocks);
        if (!fresh) return false;
        if (size_) std::memcpy(fresh, data_, size_);
        Allocator::ordered_free(data_);
        data_ = fresh;
        blocks_ = newBlocks;
        return true;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t blocks_ = 0;
};

// The buffer under every packer of the system: 16 KiB blocks, at most 65536.
using Buffer = BlockBuffer<default_block_allocator_malloc_free<16384>, 65536>;

}  // namespace sox
