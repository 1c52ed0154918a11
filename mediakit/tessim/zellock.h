#pragma once
// zel::ZelLock (recursive) and zel::ZelRWLock (many readers or one writer;
// not recursive; a waiting writer holds back new readers), with their scoped
// holders; and zel::noncopyable. Waits have no time limit. The primitives
// are kornel's locks, compiled in.
#include "mediakit/tessim/tessim_api.h"

namespace newkornel {
class ZelLock;
class ZelRWLock;
}  // namespace newkornel

namespace zel {

// Base of the classes that own a resource: copying is not allowed.
class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

class TESSIM_API ZelLock : noncopyable {
public:
    ZelLock();
    ~ZelLock();
    // The owning thread may lock again and unlocks as often.
    void lock();
    // Unlocking a lock the calling thread does not hold is ignored.
    void unlock();

private:
    newkornel::ZelLock* impl_;
};

class TESSIM_API ZelAutoLock : noncopyable {
public:
    explicit ZelAutoLock(ZelLock& lock) : lock_(&lock) { lock_->lock(); }
    explicit ZelAutoLock(ZelLock* lock) : lock_(lock) { lock_->lock(); }
    ~ZelAutoLock() { lock_->unlock(); }

private:
    ZelLock* lock_;
};

class TESSIM_API ZelRWLock : noncopyable {
public:
    ZelRWLock();
    ~ZelRWLock();
    void lockRead();
    void lockWrite();
    // Releases the caller's hold: the write hold, otherwise one read hold.
    void unlock();

private:
    newkornel::ZelRWLock* impl_;
};

class TESSIM_API ZelAutoRLock : noncopyable {
public:
    explicit ZelAutoRLock(ZelRWLock& lock) : lock_(&lock) { lock_->lockRead(); }
    explicit ZelAutoRLock(ZelRWLock* lock) : lock_(lock) { lock_->lockRead(); }
    ~ZelAutoRLock() { lock_->unlock(); }

private:
    ZelRWLock* lock_;
};

class TESSIM_API ZelAutoWLock : noncopyable {
public:
    explicit ZelAutoWLock(ZelRWLock& lock) : lock_(&lock) { lock_->lockWrite(); }
    explicit ZelAutoWLock(ZelRWLock* lock) : lock_(lock) { lock_->lockWrite(); }
    ~ZelAutoWLock() { lock_->unlock(); }

private:
    ZelRWLock* lock_;
};

}  // namespace zel
