#pragma once
// ZelAli::ThreadPool: a fixed number of worker threads taking jobs in arrival
// order, so at most that many run at a time. After stop() the jobs already
// queued still run before the workers end; later jobs are dropped.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ZelAli {

class ThreadPool {
public:
    using Job = std::function<void()>;

    explicit ThreadPool(std::size_t workers);
    // Stops and joins the workers.
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Appends the job and wakes one waiting worker. Any thread.
    virtual void enqueue(Job job);
    // Sets the stop flag, wakes every worker and joins each. Not from a job.
    virtual void stop();

    std::size_t workers() const { return threads_.size(); }

private:
    void work();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ZelAli
