#pragma once
// The ready wait of one login: a thread that waits a bounded time (1000 ms)
// for the transport's ready signal and then has its owner report the login
// (NotifyUserloginSucc), on this thread, whether the signal came or the time
// ran out.
//
// Each login waits for its own signal: start() takes the signal armed at
// that moment, and setReady() gives it and arms a fresh one, so a signal of
// an earlier login never ends a later wait. stop() ends a wait at once and
// makes it report nothing; start() arms the waiter again.
//
// Threads: stop, start and setRelogin come from the login core's reporting
// thread, setReady from the library's task thread; run() calls the owner on
// the waiter's own thread. start() joins the thread of an earlier start, and
// the owner must stop and join the waiter before it destroys what the
// report reads.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "login/ithread.h"
#include "login/quirel_api.h"

namespace protocol::login {

class ILogin;

class QUIREL_API WaitReadyThread : public Ithread {
public:
    static constexpr std::chrono::milliseconds kWaitTime{1000};

    explicit WaitReadyThread(ILogin& owner);
    ~WaitReadyThread() override;

    // Ends a wait in progress without a report.
    void stop() override;
    void run() override;
    // Arms the waiter, then runs run() on a new thread.
    void start();
    // Gives the current ready signal and arms a fresh one.
    void setReady();
    void setRelogin(bool relogin) { isRelogin = relogin; }
    bool isWaiting() const { return waiting; }

    // How long every later wait lasts (tests); kWaitTime otherwise.
    static void setWaitTime(std::chrono::milliseconds time);

private:
    // Fulfils the current signal with the value and arms a fresh one.
    void giveSignal(bool ready);

    ILogin& owner;
    std::atomic<bool> waiting{true};
    std::mutex signalLock;  // the signal's hand-over between the threads
    std::promise<bool> readyPromise;
    std::shared_future<bool> readyFuture;  // the current signal
    std::shared_future<bool> runFuture;    // the one the running wait waits for
    std::atomic<bool> isRelogin{false};
};

}  // namespace protocol::login
