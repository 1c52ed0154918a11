// Received bytes read as sox records: every integer width, byte strings,
// containers of values and of records, versioned records nested in versioned
// bodies, and optional trailing groups. A record that reads must write back to
// bytes that read as the same record, and those bytes are canonical.
// Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/sox/sox.h"

namespace {

// Flat record with each integer width, a bool and a string; marshal and unmarshal use the same
// field order, and the round trip depends on that.
struct Leaf : sox::Marshallable {
    std::uint8_t a = 0;
    std::uint16_t b = 0;
    std::uint32_t c = 0;
    std::uint64_t d = 0;
    std::int64_t e = 0;
    bool f = false;
    std::string s;

    void marshal(sox::Pack& p) const override { p << a << b << c << d << e << f << s; }
    void unmarshal(const sox::Unpack& up) override { up >> a >> b >> c >> d >> e >> f >> s; }
    bool operator==(const Leaf& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && e == o.e && f == o.f && s == o.s;
    }
    // Orders by c alone, so in a std::set two leaves with equal c count as one element even when
    // operator== tells them apart.
    bool operator<(const Leaf& o) const { return c < o.c; }
};

// A versioned body with one optional trailing group.
struct Inner : sox::VSMarshallable {
    std::uint32_t id = 0;
    std::string name;
    std::vector<std::uint32_t> ids;
    Leaf leaf;
    std::map<std::uint32_t, std::string> props;  // optional
    std::uint16_t tail = 0x5A5A;                 // optional, group 2

    void vsMarshal(sox::VSPack& p) const override {
        p << id << name << ids << leaf << props << tail;
    }
    void vsUnmarshal(const sox::VSUnpack& up) override {
        up >> id >> name >> ids >> leaf;
        // Optional fields are read only while bytes remain in the versioned body. A body that ends
        // after leaf leaves props empty and tail at 0x5A5A; vsMarshal then writes both, so the
        // rewrite is longer yet reads back equal.
        if (up.size() > 0) up >> props;
        if (up.size() > 0) up >> tail;
    }
    bool operator==(const Inner& o) const {
        return version == o.version && id == o.id && name == o.name && ids == o.ids &&
               leaf == o.leaf && props == o.props && tail == o.tail;
    }
};

struct Outer : sox::VSMarshallable {
    Inner inner;
    std::list<std::string> names;
    std::set<std::uint64_t> keys;
    std::map<std::string, std::vector<std::string>> groups;
    std::vector<Leaf> leaves;
    std::set<Leaf> sortedLeaves;
    std::string blob;  // varstr32

    void vsMarshal(sox::VSPack& p) const override {
        // Inner is written through its own marshal, so its versioned body nests inside Outer's;
        // vsUnmarshal reads it back the same way.
        inner.marshal(p);
        p << names << keys << groups << leaves << sortedLeaves;
        // blob uses the 32-bit length form, so push_varstr32 and pop_varstr32 must pair up on the
        // two sides.
        p.push_varstr32(blob);
    }
    void vsUnmarshal(const sox::VSUnpack& up) override {
        inner.unmarshal(up);
        up >> names >> keys >> groups >> leaves >> sortedLeaves;
        blob = up.pop_varstr32();
    }
    bool operator==(const Outer& o) const {
        return version == o.version && inner == o.inner && names == o.names && keys == o.keys &&
               groups == o.groups && leaves == o.leaves && sortedLeaves == o.sortedLeaves &&
               blob == o.blob;
    }
};

// A plain record around them, as a packet body is.
struct Top : sox::Marshallable {
    std::uint32_t uri = 0;
    Outer outer;
    std::map<std::uint32_t, Inner> bodies;
    std::vector<std::vector<std::uint16_t>> grid;
    std::uint32_t optional = 77;  // optional

    void marshal(sox::Pack& p) const override { p << uri << outer << bodies << grid << optional; }
    void unmarshal(const sox::Unpack& up) override {
        up >> uri >> outer >> bodies >> grid;
        // optional keeps 77 when the input stops after grid, and the write always emits it.
        if (up.size() > 0) up >> optional;
    }
    bool operator==(const Top& o) const {
        return uri == o.uri && outer == o.outer && bodies == o.bodies && grid == o.grid &&
               optional == o.optional;
    }
};

// Returns false only on UnpackError. Bytes after a complete Top are not checked, so they are
// accepted and dropped.
bool read(const char* data, std::size_t size, Top& top) {
    try {
        sox::Unpack up(data, size);
        up >> top;
        return true;
    } catch (const sox::UnpackError&) {
        return false;
    }
}

std::string write(const Top& top) {
    sox::Buffer buf;
    sox::Pack pk(buf);
    pk << top;
    // An empty buffer may have no data pointer; the guard keeps the string from being built from
    // null.
    return std::string(buf.data() ? buf.data() : "", buf.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    Top top;
    if (!read(reinterpret_cast<const char*>(data), size, top)) return 0;
    const std::string again = write(top);
    Top back;
    // The rewrite must read back as a Top equal to the first one, including defaults such as tail
    // and optional that the input left out.
    if (!read(again.data(), again.size(), back) || !(back == top)) __builtin_trap();
    // The second write must match the first byte for byte: for an input without tail, again
    // already holds 0x5A5A, and back writes the same.
    if (write(back) != again) __builtin_trap();
    return 0;
}
