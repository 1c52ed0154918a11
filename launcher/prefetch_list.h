#pragma once
// The prefetch list config/ZQ.exe.dat of a client folder: for each file the
// byte ranges the client reads at start. Before the host frame is entered
// each range is handed to the kernel's read-ahead (POSIX_FADV_WILLNEED), so
// the reads are under way while the launcher goes on; the data itself is not
// touched here. Every failure is silent to the launcher.
//
// List layout (little-endian, u32 unless said otherwise):
//   0   16 bytes not interpreted
//   16  header name: up to 20 UTF-16 units, zero-terminated (40 bytes)
//   56  entry count
//   60  entries, back to back; then the CRC-32 (zlib's) of all earlier bytes
// Entry: kind flag, 4 bytes not interpreted, 260-byte zero-terminated path
// (UTF-8, relative to the base folder or absolute), page-group count, 16
// page groups of 24 bytes, range count n, n ranges of {image offset, file
// offset, length}.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

// posix_fadvise's shape: (fd, offset, length, advice) -> 0 or an errno value.
using AdviseFunc = std::function<int(int fd, off_t offset, off_t length, int advice)>;

inline constexpr char kPrefetchListName[] = "config/ZQ.exe.dat";

class PrefetchList {
public:
    // An empty baseFolder or headerName means none was given. advise defaults
    // to posix_fadvise.
    PrefetchList(std::string baseFolder, std::u16string headerName, AdviseFunc advise = {});

    // 0 when the list was processed; else ERROR_FILE_NOT_FOUND (no list),
    // ERROR_INVALID_DATA (short, CRC mismatch, no entries, header name not
    // the expected one, an entry past the end) or ERROR_READ_FAULT (cannot
    // read it). Nothing is read unless the whole list is valid; a
    // listed file that cannot be opened is skipped.
    std::uint32_t readList(const std::string& fileName);

private:
    std::string baseFolder_;
    std::u16string headerName_;
    AdviseFunc advise_;
};

// Runs the list kPrefetchListName of baseFolder; true when it was processed.
// allVersions is kept for the callers' sake: every system here is new enough.
bool runPrefetch(const std::string& baseFolder, const std::u16string& headerName, bool allVersions);
