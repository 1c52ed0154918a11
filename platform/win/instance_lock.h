#pragma once
// A named mutex that marks a program as running, in place of a named mutex
// created and kept for the life of the process: an flock on the name's lock
// file in the runtime folder (see namedLockPath). The lock belongs to the
// object, not to a thread: it is taken when the object is made, on whatever
// thread, and held until the object is destroyed or the process ends.
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

class PLATWIN_API InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // This object holds the lock.
    bool held() const { return held_; }
    // The lock file could be opened (false: no usable runtime folder).
    bool usable() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace win
