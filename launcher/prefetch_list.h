#pragma once
// The prefetch list config/ZQ.exe.dat of a client folder: for each file the
// byte ranges the client reads at start. Before the host frame is entered
// every range is read (the data is dropped: only the file cache it fills
// counts), and the launcher waits for the reads of each file before it goes
// on to the next. Every failure is silent to the launcher.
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
//
// Threads: the reads run on a few reader threads of the list's own; the
// calling thread issues them and waits. A read that hangs (a stalled disk or
// network mount) holds up its file for the silence limit only: the launcher
// goes on, and the reader stays with its read, keeping nothing of the caller's
// alive. Reader threads are never stopped; those not inside such a read end
// before readList returns.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// pread's shape: (fd, buffer, count, offset) -> bytes read, 0 at the end of
// the file, -1 with errno set. Called from the reader threads, several at once.
using ReadFunc = std::function<ssize_t(int fd, void* buffer, std::size_t count, off_t offset)>;

inline constexpr char kPrefetchListName[] = "config/ZQ.exe.dat";
// How long the reads of one file may go without any of them completing before
// the launcher stops waiting for that file. On the clock of platform/win.
inline constexpr std::chrono::milliseconds kPrefetchSilenceLimit{5000};

struct PrefetchRange {
    std::uint32_t imageOffset = 0;  // not used here: no file is mapped as an image
    std::uint32_t fileOffset = 0;
    std::uint32_t length = 0;
    bool operator==(const PrefetchRange&) const = default;
};

struct PrefetchEntry {
    std::uint32_t kind = 0;  // not 0: the file could be mapped as an image
    std::string path;        // empty when the entry's path is not terminated
    std::vector<PrefetchRange> ranges;
    bool operator==(const PrefetchEntry&) const = default;
};

// Checks a whole list and splits it into its entries: 0, or ERROR_INVALID_DATA
// and no entries (shorter than a header and its CRC, CRC mismatch, no
// entries, the header name not `headerName` when that is not empty, an entry
// past the end).
std::uint32_t parsePrefetchList(const unsigned char* data, std::size_t size,
                                std::u16string_view headerName,
                                std::vector<PrefetchEntry>& entries);

class PrefetchList {
public:
    // An empty baseFolder or headerName means none was given. read defaults
    // to pread.
    PrefetchList(std::string baseFolder, std::u16string headerName, ReadFunc read = {});

    // 0 when the list was processed; else ERROR_FILE_NOT_FOUND (no list),
    // ERROR_INVALID_DATA (see parsePrefetchList) or ERROR_READ_FAULT (cannot
    // read it). Nothing is read unless the whole list is valid; a listed file
    // that cannot be opened is skipped. Returns once every range is read, or
    // given up on after kPrefetchSilenceLimit without a completed read of its
    // file.
    std::uint32_t readList(const std::string& fileName);

private:
    std::string baseFolder_;
    std::u16string headerName_;
    ReadFunc read_;
};

// Runs the list kPrefetchListName of baseFolder; true when it was processed.
// allVersions is kept for the callers' sake: every system here is new enough.
bool runPrefetch(const std::string& baseFolder, const std::u16string& headerName, bool allVersions);
