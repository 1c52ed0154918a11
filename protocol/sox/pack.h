#pragma once
// The sox packer and reader: little-endian integers, length-prefixed byte
// strings, containers with a u32 count. A packer, a reader and their buffer
// belong to the one thread that uses them.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "protocol/framlek_api.h"
#include "protocol/sox/block_buffer.h"
#include "protocol/sox/packet_error.h"

namespace sox {

class Marshallable;

// A byte string that is written with a u16 count; it does not own its bytes.
struct Varstr {
    const char* m_data = nullptr;
    std::size_t m_size = 0;
    Varstr() = default;
    Varstr(const char* data, std::size_t size) : m_data(data), m_size(size) {}
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
};

// Writer appending to a buffer it does not own, after `headerOffset` bytes
// reserved for a packet header.
class FRAMLEK_API Pack {
public:
    explicit Pack(Buffer& buffer, std::size_t headerOffset = 0);
    virtual ~Pack();
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;

    Buffer& buffer() { return *m_buffer; }
    std::size_t headerOffset() const { return m_offset; }
    const char* data() const { return m_buffer->data() + m_offset; }
    std::size_t size() const { return m_buffer->size() - m_offset; }

    Pack& push(const void* data, std::size_t n) {
        m_buffer->append(static_cast<const char*>(data), n);
        return *this;
    }
    Pack& push_uint8(std::uint8_t v) { return push(&v, 1); }
    Pack& push_uint16(std::uint16_t v);
    Pack& push_uint32(std::uint32_t v);
    Pack& push_uint64(std::uint64_t v);
    Pack& push_varstr(const void* data, std::size_t n);
    Pack& push_varstr(const Varstr& v) { return push_varstr(v.data(), v.size()); }
    Pack& push_varstr(const std::string& s) { return push_varstr(s.data(), s.size()); }
    Pack& push_varstr32(const void* data, std::size_t n);
    Pack& push_varstr32(const std::string& s) { return push_varstr32(s.data(), s.size()); }

protected:
    Buffer* m_buffer;
    std::size_t m_offset;
    // A versioned view says so in its own words, also for pushes reached
    // through the shared operators.
    const char* m_varstrTooBig = "push_varstr: varstr too big";
};

// Reader over bytes it does not own. Reads advance the position; a read that
// finds too few bytes throws and consumes nothing. Const, because records read
// themselves from a `const Unpack&`.
class FRAMLEK_API Unpack {
public:
    Unpack(const void* data, std::size_t size);
    virtual ~Unpack();
    Unpack(const Unpack&) = delete;
    Unpack& operator=(const Unpack&) = delete;

    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    std::uint8_t pop_uint8() const;
    std::uint16_t pop_uint16() const;
    std::uint32_t pop_uint32() const;
    std::uint64_t pop_uint64() const;
    std::int64_t pop_int64() const;
    std::uint32_t peek_uint32() const;
    const char* pop_fetch_ptr(std::size_t n) const;
    std::string pop_varstr() const;
    Varstr pop_varstr_ptr() const;
    std::string pop_varstr32() const;

