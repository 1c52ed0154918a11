/*
 * Keeps a cross-process mutex as an open-file-description write lock on a per-name lock file, plus
 * an in-process std::mutex. lockFilePath turns the name into a file name, the constructor opens
 * that file once, and lock, tryLock and unlock take or drop both locks in a fixed order. The
 * descriptor lives as long as the object, and closing it drops any lock still held.
 */
#include "platform/win/namedlock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/apicall.h"
#include "platform/win/folders.h"

namespace win {
namespace {

std::string lockFilePath(const std::string& name) {
    const std::string dir = runtimeFolder();
    if (dir.empty()) return {};
    std::string file;
    // Bytes outside the allowed set become %XX in lowercase hex, so a space (0x20) gives "%20" and
    // "a b" gives "a%20b".
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '_' || c == '-') {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    // A leading '_' keeps the name from being hidden or empty: ".x" becomes "_.x", and "" becomes
    // "_", so the file is "_.lock".
    if (file.empty() || file[0] == '.') file = "_" + file;
    return dir + file.substr(0, 200) + ".lock";
}

// Open-file-description locks: owned by this object's descriptor, so two
// holders in one process exclude each other, and released when the process dies.
bool setLock(int fd, short type, bool wait) {
    // Zero-filling leaves l_start and l_len at 0, which covers the whole file, and l_pid at 0,
    // which open-file-description locks require.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::string namedLockPath(const std::string& name) {
    return lockFilePath(name);
}

NamedLock::NamedLock(const std::string& name) {
    const std::string path = lockFilePath(name);
    // O_CLOEXEC keeps spawned programs from sharing this description, which would keep the lock
    // alive after this process ends. Mode 0600 limits the file to its owner.
    if (!path.empty()) fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

NamedLock::~NamedLock() {
    if (fd_ >= 0) close(fd_);
}

bool NamedLock::lock() {
    if (fd_ < 0) return false;
    // The design waits for its named mutex with WaitForSingleObject.
    const ApiCall call(ApiId::WaitForSingleObject);
    // Threads that share fd_ share one open file description, so its lock alone would not exclude
    // them; local_ is taken first for that reason and released again if the file lock fails.
    local_.lock();
    if (!setLock(fd_, F_WRLCK, true)) {
        local_.unlock();
        return false;
    }
    return true;
}

bool NamedLock::tryLock() {
    // Fails at once when another thread holds this object.
    if (fd_ < 0 || !local_.try_lock()) return false;
    if (!setLock(fd_, F_WRLCK, false)) {
        local_.unlock();
        return false;
    }
    return true;
}

void NamedLock::unlock() {
    if (fd_ < 0) return;
    // The file lock is dropped before local_, the reverse of the order in which they were taken.
    setLock(fd_, F_UNLCK, false);
    local_.unlock();
}

}  // namespace win
