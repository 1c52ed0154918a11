#pragma once
// A mutex shared by name between processes (named mutexes of the design):
// an fcntl lock on a lock file in the runtime folder, released by the system
// when its owner dies. Each NamedLock object is one holder, so two objects of
// one process exclude each other as well; one object used by several threads
// serialises them too. Not recursive.
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

// The lock file of a name in the runtime folder; empty when there is no
// usable runtime folder.
PLATWIN_API std::string namedLockPath(const std::string& name);

class PLATWIN_API NamedLock {
public:
    // name: any text; characters outside [A-Za-z0-9._-] are escaped in the file name.
    explicit NamedLock(const std::string& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Waits without a time limit. False only when the lock file could not be opened.
    bool lock();
    bool tryLock();
    void unlock();

private:
    std::mutex local_;
    int fd_ = -1;
};

}  // namespace win
