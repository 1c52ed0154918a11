/*
 * Wraps boost mutexes behind one heap pointer each. The code records which thread holds the
 * exclusive lock, so unlock can ignore calls from threads that hold nothing, and it counts read
 * holds in one shared atomic.
 */
#include "base/newkornel/zellock.h"

#include <atomic>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <thread>

namespace newkornel {

struct ZelLock::impl {
    boost::recursive_mutex mutex;
    // Holds the id of the holding thread, or a default id when the lock is free; it is atomic
    // because non-owners read it in unlock.
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // written by the owner only
};

ZelLock::ZelLock() : impl_(new impl) {}
ZelLock::~ZelLock() {
    delete impl_;
}

void ZelLock::lock() {
    impl_->mutex.lock();
    impl_->owner.store(std::this_thread::get_id());
    ++impl_->depth;
}

void ZelLock::unlock() {
    if (impl_->owner.load() != std::this_thread::get_id()) return;
    // The owner is cleared before the mutex is released, because clearing it afterwards could
    // erase the id another thread stored after taking the lock.
    if (--impl_->depth == 0) impl_->owner.store(std::thread::id());
    impl_->mutex.unlock();
}

struct ZelRWLock::impl {
    boost::shared_mutex mutex;
    std::atomic<std::thread::id> writer{};
    std::atomic<int> readers{0};
};

ZelRWLock::ZelRWLock() : impl_(new impl) {}
ZelRWLock::~ZelRWLock() {
    delete impl_;
}

void ZelRWLock::lockRead() {
    impl_->mutex.lock_shared();
    impl_->readers.fetch_add(1);
}

void ZelRWLock::lockWrite() {
    impl_->mutex.lock();
    impl_->writer.store(std::this_thread::get_id());
}

void ZelRWLock::unlock() {
    if (impl_->writer.load() == std::this_thread::get_id()) {
        // Cleared before the unlock for the same reason as in ZelLock::unlock.
        impl_->writer.store(std::thread::id());
        impl_->mutex.unlock();
        return;
    }
    // The readers are not tracked per thread; a release without any read hold is ignored.
    int r = impl_->readers.load();
    // The compare-exchange loop never takes the count below zero; on a failure r is reloaded and
    // the step retried.
    while (r > 0 && !impl_->readers.compare_exchange_weak(r, r - 1)) {
    }
    if (r > 0) impl_->mutex.unlock_shared();
}

}  // namespace newkornel
