#pragma once
// The classroom's binary encoding of whiteboard packets, window packets and
// paint records: a growable byte buffer, a writer and a reader. Integers are
// little-endian with no padding; a string is a u16 byte count and its bytes,
// a block32 a u32 byte count and its bytes, a container a u32 element count
// and its elements. The encoding has no self-description: writer and reader
// agree on the field order of every message.
//
// The reader never throws. A read that finds too few bytes sets a sticky
// error flag, yields 0 or an empty value and leaves the cursor where it was.
// Element counts from the wire never allocate: a container reads at most as
// many elements as bytes remain and stops at the first element that fails;
// a count beyond the bytes left sets the error flag.
//
// Everything here belongs to the one thread that builds or reads a message.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace tools::sox {

class PacketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by the buffer when it cannot grow: "append buffer overflow",
// "resize buffer overflow" or "replace buffer overflow".
class PackError : public PacketError {
public:
    using PacketError::PacketError;
};

namespace detail {

// Little-endian load and store of one integer: a single move on this host.
template <typename T>
inline void storeLe(std::uint8_t* at, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, sizeof(T));
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

template <typename T>
inline T loadLe(const std::uint8_t* at) {
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, at, sizeof(T));
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(T{at[i]} << (8 * i));
    }
    return v;
}

}  // namespace detail

// Storage in whole blocks of 16384 bytes, at most 65536 of them (1 GiB).
// Storage only grows; shrinking the size keeps it.
// A single block given back by a finished buffer is kept for the thread's
// next one (a few at most), so that building a message seldom allocates.
class ZQBlockBuffer {
public:
    static constexpr std::uint32_t kBlockSize = 16384;
    static constexpr std::uint32_t kMaxBlocks = 65536;

    ZQBlockBuffer() = default;
    ~ZQBlockBuffer();
    ZQBlockBuffer(const ZQBlockBuffer&) = delete;
    ZQBlockBuffer& operator=(const ZQBlockBuffer&) = delete;

    // Room for n more bytes; false when that passes the block limit or the
    // allocation fails.
    bool reserve(std::size_t n);
    void resize(std::size_t n, std::uint8_t fill = 0) {
        if (n > size_) return growTo(n, fill);
        size_ = static_cast<std::uint32_t>(n);
    }
    void append(const void* bytes, std::size_t n) {
        if (n == 0) return;
        std::memcpy(extend(n), bytes, n);
    }
    // n more bytes at the end (n > 0), for the caller to fill; "append
    // buffer overflow" when they do not fit.
    [[gnu::always_inline]] std::uint8_t* extend(std::size_t n) {
        if (n > capacity() - size_) [[unlikely]]
            growForAppend(n);
        std::uint8_t* at = data_ + size_;
        size_ += static_cast<std::uint32_t>(n);
        return at;
    }
    // Overwrites n bytes at pos; from pos on to the end when they reach it.
    void replace(std::size_t pos, const void* bytes, std::size_t n) {
        if (pos < size_ && pos + n < size_) {
            if (n) std::memcpy(data_ + pos, bytes, n);
            return;
        }
        replaceAtEnd(pos, bytes, n);
    }

    const std::uint8_t* data() const { return data_; }
    std::uint32_t size() const { return size_; }
    std::uint32_t blocks() const { return blocks_; }
    std::size_t capacity() const { return std::size_t{blocks_} * kBlockSize; }

private:
    // Room for n more bytes, or "append buffer overflow".
    void growForAppend(std::size_t n);
    // resize beyond the size, or "resize buffer overflow".
    void growTo(std::size_t n, std::uint8_t fill);
    // replace of bytes that reach the end.
    void replaceAtEnd(std::size_t pos, const void* bytes, std::size_t n);

    std::uint8_t* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t blocks_ = 0;
};

class ZQPack;
class ZQUnPack;

// A record with its own field order on the wire.
class Marshallable {
public:
    virtual ~Marshallable() = default;
    virtual void marshal(ZQPack& p) const = 0;
    virtual void unmarshal(ZQUnPack& up) = 0;
};

