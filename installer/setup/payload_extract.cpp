#include "installer/setup/payload_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "installer/qvui/core/qvthread.h"
#include "installer/setup/disk_outputer.h"
#include "installer/setup/payload.h"
#include "installer/setup/setup_log.h"
#include "platform/win/strings.h"

namespace {

// Bytes of items decoded and not yet written, beyond the largest item.
constexpr std::size_t kQueueBudget = 32u << 20;
// Written buffers up to this size are kept for the next items.
constexpr std::size_t kSpareBuffer = 1u << 20;
// The archive is handed to the decoder in windows of this size.
constexpr std::size_t kReadWindow = 1u << 20;
// Memory reserved for an item from its header's size alone.
constexpr std::size_t kTrustedSize = 32u << 20;

struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t capacity = 0;

    // Room for n bytes (one more, so that the end of the item shows); the
    // old contents are not kept.
    void reserve(std::size_t n) {
        if (capacity >= n + 1) return;
        bytes.reset(new unsigned char[n + 1]);
        capacity = n + 1;
    }
};

struct Item {
    std::string name;
    bool folder = false;
    unsigned mode = 0;
    Buffer buffer;
    std::size_t size = 0;
    std::size_t admitted = 0;  // the bytes counted against the limit
};

// The writer thread: writes queued items in order through the outputer,
// while the caller decodes the next ones. The caller asks for room before it
// decodes an item; bytes decoded and not yet written stay under a limit.
class ItemWriter {
public:
    ItemWriter(CDiskOutputer& outputer, std::size_t limit)
        : outputer_(outputer), limit_(limit), thread_([this] { run(); }) {}
    ~ItemWriter() {
        {
            std::lock_guard<std::mutex> lock(m_);
            closing_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    ItemWriter(const ItemWriter&) = delete;
    ItemWriter& operator=(const ItemWriter&) = delete;

    // Waits until n more bytes fit (at once when nothing waits); false when
    // an item failed.
    bool admit(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !failed_.empty() || pending_ == 0 || pending_ + n <= limit_; });
        if (!failed_.empty()) return false;
        pending_ += n;
        return true;
    }

    // A buffer for the next item: a written one when one is large enough.
    Buffer buffer(std::size_t n) {
        std::lock_guard<std::mutex> lock(m_);
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            if (it->capacity >= n + 1) {
                Buffer b = std::move(*it);
                spare_.erase(it);
                return b;
            }
        }
        return {};
    }

    void queue(Item item) {
        std::lock_guard<std::mutex> lock(m_);
        if (!failed_.empty()) {
            pending_ -= item.admitted;
            return;
        }
        queue_.push_back(std::move(item));
        cv_.notify_all();
    }

    // Waits until every queued item is written; false when one failed.
    bool drain() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !failed_.empty() || (queue_.empty() && !writing_); });
        cv_.wait(lock, [&] { return !writing_; });
        return failed_.empty();
    }

    std::string failed() {
        std::lock_guard<std::mutex> lock(m_);
        return failed_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Item item = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
            lock.unlock();
            const bool ok = outputer_.output(item.name, item.folder, item.buffer.bytes.get(),
                                             item.size, item.mode);
            Buffer keep;
            if (item.buffer.capacity > 0 && item.buffer.capacity <= kSpareBuffer)
                keep = std::move(item.buffer);
            item.buffer = Buffer{};  // a large one goes back to the system here
            lock.lock();
            writing_ = false;
            pending_ -= item.admitted;
            if (!ok && failed_.empty()) {
                failed_ = item.name;
                for (const Item& dropped : queue_) pending_ -= dropped.admitted;
                queue_.clear();
            }
            if (keep.capacity > 0 && spare_.size() < 4) spare_.push_back(std::move(keep));
            cv_.notify_all();
        }
    }

    CDiskOutputer& outputer_;
    const std::size_t limit_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    std::deque<Buffer> spare_;
    std::size_t pending_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    std::string failed_;
    std::thread thread_;
};

