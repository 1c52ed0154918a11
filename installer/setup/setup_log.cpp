/*
 * Keeps one process-wide log file behind a mutex. Each entry gets a timestamp, is turned into
 * UTF-16LE bytes and is appended. The file opens lazily on the first entry after start or after
 * close(), and setFileName only changes the file used at the next open.
 */
#include "installer/setup/setup_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

#include "platform/win/folders.h"
#include "platform/win/format.h"
#include "platform/win/strings.h"
#include "platform/win/systemtime.h"

namespace {

// 1 MiB. A file larger than this when it is opened is truncated and restarted with a byte-order
// mark.
constexpr off_t kRestartAbove = 1048576;

struct LogState {
    std::mutex mutex;
    std::u16string name = u"setup.log";
    int fd = -1;
};

LogState& state() {
    // A function-local static is built on first use, with thread-safe initialisation.
    static LogState s;
    return s;
}

std::string folder() {
    return win::appDataFolder() + "studara/setup/";
}

// Retries after EINTR and keeps going after short writes. A zero or failed write returns false and
// may leave part of the bytes written.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Each UTF-16 unit goes low byte first, so u'A' (0x0041) becomes 0x41 0x00. A surrogate pair stays
// as two units.
std::string littleEndian(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Caller holds the mutex.
bool openLog(LogState& s) {
    if (s.fd >= 0) return true;
    if (!win::createDirectories(folder())) return false;
    const std::string path = folder() + win::utf16ToUtf8(s.name);
    // Appending, so that a second installer writing at the same time adds
    // its lines instead of writing over these.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    // With O_APPEND, writes after the truncation land at the new end, so the byte-order mark ends
    // up at offset 0.
    if (st.st_size == 0 || st.st_size > kRestartAbove) {
        if (::ftruncate(fd, 0) != 0 || !writeAll(fd, littleEndian(u"\uFEFF"))) {
            ::close(fd);
            return false;
        }
    }
    s.fd = fd;
    return true;
}

}  // namespace

void SetupLog::setFileName(const std::u16string& name) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.name = name;
}

void SetupLog::write(const char16_t* format, ...) {
    std::u16string message;
    va_list ap;
    va_start(ap, format);
    const bool ok = win::vformatU16(message, format, ap);
    va_end(ap);
    if (!ok) message = format;
    win::SYSTEMTIME t{};
    win::GetLocalTime(&t);
    const std::u16string entry =
        win::formatU16(u"[%4d-%.2d-%.2d %.2d:%.2d:%.2d] %s\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                       t.wMinute, t.wSecond, message.c_str());
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // On a failed open fd stays -1, so this entry is lost and the next write tries to open again.
    if (!openLog(s)) return;
    // The write result is not checked.
    writeAll(s.fd, littleEndian(entry));
}

std::string SetupLog::filePath() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Gives the current name, which can differ from the file already open if setFileName was
    // called after the open.
    return folder() + win::utf16ToUtf8(s.name);
}

void SetupLog::close() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}