    // Moves the reader; used by versioned records to skip what they did not read.
    void reset(const char* data, std::size_t size) const {
        m_data = data;
        m_size = size;
    }

protected:
    mutable const char* m_data;
    mutable std::size_t m_size;
};

// Integers.
inline Pack& operator<<(Pack& p, bool v) {
    return p.push_uint8(v ? 1 : 0);
}
inline Pack& operator<<(Pack& p, std::uint8_t v) {
    return p.push_uint8(v);
}
inline Pack& operator<<(Pack& p, std::uint16_t v) {
    return p.push_uint16(v);
}
inline Pack& operator<<(Pack& p, std::uint32_t v) {
    return p.push_uint32(v);
}
inline Pack& operator<<(Pack& p, std::int32_t v) {
    return p.push_uint32(static_cast<std::uint32_t>(v));
}
inline Pack& operator<<(Pack& p, std::uint64_t v) {
    return p.push_uint64(v);
}
inline Pack& operator<<(Pack& p, std::int64_t v) {
    return p.push_uint64(static_cast<std::uint64_t>(v));
}
inline Pack& operator<<(Pack& p, const std::string& s) {
    return p.push_varstr(s);
}
inline Pack& operator<<(Pack& p, const Varstr& s) {
    return p.push_varstr(s);
}
// A bare text pointer would otherwise turn into the bool overload and write
// one byte: say std::string or Varstr.
Pack& operator<<(Pack& p, const char* s) = delete;
FRAMLEK_API Pack& operator<<(Pack& p, const Marshallable& m);

inline const Unpack& operator>>(const Unpack& u, bool& v) {
    v = u.pop_uint8() != 0;
    return u;
}
inline const Unpack& operator>>(const Unpack& u, std::uint8_t& v) {
    v = u.pop_uint8();
    return u;
}
inline const Unpack& operator>>(const Unpack& u, std::uint16_t& v) {
    v = u.pop_uint16();
    return u;
}
inline const Unpack& operator>>(const Unpack& u, std::uint32_t& v) {
    v = u.pop_uint32();
    return u;
}
inline const Unpack& operator>>(const Unpack& u, std::int32_t& v) {
    v = static_cast<std::int32_t>(u.pop_uint32());
    return u;
}
inline const Unpack& operator>>(const Unpack& u, std::uint64_t& v) {
    v = u.pop_uint64();
    return u;
}
inline const Unpack& operator>>(const Unpack& u, std::int64_t& v) {
    v = u.pop_int64();
    return u;
}
inline const Unpack& operator>>(const Unpack& u, std::string& s) {
    s = u.pop_varstr();
    return u;
}
inline const Unpack& operator>>(const Unpack& u, Varstr& s) {
    s = u.pop_varstr_ptr();
    return u;
}
FRAMLEK_API const Unpack& operator>>(const Unpack& u, Marshallable& m);

// Containers: u32 count, then the elements in the container's order (sets and
// maps therefore ascending; a map entry is key then value).
template <class K, class V>
Pack& operator<<(Pack& p, const std::pair<K, V>& kv) {
    return p << kv.first << kv.second;
}

template <class Iter>
void marshal_container(Pack& p, Iter begin, Iter end, std::size_t count) {
    p.push_uint32(static_cast<std::uint32_t>(count));
    for (; begin != end; ++begin) p << *begin;
}
template <class C>
void marshal_container(Pack& p, const C& c) {
    marshal_container(p, c.begin(), c.end(), c.size());
}

template <class T, class A>
Pack& operator<<(Pack& p, const std::vector<T, A>& c) {
    marshal_container(p, c);
    return p;
}
template <class T, class A>
Pack& operator<<(Pack& p, const std::list<T, A>& c) {
    marshal_container(p, c);
    return p;
}
template <class T, class C, class A>
Pack& operator<<(Pack& p, const std::set<T, C, A>& c) {
    marshal_container(p, c);
    return p;
}
template <class K, class V, class C, class A>
Pack& operator<<(Pack& p, const std::map<K, V, C, A>& c) {
    marshal_container(p, c);
    return p;
}

// The count is not checked against the bytes left: a short input fails in the
// element read that runs out.
template <class T, class A>
const Unpack& operator>>(const Unpack& u, std::vector<T, A>& c) {
    for (std::uint32_t n = u.pop_uint32(); n > 0; --n) {
        T v{};
        u >> v;
        c.push_back(std::move(v));
    }
    return u;
}
template <class T, class A>
const Unpack& operator>>(const Unpack& u, std::list<T, A>& c) {
    for (std::uint32_t n = u.pop_uint32(); n > 0; --n) {
        T v{};
        u >> v;
        c.push_back(std::move(v));
    }
    return u;
}
// Sets and maps insert with the previous entry as hint (sorted input: constant
// time per entry); a repeated key keeps its first value.
template <class T, class C, class A>
const Unpack& operator>>(const Unpack& u, std::set<T, C, A>& c) {
    auto hint = c.end();
    for (std::uint32_t n = u.pop_uint32(); n > 0; --n) {
        T v{};
        u >> v;
        hint = c.insert(hint, std::move(v));
        ++hint;
    }
    return u;
}
template <class K, class V, class C, class A>
const Unpack& operator>>(const Unpack& u, std::map<K, V, C, A>& c) {
    auto hint = c.end();
    for (std::uint32_t n = u.pop_uint32(); n > 0; --n) {
        K k{};
        V v{};
        u >> k >> v;
        hint = c.emplace_hint(hint, std::move(k), std::move(v));
        ++hint;
    }
    return u;
}

}  // namespace sox
