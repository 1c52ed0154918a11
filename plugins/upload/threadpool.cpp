/*
 * Runs queued jobs on a fixed set of threads that share one mutex-guarded deque and a stop flag.
 * Each worker sleeps until a job or the stop arrives, takes the front job under the lock and runs
 * it outside the lock.
 */
#include "plugins/upload/threadpool.h"

#include <exception>

#include "base/log/zellog.h"

namespace ZelAli {

ThreadPool::ThreadPool(std::size_t workers) {
    threads_.reserve(workers);
    // Workers start at once. lock_, wake_, jobs_ and stopping_ are declared before threads_, so
    // they already exist when a worker first uses them.
    for (std::size_t k = 0; k < workers; ++k) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    stop();
}

void ThreadPool::enqueue(Job job) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void ThreadPool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lk(lock_);
            wake_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
            // While jobs are left, a stopping worker keeps taking them; only an empty queue ends
            // it.
            if (jobs_.empty()) return;  // stopping, and nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (!job) {
            ZELLOG("AOSS", 1) << "Worker fatal err: the job fn is empty ";
            continue;
        }
        // A job's failure ends that job, not the worker.
        try {
            job();
        } catch (const std::exception& e) {
            ZELLOG("AOSS", 1) << "Worker job failed: " << e.what();
        } catch (...) {
            ZELLOG("AOSS", 1) << "Worker job failed";
        }
    }
}

}  // namespace ZelAli
