/*
 * Implements the worker queue. post() appends under queueLock_ and signals wake_, and run() drains
 * the queue and then sleeps on wake_ under wakeLock_. The destructor sets quit_, wakes the worker
 * and joins it. The first instance constructed registers itself in g_instance.
 */
#include "plugins/report/qobjobthread.h"

#include <exception>

#include "plugins/report/qoblog.h"

namespace ZelStatis {

namespace {
std::atomic<QobJobThread*> g_instance{nullptr};
}  // namespace

QobJobThread::QobJobThread() {
    QobJobThread* none = nullptr;
    // The exchange succeeds only while g_instance is null, so later instances leave the registered
    // one in place.
    g_instance.compare_exchange_strong(none, this);
}

QobJobThread::~QobJobThread() {
    {
        std::lock_guard<std::mutex> g(wakeLock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    QobJobThread* self = this;
    // Clears the registration only if it still points at this object.
    g_instance.compare_exchange_strong(self, nullptr);
}

QobJobThread* QobJobThread::instance() {
    return g_instance.load();
}

bool QobJobThread::start() {
    bool expected = true;
    // Only the call that flips stopped_ from true to false launches a thread, so repeated start()
    // calls never replace a running worker.
    if (stopped_.compare_exchange_strong(expected, false)) {
        worker_ = std::thread([this] { run(); });
        workerId_.store(worker_.get_id());
    }
    return true;
}

bool QobJobThread::post(Job job) {
    if (stopped_.load()) return true;  // the job goes without running
    {
        std::lock_guard<std::mutex> g(queueLock_);
        queue_.push_back(std::make_unique<Job>(std::move(job)));
    }
    {
        std::lock_guard<std::mutex> g(wakeLock_);
        // Notifying while holding wakeLock_ keeps the signal from landing between the worker's
        // empty check and its wait, which both happen under that lock.
        wake_.notify_one();
    }
    return false;
}

void QobJobThread::run() {
    for (;;) {
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::lock_guard<std::mutex> g(queueLock_);
                if (queue_.empty()) break;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                // An empty std::function is skipped instead of being called.
                if (*job) (*job)();
            } catch (const std::exception& e) {
                RPT_LOG << "QobJobThread job exception " << e.what();
            } catch (...) {
                RPT_LOG << "QobJobThread job exception";
            }
        }
        std::unique_lock<std::mutex> lk(wakeLock_);
        // quit_ is checked before the queue, so jobs still queued at destruction are dropped
        // unrun.
        if (quit_) return;
        bool empty;
        {
            std::lock_guard<std::mutex> g(queueLock_);
            empty = queue_.empty();
        }
        // After any wake, including a spurious one, the outer loop drains the queue again before
        // it waits.
        if (empty) wake_.wait(lk);
        if (quit_) return;
    }
}

}  // namespace ZelStatis
