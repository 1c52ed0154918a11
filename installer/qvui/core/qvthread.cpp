/*
 * Runs a subclass's run() on a pthread that gets the object as context. stop raises the flag run()
 * polls, joins, then resets the handle and flags so that start can run again.
 */
#include "installer/qvui/core/qvthread.h"

QvThread::~QvThread() {
    stop();
}

void* QvThread::entry(void* context) {
    if (!context) return reinterpret_cast<void*>(-1);
    static_cast<QvThread*>(context)->run();
    return nullptr;
}

bool QvThread::start(void* argument) {
    if (started_) return false;
    argument_ = argument;
    context_ = this;
    if (pthread_create(&handle_, nullptr, &QvThread::entry, context_) != 0) return false;
    started_ = true;
    return true;
}

bool QvThread::stop() {
    if (!started_) return false;
    stop_.store(true, std::memory_order_release);
    pthread_join(handle_, nullptr);
    handle_ = {};
    started_ = false;
    // The flag is cleared only after the join, so a restart begins unstopped.
    stop_.store(false, std::memory_order_relaxed);
    return true;
}
