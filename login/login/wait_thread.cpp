/*
 * Builds the ready wait from a promise and shared_future pair that giveSignal swaps under
 * signalLock. start copies the current future into runFuture before spawning the thread, and run
 * waits on its own copy for at most g_waitTimeMs. The waiting flag decides whether the owner gets
 * a report: stop clears it, and run claims it with an exchange.
 */
#include "login/login/wait_thread.h"

#include "login/login/ilogin.h"
#include "login/quirel_log.h"
#include "platform/win/msgloop.h"

namespace protocol::login {
namespace {

constexpr const char* kFile = "login\\WaitThread";
constexpr const char* kRun = "protocol::login::WaitReadyThread::run";

// One value shared by every waiter. It is atomic because run reads it on its own thread.
std::atomic<std::int64_t> g_waitTimeMs{WaitReadyThread::kWaitTime.count()};

}  // namespace

WaitReadyThread::WaitReadyThread(ILogin& o) : owner(o), readyFuture(readyPromise.get_future()) {
    runFuture = readyFuture;
}

WaitReadyThread::~WaitReadyThread() {
    stop();
    join();
}

void WaitReadyThread::setWaitTime(std::chrono::milliseconds time) {
    g_waitTimeMs = time.count();
}

void WaitReadyThread::giveSignal(bool ready) {
    std::lock_guard<std::mutex> lock(signalLock);
    readyPromise.set_value(ready);
    // A promise cannot be fulfilled twice, so a fresh one is armed at once. A run that already
    // copied the old future still sees this value, while the next start picks up the new one.
    readyPromise = std::promise<bool>();
    readyFuture = readyPromise.get_future().share();
}

void WaitReadyThread::stop() {
    waiting = false;
    giveSignal(false);
}

void WaitReadyThread::setReady() {
    giveSignal(true);
}

void WaitReadyThread::start() {
    // The earlier run reads runFuture until it ends.
    join();
    {
        std::lock_guard<std::mutex> lock(signalLock);
        runFuture = readyFuture;
    }
    waiting = true;
    Ithread::start();
}

void WaitReadyThread::run() {
    QUIREL_LOG("QuirelLogin", kFile, kRun)
        << "----begin of WaitReadyThread run -id--" << win::currentThreadId();
    std::shared_future<bool> signal;
    {
        std::lock_guard<std::mutex> lock(signalLock);
        signal = runFuture;
    }
    if (signal.wait_for(std::chrono::milliseconds(g_waitTimeMs.load())) !=
        std::future_status::ready)
        QUIREL_LOG("QuirelLogin", kFile, kRun) << "==>got future timeout ";
    // Stopped (a new login, a failed service login, teardown): no report.
    if (waiting.exchange(false)) owner.NotifyUserloginSucc(isRelogin);
    QUIREL_LOG("QuirelLogin", kFile, kRun) << "---------end of WaitReadyThread run ----------";
}

}  // namespace protocol::login
