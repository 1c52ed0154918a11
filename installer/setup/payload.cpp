/*
 * Finds and maps the 7z payload that is appended to the program file. openWithTrailer reads the
 * file's last kPayloadTrailerSize bytes and checks them with parsePayloadTrailer, which accepts
 * them only when the magic matches and the archive ends exactly where the trailer starts. load
 * then maps that region read-only from a page-aligned offset and points data_ at the archive's
 * first byte. releaseBefore lets the extractor give back pages it has passed, and free unmaps and
 * clears every field, so load can run again.
 */
#include "installer/setup/payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::uint64_t get64(const unsigned char* p) {
    std::uint64_t v = 0;
    // Little-endian: p[7] is shifted in first and p[0] ends up lowest, so the bytes 01 00 00 00 00
    // 00 00 00 give 1.
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void put64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Opens the file and reads its trailer.
int openWithTrailer(const std::string& path, PayloadTrailer* trailer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    unsigned char tail[kPayloadTrailerSize];
    // A directory, a pipe or a file shorter than the trailer has no payload.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) >= kPayloadTrailerSize;
    if (ok) {
        const off_t at = st.st_size - static_cast<off_t>(kPayloadTrailerSize);
        ssize_t n;
        do {
            // Retried only when a signal interrupts it; a short read fails the size check below.
            n = ::pread(fd, tail, sizeof tail, at);
        } while (n < 0 && errno == EINTR);
        ok =
            n == static_cast<ssize_t>(sizeof tail) &&
            parsePayloadTrailer(tail, sizeof tail, static_cast<std::uint64_t>(st.st_size), trailer);
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool parsePayloadTrailer(const unsigned char* bytes, std::size_t count, std::uint64_t fileSize,
                         PayloadTrailer* out) {
    if (!bytes || count != kPayloadTrailerSize || fileSize < kPayloadTrailerSize) return false;
    PayloadTrailer t{};
    t.offset = get64(bytes + offsetof(PayloadTrailer, offset));
    t.size = get64(bytes + offsetof(PayloadTrailer, size));
    std::memcpy(t.magic, bytes + offsetof(PayloadTrailer, magic), sizeof t.magic);
    if (std::memcmp(t.magic, kPayloadMagic, sizeof kPayloadMagic) != 0) return false;
    const std::uint64_t end = fileSize - kPayloadTrailerSize;
    // Written so that no sum can wrap.
    if (t.size == 0 || t.offset > end || t.size != end - t.offset) return false;
    // size_ and the mapping length are size_t, so on a 32-bit build a larger archive is refused
    // here rather than truncated later.
    if (t.size > SIZE_MAX) return false;
    if (out) *out = t;
    return true;
}

void formatPayloadTrailer(const PayloadTrailer& trailer, unsigned char out[kPayloadTrailerSize]) {
    put64(out + offsetof(PayloadTrailer, offset), trailer.offset);
    put64(out + offsetof(PayloadTrailer, size), trailer.size);
    std::memcpy(out + offsetof(PayloadTrailer, magic), trailer.magic, sizeof trailer.magic);
}

PayloadResource::~PayloadResource() {
    free();
}

std::uint64_t PayloadResource::payloadSize(const std::string& path) {
    PayloadTrailer t{};
    const int fd = openWithTrailer(path, &t);
    if (fd < 0) return 0;
    ::close(fd);
    return t.size;
}

bool PayloadResource::load(const std::string& path) {
    free();
    PayloadTrailer t{};
    const int fd = openWithTrailer(path, &t);
    if (fd < 0) return false;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned file offset. With 4096-byte pages and an offset of 10000, start is
    // 8192, so the mapping begins 1808 bytes early and length includes them.
    const std::uint64_t start = t.offset / page * page;
    const std::size_t length = static_cast<std::size_t>(t.offset - start + t.size);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    ::close(fd);
    if (map == MAP_FAILED) return false;
    // Read once, front to back.
    ::madvise(map, length, MADV_SEQUENTIAL);
    map_ = map;
    mapLength_ = length;
    // data_ skips the alignment slack, so callers see only the archive's bytes.
    data_ = static_cast<const unsigned char*>(map) + (t.offset - start);
    size_ = static_cast<std::size_t>(t.size);
    return true;
}

void PayloadResource::releaseBefore(std::size_t offset) const {
    if (!map_) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto* base = static_cast<const unsigned char*>(map_);
    const auto* end = static_cast<const unsigned char*>(data_) + std::min(offset, size_);
    // Counted from the mapping's start and rounded down to whole pages, so a page that still holds
    // bytes at or after offset is kept. An offset past the payload is clamped to size_.
    const std::size_t length = static_cast<std::size_t>(end - base) / page * page;
    // A private mapping of a file that was never written: the pages come
    // back from the file.
    if (length > 0) ::madvise(map_, length, MADV_DONTNEED);
}

void PayloadResource::free() {
    // Clearing all four fields makes free repeatable, so load and the destructor can call it
    // unconditionally.
    if (map_) ::munmap(map_, mapLength_);
    map_ = nullptr;
    mapLength_ = 0;
    data_ = nullptr;
    size_ = 0;
}
