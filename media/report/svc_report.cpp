/*
 * Runs the report thread behind SvcReport. start copies the timer settings into a fresh Runner and
 * gives the thread a handler that holds that Runner by shared_ptr, so the Runner outlives a thread
 * left running after a timed-out quit. post sends each heap task as a thread message carrying its
 * pointer, and the handler takes ownership of every task message it receives. stop and the
 * destructor set the Runner's stopping flag under the same mutex that post holds, so a task
 * arriving at the handler after that is freed unrun.
 */
#include "media/report/svc_report.h"

#include "media/report/report_log.h"
#include "platform/win/msgloop.h"

namespace ZelMediaQos {

#define REPORT_LOG(function) MRLOG("[ActiveSvr]", "ActiveSvrReport", function)

// What the thread reads: fixed at start, except the stop flag.
struct SvcReport::Runner {
    std::atomic<bool> stopping{false};
    bool timerEnabled = false;
    int intervalSeconds = 0;
    std::function<void()> timerCallback;

    // Ownership is taken before the flag is checked, so a task that reaches the handler after stop
    // began is still deleted, only not run.
    void handle(const win::Msg& msg) {
        if (msg.message == kTaskMessage) {
            std::unique_ptr<Task> task(reinterpret_cast<Task*>(msg.lParam));
            if (task && !stopping.load(std::memory_order_acquire)) task->run();
        } else if (msg.message == win::WM_TIMER) {
            // The timer fields are written once before the thread starts and never change
            // afterwards, so only the stopping flag needs atomic access.
            if (!stopping.load(std::memory_order_acquire) && timerEnabled && intervalSeconds > 0 &&
                timerCallback)
                timerCallback();
        }
    }
};

namespace {
constexpr std::uintptr_t kTimerId = 1;
}

SvcReport::SvcReport() = default;

SvcReport::~SvcReport() {
    REPORT_LOG("ZelMediaQos::SvcReport::~SvcReport") << "qos SvcReport::~SvcReport() ";
    std::unique_ptr<win::LoopThread> left;
    {
        std::lock_guard<std::mutex> g(m_);
        if (runner_) runner_->stopping.store(true, std::memory_order_release);
        left = std::move(thread_);
    }
    // The owner stops the thread first; one still running is asked to end.
    // On its own thread it cannot be waited for, so its object is left behind.
    if (left && left->isAlive()) {
        // A task or tick destroying its own SvcReport lands here: quit(0) only asks the loop to
        // end, and release keeps the LoopThread object alive under its running dispatch.
        if (left->threadId() == win::currentThreadId()) {
            left->quit(0);
            (void)left.release();
        } else {
            left->quit(stopWaitMs_.load());
        }
    }
}

// One counter serves every SvcReport in the process; relaxed order is enough because only the
// uniqueness of ids matters.
std::uint64_t SvcReport::nextSequenceId() {
    static std::atomic<std::uint64_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Only stored: a running thread keeps the Runner copy made at its start, so a change takes effect
// at the next start.
void SvcReport::setTimer(int intervalSeconds, std::function<void()> callback) {
    std::lock_guard<std::mutex> g(m_);
    intervalSeconds_ = intervalSeconds;
    timerCallback_ = std::move(callback);
    timerEnabled_ = true;
}

bool SvcReport::start() {
    REPORT_LOG("ZelMediaQos::SvcReport::start") << "qos SvcReport::start ";
    std::lock_guard<std::mutex> g(m_);
    // A second start is refused while thread_ is set, even if that thread has died; stop must
    // clear it first.
    if (thread_) return false;
    auto runner = std::make_shared<Runner>();
    runner->timerEnabled = timerEnabled_;
    runner->intervalSeconds = intervalSeconds_;
    runner->timerCallback = timerCallback_;
    auto thread = std::make_unique<win::LoopThread>();
    win::LoopThread::Options options;
    options.name = "ActiveSvrReport";
    options.handler = [runner](const win::Msg& msg) { runner->handle(msg); };
    // On a failed start nothing is stored, so the object stays startable, and the new Runner is
    // dropped along with the options.
    if (!thread->start(std::move(options))) return false;
    if (runner->timerEnabled && runner->intervalSeconds > 0) {
        // Seconds to milliseconds, e.g. 30 gives 30000.
        thread->setTimer(kTimerId, static_cast<std::uint32_t>(runner->intervalSeconds) * 1000u);
        REPORT_LOG("ZelMediaQos::SvcReport::msgProcThread")
            << " SetTimer " << runner->intervalSeconds;
    } else {
        REPORT_LOG("ZelMediaQos::SvcReport::msgProcThread") << "error not SetTimer";
    }
    // Both are published only after the thread and its timer are set up, so post never sees a
    // half-started thread.
    thread_ = std::move(thread);
    runner_ = std::move(runner);
    return true;
}

void SvcReport::post(std::unique_ptr<Task> task) {
    std::lock_guard<std::mutex> g(m_);
    // A relaxed load is enough because stopping is only written under this same mutex.
    if (!thread_ || !runner_ || runner_->stopping.load(std::memory_order_relaxed)) return;
    const std::uint64_t id = task->sequenceId;
    // The WPARAM carries just the low 32 bits of the sequence id; the LPARAM carries the task
    // pointer, which the handler takes back.
    if (thread_->post(kTaskMessage, static_cast<win::WPARAM>(static_cast<std::uint32_t>(id)),
                      reinterpret_cast<win::LPARAM>(task.get()))) {
        (void)task.release();  // the thread frees it
        return;
    }
    // Windows' codes: a full queue, or a thread that is gone.
    const unsigned code = thread_->isAlive() ? 1816u : 1444u;
    MLOG("[ActiveSvr]", "ActiveSvrReport", "ZelMediaQos::SvcReport::onPost")
        << " ====>PostThreadMessage err id" << static_cast<unsigned long long>(id) << " " << code;
}

bool SvcReport::stop() {
    std::unique_ptr<win::LoopThread> thread;
    {
        std::lock_guard<std::mutex> g(m_);
        if (thread_) {
            // Under the lock that posts take: every task queued before the
            // quit is seen unrun by the thread, none can follow it.
            runner_->stopping.store(true, std::memory_order_release);
            thread = std::move(thread_);
            runner_.reset();
        }
    }
    if (!thread) {
        REPORT_LOG("ZelMediaQos::SvcReport::stop") << "qos SvcReport::stop no thread";
        return true;
    }
    REPORT_LOG("ZelMediaQos::SvcReport::stop") << "qos SvcReport::stop";
    // A false return from quit is taken as a wait that ran out, and leftRunning_ records it for
    // the owner.
    if (thread->quit(stopWaitMs_.load())) {
        leftRunning_.store(false);
        REPORT_LOG("ZelMediaQos::SvcReport::msgProcThread") << "msgProcThread exit";
    } else {
        leftRunning_.store(true);
        // On its own thread it ends after this dispatch and cannot be joined.
        if (thread->threadId() == win::currentThreadId()) (void)thread.release();
    }
    REPORT_LOG("ZelMediaQos::SvcReport::stop") << "qos SvcReport::stop end";
    return true;
}

// thread_ stays set after its thread has ended on its own, so liveness is asked of the thread as
// well.
bool SvcReport::isRunning() const {
    std::lock_guard<std::mutex> g(m_);
    return thread_ && thread_->isAlive();
}

}  // namespace ZelMediaQos
