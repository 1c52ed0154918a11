#pragma once
// A record T that travels zlib-compressed under its own URI: the u32 length
// of T's sox encoding, then that encoding compressed (compress2, level 1) as
// a u32-length byte string.
//
// Reading refuses an empty compressed field ("zip data is zero"), a stated
// length above kMaxUnzipped, and bytes that do not inflate within the stated
// length ("unzip error"), all as sox::UnpackError. Nothing is
// allocated from the stated length before it has passed that cap. Writing
// throws sox::PackError when compression fails rather than sending an empty
// field.
#include <cstdint>
#include <string>

#include "protocol/sox/marshallable.h"
#include "protocol/sox/pack.h"
#include "service/linkora_api.h"

namespace svczip {

inline constexpr std::uint32_t kMaxUnzipped = 4u << 20;

// compress2 at level 1; throws sox::PackError.
LINKORA_API std::string compress(const char* data, std::size_t size);
// At most `unzippedLength` bytes from `zipped`; throws sox::UnpackError.
LINKORA_API std::string uncompress(const std::string& zipped, std::uint32_t unzippedLength);

}  // namespace svczip

template <class T, std::uint32_t Uri>
struct ZipMarshal : public T {
    static constexpr std::uint32_t kUri = Uri;

    // As last read; writing computes its own.
    std::uint32_t unzippedLength = 0;
    std::string zipped;

    void marshal(sox::Pack& p) const override {
        sox::Buffer scratch;
        {
            sox::Pack inner(scratch);
            T::marshal(inner);
        }
        const std::string z = svczip::compress(scratch.data(), scratch.size());
        p.push_uint32(static_cast<std::uint32_t>(scratch.size()));
        p.push_varstr32(z);
    }

    void unmarshal(const sox::Unpack& up) override {
        unzippedLength = up.pop_uint32();
        zipped = up.pop_varstr32();
        if (zipped.empty()) throw sox::UnpackError("zip data is zero");
        const std::string plain = svczip::uncompress(zipped, unzippedLength);
        const sox::Unpack inner(plain.data(), plain.size());
        T::unmarshal(inner);
    }
};
