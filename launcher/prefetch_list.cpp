#include "launcher/prefetch_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/debugout.h"
#include "platform/win/hresult.h"
#include "platform/win/strings.h"

namespace {

constexpr std::size_t kHeaderSize = 60;
constexpr std::size_t kHeaderNameOffset = 16;
constexpr std::size_t kHeaderNameUnits = 20;
constexpr std::size_t kCountOffset = 56;
constexpr std::size_t kEntryFixedSize = 660;
constexpr std::size_t kEntryPathOffset = 8;
constexpr std::size_t kEntryPathSize = 260;
constexpr std::size_t kEntryRangeCountOffset = 656;
constexpr std::size_t kRangeSize = 12;

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::string combine(const std::string& base, const std::string& name) {
    if (base.empty() || (!name.empty() && name[0] == '/')) return name;
    return base.back() == '/' ? base + name : base + '/' + name;
}

// Opens a regular file for reading without ever blocking on it (a FIFO or a
// device in the list must not hold the launcher up); -1 otherwise.
int openRegular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The whole list. Read, not mapped: a mapped file that another program cuts
// short while it is read would end the launcher with SIGBUS.
bool readAll(int fd, std::size_t sizeHint, std::vector<unsigned char>& out) {
    out.resize(sizeHint);
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(out.size() + 65536);
        const ssize_t got = ::read(fd, out.data() + have, out.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    out.resize(have);
    return true;
}

}  // namespace

PrefetchList::PrefetchList(std::string baseFolder, std::u16string headerName, AdviseFunc advise)
    : baseFolder_(std::move(baseFolder)),
      headerName_(std::move(headerName)),
      advise_(advise ? std::move(advise) : AdviseFunc(&::posix_fadvise)) {}

std::uint32_t PrefetchList::readList(const std::string& fileName) {
    const int fd = openRegular(combine(baseFolder_, fileName));
    if (fd < 0) {
        win::outputDebugStringW(u"该目录下zq.exe.dat不存在\n");
        return ERROR_FILE_NOT_FOUND;
    }
    struct stat st {};
    std::vector<unsigned char> bytes;
    const bool ok =
        ::fstat(fd, &st) == 0 && readAll(fd, static_cast<std::size_t>(st.st_size), bytes);
    ::close(fd);
    if (!ok) return ERROR_READ_FAULT;
    // At least the header and the CRC.
    if (bytes.size() < kHeaderSize + 4) return ERROR_INVALID_DATA;
    const std::size_t size = bytes.size();
    const unsigned char* d = bytes.data();

    // The CRC covers everything before it; zlib's crc32 takes at most 4 GiB
    // per call.
    const std::size_t body = size - 4;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::size_t done = 0; done < body;) {
        const std::size_t piece = body - done < (1u << 30) ? body - done : (1u << 30);
        crc = ::crc32(crc, d + done, static_cast<uInt>(piece));
        done += piece;
    }
    if (static_cast<std::uint32_t>(crc) != le32(d + body)) return ERROR_INVALID_DATA;

    if (!headerName_.empty()) {
        std::u16string name;
        for (std::size_t i = 0; i < kHeaderNameUnits; ++i) {
            const unsigned char* u = d + kHeaderNameOffset + 2 * i;
            const char16_t c = static_cast<char16_t>(u[0] | u[1] << 8);
            if (c == 0) break;
            name += c;
        }
        if (name != headerName_) return ERROR_INVALID_DATA;
    }
    const std::uint32_t count = le32(d + kCountOffset);
    if (count == 0) return ERROR_INVALID_DATA;
    // Every entry must lie before the CRC before anything is read.
    std::size_t off = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (body - off < kEntryFixedSize) return ERROR_INVALID_DATA;
        const std::uint64_t n = le32(d + off + kEntryRangeCountOffset);
        const std::uint64_t entrySize = kEntryFixedSize + kRangeSize * n;
        if (body - off < entrySize) return ERROR_INVALID_DATA;
        off += static_cast<std::size_t>(entrySize);
    }

    const std::uint64_t startNs = win::nanoCounter();
    off = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = d + off;
        const std::uint32_t n = le32(e + kEntryRangeCountOffset);
        off += kEntryFixedSize + kRangeSize * std::size_t{n};
        if (n == 0) continue;
        const char* rawPath = reinterpret_cast<const char*>(e + kEntryPathOffset);
        const std::size_t pathLen = ::strnlen(rawPath, kEntryPathSize);
        if (pathLen == 0 || pathLen == kEntryPathSize) continue;  // no terminated path
        // Whether the file could be mapped as an image (the kind flag) does
        // not matter here: the kernel reads every file's ranges ahead alike.
        const int file = openRegular(combine(baseFolder_, std::string(rawPath, pathLen)));
        if (file < 0) continue;
        for (std::uint32_t r = 0; r < n; ++r) {
            const unsigned char* range = e + kEntryFixedSize + kRangeSize * r;
            const std::uint32_t fileOffset = le32(range + 4);
            const std::uint32_t length = le32(range + 8);
            // Length 0 would advise the whole rest of the file.
            if (length == 0) continue;
            advise_(file, static_cast<off_t>(fileOffset), static_cast<off_t>(length),
                    POSIX_FADV_WILLNEED);
        }
        ::close(file);
    }
    const std::uint64_t elapsed = win::nanoCounter() - startNs;
    win::outputDebugStringW(u"预读时间：" + win::utf8ToUtf16(std::to_string(elapsed)) + u"\n");
    return 0;
}

bool runPrefetch(const std::string& baseFolder, const std::u16string& headerName,
                 bool allVersions) {
    (void)allVersions;
    PrefetchList list(baseFolder, headerName);
    return list.readList(kPrefetchListName) == 0;
}
