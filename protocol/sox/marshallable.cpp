#include "protocol/sox/marshallable.h"

namespace sox {

Marshallable::~Marshallable() = default;

std::ostream& Marshallable::trace(std::ostream& os) const {
    return os << "trace Marshallable [ not immplement ]";
}

VSPack::VSPack(Pack& p) : Pack(p.buffer(), p.headerOffset()) {
    m_varstrTooBig = "push_varstr: sox::Varstr too big";
}
VSPack::~VSPack() = default;

VSPack& VSPack::push_varstr(const void* data, std::size_t n) {
    if (n > 0xFFFF) throw PackError(m_varstrTooBig);
    push_uint16(static_cast<std::uint16_t>(n));
    push(data, n);
    return *this;
}

void VSPack::replace_uint32(std::size_t pos, std::uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    if (!m_buffer->replace(pos, b, 4)) throw PackError("append buffer overflow");
}

VSUnpack::VSUnpack(const char* data, std::size_t size, std::size_t floor)
    : Unpack(data, size), m_floor(floor) {}
VSUnpack::~VSUnpack() = default;

VSMarshallable::~VSMarshallable() = default;

namespace {
void writeVersioned(const VSMarshallable& rec, Pack& p) {
    Buffer& buf = p.buffer();
    const std::size_t pos = buf.size();
    p.push_uint32(0);
    VSPack view(p);
    rec.vsMarshal(view);
    const std::size_t len = buf.size() - pos - 4;
    view.replace_uint32(pos, static_cast<std::uint32_t>(len & 0x0FFFFFFF) |
                                 (static_cast<std::uint32_t>(rec.version & 0xF) << 28));
}

void readVersioned(VSMarshallable& rec, const Unpack& up) {
    const std::uint32_t prefix = up.peek_uint32();
    const std::size_t len = prefix & 0x0FFFFFFF;
    if (len > up.size() - 4) throw UnpackError("VSMarshallable: body length beyond data");
    up.pop_uint32();
    rec.version = static_cast<std::uint8_t>(prefix >> 28);
    const char* start = up.data();
    const std::size_t remain = up.size();
    // The view ends where the body ends: a body reader that wants more fails
    // instead of reading the bytes after the record, which would then be
    // read twice (and a nested record is held to its enclosing body).
    VSUnpack view(start, len, 0);
    rec.vsUnmarshal(view);
    // Whatever the body reader consumed, continue after the body.
    up.reset(start + len, remain - len);
}
}  // namespace

void VSMarshallable::marshal(Pack& p) const {
    writeVersioned(*this, p);
}
void VSMarshallable::unmarshal(const Unpack& up) {
    readVersioned(*this, up);
}
void VSMarshallable::marshal(VSPack& p) const {
    writeVersioned(*this, p);
}
void VSMarshallable::unmarshal(const VSUnpack& up) {
    readVersioned(*this, up);
}

}  // namespace sox
