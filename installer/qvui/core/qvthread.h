#pragma once
// QvThread: a minimal worker thread. A subclass's run() is the body; it polls
// stopRequested() and returns when asked to.
//
// start and stop are called on the creating (UI) thread. A thread always
// starts running: there is no suspended start. A subclass must stop its
// thread in its own destructor; the base's destructor stops it too, but by
// then the subclass's part of the object is gone.
#include <pthread.h>

#include <atomic>

class QvThread {
public:
    QvThread() = default;
    QvThread(const QvThread&) = delete;
    QvThread& operator=(const QvThread&) = delete;
    virtual ~QvThread();

    // Stores the argument and starts run() on a new thread; false when the
    // thread could not be made or one is still there (stop it first).
    bool start(void* argument = nullptr);
    // Sets the stop flag and waits, without a time limit, for run() to
    // return; true when there was a thread, false (and nothing done) if not.
    bool stop();

    bool isStarted() const { return started_; }
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
    void* argument() const { return argument_; }

protected:
    virtual void run() = 0;

private:
    static void* entry(void* context);

    pthread_t handle_{};
    bool started_ = false;
    std::atomic<bool> stop_{false};
    void* context_ = nullptr;
    void* argument_ = nullptr;
};
