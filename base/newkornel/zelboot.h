#pragma once
// ZelBoot: a three-valued run state (idle, work, sleep) with start, stop,
// restart and a work test; ZelThread: a worker thread that calls run() while
// the state is work, polling every 10 ms when there is nothing to do.
//
// start, stop and restart belong to the owning thread. A stop() called from
// the worker itself ends the loop but leaves the join to the next start()
// or to the destructor: a thread never joins itself.
#include <atomic>
#include <cstdint>

#include "base/kornel_api.h"
#include "base/newkornel/zellock.h"

namespace boost {
class thread;
}

namespace newkornel {

class KORNEL_API ZelBoot : public noncopyable {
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
    std::atomic<std::int32_t> state_{0};
};

class KORNEL_API ZelThread : public ZelBoot {
public:
    ZelThread();
    // Ends a worker still running (run() is gone once the derived part is).
    ~ZelThread() override;
    bool start() override;
    void stop() override;
    virtual void run() = 0;

protected:
    // The worker's loop.
    void _run();

private:
    void joinLeftover();
    boost::thread* thread_ = nullptr;
};

}  // namespace newkornel
