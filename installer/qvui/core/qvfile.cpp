/*
 * QvFile forwards each I/O call to an engine it owns. That engine is picked when the file is made,
 * by asking the process's handler list, front first, for an engine for the path. Two handlers join
 * that list on the first lookup: one claims ":" paths for the resource engine, and the other takes
 * every remaining path for the POSIX-backed engine. QvIODevice::readAll sizes its buffer from
 * bytesAvailable and fills it with one readData call. Calls on a file without an engine return 0
 * or false.
 */
#include "installer/qvui/core/qvfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "installer/qvui/core/qvdebug.h"
#include "installer/qvui/core/qvlist.h"
#include "platform/win/process.h"
#include "platform/win/strings.h"

namespace {

// Passes the path's UTF-16 units, with the length taken from the string, to win::utf16ToUtf8 to
// get the char path the POSIX calls take.
std::string nativePath(const QvString& path) {
    return win::utf16ToUtf8(
        std::u16string_view(path.utf16(), static_cast<std::size_t>(path.length())));
}

// Made on first use and never destroyed, so a handler destroyed during static teardown can still
// remove itself from it.
QvList<const QvFileEngineHandler*>& handlerList() {
    static auto* const list = new QvList<const QvFileEngineHandler*>;
    return *list;
}

class DefaultHandler final : public QvFileEngineHandler {
public:
    // Accepts every path, so any handler behind it in the list is never asked.
    QvFileEngine* create(const QvString&) const override { return new QvWin32FileEngine; }
};

class ResourceHandler final : public QvFileEngineHandler {
public:
    QvFileEngine* create(const QvString& path) const override {
        // Only paths whose first unit is ':' are claimed; an empty path or any other path gets
        // null, and the search moves on to the next handler.
        if (path.length() > 0 && path.at(0) == u':') return new QvResourceFileEngine;
        return nullptr;
    }
};

// The two start-up handlers, the default one made first so that the
// resource one is asked first.
void ensureStartupHandlers() {
    // Function-local statics: the two handlers are built on the first call only and are never
    // freed, so later calls do nothing.
    static DefaultHandler* const fallback = new DefaultHandler;
    static ResourceHandler* const resources = new ResourceHandler;
    (void)fallback;
    (void)resources;
}

void notImplemented() {
    qvDebug() << "QvResourceFileEngine Not implemented";
}

}  // namespace

bool QvIODevice::open(int mode) {
    mode_ = mode;
    return true;
}

QvByteArray QvIODevice::readAll() {
    const std::int64_t n = bytesAvailable();
    // Returns empty when nothing is available (0, or negative when the size is unknown) and
    // refuses counts above INT_MAX - 32.
    if (n <= 0 || n > INT_MAX - 32) return QvByteArray();
    QvByteArray bytes;
    bytes.resize(static_cast<int>(n));
    const std::int64_t got = readData(bytes.data(), n);
    // A short read trims the array, so 100 available and 60 read gives 60 bytes; a zero or failed
    // read gives an empty array rather than a zero-filled one.
    if (got <= 0) return QvByteArray();
    if (got < n) bytes.resize(static_cast<int>(got));
    return bytes;
}

// The engine receives its path only after create() returns, so a handler's create must not rely on
// the engine's path().
QvFile::QvFile(const QvString& path) : engine_(qvCreateFileEngine(path)) {
    if (engine_) engine_->setPath(path);
}

QvFile::~QvFile() {
    delete engine_;
}

bool QvFile::atEnd() const {
    return engine_ ? engine_->atEnd() : false;
}

bool QvFile::open(int mode) {
    // The mode is stored only after the engine has opened, so a failed open leaves the previous
    // mode in place.
    if (!engine_ || !engine_->open(mode)) return false;
    mode_ = mode;
    return true;
}

void QvFile::close() {
    if (engine_) engine_->close();
}

std::int64_t QvFile::bytesAvailable() const {
    // Size minus position: 1000 and 200 give 800. With an unknown size (-1) the result is
    // negative, which readAll treats as nothing to read.
    return engine_ ? engine_->size() - engine_->pos() : 0;
}

std::int64_t QvFile::pos() const {
    return engine_ ? engine_->pos() : 0;
}

bool QvFile::seek(std::int64_t position) {
    return engine_ ? engine_->seek(position) : false;
}

std::int64_t QvFile::size() const {
    return engine_ ? engine_->size() : 0;
}

std::int64_t QvFile::readData(char* buffer, std::int64_t length) {
    return engine_ ? engine_->read(buffer, length) : 0;
}

std::int64_t QvFile::writeData(const char* buffer, std::int64_t length) {
    return engine_ ? engine_->write(buffer, length) : 0;
}

QvWin32FileEngine::~QvWin32FileEngine() {
    close();
}

bool QvWin32FileEngine::atEnd() {
    // Compares the size on disk with the descriptor position; while closed, pos() is 0, so an
    // existing empty file reports its end, and an unknown size (-1) never does.
    return size() == pos();
}

std::int64_t QvWin32FileEngine::pos() {
    // No open descriptor, or an lseek failure, reads as position 0.
    if (fd_ < 0) return 0;
    const off_t p = ::lseek(fd_, 0, SEEK_CUR);
    return p < 0 ? 0 : static_cast<std::int64_t>(p);
}

