/*
 * Keeps posted function and data pairs in a locked deque and runs them in batches on whichever
 * thread calls poll(). poll() moves the whole posted deque into a separate running deque, but only
 * when running is empty. It then runs calls from the front of running until running is empty, 200
 * calls have run, or more than 300 ms have passed. post() emits sigPoll after each enqueue, and
 * poll() emits it again when calls are left, so a host that polls on sigPoll keeps draining.
 */
#include "base/sigslot/qvqueuedfunc.h"

#include <deque>
#include <mutex>
#include <utility>

#include "platform/win/clock.h"

namespace {
constexpr int kBatchCalls = 200;
constexpr std::uint32_t kBatchMs = 300;
using Call = std::pair<void (*)(void*), void*>;
}  // namespace

struct QvQueuedFunc::Private {
    xsignals::signal<void()> sigPoll;
    std::deque<Call> posted;
    std::deque<Call> running;
    // Re-entrant: a slot of sigPoll may post again on the posting thread.
    std::recursive_mutex lock;
};

QvQueuedFunc::QvQueuedFunc() : d_(new Private) {}
QvQueuedFunc::~QvQueuedFunc() {
    delete d_;
}

QvQueuedFunc* QvQueuedFunc::instance() {
    static QvQueuedFunc* const q = new QvQueuedFunc;
    return q;
}

void QvQueuedFunc::post(void (*function)(void*), void* data) {
    std::lock_guard<std::recursive_mutex> g(d_->lock);
    d_->posted.emplace_back(function, data);
    d_->sigPoll.emit();
}

void QvQueuedFunc::poll() {
    // running is read and changed without the lock because only the polling thread touches it.
    // Calls posted meanwhile stay in posted until the current batch list is empty.
    if (d_->running.empty()) {
        std::lock_guard<std::recursive_mutex> g(d_->lock);
        d_->running.swap(d_->posted);
    }
    const std::uint32_t start = win::tickCount();
    int calls = 0;
    while (!d_->running.empty()) {
        const Call c = d_->running.front();
        d_->running.pop_front();
        if (c.first) c.first(c.second);
        ++calls;
        // The limit is checked after each call, so every poll runs at least one call. A null
        // function is skipped but still counts toward the 200.
        if (calls >= kBatchCalls || win::tickCount() - start > kBatchMs) break;
    }
    if (!d_->running.empty()) d_->sigPoll.emit();
}

void QvQueuedFunc::clear() {
    std::lock_guard<std::recursive_mutex> g(d_->lock);
    d_->posted.clear();
}

xsignals::signal<void()>& QvQueuedFunc::getSigPoll() {
    return d_->sigPoll;
}
