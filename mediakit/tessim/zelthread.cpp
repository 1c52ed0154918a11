#include "mediakit/tessim/zelthread.h"

#include <boost/thread.hpp>
#include <chrono>
#include <cstdio>

namespace zel {
namespace {

bool isSelf(const boost::thread* t) {
    return t && t->get_id() == boost::this_thread::get_id();
}

void pause10ms() {
    boost::this_thread::sleep_for(boost::chrono::milliseconds(10));
}

}  // namespace

ZelBoot::ZelBoot() = default;
ZelBoot::~ZelBoot() = default;

bool ZelBoot::restart() {
    stop();
    return start();
}

bool ZelBoot::isSignal() {
    return true;
}

ZelThread::ZelThread() = default;

ZelThread::~ZelThread() {
    if (thread_ && !isSelf(thread_)) {
        setIdle();
        thread_->join();
    } else if (thread_) {
        thread_->detach();
    }
    delete thread_;
}

void ZelThread::joinLeftover() {
    // A loop that ended through setIdle or a stop from the worker itself.
    if (!thread_ || isSelf(thread_)) return;
    thread_->join();
    delete thread_;
    thread_ = nullptr;
}

bool ZelThread::start() {
    if (isWork()) return true;
    // A sleeping worker is woken, never doubled: two loops of one object
    // would call work() at the same time.
    if (isSleep() && thread_) {
        setWork();
        return true;
    }
    joinLeftover();
    if (thread_) return false;  // called from the worker itself
    setWork();
    try {
        thread_ = new boost::thread([this] { _run(); });
    } catch (...) {
        thread_ = nullptr;
        stop();
        return false;
    }
    return true;
}

void ZelThread::stop() {
    if (isIdle() && !thread_) return;
    setIdle();
    if (isSelf(thread_)) return;
    joinLeftover();
}

void ZelThread::_run() {
    try {
        while (!isIdle()) {
            if (isSleep())
                pause10ms();
            else if (isSignal())
                work();
            else
                pause10ms();
        }
    } catch (...) {
        std::fputs("Interrupt exception was thrown.\n", stderr);
    }
}

}  // namespace zel
