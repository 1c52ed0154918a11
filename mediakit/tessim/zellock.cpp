/*
 * Each lock owns one newkornel lock, allocated in the constructor and deleted in the destructor,
 * and forwards every call to it. Being noncopyable, each wrapper is the only owner of its pointer.
 */
#include "mediakit/tessim/zellock.h"

#include "base/newkornel/zellock.h"

namespace zel {

ZelLock::ZelLock() : impl_(new newkornel::ZelLock) {}
ZelLock::~ZelLock() {
    delete impl_;
}
void ZelLock::lock() {
    impl_->lock();
}
void ZelLock::unlock() {
    impl_->unlock();
}

ZelRWLock::ZelRWLock() : impl_(new newkornel::ZelRWLock) {}
ZelRWLock::~ZelRWLock() {
    delete impl_;
}
void ZelRWLock::lockRead() {
    impl_->lockRead();
}
void ZelRWLock::lockWrite() {
    impl_->lockWrite();
}
void ZelRWLock::unlock() {
    impl_->unlock();
}

}  // namespace zel
