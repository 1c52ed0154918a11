#pragma once
// framlek's locks. Both kinds may be taken again by the thread that holds them
// (unlock as many times). None is taken with a time-out. Copying is deleted: a
// copy would share one lock and release it twice.
#include "protocol/framlek_api.h"

struct ProtoMutexHolder;

// Process-private mutex. When its holding thread ends without unlocking, the
// next waiter still obtains it.
class FRAMLEK_API ProtoMutex {
public:
    ProtoMutex();
    ~ProtoMutex();
    ProtoMutex(const ProtoMutex&) = delete;
    ProtoMutex& operator=(const ProtoMutex&) = delete;

    void lock();
    void unlock();

private:
    ProtoMutexHolder* mHolder;
};

// Holds a ProtoMutex for one scope.
class FRAMLEK_API ProtoAutoLock {
public:
    explicit ProtoAutoLock(ProtoMutex* mutex);
    ~ProtoAutoLock();
    ProtoAutoLock(const ProtoAutoLock&) = delete;
    ProtoAutoLock& operator=(const ProtoAutoLock&) = delete;

private:
    ProtoMutex* mMutex;
};

struct ProtoCritSectionImp;

// A lightweight lock; the name only labels it where it is built.
class FRAMLEK_API ProtoCritSection {
public:
    explicit ProtoCritSection(const char* name);
    ~ProtoCritSection();
    ProtoCritSection(const ProtoCritSection&) = delete;
    ProtoCritSection& operator=(const ProtoCritSection&) = delete;

    void lock();
    void unlock();

private:
    ProtoCritSectionImp* mSection;
};
