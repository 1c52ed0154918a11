/*
 * Runs a worker loop on one boost thread, steered by the state that isIdle, isSleep and isSignal
 * test. start resumes a sleeping worker, or joins any ended thread and launches a new one; stop
 * and the destructor set idle, then interrupt and join. A call made on the worker itself never
 * joins, because a thread cannot wait for itself: it only sets idle, or detaches in the
 * destructor.
 */
#include <boost/chrono.hpp>
#include <boost/thread.hpp>
#include <cstdio>

#include "base/newkornel/zelboot.h"

namespace newkornel {
namespace {

bool isSelf(const boost::thread* t) {
    return t && t->get_id() == boost::this_thread::get_id();
}

void pause10ms() {
    // sleep_until is a boost interruption point, so interrupt() cuts this 10 ms wait short by
    // throwing, and _run catches that.
    boost::this_thread::sleep_until(boost::chrono::steady_clock::now() +
                                    boost::chrono::milliseconds(10));
}

}  // namespace

ZelThread::ZelThread() = default;

ZelThread::~ZelThread() {
    if (thread_ && !isSelf(thread_)) {
        setIdle();
        thread_->interrupt();
        thread_->join();
    } else if (thread_) {
        // On its own worker the destructor cannot join, so it detaches before the delete.
        thread_->detach();
    }
    delete thread_;
}

void ZelThread::joinLeftover() {
    // The loop of an earlier run ended through setIdle (or a stop from the
    // worker itself): wait for that thread before another one starts.
    if (!thread_ || isSelf(thread_)) return;
    thread_->interrupt();
    thread_->join();
    delete thread_;
    thread_ = nullptr;
}

bool ZelThread::start() {
    if (isWork()) return true;
    if (isSleep() && thread_) {
        setWork();
        return true;
    }
    joinLeftover();
    if (thread_) return false;  // called from the worker itself
    setWork();
    thread_ = new boost::thread([this] { _run(); });
    if (thread_->joinable()) return true;
    stop();
    return false;
}

void ZelThread::stop() {
    if (isIdle() && !thread_) return;
    const bool wasIdle = isIdle();
    setIdle();
    if (!thread_ || isSelf(thread_)) return;
    if (wasIdle) {
        joinLeftover();
        return;
    }
    thread_->interrupt();
    thread_->join();
    delete thread_;
    thread_ = nullptr;
}

void ZelThread::_run() {
    try {
        while (!isIdle()) {
            if (isSleep()) {
                pause10ms();
            } else if (isSignal()) {
                run();
            } else {
                pause10ms();
            }
        }
    } catch (...) {
        std::fputs("Interrupt exception was thrown.\n", stderr);
    }
}

}  // namespace newkornel