std::int64_t QvWin32FileEngine::size() {
    struct stat st;
    // Uses stat by path, so the size reflects the file on disk even when no descriptor is open;
    // returns -1 when stat fails.
    if (::stat(nativePath(path()).c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool QvWin32FileEngine::open(int mode) {
    // Any descriptor from an earlier open is closed first, so reopening does not leave it open.
    close();
    int flags = O_CLOEXEC;
    const bool read = (mode & QvIODevice::ReadOnly) != 0;
    const bool write = (mode & QvIODevice::WriteOnly) != 0;
    // Examples: ReadWrite | Truncate (0xB) gives O_RDWR | O_CREAT | O_TRUNC, WriteOnly | Append
    // (0x6) gives O_WRONLY | O_CREAT, and 0 gives O_RDONLY, each with O_CLOEXEC.
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (mode & QvIODevice::Truncate)
        flags |= O_CREAT | O_TRUNC;
    else if (write)
        flags |= O_CREAT;
    // New files get permission bits 0644, reduced by the process umask.
    const int fd = ::open(nativePath(path()).c_str(), flags, 0644);
    if (fd < 0) return false;
    fd_ = fd;
    // Append is a single seek to the end, not O_APPEND, so a later seek() moves where the next
    // write lands.
    if (mode & QvIODevice::Append) ::lseek(fd_, 0, SEEK_END);
    return true;
}

bool QvWin32FileEngine::seek(std::int64_t position) {
    if (fd_ < 0 || position < 0 || position >= (std::int64_t{1} << 32)) return false;
    // Returns true only when lseek reports exactly the position asked for.
    return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

std::int64_t QvWin32FileEngine::read(char* buffer, std::int64_t length) {
    if (fd_ < 0 || !buffer || length <= 0) return 0;
    std::int64_t done = 0;
    while (done < length) {
        // Each call asks for at most SSIZE_MAX bytes, the most read() can report in its ssize_t
        // result.
        const std::int64_t step = length - done > SSIZE_MAX ? SSIZE_MAX : length - done;
        const ssize_t n = ::read(fd_, buffer + done, static_cast<std::size_t>(step));
        // An interrupted call is retried. End of file (0) or any other error stops the loop and
        // returns the bytes already read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t QvWin32FileEngine::write(const char* buffer, std::int64_t length) {
    if (fd_ < 0 || !buffer || length <= 0) return 0;
    std::int64_t done = 0;
    while (done < length) {
        const std::int64_t step = length - done > SSIZE_MAX ? SSIZE_MAX : length - done;
        const ssize_t n = ::write(fd_, buffer + done, static_cast<std::size_t>(step));
        // As in read(): a partial write loops for the rest, and a zero or failed write returns the
        // count written so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

void QvWin32FileEngine::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    // Marks the engine closed so that a second close(), including the destructor's, does nothing.
    fd_ = -1;
}

bool QvResourceFileEngine::atEnd() {
    // Each resource operation only logs a debug line and returns its failure value.
    notImplemented();
    return false;
}

std::int64_t QvResourceFileEngine::pos() {
    notImplemented();
    return 0;
}

std::int64_t QvResourceFileEngine::size() {
    notImplemented();
    return 0;
}

bool QvResourceFileEngine::open(int) {
    notImplemented();
    return false;
}

bool QvResourceFileEngine::seek(std::int64_t) {
    notImplemented();
    return false;
}

std::int64_t QvResourceFileEngine::read(char*, std::int64_t) {
    notImplemented();
    return 0;
}

std::int64_t QvResourceFileEngine::write(const char*, std::int64_t) {
    notImplemented();
    return 0;
}

void QvResourceFileEngine::close() {
    notImplemented();
}

QvFileEngineHandler::QvFileEngineHandler() {
    // Prepends, so the handler made last is the first one qvCreateFileEngine asks.
    handlerList().prepend(this);
}

QvFileEngineHandler::~QvFileEngineHandler() {
    // Removes every entry equal to this pointer, duplicates included.
    handlerList().removeAll(this);
}

QvFileEngine* qvCreateFileEngine(const QvString& path) {
    // Makes sure the two start-up handlers are in the list before the first lookup.
    ensureStartupHandlers();
    // A copy: a handler may come or go while it is asked.
    const QvList<const QvFileEngineHandler*> handlers = handlerList();
    for (auto it = handlers.constBegin(); it != handlers.constEnd(); ++it) {
        // The first non-null engine wins, and the caller owns it; QvFile deletes its engine.
        if (QvFileEngine* engine = (*it)->create(path)) return engine;
    }
    qvDebug() << "no file engine for file " << path;
    return nullptr;
}

bool qvFileExists(const QvString& path) {
    if (path.length() > 0 && path.at(0) == u':') {
        notImplemented();
        return false;
    }
    struct stat st;
    // Any entry stat can reach counts as existing, directories included.
    return ::stat(nativePath(path).c_str(), &st) == 0;
}

QvString qvApplicationFilePath() {
    static const QvString* const path =
        new QvString(QvString::fromUtf8(win::executablePath().c_str()));
    return *path;
}

QvString qvDirPathOf(const QvString& path) {
    // Both separators are searched and the later one wins: for a/b\c the slash is at 1 and the
    // backslash at 3, so the cut is at 3.
    const int slash = path.lastIndexOf(u'/');
    const int backslash = path.lastIndexOf(u'\\');
    const int cut = slash > backslash ? slash : backslash;
    return cut < 0 ? path : path.left(cut);
}

QvString qvApplicationDirPath() {
    return qvDirPathOf(qvApplicationFilePath());
}
