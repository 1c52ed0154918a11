#pragma once
// Records of the sox encoding: plain records write their fields with no prefix;
// versioned records carry a u32 prefix of body length (low 28 bits) and
// version (high 4 bits), and readers skip what of the body they did not read.
#include <cstdint>
#include <ostream>

#include "protocol/framlek_api.h"
#include "protocol/sox/pack.h"

namespace sox {

class FRAMLEK_API Marshallable {
public:
    virtual void marshal(Pack& p) const = 0;
    virtual void unmarshal(const Unpack& up) = 0;
    virtual ~Marshallable();
    virtual std::ostream& trace(std::ostream& os) const;
};

// Packer view for one versioned write: the same pushes on the same buffer.
class FRAMLEK_API VSPack : public Pack {
public:
    explicit VSPack(Pack& p);
    ~VSPack() override;

    VSPack& push_varstr(const void* data, std::size_t n);
    VSPack& push_varstr(const std::string& s) { return push_varstr(s.data(), s.size()); }
    // Patches 4 bytes at pos (appends when pos is at or past the end).
    void replace_uint32(std::size_t pos, std::uint32_t v);
};

// Reader view for one versioned body, ending where the body ends. size() is
// what is left of the body, so a body reader's "bytes left" test for optional
// trailing fields stops at the body's end, and a read past it fails rather
// than taking whatever follows the record.
class FRAMLEK_API VSUnpack : public Unpack {
public:
    VSUnpack(const char* data, std::size_t size, std::size_t floor);
    ~VSUnpack() override;
    std::size_t size() const { return m_size > m_floor ? m_size - m_floor : 0; }
    std::size_t floor() const { return m_floor; }

private:
    std::size_t m_floor;
};

class FRAMLEK_API VSMarshallable : public Marshallable {
public:
    void marshal(Pack& p) const override;
    void unmarshal(const Unpack& up) override;
    ~VSMarshallable() override;
    virtual void vsMarshal(VSPack& p) const = 0;
    virtual void vsUnmarshal(const VSUnpack& up) = 0;
    // A versioned record nested in another versioned body.
    virtual void marshal(VSPack& p) const;
    virtual void unmarshal(const VSUnpack& up);

    std::uint8_t version = 0;  // 4 bits
};

}  // namespace sox