// The archive in memory, handed out in windows; what lies well behind the
// read position is given back through `consumed`.
struct MemorySource {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
    std::function<void(std::size_t)> consumed;

    static la_ssize_t read(archive*, void* self, const void** out) {
        auto* s = static_cast<MemorySource*>(self);
        const std::size_t n = std::min(kReadWindow, s->size - s->pos);
        *out = s->data + s->pos;
        s->pos += n;
        // The decoder may still read the window before this one.
        if (s->consumed && s->pos > 2 * kReadWindow) s->consumed(s->pos - 2 * kReadWindow);
        return static_cast<la_ssize_t>(n);
    }
    static la_int64_t skip(archive*, void* self, la_int64_t request) {
        auto* s = static_cast<MemorySource*>(self);
        const auto n = static_cast<std::size_t>(std::min<la_int64_t>(
            std::max<la_int64_t>(request, 0), static_cast<la_int64_t>(s->size - s->pos)));
        s->pos += n;
        return static_cast<la_int64_t>(n);
    }
    static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence) {
        auto* s = static_cast<MemorySource*>(self);
        la_int64_t base = whence == SEEK_CUR   ? static_cast<la_int64_t>(s->pos)
                          : whence == SEEK_END ? static_cast<la_int64_t>(s->size)
                                               : 0;
        const la_int64_t to = base + offset;
        if (to < 0 || to > static_cast<la_int64_t>(s->size)) return ARCHIVE_FATAL;
        s->pos = static_cast<std::size_t>(to);
        return to;
    }
};

// The decoder hands item names over in the thread's character set; they
// are read as UTF-8 whatever the process's locale (often "C", where every
// non-ASCII name fails to convert). Held while an archive object lives, as
// the decoder keeps the character set it found first.
class Utf8Names {
public:
    Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (utf8_)
            previous_ = uselocale(utf8_);
        else
            SetupLog::write(u"HalvinDecompressor::_decompress, no UTF-8 locale for item names.");
    }
    ~Utf8Names() {
        if (!utf8_) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

struct ArchiveReader {
    archive* a = archive_read_new();
    MemorySource source;

    ArchiveReader(const void* data, std::size_t size)
        : source{static_cast<const unsigned char*>(data), size, 0, {}} {}
    ~ArchiveReader() { archive_read_free(a); }
    bool open() {
        if (!a || archive_read_support_format_7zip(a) != ARCHIVE_OK) return false;
        archive_read_set_read_callback(a, &MemorySource::read);
        archive_read_set_skip_callback(a, &MemorySource::skip);
        archive_read_set_seek_callback(a, &MemorySource::seek);
        archive_read_set_callback_data(a, &source);
        return archive_read_open1(a) == ARCHIVE_OK;
    }
};

// The number of items and the size of the largest: headers only, no item
// is decoded.
bool countItems(const void* data, std::size_t size, int* count, std::size_t* largest) {
    ArchiveReader r(data, size);
    if (!r.open()) return false;
    archive_entry* e = nullptr;
    int n = 0, rc;
    std::size_t big = 0;
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK) {
        ++n;
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
            big = std::max(big, static_cast<std::size_t>(archive_entry_size(e)));
    }
    *count = n;
    *largest = big;
    return rc == ARCHIVE_EOF;
}