// Appends encoded values to a buffer; the message is the buffer's bytes
// from the start offset. A text over 65535 bytes cannot be encoded: it is
// refused (nothing written, logged once) and the message must not be sent.
class ZQPack {
public:
    static constexpr std::size_t kMaxVarstr = 65535;

    explicit ZQPack(ZQBlockBuffer& buffer, std::uint32_t offset = 0)
        : buffer_(buffer), offset_(offset) {}

    ZQPack& pushUint8(std::uint8_t v) { return pushLe(v); }
    ZQPack& pushUint16(std::uint16_t v) { return pushLe(v); }
    ZQPack& pushUint32(std::uint32_t v) { return pushLe(v); }
    ZQPack& pushUint64(std::uint64_t v) { return pushLe(v); }
    ZQPack& pushInt32(std::int32_t v) { return pushUint32(static_cast<std::uint32_t>(v)); }
    [[gnu::always_inline]] ZQPack& pushVarstr(const std::string& s) {
        return pushVarstr(s.data(), s.size());
    }
    [[gnu::always_inline]] ZQPack& pushVarstr(const void* bytes, std::size_t n) {
        if (n > kMaxVarstr) [[unlikely]]
            return refuseVarstr(n);
        // One extension: the count and the bytes together.
        std::uint8_t* at = buffer_.extend(2 + n);
        detail::storeLe(at, static_cast<std::uint16_t>(n));
        if (n) std::memcpy(at + 2, bytes, n);
        return *this;
    }
    ZQPack& pushBlock32(const void* bytes, std::size_t n);
    // Wide text as UTF-16LE units; the count is in bytes.
    ZQPack& pushBlock32(const std::u16string& text);
    ZQPack& pushMarshal(const Marshallable& m) {
        m.marshal(*this);
        return *this;
    }
    template <typename Container>
    ZQPack& pushContainer(const Container& c);

    // The message's bytes and length.
    const std::uint8_t* data() const { return buffer_.data() + offset_; }
    std::uint32_t size() const { return buffer_.size() - offset_; }
    std::uint32_t offset() const { return offset_; }
    ZQBlockBuffer& buffer() { return buffer_; }
    // True once a value could not be encoded.
    bool isRefused() const { return refused_; }

private:
    // Logs the refusal once; nothing is written.
    ZQPack& refuseVarstr(std::size_t n);
    template <typename T>
    [[gnu::always_inline]] ZQPack& pushLe(T v) {
        detail::storeLe(buffer_.extend(sizeof(T)), v);
        return *this;
    }

    ZQBlockBuffer& buffer_;
    std::uint32_t offset_;
    bool refused_ = false;
};

class ZQUnPack {
public:
    ZQUnPack(const void* data, std::size_t length);

    std::uint8_t popUint8() { return popLe<std::uint8_t>(); }
    std::uint16_t popUint16() { return popLe<std::uint16_t>(); }
    std::uint32_t popUint32() { return popLe<std::uint32_t>(); }
    std::uint64_t popUint64() { return popLe<std::uint64_t>(); }
    std::int32_t popInt32() { return static_cast<std::int32_t>(popUint32()); }
    // The next n bytes, or null (error set, nothing consumed).
    const std::uint8_t* popFetch(std::size_t n);
    // Reads a string into out; false (out empty) when it is cut short.
    [[gnu::always_inline]] bool popVarstr(std::string& out) {
        const std::uint8_t* countAt;
        const std::uint8_t* at;
        if (!take(2, countAt)) [[unlikely]] {
            out.clear();
            return false;
        }
        const std::size_t n = detail::loadLe<std::uint16_t>(countAt);
        if (!take(n, at)) [[unlikely]] {
            out.clear();
            return false;
        }
        out.assign(reinterpret_cast<const char*>(at), n);
        return true;
    }
    std::string popVarstr() {
        std::string s;
        popVarstr(s);
        return s;
    }
    // A block32's bytes in place; null with count 0 when cut short.
    const std::uint8_t* popBlock32(std::uint32_t& count);
    bool popBlock32(std::u16string& text);
    // A block32 whose count must equal size: copied into field only then
    // and when that many bytes remain; otherwise the field is left as it is
    // (the error flag set on too few bytes) and the count alone is consumed.
    bool popFixedBlock(void* field, std::size_t size);
    bool popMarshal(Marshallable& m) {
        m.unmarshal(*this);
        return !error_;
    }
    template <typename Container>
    ZQUnPack& popContainer(Container& c);

