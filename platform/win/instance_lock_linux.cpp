/*
 * Takes the instance lock as an exclusive flock on the name's lock file; the lock lives on the
 * open descriptor, so closing it in the destructor releases it.
 */
#include "platform/win/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/namedlock.h"

namespace win {

InstanceLock::InstanceLock(const std::string& name) {
    const std::string path = namedLockPath(name);
    if (path.empty()) return;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int rc;
    do {
        // LOCK_NB makes a lock held elsewhere fail at once, leaving held_ false; only an
        // interrupted call is retried.
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
}

InstanceLock::~InstanceLock() {
    // Closing the file releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace win
