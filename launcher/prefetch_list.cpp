#include "launcher/prefetch_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/win/clock.h"
#include "platform/win/clock_wait.h"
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

// Reads in flight at once: enough to keep a disk's queue busy.
constexpr unsigned kReaders = 4;
// Readers stuck in reads that never return are replaced, up to this many
// threads in all; past that the rest of the list is not read.
constexpr unsigned kMaxReaderThreads = 16;
// The most one read call takes in: a range of the list may claim up to 4 GiB,
// and each reader's scratch buffer stays this small whatever it claims.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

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

// A listed file, closed when the last read that needs it is done, so that a
// read outliving the wait never lands in a descriptor already reused.
struct OpenFile {
    explicit OpenFile(int f) : fd(f) {}
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int fd;
};

struct RangeRead {
    std::shared_ptr<OpenFile> file;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t batch;  // the file's turn
};

// What the caller's thread and the reader threads share; each reader holds a
// reference, so a reader that comes back from a read long after readList
// returned still finds it.
struct ReaderPool {
    ReaderPool(ReadFunc r, std::size_t piece) : read(std::move(r)), pieceSize(piece) {}

    const ReadFunc read;
    const std::size_t pieceSize;

    std::mutex mutex;
    std::condition_variable work;  // readers: a read is queued, or closing
    std::condition_variable done;  // the caller: a read completed, or a reader left
    std::deque<RangeRead> queue;
    std::uint64_t batch = 0;        // the turn of the file waited for
    std::size_t pending = 0;        // its reads not done, queued or running
    std::uint64_t completions = 0;  // reads done in any turn waited for
    unsigned threads = 0;           // readers alive
    unsigned stuck = 0;             // readers in a read no longer waited for
    unsigned started = 0;           // readers ever started
    bool closing = false;
};

void readRange(const ReaderPool& pool, const RangeRead& r, std::vector<unsigned char>& buffer) {
    std::uint64_t offset = r.offset;
    std::uint64_t left = r.length;
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        const ssize_t got = pool.read(r.file->fd, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // the end of the file, or a read error: the rest is left
        offset += static_cast<std::uint64_t>(got);
        left -= std::min<std::uint64_t>(left, static_cast<std::uint64_t>(got));
    }
}

void readerMain(std::shared_ptr<ReaderPool> pool) {
    std::vector<unsigned char> buffer(pool->pieceSize);
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        pool->work.wait(lock, [&] { return pool->closing || !pool->queue.empty(); });
        if (pool->queue.empty()) break;
        RangeRead r = std::move(pool->queue.front());
        pool->queue.pop_front();
        lock.unlock();
        readRange(*pool, r, buffer);
        r.file.reset();
        lock.lock();
        if (r.batch == pool->batch) {
            --pool->pending;
            ++pool->completions;
            pool->done.notify_all();
        } else {
            --pool->stuck;  // its file was given up on: back in service
        }
    }
    --pool->threads;
    pool->done.notify_all();
}

// Issues the reads of one file at a time and waits for them.
class RangeReader {
public:
    RangeReader(ReadFunc read, std::uint32_t largestRange)
        : pool_(std::make_shared<ReaderPool>(
              std::move(read),
              std::max<std::size_t>(1, std::min<std::size_t>(largestRange, kReadPiece)))) {}

    // The readers not held by a read end here; those are left to it.
    ~RangeReader() {
        std::unique_lock<std::mutex> lock(pool_->mutex);
        pool_->closing = true;
        pool_->work.notify_all();
        pool_->done.wait(lock, [&] { return pool_->threads == pool_->stuck; });
    }
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;

    // Reads every range of one file; false when no reader is left to do it
    // (all of them hang in earlier reads), so that the rest of the list can
    // be dropped.
    bool readFile(const std::shared_ptr<OpenFile>& file, const std::vector<PrefetchRange>& ranges) {
        ReaderPool& p = *pool_;
        std::unique_lock<std::mutex> lock(p.mutex);
        const std::uint64_t batch = ++p.batch;
        for (const PrefetchRange& r : ranges) {
            // Length 0 reads nothing.
            if (r.length == 0) continue;
            p.queue.push_back({file, r.fileOffset, r.length, batch});
            ++p.pending;
        }
        if (p.pending == 0) return true;
        const unsigned want = static_cast<unsigned>(std::min<std::size_t>(kReaders, p.pending));
        while (p.threads - p.stuck < want && p.started < kMaxReaderThreads && startReader()) {
        }
        if (p.threads == p.stuck) {
            giveUp();
            return false;
        }
        // The lock is held from queueing the reads until the wait below
        // begins: no read is taken up before the limit runs.
        p.work.notify_all();
        while (p.pending > 0) {
            const std::uint64_t seen = p.completions;
            if (!win::waitOnClock(p.done, lock, kPrefetchSilenceLimit,
                                  [&] { return p.pending == 0 || p.completions != seen; })) {
                giveUp();  // silence: no read of this file completed in time
                break;
            }
        }
        return true;
    }

private:
    // With the lock held.
    bool startReader() {
        try {
            std::thread(readerMain, pool_).detach();
        } catch (const std::system_error&) {
            return false;
        }
        ++pool_->threads;
        ++pool_->started;
        return true;
    }

