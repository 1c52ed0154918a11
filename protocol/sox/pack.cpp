/*
 * Holds the little-endian byte packer and reader of the sox encoding. Pack appends to a Buffer and
 * first makes sure the first headerOffset bytes exist, so a caller can patch a header over them
 * once the body is written. Unpack reads through a const reference while advancing its pointer and
 * remaining count, and each pop checks the remaining count before it moves. Strings carry a u16
 * length prefix (varstr) or a u32 one (varstr32), and the stream operators hand a whole record to
 * its own marshal or unmarshal.
 */
#include "protocol/sox/pack.h"

#include "protocol/sox/marshallable.h"

namespace sox {

PacketError::~PacketError() = default;
PackError::~PackError() = default;
UnpackError::~UnpackError() = default;

namespace {
// Writes the n low bytes, lowest first: 0x1234 with n 2 gives the bytes 34 12.
void putLe(char* out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint64_t getLe(const char* in, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}
}  // namespace

Pack::Pack(Buffer& buffer, std::size_t headerOffset) : m_buffer(&buffer), m_offset(headerOffset) {
    // Pads with zeros only when the buffer is shorter than the offset; a longer buffer keeps its
    // content, and pushes append after its current end.
    if (m_buffer->size() < m_offset) m_buffer->resize(m_offset);
}
Pack::~Pack() = default;

Pack& Pack::push_uint16(std::uint16_t v) {
    char b[2];
    putLe(b, v, 2);
    return push(b, 2);
}
Pack& Pack::push_uint32(std::uint32_t v) {
    char b[4];
    putLe(b, v, 4);
    return push(b, 4);
}
Pack& Pack::push_uint64(std::uint64_t v) {
    // Low word first, then high word: the same bytes as a little-endian u64.
    char b[8];
    putLe(b, v, 8);
    return push(b, 8);
}
Pack& Pack::push_varstr(const void* data, std::size_t n) {
    // Over 65535 bytes throws before anything is written, so the buffer is left unchanged.
    if (n > 0xFFFF) throw PackError(m_varstrTooBig);
    push_uint16(static_cast<std::uint16_t>(n));
    return push(data, n);
}
Pack& Pack::push_varstr32(const void* data, std::size_t n) {
    push_uint32(static_cast<std::uint32_t>(n));
    return push(data, n);
}

Unpack::Unpack(const void* data, std::size_t size)
    : m_data(static_cast<const char*>(data)), m_size(size) {}
Unpack::~Unpack() = default;

// The size test comes before the pointer moves, so a failed pop throws with the reader where it
// was.
std::uint8_t Unpack::pop_uint8() const {
    if (m_size < 1) throw UnpackError("pop_uint8: not enough data");
    const auto v = static_cast<std::uint8_t>(*m_data);
    m_data += 1;
    m_size -= 1;
    return v;
}
std::uint16_t Unpack::pop_uint16() const {
    if (m_size < 2) throw UnpackError("pop_uint16: not enough data");
    const auto v = static_cast<std::uint16_t>(getLe(m_data, 2));
    m_data += 2;
    m_size -= 2;
    return v;
}
std::uint32_t Unpack::pop_uint32() const {
    if (m_size < 4) throw UnpackError("pop_uint32: not enough data");
    const auto v = static_cast<std::uint32_t>(getLe(m_data, 4));
    m_data += 4;
    m_size -= 4;
    return v;
}
std::uint64_t Unpack::pop_uint64() const {
    if (m_size < 8) throw UnpackError("pop_uint64: not enough data");
    const auto v = getLe(m_data, 8);
    m_data += 8;
    m_size -= 8;
    return v;
}
std::int64_t Unpack::pop_int64() const {
    if (m_size < 8) throw UnpackError("pop_int64: not enough data");
    const auto v = static_cast<std::int64_t>(getLe(m_data, 8));
    m_data += 8;
    m_size -= 8;
    return v;
}
// Does not advance; readVersioned uses it to check the body length before it consumes the prefix.
std::uint32_t Unpack::peek_uint32() const {
    if (m_size < 4) throw UnpackError("peek_uint32: not enough data");
    return static_cast<std::uint32_t>(getLe(m_data, 4));
}
// The returned pointer points into the reader's source bytes, not a copy, and is valid only while
// that data lives.
const char* Unpack::pop_fetch_ptr(std::size_t n) const {
    if (m_size < n) throw UnpackError("pop_fetch_ptr: not enough data");
    const char* p = m_data;
    m_data += n;
    m_size -= n;
    return p;
}
std::string Unpack::pop_varstr() const {
    const Varstr v = pop_varstr_ptr();
    return std::string(v.data(), v.size());
}
Varstr Unpack::pop_varstr_ptr() const {
    // The length is consumed before the fetch, so a string cut short throws with the reader
    // already past its 2-byte prefix; the Varstr is a view, and pop_varstr copies it into a
    // std::string.
    const std::size_t n = pop_uint16();
    return Varstr(pop_fetch_ptr(n), n);
}
std::string Unpack::pop_varstr32() const {
    const std::size_t n = pop_uint32();
    const char* p = pop_fetch_ptr(n);
    return std::string(p, n);
}

// The record chooses its own layout; a versioned record adds its prefix here through its
// overridden marshal.
Pack& operator<<(Pack& p, const Marshallable& m) {
    m.marshal(p);
    return p;
}
const Unpack& operator>>(const Unpack& u, Marshallable& m) {
    m.unmarshal(u);
    return u;
}

}  // namespace sox
