// The process-wide logger: record path, writer thread, the .lg file and the
// live viewers.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "base/log/zellog.h"
#include "base/log/zellog_record.h"
#include "base/sync/spin_lock.h"
#include "platform/win/alert.h"
#include "platform/win/clock.h"
#include "platform/win/debugout.h"
#include "platform/win/endpoint.h"
#include "platform/win/folders.h"
#include "platform/win/heap.h"
#include "platform/win/module.h"
#include "platform/win/namedlock.h"
#include "platform/win/process.h"

namespace {

constexpr std::size_t kQueueWake = 1000;
constexpr std::size_t kStaging = 131072;
constexpr std::uint64_t kTailWindow = 12328960;
constexpr std::uint64_t kSmallestLimit = 12328972;
constexpr int kWriterWaitMs = 5000;
constexpr int kViewerTimeoutMs = 5000;

// Process-wide values that ZelSetLogPath and the size exports change without
// creating the logger. The folder lives on the heap and is never destroyed:
// the writer thread may still flush while static destructors run at exit.
struct RequestedFolder {
    std::mutex mutex;
    std::u16string folder;
};
RequestedFolder& requested() {
    static RequestedFolder* const r = new RequestedFolder;
    return *r;
}
std::atomic<bool> g_folderChanged{false};
std::atomic<std::uint32_t> g_sizeLimit{104857600};

// The queued records, back to back in arrival order, each as it goes to the
// file (state 1 until the writer enciphers it). Two of these take turns: the
// logging threads append to one while the writer writes the other, so that
// once both have grown, queueing a record copies it and allocates nothing.
class RecordQueue {
public:
    RecordQueue() = default;
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;
    ~RecordQueue() { win::privateHeapFree(data_); }

    bool append(const unsigned char* record, std::size_t n) {
        if (size_ + n > capacity_ && !grow(size_ + n)) return false;
        std::memcpy(data_ + size_, record, n);
        size_ += n;
        ++records_;
        return true;
    }
    void swap(RecordQueue& other) {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(records_, other.records_);
    }
    // Empties the queue; a very large buffer goes back to the heap.
    void clear() {
        size_ = 0;
        records_ = 0;
        if (capacity_ > kKeptCapacity) {
            win::privateHeapFree(data_);
            data_ = nullptr;
            capacity_ = 0;
        }
    }
    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t records() const { return records_; }

private:
    static constexpr std::size_t kKeptCapacity = 4 << 20;

