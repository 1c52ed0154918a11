#include "protocol/common/proto_lock.h"

#include <pthread.h>

#include <cerrno>
#include <new>

#include "base/sync/spin_lock.h"

// Each on a cache line of its own: locks made one after another would
// otherwise share one, and a thread taking one would stall a thread taking
// its neighbour.
struct alignas(64) ProtoMutexHolder {
    pthread_mutex_t mutex;
};

struct alignas(64) ProtoCritSectionImp {
    pthread_mutex_t mutex;
};

namespace {

// The section's mutex as a Lockable, for kornel::lockSpinning.
struct SectionLock {
    pthread_mutex_t* m;
    bool try_lock() { return pthread_mutex_trylock(m) == 0; }
    void lock() { pthread_mutex_lock(m); }
};

void initRecursive(pthread_mutex_t* m, bool robust) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (robust) pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}
}  // namespace

ProtoMutex::ProtoMutex() : mHolder(new (std::nothrow) ProtoMutexHolder) {
    if (mHolder) initRecursive(&mHolder->mutex, true);
}

ProtoMutex::~ProtoMutex() {
    if (!mHolder) return;
    pthread_mutex_destroy(&mHolder->mutex);
    delete mHolder;
}

void ProtoMutex::lock() {
    // Without a holder there is nothing to wait on; the caller runs unguarded.
    if (!mHolder) return;
    // An abandoned mutex passes to the next waiter, as a kernel mutex does.
    if (pthread_mutex_lock(&mHolder->mutex) == EOWNERDEAD)
        pthread_mutex_consistent(&mHolder->mutex);
}

void ProtoMutex::unlock() {
    if (mHolder) pthread_mutex_unlock(&mHolder->mutex);  // EPERM from a non-owner is ignored
}

ProtoAutoLock::ProtoAutoLock(ProtoMutex* mutex) : mMutex(mutex) {
    if (mMutex) mMutex->lock();
}

ProtoAutoLock::~ProtoAutoLock() {
    if (mMutex) mMutex->unlock();
    mMutex = nullptr;
}

ProtoCritSection::ProtoCritSection(const char*) : mSection(new ProtoCritSectionImp) {
    initRecursive(&mSection->mutex, false);
}

ProtoCritSection::~ProtoCritSection() {
    pthread_mutex_destroy(&mSection->mutex);
    delete mSection;
}

void ProtoCritSection::lock() {
    // The sections these guard are a few instructions long and taken from two
    // threads at once (a network thread posting, the core thread taking):
    // waiting a moment costs far less than sleeping and being woken.
    SectionLock l{&mSection->mutex};
    kornel::lockSpinning(l);
}

void ProtoCritSection::unlock() {
    pthread_mutex_unlock(&mSection->mutex);
}
