#pragma once
// Locks held for a few instructions at a time by two threads in turn (one
// posting, one taking): a short wait for the holder beats sleeping in the
// kernel and the wake-up that ends the sleep, which on a loaded or virtual
// machine costs tens of microseconds to the sleeper and a system call to the
// holder.
#include <mutex>

namespace kornel {

inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Takes m, trying a few times before it blocks.
template <class Lockable>
void lockSpinning(Lockable& m) {
    for (int i = 0; i < 64; ++i) {
        if (m.try_lock()) return;
        cpuPause();
    }
    m.lock();
}

// lock_guard's counterpart that takes the lock with lockSpinning. The mutex
// stays a std::mutex, so condition variables still wait on it.
template <class Lockable>
class SpinningGuard {
public:
    explicit SpinningGuard(Lockable& m) : m_(m) { lockSpinning(m_); }
    ~SpinningGuard() { m_.unlock(); }
    SpinningGuard(const SpinningGuard&) = delete;
    SpinningGuard& operator=(const SpinningGuard&) = delete;

private:
    Lockable& m_;
};

// A std::mutex whose lock spins first: for locks that no condition variable
// waits on.
class SpinningMutex {
public:
    void lock() { lockSpinning(m_); }
    bool try_lock() { return m_.try_lock(); }
    void unlock() { m_.unlock(); }

private:
    std::mutex m_;
};

}  // namespace kornel