    bool grow(std::size_t need) {
        std::size_t c = capacity_ ? capacity_ : kInitialCapacity;
        while (c < need) c *= 2;
        auto* bigger = static_cast<unsigned char*>(win::privateHeapAlloc(c));
        if (!bigger) return false;
        if (size_) std::memcpy(bigger, data_, size_);
        win::privateHeapFree(data_);
        data_ = bigger;
        capacity_ = c;
        return true;
    }
    static constexpr std::size_t kInitialCapacity = 256 << 10;

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t records_ = 0;
};

std::uint32_t get32le(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string_view cutFolder(const char* file) {
    if (!file) return {};
    const char* slash = std::strrchr(file, '/');
    const char* back = std::strrchr(file, '\\');
    const char* last = slash > back ? slash : back;  // null when neither is there
    return last ? last + 1 : file;
}

// Length of a NUL-terminated text of 16-bit units, four units at a time once
// aligned: an aligned 8-byte read never leaves the page it starts in, so the
// few bytes it may read past the terminator are the caller's readable memory.
__attribute__((no_sanitize("address", "thread"))) std::size_t unitsUpToNul(
    const unsigned short* text) {
    const unsigned short* q = text;
    while (reinterpret_cast<std::uintptr_t>(q) & 7) {
        if (!*q) return static_cast<std::size_t>(q - text);
        ++q;
    }
    for (;; q += 4) {
        std::uint64_t w;
        std::memcpy(&w, q, sizeof w);
        if ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) break;
    }
    while (*q) ++q;
    return static_cast<std::size_t>(q - text);
}

// getpid and gettid are system calls: taken once per process and thread, and
// again in a child after fork.
std::atomic<std::uint32_t> g_pid{0};

std::uint32_t processId() {
    std::uint32_t pid = g_pid.load(std::memory_order_relaxed);
    if (!pid) {
        static const bool forkHandler = [] {
            pthread_atfork(nullptr, nullptr, [] { g_pid.store(0, std::memory_order_relaxed); });
            return true;
        }();
        (void)forkHandler;
        pid = static_cast<std::uint32_t>(getpid());
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// What a logging thread keeps between its statements; one thread-local
// lookup reaches all of it.
struct ThreadState {
    std::uint32_t tid = 0;
    std::uint32_t tidPid = 0;  // the process the id was taken in
    std::time_t lastSecs = -1;
    std::tm tm{};
};
thread_local ThreadState t_state;

std::uint32_t threadId(ThreadState& t, std::uint32_t pid) {
    if (t.tidPid != pid) {
        t.tid = static_cast<std::uint32_t>(syscall(SYS_gettid));
        t.tidPid = pid;
    }
    return t.tid;
}

bool writeAllAt(int fd, const unsigned char* p, std::size_t n, off_t* at) {
    while (n) {
        const ssize_t w = at ? pwrite(fd, p, n, *at) : write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
        if (at) *at += w;
    }
    return true;
}

bool readAllAt(int fd, unsigned char* p, std::size_t n, off_t at) {
    while (n) {
        const ssize_t r = pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        at += r;
    }
    return true;
}

class ZelLogger {
public:
    ZelLogger() {
        zellog::recordKey(key_);
        const std::u16string& cl = win::commandLine();
        threshold_ = cl.find(u"/ZelLogDev") != std::u16string::npos ? 2 : 3;
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::lock_guard<std::mutex> flushLock(flushMutex_);
        openStep(false);
        std::thread([this] { writerLoop(); }).detach();
    }

    bool gate(unsigned short level) const {
        return level <= threshold_ || viewerCount_.load(std::memory_order_relaxed) > 0;
    }

    void setFilter(ZelLogFilterProc p) { filter_.store(p); }
    void setInfo(std::uint32_t info) { info_.store(info); }

    void record(unsigned short level, const char* module, const char* file, unsigned short line,
                const char* function, const unsigned short* message, const char* moduleFile) {
        const std::string_view source = cutFolder(file);
        if (ZelLogFilterProc tap = filter_.load())
            tap(level, moduleFile ? moduleFile : "", module ? module : "", message);
        ThreadState& t = t_state;
        const std::uint32_t pid = processId();
        const std::uint32_t tid = threadId(t, pid);
        const std::uint32_t info = info_.load();
        const zellog::RecordTime time = localTime(t);
        // Every field given from values at hand: a default-made one, or one
        // whose fields wait on calls, is zeroed first, a block store that
        // costs more than filling it.
        zellog::RecordFields f{.level = level,
                               .line = line,
                               .processId = pid,
                               .threadId = tid,
                               .info = info,
                               .time = time,
                               .module = module ? module : "",
                               .function = function ? function : "",
                               .sourceFile = source,
                               .moduleFile = moduleFile ? moduleFile : "",
                               .message = {}};
        // Built on the stack (the heap for a long one), then copied into the
        // queue; a short ASCII text in one pass over it.
        unsigned char small[1024];
        std::unique_ptr<unsigned char[]> large;
        unsigned char* bytes = small;
        zellog::RecordLayout layout;
        if (!zellog::writeAsciiRecord(f, win::asU16(message), small, sizeof small, &layout)) {
            f.message =
                message ? std::u16string_view(win::asU16(message), unitsUpToNul(message)) : u"";
            layout = zellog::measureRecord(f);
            if (layout.size > sizeof small) {
                large.reset(new (std::nothrow) unsigned char[layout.size]);
                if (!large) return;
                bytes = large.get();
            }
            zellog::writeRecord(f, layout, bytes);
        }

        std::vector<std::string> viewers;
        if (viewerCount_.load() > 0) {
            encipher(bytes, layout.size);
            std::lock_guard<kornel::SpinningMutex> lock(mutex_);
            viewers.assign(viewers_.begin(), viewers_.end());
        }
        // A viewer that is gone fails and is ignored; the record still goes to the file.
        for (const auto& v : viewers)
            win::sendCopyData(v, 0, 0, bytes, layout.size, kViewerTimeoutMs);

        bool flushNow = false;
        bool wakeNow = false;
        {
            std::lock_guard<kornel::SpinningMutex> lock(mutex_);
            if (!queue_.append(bytes, layout.size)) return;  // no memory: the statement is lost
            if (synchronous_.load()) {
                flushNow = true;
            } else if (queue_.records() >= kQueueWake && !wakeSignalled_) {
                wakeSignalled_ = true;
                wakeNow = true;
            }
        }
        if (wakeNow) signalWake();
        if (flushNow) flush();
    }

    void flush() {
        std::lock_guard<std::mutex> flushLock(flushMutex_);
        {
            std::lock_guard<kornel::SpinningMutex> lock(mutex_);
            writing_.swap(queue_);
        }
        const bool locked = fileLock_ && fileLock_->lock();
        if (fd_ >= 0) {
            struct stat st {};
            if (fstat(fd_, &st) == 0) {
                const auto size = static_cast<std::uint64_t>(st.st_size);
                if (size > g_sizeLimit.load() || size >= (1ull << 32)) trim(size);
            }
            lseek(fd_, 0, SEEK_END);
            encipherWaiting(writing_);
            writeStaged(writing_);
        }
        writing_.clear();
        if (locked) fileLock_->unlock();
        // What woke this flush is read off first: a wake-up written from
        // here on is for records that came after the swap.
        drainWake();
        bool wakeNow = false;
        {
            std::lock_guard<kornel::SpinningMutex> lock(mutex_);
            wakeNow = queue_.records() >= kQueueWake;
            wakeSignalled_ = wakeNow;
        }
        if (wakeNow) signalWake();
        openStep(true);
    }

    void switchToSynchronous() {
        synchronous_.store(true);
        flush();
    }

private:
    static zellog::RecordTime localTime(ThreadState& t) {
        const std::int64_t ms = win::wallClockMs();
        const std::time_t secs = static_cast<std::time_t>(ms / 1000);
        // The broken-down time changes once a second; converting is costly.
        if (secs != t.lastSecs) {
            localtime_r(&secs, &t.tm);
            t.lastSecs = secs;
        }
        const std::tm& tm = t.tm;
        return {static_cast<std::uint16_t>(tm.tm_year + 1900),
                static_cast<std::uint16_t>(tm.tm_mon + 1),
                static_cast<std::uint16_t>(tm.tm_wday),
                static_cast<std::uint16_t>(tm.tm_mday),
                static_cast<std::uint16_t>(tm.tm_hour),
                static_cast<std::uint16_t>(tm.tm_min),
                static_cast<std::uint16_t>(tm.tm_sec),
                static_cast<std::uint16_t>(ms % 1000)};
    }

    void encipher(unsigned char* record, std::size_t size) {
        zellog::teaEncipher(record + zellog::kRecordHeaderSize, size - zellog::kRecordHeaderSize,
                            key_);
        record[8] = 0;
        record[9] = 0;
    }

    // Every record still in state 1, enciphered in one pass over all their
    // blocks. Writer side, under flushMutex_.
    void encipherWaiting(RecordQueue& q) {
        blocks_.clear();
        unsigned char* const data = q.data();
        for (std::size_t at = 0; at < q.size(); at += get32le(data + at)) {
            unsigned char* r = data + at;
            if (r[8] != 1) continue;
            const std::size_t length = get32le(r);
            for (std::size_t b = zellog::kRecordHeaderSize; b + 8 <= length; b += 8)
                blocks_.push_back(r + b);
            r[8] = 0;
            r[9] = 0;
        }
        zellog::teaEncipherBlocks(blocks_.data(), blocks_.size(), key_);
    }

    // Writes the records in the pieces a 128 KB staging buffer would make: as
    // many whole records as fit, and a record that does not fit on its own.
    void writeStaged(const RecordQueue& q) {
        const unsigned char* const data = q.data();
        std::size_t staged = 0, stagedFrom = 0;
        for (std::size_t at = 0; at < q.size();) {
            const std::size_t length = get32le(data + at);
            if (staged + length <= kStaging) {
                if (!staged) stagedFrom = at;
                staged += length;
            } else {
                if (staged) writeAllAt(fd_, data + stagedFrom, staged, nullptr);
                staged = 0;
                writeAllAt(fd_, data + at, length, nullptr);
            }
            at += length;
        }
        if (staged) writeAllAt(fd_, data + stagedFrom, staged, nullptr);
    }

    // The writer's wake-up. wakeSignalled_ (under mutex_) says that one is
    // written or on its way, so a burst of records writes one; the system
    // calls run outside mutex_, which the posting threads take for every
    // record.
    void signalWake() {
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
        }
    }
    void drainWake() {
        std::uint64_t v;
        while (read(wake_, &v, sizeof v) > 0) {
        }
    }

    // Keeps the newest records, cut at a record boundary. Runs under the file
    // lock, so no other process trims or appends while the tail is moved.
    void trim(std::uint64_t size) {
        const std::uint32_t limit = g_sizeLimit.load();
        // A limit below what the designed tail needs keeps half the limit instead.
        const std::uint64_t window = limit >= kSmallestLimit ? kTailWindow : limit / 2;
        if (size <= 8 + window) return;
        const std::uint64_t from = size - window;
        std::vector<unsigned char> head(
            static_cast<std::size_t>(std::min<std::uint64_t>(kStaging, size - from)));
        if (!readAllAt(fd_, head.data(), head.size(), static_cast<off_t>(from))) return;
        std::size_t i = 0;
        bool found = false;
        for (; i + 4 <= head.size(); ++i) {
            if (head[i] == 0x02 && head[i + 1] == 0x02 && head[i + 2] == 0x81 &&
                head[i + 3] == 0x19 && from + i >= 12) {
                found = true;
                break;
            }
        }
        if (!found) return;
        const std::uint64_t tailStart = from + i - 4;
        const std::size_t tailLen = static_cast<std::size_t>(size - tailStart);
        unsigned char* tail = static_cast<unsigned char*>(win::privateHeapAlloc(tailLen));
        if (!tail) return;
        if (readAllAt(fd_, tail, tailLen, static_cast<off_t>(tailStart))) {
            off_t at = 8;
            if (writeAllAt(fd_, tail, tailLen, &at))
                if (ftruncate(fd_, static_cast<off_t>(8 + tailLen)) != 0) {
                }
        }
        win::privateHeapFree(tail);
    }

    // Runs with flushMutex_ held, so no flush uses the handles meanwhile.
    void openStep(bool afterFlush) {
        std::u16string folder;
        bool open = false;
        if (g_folderChanged.exchange(false)) {
            {
                std::lock_guard<std::mutex> lock(requested().mutex);
                folder = requested().folder;
            }
            delog("logfolderchange :%s \n", win::utf16ToUtf8(folder).c_str());
            folderInUse_ = folder;
            open = true;
        } else {
            std::lock_guard<std::mutex> lock(requested().mutex);
            if (requested().folder.empty()) {
                delog("--init-create log ----\n");
                open = true;
            }
        }
        if (!open) return;
        if (afterFlush) {
            if (fd_ >= 0) close(fd_);
            fd_ = -1;
            fileLock_.reset();
        }
        const std::string defaultFolder = win::appDataFolder() + "Orvanto/clientsdk/log";
        if (!win::directoryExists(defaultFolder)) win::createDirectories(defaultFolder);
        std::string exe = win::executableName();
        const auto dot = exe.rfind('.');
        if (dot != std::string::npos) exe.resize(dot);
        const std::string fileName = exe + ".lg";
        unlink((defaultFolder + "/" + fileName + ".bak").c_str());
        std::string mutexName = "szQVLogMutexName_" + fileName;
        for (char& c : mutexName)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fileLock_ = std::make_unique<win::NamedLock>(mutexName);
        std::string dir = folderInUse_.empty() ? defaultFolder : win::utf16ToUtf8(folderInUse_);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        path_ = dir + "/" + fileName;
        // Header creation and upgrade under the file lock, so a second process
        // never reads a header that is half written.
        const bool locked = fileLock_->lock();
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0 && errno == ENOENT) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd_ >= 0) {
            unsigned char h[8] = {};
            const ssize_t n = pread(fd_, h, 8, 0);
            const std::uint32_t version =
                h[4] | (h[5] << 8) | (h[6] << 16) | (static_cast<std::uint32_t>(h[7]) << 24);
            if (n < 8) {
                const unsigned char fresh[8] = {'L', 'O', 'G', 0, zellog::kFileVersion, 0, 0, 0};
                off_t at = 0;
                writeAllAt(fd_, fresh, 8, &at);
            } else if (version != zellog::kFileVersion) {
                h[4] = zellog::kFileVersion;
                h[5] = h[6] = h[7] = 0;
                off_t at = 0;
                writeAllAt(fd_, h, 8, &at);
            }
        }
        if (locked) fileLock_->unlock();
    }

