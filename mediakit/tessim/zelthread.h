#pragma once
// zel::ZelBoot: a three-valued run state (idle 0, work 1, sleep 2) with start,
// stop, restart and a work test. zel::ZelThread: a worker thread that, while
// the state is work, calls work() whenever isSignal() says there is work and
// otherwise polls every 10 ms; in sleep it polls without working.
//
// start, stop and restart belong to the owning thread. stop() waits for the
// worker to see the idle state (at most one poll, or the end of the work step
// under way). A stop() from the worker itself only ends the loop; the next
// start() or the destructor joins that thread. The owner calls stop() before
// destroying a running worker.
#include <atomic>

#include "mediakit/tessim/tessim_api.h"
#include "mediakit/tessim/zellock.h"

namespace boost {
class thread;
}

namespace zel {

class TESSIM_API ZelBoot : noncopyable {
public:
    ZelBoot();
    virtual ~ZelBoot();
    virtual bool start() = 0;
    virtual void stop() = 0;
    // stop(), then start(); returns what start() returns.
    virtual bool restart();
    // Whether there is work to do now; true unless a derived class says so.
    virtual bool isSignal();

    bool isIdle() const { return state_.load() == 0; }
    bool isWork() const { return state_.load() == 1; }
    bool isSleep() const { return state_.load() == 2; }
    int status() const { return state_.load(); }

protected:
    void setIdle() { state_.store(0); }
    void setWork() { state_.store(1); }
    void setSleep() { state_.store(2); }

private:
    std::atomic<int> state_{0};
};

class TESSIM_API ZelThread : public ZelBoot {
public:
    ZelThread();
    ~ZelThread() override;
    // True when the worker runs (also when it ran already, or slept).
    bool start() override;
    void stop() override;
    // One unit of work; return quickly and let isSignal() say when more is due.
    virtual void work() = 0;

protected:
    // The worker's loop.
    void _run();

private:
    void joinLeftover();
    boost::thread* thread_ = nullptr;
};

}  // namespace zel