// The whole item into the buffer: `expected` bytes when the header says,
// growing past them when the data goes on. A header's word is taken for
// at most kTrustedSize bytes before they arrive, so a damaged size cannot
// claim the memory at once; false (never an exception) when the item does
// not fit in memory.
bool readItem(archive* a, std::size_t expected, Buffer& buffer, std::size_t* size) {
    try {
        buffer.reserve(std::min(expected, kTrustedSize));
        std::size_t got = 0;
        for (;;) {
            if (got == buffer.capacity) {
                std::size_t next = buffer.capacity * 2 - 1;
                if (expected > got) next = std::min(next, expected);
                Buffer bigger;
                bigger.reserve(next);
                std::copy(buffer.bytes.get(), buffer.bytes.get() + got, bigger.bytes.get());
                buffer = std::move(bigger);
            }
            const la_ssize_t n =
                archive_read_data(a, buffer.bytes.get() + got, buffer.capacity - got);
            if (n < 0) return false;
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        *size = got;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::u16string shortName(const std::string& name) {
    std::string s = name;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const std::size_t slash = s.rfind('/');
    return win::utf8ToUtf16(slash == std::string::npos ? s : s.substr(slash + 1));
}

bool extract(const void* data, std::size_t size, CDiskOutputer& outputer, const QvThread* worker,
             std::string* failedItem, std::function<void(std::size_t)> consumed) {
    if (failedItem) failedItem->clear();
    const Utf8Names utf8;
    int count = 0;
    std::size_t largest = 0;
    if (!countItems(data, size, &count, &largest)) {
        SetupLog::write(u"HalvinDecompressor::_decompress, the archive cannot be read.");
        return false;
    }
    ArchiveReader r(data, size);
    r.source.consumed = std::move(consumed);
    if (!r.open()) return false;
    // One item in memory while it is written, beside the next ones decoded
    // meanwhile: the largest item and some more.
    ItemWriter writer(outputer, largest + kQueueBudget);
    archive_entry* e = nullptr;
    int index = 0, rc = ARCHIVE_EOF;
    bool ok = true;
    while (outputer.goOn() && (rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK) {
        const char* utf8 = archive_entry_pathname_utf8(e);
        if (!utf8) {
            SetupLog::write(u"HalvinDecompressor::_decompress, item %d has no readable name.",
                            index);
            if (failedItem) *failedItem = std::to_string(index);
            ok = false;
            break;
        }
        const std::string name = utf8;
        const mode_t type = archive_entry_filetype(e);
        const bool link = archive_entry_hardlink(e) || type == AE_IFLNK;
        if (link || (type != AE_IFREG && type != AE_IFDIR)) {
            outputer.skip(name, link ? u"link" : u"special");
        } else if (outputer.wants(name)) {
            Item item;
            item.name = name;
            item.folder = type == AE_IFDIR;
            item.mode = static_cast<unsigned>(archive_entry_perm(e));
            const bool sized = archive_entry_size_is_set(e) && archive_entry_size(e) > 0;
            item.admitted =
                item.folder || !sized ? 0 : static_cast<std::size_t>(archive_entry_size(e));
            if (!writer.admit(item.admitted)) break;
            if (!item.folder) {
                item.buffer = writer.buffer(item.admitted);
                if (!readItem(r.a, item.admitted, item.buffer, &item.size)) {
                    SetupLog::write(u"HalvinDecompressor::_decompress, decoding %s failed: %S",
                                    win::utf8ToUtf16(name).c_str(), archive_error_string(r.a));
                    ok = false;
                    break;
                }
            }
            writer.queue(std::move(item));
        }
        outputer.progress(index, count, shortName(name));
        ++index;
        if (worker && worker->stopRequested()) {
            ok = false;
            break;
        }
    }
    if (!writer.drain()) {
        if (failedItem) *failedItem = writer.failed();
        ok = false;
    }
    if (ok && rc != ARCHIVE_EOF) {
        SetupLog::write(u"HalvinDecompressor::_decompress, reading the archive failed: %S",
                        archive_error_string(r.a));
        ok = false;
    }
    // Every item decoded and is staged: now they go into place.
    if (ok) return outputer.finish(failedItem);
    outputer.discard();
    return false;
}

}  // namespace

bool extractArchive(const void* data, std::size_t size, CDiskOutputer& outputer,
                    const QvThread* worker, std::string* failedItem) {
    return extract(data, size, outputer, worker, failedItem, {});
}

bool extractArchive(const PayloadResource& payload, CDiskOutputer& outputer, const QvThread* worker,
                    std::string* failedItem) {
    return extract(payload.data(), payload.size(), outputer, worker, failedItem,
                   [&payload](std::size_t offset) { payload.releaseBefore(offset); });
}
