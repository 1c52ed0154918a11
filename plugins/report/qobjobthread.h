#pragma once
// QobJobThread: the reporting plug-in's one worker thread. Jobs run one at a
// time, in posting order, with no lock held (a job may post more jobs). A
// job that throws is logged and dropped; the thread goes on.
//
// The first instance of a process is the one the report manager posts to
// (instance()); it is started once and lives until the process ends. Other
// instances (tests) stop and join their worker when destroyed. post() is
// safe from any thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ZelStatis {

class QobJobThread {
public:
    using Job = std::function<void()>;

    QobJobThread();
    ~QobJobThread();
    QobJobThread(const QobJobThread&) = delete;
    QobJobThread& operator=(const QobJobThread&) = delete;

    // The first instance made in this process; null before.
    static QobJobThread* instance();

    // Launches the worker unless it runs already. Always true.
    bool start();
    // Takes the job: queued (false), or destroyed unrun when the thread has
    // not been started (true).
    bool post(Job job);
    // The worker's id (tests check where work runs).
    std::thread::id workerId() const { return workerId_.load(); }

private:
    void run();

    std::atomic<bool> stopped_{true};
    std::deque<std::unique_ptr<Job>> queue_;
    std::mutex queueLock_;
    std::thread worker_;
    std::condition_variable wake_;
    std::mutex wakeLock_;
    bool quit_ = false;  // under wakeLock_: the destructor asks the worker to end
    std::atomic<std::thread::id> workerId_{};
};

}  // namespace ZelStatis