    void writerLoop() {
        endpoint_ = win::LocalEndpoint::create("szQVLogWndName_" + std::to_string(getpid()));
        for (;;) {
            pollfd p[2] = {{wake_, POLLIN, 0}, {endpoint_ ? endpoint_->fd() : -1, POLLIN, 0}};
            const int r = poll(p, endpoint_ ? 2 : 1, kWriterWaitMs);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return;
            if (r > 0 && endpoint_ && (p[1].revents & POLLIN) && !(p[0].revents & POLLIN)) {
                win::LocalMessage m;
                while (endpoint_->receive(m, 0)) handleMessage(m);
                continue;
            }
            flush();
        }
    }

    void handleMessage(const win::LocalMessage& m) {
        if (m.message != zellog::kViewerMessage || m.sender.empty()) return;
        std::lock_guard<kornel::SpinningMutex> lock(mutex_);
        if (m.wParam == zellog::kViewerRegister)
            viewers_.insert(m.sender);
        else if (m.wParam == zellog::kViewerUnregister)
            viewers_.erase(m.sender);
        viewerCount_.store(viewers_.size());
    }

    // Three groups on lines of their own: what every statement reads and
    // seldom changes, what every statement writes, and the writer's own. A
    // writer's store next to the first group would cost each statement a
    // miss while the writer runs.
    alignas(64) std::uint32_t key_[4];
    unsigned short threshold_ = 3;
    int wake_ = -1;
    std::atomic<bool> synchronous_{false};
    std::atomic<std::size_t> viewerCount_{0};
    std::atomic<ZelLogFilterProc> filter_{nullptr};
    std::atomic<std::uint32_t> info_{0};