    bool hasError() const { return error_ != 0; }
    std::uint32_t remaining() const { return remaining_; }
    const std::uint8_t* cursor() const { return cursor_; }

private:
    [[gnu::always_inline]] bool take(std::size_t n, const std::uint8_t*& at) {
        if (n > remaining_) [[unlikely]] {
            error_ = 1;
            return false;
        }
        at = cursor_;
        cursor_ += n;
        remaining_ -= static_cast<std::uint32_t>(n);
        return true;
    }
    template <typename T>
    [[gnu::always_inline]] T popLe() {
        const std::uint8_t* at;
        if (!take(sizeof(T), at)) return 0;
        return detail::loadLe<T>(at);
    }

    std::uint32_t error_ = 0;
    const std::uint8_t* cursor_;
    std::uint32_t remaining_;
};

// A point: x then y, both i32.
struct ZQPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ZQPoint&, const ZQPoint&) = default;
};

namespace detail {

template <typename T>
void pushElement(ZQPack& p, const T& v) {
    if constexpr (std::is_base_of_v<Marshallable, T>) {
        p.pushMarshal(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        p.pushVarstr(v);
    } else if constexpr (std::is_same_v<T, ZQPoint>) {
        p.pushInt32(v.x);
        p.pushInt32(v.y);
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
        p.pushUint8(static_cast<std::uint8_t>(v));
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 2) {
        p.pushUint16(static_cast<std::uint16_t>(v));
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 4) {
        p.pushUint32(static_cast<std::uint32_t>(v));
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) == 8, "no encoding for this element");
        p.pushUint64(static_cast<std::uint64_t>(v));
    }
}

template <typename T>
void popElement(ZQUnPack& up, T& v) {
    if constexpr (std::is_base_of_v<Marshallable, T>) {
        up.popMarshal(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        up.popVarstr(v);
    } else if constexpr (std::is_same_v<T, ZQPoint>) {
        v.x = up.popInt32();
        v.y = up.popInt32();
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
        v = static_cast<T>(up.popUint8());
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 2) {
        v = static_cast<T>(up.popUint16());
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 4) {
        v = static_cast<T>(up.popUint32());
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) == 8, "no encoding for this element");
        v = static_cast<T>(up.popUint64());
    }
}

}  // namespace detail

template <typename Container>
ZQPack& ZQPack::pushContainer(const Container& c) {
    pushUint32(static_cast<std::uint32_t>(c.size()));
    for (const auto& v : c) detail::pushElement(*this, v);
    return *this;
}

template <typename Container>
ZQUnPack& ZQUnPack::popContainer(Container& c) {
    const std::uint32_t count = popUint32();
    // Every element takes at least one byte.
    const std::uint32_t limit = count < remaining_ ? count : remaining_;
    for (std::uint32_t i = 0; i < limit && !error_; ++i) {
        typename Container::value_type v{};
        detail::popElement(*this, v);
        if (error_) break;
        c.insert(c.end(), std::move(v));
    }
    // More elements than bytes left: the container is cut short.
    if (limit < count) error_ = 1;
    return *this;
}

}  // namespace tools::sox

using tools::sox::Marshallable;
using tools::sox::ZQBlockBuffer;
using tools::sox::ZQPack;
using tools::sox::ZQPoint;
using tools::sox::ZQUnPack;
