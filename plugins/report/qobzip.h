#pragma once
// QobZip: the archive writer of the report archives, over minizip. It adds
// whole folders or single files, streaming their contents in 8 KiB reads
// (a file is never held in memory). Entries carry a zeroed time record, no
// extra fields and no comments; zip64 only for a source of 0xFFFFFFFF bytes
// or more. Entry names keep backslashes as separators unless slashes are
// asked for.
//
// Construction opens the archive (an existing one is extended after its
// entries) or throws std::runtime_error("Error creating zip in file!"); a
// refused entry throws "Error adding '<name>' to zip". Only regular files
// are packed: symbolic links (to files or folders) and special files are
// skipped, and no open waits (a FIFO without a writer is skipped at once). A
// source that is skipped or cannot be opened or read makes `add` return
// false after a log line; an entry cut short by a read error is closed where
// it stopped. One thread at a time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>

#include "platform/win/clock.h"

namespace ZelStatis {

class QobZip {
public:
    static constexpr unsigned kZipLevelFast = 0x08;  // deflate, level 1
    static constexpr unsigned kZipLevelBest = 0x10;  // deflate, level 9 (wins)
    static constexpr unsigned kZipKeepPath = 0x40;   // a file's whole path as its name

    explicit QobZip(const std::filesystem::path& archive);
    ~QobZip();
    QobZip(const QobZip&) = delete;
    QobZip& operator=(const QobZip&) = delete;

    // A folder: every file below it, named from the folder's own name on. A
    // file: named by its file name (or its whole path with kZipKeepPath).
    // False when a source could not be added whole; the others are added.
    bool add(const std::filesystem::path& path, unsigned flags, bool slashes);
    // One entry from an open stream; false without an open archive, with an
    // empty name, or when reading or writing failed.
    bool addStream(std::istream& in, const std::u16string& entryName, unsigned flags);
    // Writes the central directory and releases the archive.
    void close();
    bool isOpen() const { return open_; }
    // Entries this writer added (those cut short by a read error included).
    std::size_t entriesAdded() const { return added_; }

private:
    bool addFile(const std::filesystem::path& file, const std::u16string& entryName,
                 unsigned flags);

    std::filesystem::path archive_;
    void* writer_ = nullptr;  // minizip's zipFile
    bool open_ = false;
    std::size_t added_ = 0;
};

// Times a piece of work on the system's monotonic clock.
class QobStopwatch {
public:
    QobStopwatch() { start(); }
    void start() { start_ = win::nanoCounter(); }
    std::int64_t elapsedMs() const {
        return static_cast<std::int64_t>((win::nanoCounter() - start_) / 1'000'000);
    }

private:
    std::uint64_t start_ = 0;
};

}  // namespace ZelStatis