    alignas(64) kornel::SpinningMutex mutex_;  // the queue and the viewer set
    bool wakeSignalled_ = false;               // under mutex_
    RecordQueue queue_;                        // under mutex_
    std::set<std::string> viewers_;  // under mutex_; endpoint names stand for the viewers' windows

    alignas(64) std::mutex flushMutex_;  // one flush at a time; guards the file and lock handles
    RecordQueue writing_;                 // under flushMutex_
    std::vector<unsigned char*> blocks_;  // under flushMutex_
    int fd_ = -1;
    std::unique_ptr<win::NamedLock> fileLock_;
    std::string path_;
    std::u16string folderInUse_;
    std::unique_ptr<win::LocalEndpoint> endpoint_;
};

ZelLogger& logger() {
    // Never destroyed: statements may come from static destructors of any library.
    static ZelLogger* const instance = new ZelLogger;
    return *instance;
}

void alertToLog(const char16_t* caption, const char16_t* text) {
    CZelLog("Alert", 1, __FILE__, static_cast<unsigned short>(__LINE__), __FUNCTION__)
        << win::utf16ToUtf8(caption) << ": " << win::utf16ToUtf8(text);
}

// At unload, queued records reach the file and later statements go straight to it.
struct UnloadFlush {
    UnloadFlush() { win::setAlertSink(alertToLog); }
    ~UnloadFlush() {
        win::setAlertSink(nullptr);
        if (created.load()) logger().switchToSynchronous();
    }
    static inline std::atomic<bool> created{false};
} g_unloadFlush;

