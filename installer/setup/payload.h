#pragma once
// The installer's payload: a 7z archive appended to the program file, with a
// trailer at the file's very end that says where it lies.
//
//   [ELF program][7z archive][trailer: offset u64 | size u64 | magic 8 bytes]
//
// Both numbers little-endian; the archive ends where the trailer begins, so
// a file cut short, or grown at its end, has no payload. The payload is
// packed after the build, without linking again (installer/tools/pack-payload).
#include <cstddef>
#include <cstdint>
#include <string>

struct PayloadTrailer {
    std::uint64_t offset;  // first byte of the archive in the file
    std::uint64_t size;    // bytes of the archive
    char magic[8];         // kPayloadMagic
};
static_assert(sizeof(PayloadTrailer) == 24, "the trailer is 24 bytes");
static_assert(offsetof(PayloadTrailer, offset) == 0 && offsetof(PayloadTrailer, size) == 8 &&
                  offsetof(PayloadTrailer, magic) == 16,
              "the trailer's fields lie where pack-payload writes them");

inline constexpr std::size_t kPayloadTrailerSize = sizeof(PayloadTrailer);
inline constexpr char kPayloadMagic[8] = {'H', 'L', 'V', 'N', 'P', 'A', 'Y', '1'};

// Reads the trailer from the last kPayloadTrailerSize bytes of a file of
// fileSize bytes (`bytes` holds exactly those). True when the magic matches
// and a non-empty archive lies right before the trailer.
bool parsePayloadTrailer(const unsigned char* bytes, std::size_t count, std::uint64_t fileSize,
                         PayloadTrailer* out);
// The trailer's bytes, field by field.
void formatPayloadTrailer(const PayloadTrailer& trailer, unsigned char out[kPayloadTrailerSize]);

// The payload of a program file, mapped read-only: the bytes are read where
// they lie, never copied. Default path: the running program.
class PayloadResource {
public:
    PayloadResource() = default;
    ~PayloadResource();
    PayloadResource(const PayloadResource&) = delete;
    PayloadResource& operator=(const PayloadResource&) = delete;

    // Finds (without mapping) the payload's size; 0 when there is none.
    static std::uint64_t payloadSize(const std::string& path = "/proc/self/exe");

    // Maps the payload; false when the file has none or cannot be mapped.
    bool load(const std::string& path = "/proc/self/exe");
    void free();

    const void* data() const { return data_; }
    // Gives back the pages of the first `offset` bytes (they are read from
    // the file again when touched): a reader that is done with them keeps
    // the payload from staying resident.
    void releaseBefore(std::size_t offset) const;
    std::size_t size() const { return size_; }

private:
    void* map_ = nullptr;
    std::size_t mapLength_ = 0;
    const void* data_ = nullptr;
    std::size_t size_ = 0;
};