    // With the lock held: the queued reads are dropped, the running ones are
    // left to their readers, and the next turn begins.
    void giveUp() {
        ReaderPool& p = *pool_;
        p.stuck += static_cast<unsigned>(p.pending - p.queue.size());
        p.queue.clear();
        p.pending = 0;
        ++p.batch;
    }

    std::shared_ptr<ReaderPool> pool_;
};

ssize_t preadFile(int fd, void* buffer, std::size_t count, off_t offset) {
    return ::pread(fd, buffer, count, offset);
}

}  // namespace

std::uint32_t parsePrefetchList(const unsigned char* d, std::size_t size,
                                std::u16string_view headerName,
                                std::vector<PrefetchEntry>& entries) {
    entries.clear();
    // At least the header and the CRC.
    if (size < kHeaderSize + 4) return ERROR_INVALID_DATA;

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

    if (!headerName.empty()) {
        std::u16string name;
        for (std::size_t i = 0; i < kHeaderNameUnits; ++i) {
            const unsigned char* u = d + kHeaderNameOffset + 2 * i;
            const char16_t c = static_cast<char16_t>(u[0] | u[1] << 8);
            if (c == 0) break;
            name += c;
        }
        if (name != headerName) return ERROR_INVALID_DATA;
    }
    const std::uint32_t count = le32(d + kCountOffset);
    if (count == 0) return ERROR_INVALID_DATA;
    // Every entry must lie before the CRC before anything is taken.
    std::size_t off = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (body - off < kEntryFixedSize) return ERROR_INVALID_DATA;
        const std::uint64_t n = le32(d + off + kEntryRangeCountOffset);
        const std::uint64_t entrySize = kEntryFixedSize + kRangeSize * n;
        if (body - off < entrySize) return ERROR_INVALID_DATA;
        off += static_cast<std::size_t>(entrySize);
    }

    entries.resize(count);
    off = kHeaderSize;
    for (PrefetchEntry& entry : entries) {
        const unsigned char* e = d + off;
        const std::uint32_t n = le32(e + kEntryRangeCountOffset);
        off += kEntryFixedSize + kRangeSize * std::size_t{n};
        entry.kind = le32(e);
        const char* rawPath = reinterpret_cast<const char*>(e + kEntryPathOffset);
        const std::size_t pathLen = ::strnlen(rawPath, kEntryPathSize);
        if (pathLen < kEntryPathSize) entry.path.assign(rawPath, pathLen);
        entry.ranges.resize(n);
        for (std::uint32_t r = 0; r < n; ++r) {
            const unsigned char* range = e + kEntryFixedSize + kRangeSize * r;
            entry.ranges[r] = {le32(range), le32(range + 4), le32(range + 8)};
        }
    }
    return 0;
}

PrefetchList::PrefetchList(std::string baseFolder, std::u16string headerName, ReadFunc read)
    : baseFolder_(std::move(baseFolder)),
      headerName_(std::move(headerName)),
      read_(read ? std::move(read) : ReadFunc(&preadFile)) {}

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
    std::vector<PrefetchEntry> entries;
    const std::uint32_t rc = parsePrefetchList(bytes.data(), bytes.size(), headerName_, entries);
    if (rc != 0) return rc;
    bytes.clear();
    bytes.shrink_to_fit();

    std::uint32_t largest = 0;
    for (const PrefetchEntry& e : entries)
        for (const PrefetchRange& r : e.ranges) largest = std::max(largest, r.length);

    const std::uint64_t startNs = win::nanoCounter();
    {
        RangeReader reader(read_, largest);
        for (const PrefetchEntry& e : entries) {
            // No terminated path, or nothing to read: the file is not opened.
            if (e.ranges.empty() || e.path.empty()) continue;
            // Whether the file could be mapped as an image (the kind flag)
            // does not matter here: every file's ranges are read alike.
            const int file = openRegular(combine(baseFolder_, e.path));
            if (file < 0) continue;
            if (!reader.readFile(std::make_shared<OpenFile>(file), e.ranges)) break;
        }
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