ZelLogger& theLogger() {
    ZelLogger& l = logger();
    if (!UnloadFlush::created.load(std::memory_order_relaxed)) UnloadFlush::created.store(true);
    return l;
}

}  // namespace

extern "C" {

void ZelDoLog2(unsigned short level, const char* module, const char* file, unsigned short line,
               const char* function, const unsigned short* message, const char* moduleFile) {
    ZelLogger& l = theLogger();
    if (l.gate(level)) l.record(level, module, file, line, function, message, moduleFile);
}

void ZelDoLog(unsigned short level, const char* module, const char* file, unsigned short line,
              const char* function, const unsigned short* message) {
    ZelLogger& l = theLogger();
    if (!l.gate(level)) return;
    const std::string mf = win::moduleFileOfAddress(__builtin_return_address(0)).substr(0, 259);
    l.record(level, module, file, line, function, message, mf.c_str());
}

void ZelFlushLog(const unsigned short* text) {
    ZelLogger& l = theLogger();
    if (text) {
        const std::string mf = win::moduleFileOfAddress(__builtin_return_address(0)).substr(0, 259);
        l.record(1, "----", "----", 0, "----", text, mf.c_str());
    }
    l.flush();
}

bool ZelIsLogLevelEnabled(unsigned short level) {
    return theLogger().gate(level);
}

void ZelSetLogFilter(ZelLogFilterProc proc) {
    theLogger().setFilter(proc);
}

void ZelSetLogInfo(unsigned long info) {
    theLogger().setInfo(static_cast<std::uint32_t>(info));
}

void ZelSetLogPath(const char* folder) {
    std::u16string f = folder ? win::utf8ToUtf16(folder) : std::u16string();
    if (!f.empty() && !win::directoryExists(win::utf16ToUtf8(f)))
        win::createDirectories(win::utf16ToUtf8(f));
    {
        std::lock_guard<std::mutex> lock(requested().mutex);
        requested().folder = std::move(f);
    }
    g_folderChanged.exchange(true);
}

void ZelSetLogPath_(const char* folder) {
    ZelSetLogPath(folder);
}

void ZelSetLogMaximumFileSize(unsigned long bytes) {
    g_sizeLimit.store(static_cast<std::uint32_t>(bytes));
}

unsigned long ZelGetLogMaximumFileSize() {
    return g_sizeLimit.load();
}

void delog(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n >= 0) win::outputDebugStringA(buf);
}
}

std::string ZelCurrentLogFolder() {
    std::u16string requestedFolder;
    {
        std::lock_guard<std::mutex> lock(requested().mutex);
        requestedFolder = requested().folder;
    }
    std::string dir = requestedFolder.empty() ? win::appDataFolder() + "Orvanto/clientsdk/log"
                                              : win::utf16ToUtf8(requestedFolder);
    win::createDirectories(dir);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}
