#pragma once
// The quality broker's report thread: one thread with its own message queue
// that runs posted tasks one at a time, in posting order, and calls a timer
// callback every intervalSeconds, on that same thread.
//
// Thread rules: onPost from any thread; setTimer, start and stop from the
// owner's thread (the SDK main thread). Tasks and ticks never run once stop
// has begun: tasks still queued then are freed without running, and posts
// that come later are dropped. stop waits a bounded time for a task or tick
// under way; past it the thread is left to finish that one by itself, so
// whatever a task needs must be owned by the task (the broker's tasks hold its
// state).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "media/mediora_api.h"

namespace win {
class LoopThread;
}

namespace ZelMediaQos {

class MEDIORA_API SvcReport {
public:
    // The thread message of a task (WM_USER + 201).
    static constexpr std::uint32_t kTaskMessage = 1225;
    // How long stop waits for the thread, in ms of real time.
    static constexpr std::uint32_t kStopWaitMs = 5000;

    // One posted task; freed by the thread after it ran, or unrun at stop.
    struct Task {
        explicit Task(std::uint64_t id) : sequenceId(id) {}
        virtual ~Task() = default;
        virtual void run() = 0;
        const std::uint32_t message = kTaskMessage;
        const std::uint64_t sequenceId;  // from one process-wide counter
    };

    SvcReport();
    ~SvcReport();
    SvcReport(const SvcReport&) = delete;
    SvcReport& operator=(const SvcReport&) = delete;

    // Kept for the next start, which arms the thread's timer when both are set.
    void setTimer(int intervalSeconds, std::function<void()> callback);
    // False when a thread runs already or none can be started.
    bool start();
    // Always true.
    bool stop();
    // Queues the task function for the thread; dropped when no thread runs.
    // One allocation: the task and the function live in one block.
    template <typename F>
    void onPost(F&& task) {
        post(std::make_unique<TaskOf<std::decay_t<F>>>(nextSequenceId(), std::forward<F>(task)));
    }

    bool isRunning() const;
    // True when the last stop gave up waiting: that thread may still be
    // finishing a task or tick.
    bool leftRunning() const { return leftRunning_.load(); }
    // Tests: a shorter wait than kStopWaitMs.
    void setStopWaitMs(std::uint32_t ms) { stopWaitMs_.store(ms); }

    struct Runner;

private:
    template <typename F>
    struct TaskOf final : Task {
        TaskOf(std::uint64_t id, F f) : Task(id), fn(std::move(f)) {}
        void run() override { fn(); }
        F fn;
    };
    static std::uint64_t nextSequenceId();
    void post(std::unique_ptr<Task> task);

    mutable std::mutex m_;  // guards everything below; posts are made under it
    std::unique_ptr<win::LoopThread> thread_;
    std::shared_ptr<Runner> runner_;  // shared with the thread, one per start
    bool timerEnabled_ = false;
    int intervalSeconds_ = 0;
    std::function<void()> timerCallback_;
    std::atomic<std::uint32_t> stopWaitMs_{kStopWaitMs};
    std::atomic<bool> leftRunning_{false};
};

}  // namespace ZelMediaQos
