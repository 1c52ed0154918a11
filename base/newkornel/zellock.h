#pragma once
// Locks: ZelLock (recursive), ZelRWLock (readers/writer, not recursive; a
// waiting writer holds back new readers) and their scoped holders. Waits have
// no time limit. Each lock keeps its primitive behind one pointer.
#include "base/kornel_api.h"

namespace newkornel {

// Base of the utility classes that own a resource: copying is not allowed.
class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

class KORNEL_API ZelLock : noncopyable {
public:
    ZelLock();
    ~ZelLock();
    void lock();
    // Unlocking a lock the calling thread does not hold is ignored.
    void unlock();

private:
    struct impl;
    impl* impl_;
};

class KORNEL_API ZelRWLock : noncopyable {
public:
    ZelRWLock();
    ~ZelRWLock();
    void lockRead();
    void lockWrite();
    // Releases the write hold when the lock is held for writing, otherwise one
    // read hold; ignored when nothing is held.
    void unlock();

private:
    struct impl;
    impl* impl_;
};

class KORNEL_API ZelAutoLock : noncopyable {
public:
    explicit ZelAutoLock(ZelLock& lock) : lock_(&lock) { lock_->lock(); }
    explicit ZelAutoLock(ZelLock* lock) : lock_(lock) { lock_->lock(); }
    ~ZelAutoLock() { lock_->unlock(); }

private:
    ZelLock* lock_;
};

class KORNEL_API ZelAutoRLock : noncopyable {
public:
    explicit ZelAutoRLock(ZelRWLock& lock) : lock_(&lock) { lock_->lockRead(); }
    explicit ZelAutoRLock(ZelRWLock* lock) : lock_(lock) { lock_->lockRead(); }
    ~ZelAutoRLock() { lock_->unlock(); }

private:
    ZelRWLock* lock_;
};

class KORNEL_API ZelAutoWLock : noncopyable {
public:
    explicit ZelAutoWLock(ZelRWLock& lock) : lock_(&lock) { lock_->lockWrite(); }
    explicit ZelAutoWLock(ZelRWLock* lock) : lock_(lock) { lock_->lockWrite(); }
    ~ZelAutoWLock() { lock_->unlock(); }

private:
    ZelRWLock* lock_;
};

}  // namespace newkornel
