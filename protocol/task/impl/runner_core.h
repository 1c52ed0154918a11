#pragma once
// State and sweeps shared by both runner forms.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "protocol/common/proto_lock.h"
#include "protocol/task/impl/runners.h"
#include "protocol/task/proto_task.h"

namespace protoimpl {

struct DelayTask {
    IProtoTask* task;
    unsigned int lastRun;
    unsigned int interval;
    bool done;
    std::string name;
};

// Lock is ProtoMutex (worker) or ProtoCritSection (window); both re-entrant.
//
// The posting queue has a lock of its own (mPostMutex), taken after mMutex
// where both are needed: posts come from other threads one by one while the
// runner's thread takes tasks off mSavedTasks one by one, and the two never
// wait for each other that way.
template <class Lock>
class RunnerCore {
public:
    explicit RunnerCore(void* owner) : owner_(owner) {}
    RunnerCore(void* owner, const char* mutexName, const char* delayName)
        : owner_(owner), mMutex(mutexName), mPostMutex(mutexName), mDelayMutex(delayName) {}

    // True for the first post since the last posted sweep ended with nothing
    // posted: the one that needs to wake the runner's thread. Posts made while
    // a sweep runs wake nobody; the sweep's end tells its caller about them.
    bool postNow(IProtoTask* task) {
        if (!task) return false;
        mPostMutex.lock();
        mTasks.push_back(task);
        const bool first = !mWakePending;
        mWakePending = true;
        mPostMutex.unlock();
        return first;
    }

    void postDelayed(IProtoTask* task, unsigned int delayMs, std::string name) {
        mDelayMutex.lock();
        for (DelayTask& e : mDelayTasks) {
            if (e.task == task) {
                e.done = true;
                e.task = nullptr;
            }
        }
        mDelayTasks.push_back(
            DelayTask{task, ProtoTime::currentSystemTime(), delayMs, false, std::move(name)});
        mDelayMutex.unlock();
    }

    // Drops a queued immediate task (deleting it) and ends its schedules;
    // onDelayRemoved is called for each schedule ended.
    template <class F>
    void removeTask(IProtoTask* task, F onDelayRemoved) {
        if (!task) return;
        mMutex.lock();
        mPostMutex.lock();
        bool found = false;
        for (auto it = mTasks.begin(); it != mTasks.end();) {
            if (*it == task) {
                it = mTasks.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
        for (auto it = mSavedTasks.begin(); it != mSavedTasks.end();) {
            if (*it == task) {
                it = mSavedTasks.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
        mPostMutex.unlock();
        if (found) delete task;
        mMutex.unlock();

        mDelayMutex.lock();
        for (DelayTask& e : mDelayTasks) {
            if (e.task == task) {
                e.done = true;
                e.task = nullptr;
                onDelayRemoved(e);
            }
        }
        mDelayMutex.unlock();
    }

    // Deletes every queued immediate task; returns the two queue lengths.
    void deleteQueued(std::size_t& tasks, std::size_t& saved) {
        std::vector<IProtoTask*> a;
        std::deque<IProtoTask*> b;
        mMutex.lock();
        mPostMutex.lock();
        tasks = mTasks.size();
        saved = mSavedTasks.size();
        a.swap(mTasks);
        b.swap(mSavedTasks);
        mWakePending = false;
        mPostMutex.unlock();
        mMutex.unlock();
        // Deleted outside the lock: a destructor may post to this runner.
        for (IProtoTask* t : a) delete t;
        for (IProtoTask* t : b) delete t;
    }

    void endSchedules(bool eraseNow) {
        mDelayMutex.lock();
        if (eraseNow) {
            mDelayTasks.clear();
        } else {
            for (DelayTask& e : mDelayTasks) {
                e.done = true;
                e.task = nullptr;
            }
        }
        mDelayMutex.unlock();
    }

    bool hasWork() {
        mMutex.lock();
        mPostMutex.lock();
        bool any = !mTasks.empty() || !mSavedTasks.empty();
        mPostMutex.unlock();
        mMutex.unlock();
        if (any) return true;
        mDelayMutex.lock();
        any = !mDelayTasks.empty();
        mDelayMutex.unlock();
        return any;
    }

    // Runs what was queued when it began, within the budget. True when tasks
    // were posted meanwhile: the wake-up they did not make is the caller's
    // to make (another sweep), so that a stream of posts to a busy runner
    // costs its posters no wake-up each.
    bool postedSweep(unsigned int budgetMs) {
        mMutex.lock();
        mPostMutex.lock();
        if (mTasks.empty() && mSavedTasks.empty()) {
            // Whatever the wake-up was for went meanwhile (removed, cleared).
            mWakePending = false;
            mPostMutex.unlock();
            mMutex.unlock();
            return false;
        }
        mPostMutex.unlock();
        mMutex.unlock();
        const unsigned int start = ProtoTime::currentSystemTime();
        mMutex.lock();
        mPostMutex.lock();
        // Cleared, not swapped: the queue keeps its capacity, so posting
        // allocates nothing once warm.
        mSavedTasks.insert(mSavedTasks.end(), mTasks.begin(), mTasks.end());
        mTasks.clear();
        mPostMutex.unlock();
        mMutex.unlock();
        const SweepMark mark;
        for (;;) {
            mMutex.lock();
            if (mSavedTasks.empty()) {
                mMutex.unlock();
                break;
            }
            IProtoTask* t = mSavedTasks.front();
            mSavedTasks.pop_front();
            // Posted tasks were made on other threads: the next one's first
            // line comes in while this one runs.
            if (!mSavedTasks.empty()) __builtin_prefetch(mSavedTasks.front());
            mMutex.unlock();
            t->run();
            delete t;
            if (ProtoTime::currentSystemTime() - start >= budgetMs) break;
        }
        mPostMutex.lock();
        const bool more = !mTasks.empty();
        mWakePending = more;
        mPostMutex.unlock();
        return more;
    }

    void delayedSweep() {
        mDelayMutex.lock();
        for (std::size_t i = 0; i < mDelayTasks.size(); ++i) {
            const unsigned int now = ProtoTime::currentSystemTime();
            const DelayTask& e = mDelayTasks[i];
            if (!(now - e.lastRun > e.interval) || !e.task || e.done) continue;
            IProtoTask* task = e.task;
            task->run();
            // The run may have posted, removed or cleared: look the entry up again.
            if (i >= mDelayTasks.size()) break;
            DelayTask& after = mDelayTasks[i];
            if (!after.task) {
                after.done = true;
            } else if (after.done) {
                after.task = nullptr;
            } else if (after.task->isRepeat()) {
                after.lastRun = ProtoTime::currentSystemTime();
            } else {
                after.done = true;
            }
        }
        std::erase_if(mDelayTasks, [](const DelayTask& e) { return !e.task || e.done; });
        mDelayMutex.unlock();
    }

    void* owner_;  // kept, never used
    // What posters write, on a line apart from what the runner's thread
    // writes for every task it takes.
    alignas(64) std::vector<IProtoTask*> mTasks;  // under mPostMutex
    bool mWakePending = false;  // posted to since the last take; under mPostMutex
    alignas(64) std::deque<IProtoTask*> mSavedTasks;
    std::vector<DelayTask> mDelayTasks;
    Lock mMutex;
    Lock mPostMutex;
    Lock mDelayMutex;
};

}  // namespace protoimpl
