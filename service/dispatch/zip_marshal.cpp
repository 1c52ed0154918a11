/*
 * Compresses and restores byte blocks with zlib, refusing any uncompressed size above kMaxUnzipped
 * and reporting every failure by throwing a sox pack or unpack error.
 */
#include "service/dispatch/zip_marshal.h"

#include <zlib.h>

#include "protocol/sox/packet_error.h"

namespace svczip {

std::string compress(const char* data, std::size_t size) {
    if (size > kMaxUnzipped) throw sox::PackError("zip data too big");
    uLongf zlen = compressBound(static_cast<uLong>(size));
    // The buffer is sized by compressBound so compress2 has room; it is trimmed to the produced
    // length after level-1 compression.
    std::string out(zlen, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &zlen,
                             reinterpret_cast<const Bytef*>(data), static_cast<uLong>(size), 1);
    if (rc != Z_OK) throw sox::PackError("zip error");
    out.resize(zlen);
    return out;
}

std::string uncompress(const std::string& zipped, std::uint32_t unzippedLength) {
    if (unzippedLength > kMaxUnzipped) throw sox::UnpackError("unzip length too big");
    // The caller's length caps the output: data inflating past it makes ::uncompress fail and
    // throw, while shorter output is trimmed.
    std::string out(unzippedLength, '\0');
    uLongf len = static_cast<uLongf>(out.size());
    const int rc = ::uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                                reinterpret_cast<const Bytef*>(zipped.data()),
                                static_cast<uLong>(zipped.size()));
    if (rc != Z_OK) throw sox::UnpackError("unzip error");
    out.resize(len);
    return out;
}

}  // namespace svczip
