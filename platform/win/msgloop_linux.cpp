#include "platform/win/msgloop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/thread_name.h"

namespace win {
namespace {

std::atomic<DispatchHook> g_hook{nullptr};
std::atomic<void*> g_hookUser{nullptr};

constexpr std::uint64_t kNoTimer = std::numeric_limits<std::uint64_t>::max();

std::uint64_t realMonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// What a sender waits on. Shared with the queued item, so a sender that gave
// up leaves storage the loop can still finish into.
struct SendState {
    enum Phase { pending, running, done, dropped, withdrawn };
    std::mutex m;
    std::condition_variable cv;
    Phase phase = pending;
    LRESULT result = 0;

    bool begin() {
        std::lock_guard<std::mutex> g(m);
        if (phase != pending) return false;
        phase = running;
        return true;
    }
    void finish(Phase p, LRESULT r = 0) {
        {
            std::lock_guard<std::mutex> g(m);
            if (p == dropped && phase != pending) return;
            phase = p;
            result = r;
        }
        cv.notify_all();
    }
};

struct TargetRec {
    std::uint64_t id = 0;
    std::shared_ptr<WndProc> proc;
    std::shared_ptr<MessageLoop::State> loop;
    bool dead = false;  // guarded by the loop's mutex
};

// A queued item names its target by plain pointer: a target's items are
// purged under the loop's lock before its record can go, so the pointer is
// valid for as long as the item is queued (and posters share no count).
struct Item {
    std::uint64_t seq = 0;
    TargetRec* target = nullptr;  // null for a thread message
    Msg msg;
    std::shared_ptr<SendState> send;
};

struct Timer {
    std::shared_ptr<TargetRec> target;
    std::uintptr_t id = 0;
    std::uint32_t periodMs = 0;
    std::uint64_t dueNs = 0;
    std::uint64_t firedInPump = 0;
};

HWND toHwnd(std::uint64_t id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}
std::uint64_t toId(HWND h) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace

// Wake-ups: a loop in run() waits on its condition variable and looks at its
// queue under the lock before it sleeps, so it needs nothing else; a loop
// that a foreign event loop drives learns of work through the event
// descriptor. While a pump is under way nobody needs waking: the pump
// signals what it leaves.
struct MessageLoop::State {
    std::uint32_t tid = 0;
    MessageLoop* owner = nullptr;

    std::mutex m;
    std::condition_variable cv;
    std::deque<Item> queue;
    std::uint64_t nextSeq = 1;
    std::vector<Timer> timers;
    std::uint64_t pumpCount = 0;
    std::shared_ptr<ThreadMsgHandler> threadHandler;
    std::size_t postLimit = 0;  // 0: none
    bool alive = true;
    bool pumping = false;
    bool inRun = false;                   // run() drives the loop: the descriptors are not watched
    bool sleeping = false;                // in run(), waiting on cv
    bool wake = false;                    // cv's predicate
    bool efdSignaled = false;             // efd holds an unread count
    std::uint64_t armedDueNs = kNoTimer;  // timer due time the timerfd is set for
    std::uint64_t armedRealNs = 0;        // its expiry on the real clock; 0: disarmed

    std::atomic<bool> quit{false};
    std::atomic<int> quitCode{0};
    std::atomic<int> signalWriters{0};  // claimed signals not yet written

    int efd = -1;
    int tfd = -1;
    int epfd = -1;

    // Caller holds m. Never after the loop died: its descriptors are closed.
    void signalLocked() {
        if (!alive || efdSignaled) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(efd, &one, sizeof one);
        efdSignaled = true;
    }
    // The same in two steps, for a poster: claimed under m, then written
    // after m is released, so that the loop's thread, woken by the write,
    // does not find the lock still held by the thread that woke it. The
    // descriptor stays open until every claimed write is done.
    bool claimSignalLocked() {
        if (!alive || efdSignaled) return false;
        efdSignaled = true;
        signalWriters.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    void finishSignal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(efd, &one, sizeof one);
        signalWriters.fetch_sub(1, std::memory_order_release);
    }
    // Caller holds m; true when the caller must notify cv after unlocking,
    // *signal when it must finish a claimed signal.
    bool wakeLocked(bool* signal = nullptr) {
        if (sleeping) {
            wake = true;
            return true;
        }
        if (!pumping && !inRun) {
            if (signal)
                *signal = claimSignalLocked();
            else
                signalLocked();
        }
        return false;
    }
    // Caller holds m. A claimed signal whose write has not landed yet stays
    // signalled: the write will show on the descriptor, and the next drain
    // reads it.
    void drainLocked() {
        std::uint64_t v;
        if (efdSignaled) {
            // Looked at first: no claim is made while m is held, so with none
            // under way the reads below see every write.
            const bool underWay = signalWriters.load(std::memory_order_acquire) != 0;
            bool got = false;
            while (::read(efd, &v, sizeof v) > 0) got = true;
            if (got || !underWay) efdSignaled = false;
        }
        if (armedRealNs && realMonotonicNs() >= armedRealNs) {
            while (::read(tfd, &v, sizeof v) > 0) {
            }
            armedRealNs = 0;
            armedDueNs = kNoTimer;
        }
    }
    std::uint64_t earliestDueLocked() const {
        std::uint64_t earliest = kNoTimer;
        for (const Timer& t : timers)
            if (t.dueNs < earliest) earliest = t.dueNs;
        return earliest;
    }
    // Sets the timerfd to the earliest timer; caller holds m. Only when that
    // changed: the descriptor stays set for a due time until it is read.
    void armTimerLocked() {
        if (inRun) return;  // run() waits for its timers itself
        const std::uint64_t earliest = earliestDueLocked();
        if (earliest == armedDueNs && (armedRealNs || earliest == kNoTimer)) return;
        itimerspec its{};
        armedDueNs = earliest;
        armedRealNs = 0;
        if (earliest != kNoTimer) {
            const std::uint64_t now = nanoCounter();
            const std::uint64_t delta = earliest > now ? earliest - now : 1;
            armedRealNs = realMonotonicNs() + delta;
            its.it_value.tv_sec = static_cast<time_t>(armedRealNs / 1'000'000'000u);
            its.it_value.tv_nsec = static_cast<long>(armedRealNs % 1'000'000'000u);
        }
        ::timerfd_settime(tfd, TFD_TIMER_ABSTIME, &its, nullptr);
    }
    // Removes everything of one target (or all, for null); caller holds m.
    // Returns the sends to wake, to be finished outside the lock.
    std::vector<std::shared_ptr<SendState>> purgeLocked(const TargetRec* only) {
        std::vector<std::shared_ptr<SendState>> sends;
        std::deque<Item> kept;
        for (Item& it : queue) {
            if (!only || it.target == only) {
                if (it.send) sends.push_back(std::move(it.send));
            } else {
                kept.push_back(std::move(it));
            }
        }
        queue.swap(kept);
        std::erase_if(timers, [only](const Timer& t) { return !only || t.target.get() == only; });
        armTimerLocked();
        return sends;
    }
};

namespace {

struct Registry {
    std::mutex m;
    std::unordered_map<std::uint64_t, std::shared_ptr<TargetRec>> targets;
    std::unordered_map<std::uint32_t, std::shared_ptr<MessageLoop::State>> loops;
    std::uint64_t nextId = 1;
};

// Never destroyed: threads may still post while the process ends.
Registry& reg() {
    static Registry* r = new Registry;
    return *r;
}

std::shared_ptr<TargetRec> findTarget(HWND h) {
    if (!h) return nullptr;
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.m);
    auto it = r.targets.find(toId(h));
    return it == r.targets.end() ? nullptr : it->second;
}

// The targets this thread posted to last. Handles are never reused, so a
// cached record is always the handle's own; one that died since says so
// through `dead` under its loop's lock. Keeps posters off the registry's lock
// and off a shared count.
thread_local bool t_cacheGone = false;  // trivial: readable all through thread exit
struct TargetCache {
    static constexpr std::size_t kSize = 16;
    std::array<std::shared_ptr<TargetRec>, kSize> slots;
    ~TargetCache() { t_cacheGone = true; }
};
thread_local TargetCache t_targets;

// The record of a live or dead target, valid until this thread's next lookup
// (or while `hold` lives, once the cache is gone at thread exit).
TargetRec* lookupTarget(HWND h, std::shared_ptr<TargetRec>& hold) {
    if (!h) return nullptr;
    if (t_cacheGone) {
        hold = findTarget(h);
        return hold.get();
    }
    const std::uint64_t id = toId(h);
    std::shared_ptr<TargetRec>& slot = t_targets.slots[id % TargetCache::kSize];
    if (slot && slot->id == id) return slot.get();
    std::shared_ptr<TargetRec> rec = findTarget(h);
    if (!rec) return nullptr;
    slot = std::move(rec);
    return slot.get();
}

std::shared_ptr<MessageLoop::State> findLoop(std::uint32_t tid) {
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.m);
    auto it = r.loops.find(tid);
    return it == r.loops.end() ? nullptr : it->second;
}

// Appends under the loop's lock; false when the loop or the target is gone.
bool enqueue(MessageLoop::State& s, Item item) {
    bool notify = false;
    bool signal = false;
    {
        std::lock_guard<std::mutex> g(s.m);
        if (!s.alive || (item.target && item.target->dead)) return false;
        const bool isQuit = !item.target && item.msg.message == WM_QUIT;
        if (s.postLimit && s.queue.size() >= s.postLimit && !isQuit) return false;
        item.seq = s.nextSeq++;
        const bool wasEmpty = s.queue.empty();
        s.queue.push_back(std::move(item));
        if (wasEmpty) notify = s.wakeLocked(&signal);
    }
    if (signal) s.finishSignal();
    if (notify) s.cv.notify_one();
    return true;
}

void dispatchToProc(const std::shared_ptr<WndProc>& proc, const Msg& m, SendState* send) {
    DispatchHook hook = g_hook.load(std::memory_order_acquire);
    void* user = g_hookUser.load(std::memory_order_acquire);
    if (hook) hook(m, false, user);
    const LRESULT r = (*proc)(m.hwnd, m.message, m.wParam, m.lParam);
    if (send) send->finish(SendState::done, r);
    if (hook) hook(m, true, user);
}

thread_local std::unique_ptr<MessageLoop> t_ownedLoop;

// Waits until done() or timeoutMs passed on the clock of clock.h. A
// ManualClock moves without notifying: its time is looked at every
// millisecond.
template <typename Pred>
bool waitOnClock(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                 std::uint32_t timeoutMs, Pred done) {
    if (!manualClockInstalled()) return cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), done);
    const std::uint64_t deadline = nanoCounter() + std::uint64_t{timeoutMs} * 1'000'000u;
    while (!done()) {
        if (nanoCounter() >= deadline) return false;
        cv.wait_for(lk, std::chrono::milliseconds(1), done);
    }
    return true;
}

}  // namespace

std::uint32_t currentThreadId() {
    thread_local const std::uint32_t tid = static_cast<std::uint32_t>(::gettid());
    return tid;
}

void setDispatchHook(DispatchHook hook, void* user) {
    g_hookUser.store(user, std::memory_order_release);
    g_hook.store(hook, std::memory_order_release);
}

MessageLoop::MessageLoop() : s_(std::make_shared<State>()) {
    s_->tid = currentThreadId();
    s_->owner = this;
    s_->efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s_->tfd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    s_->epfd = ::epoll_create1(EPOLL_CLOEXEC);
    if (s_->efd < 0 || s_->tfd < 0 || s_->epfd < 0) {
        for (int fd : {s_->efd, s_->tfd, s_->epfd})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error("message loop: cannot create its descriptors");
    }
    for (int fd : {s_->efd, s_->tfd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(s_->epfd, EPOLL_CTL_ADD, fd, &ev);
    }
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.m);
    if (!r.loops.emplace(s_->tid, s_).second) {
        ::close(s_->efd);
        ::close(s_->tfd);
        ::close(s_->epfd);
        throw std::logic_error("message loop: this thread has a loop already");
    }
}

MessageLoop::~MessageLoop() {
    std::vector<std::shared_ptr<TargetRec>> mine;
    {
        Registry& r = reg();
        std::lock_guard<std::mutex> g(r.m);
        r.loops.erase(s_->tid);
        for (auto it = r.targets.begin(); it != r.targets.end();) {
            if (it->second->loop == s_) {
                mine.push_back(std::move(it->second));
                it = r.targets.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<std::shared_ptr<SendState>> sends;
    {
        std::lock_guard<std::mutex> g(s_->m);
        for (auto& t : mine) t->dead = true;
        sends = s_->purgeLocked(nullptr);
        s_->alive = false;
        s_->owner = nullptr;
        s_->threadHandler.reset();
        // Records still held by handles elsewhere keep the state alive; they
        // only ever see alive == false from here on.
        for (auto& t : mine) t->proc.reset();
    }
    for (auto& sd : sends) sd->finish(SendState::dropped);
    // No signal is claimed once the loop is dead; one under way ends soon.
    while (s_->signalWriters.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    ::close(s_->epfd);
    ::close(s_->tfd);
    ::close(s_->efd);
}

MessageLoop* MessageLoop::current() {
    auto s = findLoop(currentThreadId());
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(s->m);
    return s->owner;
}

MessageLoop& MessageLoop::ensureCurrent() {
    if (MessageLoop* l = current()) return *l;
    t_ownedLoop = std::make_unique<MessageLoop>();
    return *t_ownedLoop;
}

std::uint32_t MessageLoop::threadId() const {
    return s_->tid;
}

bool MessageLoop::isLoopThread() const {
    return currentThreadId() == s_->tid;
}

int MessageLoop::eventFd() const {
    return s_->epfd;
}

std::uint64_t MessageLoop::nextTimerDueNs() const {
    std::lock_guard<std::mutex> g(s_->m);
    return s_->earliestDueLocked();
}

void MessageLoop::setThreadMessageHandler(ThreadMsgHandler handler) {
    auto h = handler ? std::make_shared<ThreadMsgHandler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> g(s_->m);
    s_->threadHandler = std::move(h);
}

void MessageLoop::setPostLimit(std::size_t limit) {
    std::lock_guard<std::mutex> g(s_->m);
    s_->postLimit = limit;
}

void MessageLoop::quit(int code) {
    s_->quitCode.store(code);
    s_->quit.store(true);
    bool notify = false;
    {
        std::lock_guard<std::mutex> g(s_->m);
        if (s_->sleeping) {
            s_->wake = true;
            notify = true;
        } else if (!s_->inRun) {
            s_->signalLocked();
        }
    }
    if (notify) s_->cv.notify_one();
}

bool MessageLoop::quitPending() const {
    return s_->quit.load();
}

int MessageLoop::pump(std::uint32_t maxMs) {
    if (!isLoopThread()) return -1;
    State& s = *s_;
    const std::uint64_t start = nanoCounter();
    std::uint64_t lastSeq;
    std::uint64_t pumpNo;
    {
        std::lock_guard<std::mutex> g(s.m);
        s.drainLocked();
        lastSeq = s.nextSeq;
        pumpNo = ++s.pumpCount;
        s.pumping = true;
    }
    int count = 0;
    while (!s.quit.load()) {
        Item item;
        std::shared_ptr<WndProc> proc;
        std::shared_ptr<ThreadMsgHandler> threadHandler;
        bool haveItem = false;
        {
            std::lock_guard<std::mutex> g(s.m);
            if (!s.queue.empty() && s.queue.front().seq < lastSeq) {
                item = std::move(s.queue.front());
                s.queue.pop_front();
                haveItem = true;
                if (item.target)
                    proc = item.target->proc;
                else
                    threadHandler = s.threadHandler;
            } else {
                const std::uint64_t now = nanoCounter();
                for (Timer& t : s.timers) {
                    if (t.dueNs <= now && t.firedInPump != pumpNo) {
                        t.firedInPump = pumpNo;
                        t.dueNs = now + std::uint64_t{t.periodMs} * 1'000'000u;
                        item.target = t.target.get();
                        item.msg = Msg{toHwnd(t.target->id), WM_TIMER, t.id, 0};
                        proc = t.target->proc;
                        haveItem = true;
                        break;
                    }
                }
            }
        }
        if (!haveItem) break;
        if (item.send && !item.send->begin()) continue;  // withdrawn by its sender
        if (item.target) {
            if (proc) dispatchToProc(proc, item.msg, item.send.get());
        } else if (item.msg.message == WM_QUIT) {
            quit(static_cast<int>(item.msg.wParam));
            continue;
        } else if (threadHandler) {
            DispatchHook hook = g_hook.load(std::memory_order_acquire);
            void* user = g_hookUser.load(std::memory_order_acquire);
            if (hook) hook(item.msg, false, user);
            (*threadHandler)(item.msg);
            if (hook) hook(item.msg, true, user);
        }
        ++count;
        if (maxMs != INFINITE && nanoCounter() - start >= std::uint64_t{maxMs} * 1'000'000u) break;
    }
    {
        std::lock_guard<std::mutex> g(s.m);
        s.pumping = false;
        s.armTimerLocked();
        if (!s.queue.empty() && !s.inRun) s.signalLocked();
    }
    return count;
}

int MessageLoop::run() {
    if (!isLoopThread()) return -1;
    State& s = *s_;
    {
        std::lock_guard<std::mutex> g(s.m);
        s.inRun = true;
    }
    for (;;) {
        pump(INFINITE);
        std::unique_lock<std::mutex> lk(s.m);
        if (s.quit.exchange(false)) {
            // Back to the descriptors: what is left must show on them.
            s.inRun = false;
            s.armTimerLocked();
            if (!s.queue.empty()) s.signalLocked();
            return s.quitCode.load();
        }
        if (!s.queue.empty()) continue;
        const std::uint64_t due = s.earliestDueLocked();
        const std::uint64_t now = nanoCounter();
        if (due <= now) continue;
        s.sleeping = true;
        s.wake = false;
        if (due == kNoTimer) {
            s.cv.wait(lk, [&] { return s.wake; });
        } else {
            // Virtual time moves without waking anyone: look at it again soon.
            std::uint64_t waitNs = due - now;
            if (manualClockInstalled()) waitNs = std::min<std::uint64_t>(waitNs, 1'000'000);
            s.cv.wait_for(lk, std::chrono::nanoseconds(waitNs), [&] { return s.wake; });
        }
        s.sleeping = false;
    }
}

HWND createMessageWindow(WndProc proc) {
    if (!proc) return nullptr;
    auto loop = findLoop(currentThreadId());
    if (!loop) return nullptr;
    auto rec = std::make_shared<TargetRec>();
    rec->proc = std::make_shared<WndProc>(std::move(proc));
    rec->loop = loop;
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.m);
    rec->id = r.nextId++;
    r.targets.emplace(rec->id, rec);
    return toHwnd(rec->id);
}

bool destroyMessageWindow(HWND hwnd) {
    std::shared_ptr<TargetRec> rec;
    {
        Registry& r = reg();
        std::lock_guard<std::mutex> g(r.m);
        auto it = r.targets.find(toId(hwnd));
        if (it == r.targets.end()) return false;
        rec = std::move(it->second);
        r.targets.erase(it);
    }
    std::vector<std::shared_ptr<SendState>> sends;
    {
        std::lock_guard<std::mutex> g(rec->loop->m);
        rec->dead = true;
        sends = rec->loop->purgeLocked(rec.get());
    }
    for (auto& sd : sends) sd->finish(SendState::dropped);
    return true;
}

bool isWindow(HWND hwnd) {
    return findTarget(hwnd) != nullptr;
}

std::uint32_t windowThreadId(HWND hwnd) {
    auto rec = findTarget(hwnd);
    return rec ? rec->loop->tid : 0;
}

bool postMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<TargetRec> hold;
    TargetRec* rec = lookupTarget(hwnd, hold);
    if (!rec) return false;
    Item item;
    item.target = rec;
    item.msg = Msg{hwnd, message, wParam, lParam};
    return enqueue(*rec->loop, std::move(item));
}

bool postThreadMessage(std::uint32_t threadId, std::uint32_t message, WPARAM wParam,
                       LPARAM lParam) {
    auto loop = findLoop(threadId);
    if (!loop) return false;
    Item item;
    item.msg = Msg{nullptr, message, wParam, lParam};
    return enqueue(*loop, std::move(item));
}

bool threadHasLoop(std::uint32_t threadId) {
    return findLoop(threadId) != nullptr;
}

SendResult sendMessageTimeout(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                              std::uint32_t timeoutMs, LRESULT* result) {
    std::shared_ptr<TargetRec> hold;
    TargetRec* rec = lookupTarget(hwnd, hold);
    if (!rec) return SendResult::noTarget;
    const Msg m{hwnd, message, wParam, lParam};
    if (rec->loop->tid == currentThreadId()) {
        std::shared_ptr<WndProc> proc;
        {
            std::lock_guard<std::mutex> g(rec->loop->m);
            if (!rec->dead) proc = rec->proc;
        }
        if (!proc) return SendResult::noTarget;
        const LRESULT r = (*proc)(m.hwnd, m.message, m.wParam, m.lParam);
        if (result) *result = r;
        return SendResult::done;
    }
    auto st = std::make_shared<SendState>();
    Item item;
    item.target = rec;
    item.msg = m;
    item.send = st;
    if (!enqueue(*rec->loop, std::move(item))) return SendResult::noTarget;

    std::unique_lock<std::mutex> lk(st->m);
    auto finished = [&] { return st->phase == SendState::done || st->phase == SendState::dropped; };
    if (timeoutMs == INFINITE) {
        st->cv.wait(lk, finished);
    } else if (!waitOnClock(lk, st->cv, timeoutMs, finished)) {
        // Not started yet: withdraw it so it never runs. Started: it finishes
        // into st, which the item still holds; the result is discarded.
        if (st->phase == SendState::pending) st->phase = SendState::withdrawn;
        return SendResult::timedOut;
    }
    if (st->phase == SendState::dropped) return SendResult::noTarget;
    if (result) *result = st->result;
    return SendResult::done;
}

LRESULT sendMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    if (sendMessageTimeout(hwnd, message, wParam, lParam, INFINITE, &r) != SendResult::done)
        return 0;
    return r;
}

bool setTimer(HWND hwnd, std::uintptr_t id, std::uint32_t periodMs) {
    auto rec = findTarget(hwnd);
    if (!rec) return false;
    MessageLoop::State& s = *rec->loop;
    bool notify = false;
    {
        std::lock_guard<std::mutex> g(s.m);
        if (!s.alive || rec->dead) return false;
        const std::uint64_t due = nanoCounter() + std::uint64_t{periodMs} * 1'000'000u;
        auto t = std::find_if(s.timers.begin(), s.timers.end(),
                              [&](const Timer& x) { return x.target == rec && x.id == id; });
        if (t != s.timers.end()) {
            t->periodMs = periodMs;
            t->dueNs = due;
        } else {
            s.timers.push_back(Timer{rec, id, periodMs, due, 0});
        }
        s.armTimerLocked();
        // A loop asleep in run() waits for its earliest timer: let it look again.
        if (s.sleeping) notify = s.wakeLocked();
    }
    if (notify) s.cv.notify_one();
    return true;
}

bool killTimer(HWND hwnd, std::uintptr_t id) {
    auto rec = findTarget(hwnd);
    if (!rec) return false;
    MessageLoop::State& s = *rec->loop;
    std::lock_guard<std::mutex> g(s.m);
    const auto n =
        std::erase_if(s.timers, [&](const Timer& t) { return t.target == rec && t.id == id; });
    s.armTimerLocked();
    return n > 0;
}

// --- LoopThread ---

struct LoopThread::Shared {
    std::mutex m;
    std::condition_variable cv;
    bool started = false;  // the loop takes messages, or the thread gave up
    bool failed = false;
    bool ended = false;
    std::uint32_t tid = 0;
    HWND wnd = nullptr;
};

namespace {

void loopThreadMain(const std::shared_ptr<LoopThread::Shared>& s, LoopThread::Options opt) {
    try {
        MessageLoop loop;
        loop.setPostLimit(opt.postLimit);
        const auto handler = std::make_shared<ThreadMsgHandler>(std::move(opt.handler));
        if (*handler) loop.setThreadMessageHandler(*handler);
        // Timers live on a target; they reach the handler as thread timers do.
        HWND wnd =
            createMessageWindow([handler](HWND h, std::uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
                if (*handler) (*handler)(Msg{m == WM_TIMER ? nullptr : h, m, w, l});
                return 0;
            });
        if (!opt.name.empty()) setThreadName(currentThreadId(), opt.name);
        if (opt.onStart) opt.onStart();
        {
            std::lock_guard<std::mutex> g(s->m);
            s->tid = currentThreadId();
            s->wnd = wnd;
            s->started = true;
        }
        s->cv.notify_all();
        loop.run();
        {
            std::lock_guard<std::mutex> g(s->m);
            s->wnd = nullptr;
        }
        destroyMessageWindow(wnd);
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> g(s->m);
        if (!s->started) s->failed = true;
        s->started = true;
    }
    {
        std::lock_guard<std::mutex> g(s->m);
        s->ended = true;
    }
    s->cv.notify_all();
}

}  // namespace

LoopThread::LoopThread() = default;

LoopThread::~LoopThread() {
    quit(INFINITE);
}

bool LoopThread::start(Options options) {
    if (s_) {
        std::unique_lock<std::mutex> lk(s_->m);
        if (!s_->ended) return false;
    }
    if (thread_.joinable()) thread_.join();
    auto s = std::make_shared<Shared>();
    try {
        thread_ = std::thread(loopThreadMain, s, std::move(options));
    } catch (const std::system_error&) {
        return false;
    }
    s_ = s;
    std::unique_lock<std::mutex> lk(s->m);
    s->cv.wait(lk, [&] { return s->started; });
    return !s->failed;
}

std::uint32_t LoopThread::threadId() const {
    if (!s_) return 0;
    std::lock_guard<std::mutex> g(s_->m);
    return s_->tid;
}

bool LoopThread::isAlive() const {
    if (!s_) return false;
    std::lock_guard<std::mutex> g(s_->m);
    return s_->started && !s_->failed && !s_->ended;
}

HWND LoopThread::window() const {
    if (!s_) return nullptr;
    std::lock_guard<std::mutex> g(s_->m);
    return s_->wnd;
}

bool LoopThread::post(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    const std::uint32_t tid = threadId();
    return tid != 0 && isAlive() && postThreadMessage(tid, message, wParam, lParam);
}

bool LoopThread::setTimer(std::uintptr_t id, std::uint32_t periodMs) {
    return win::setTimer(window(), id, periodMs);
}

bool LoopThread::killTimer(std::uintptr_t id) {
    return win::killTimer(window(), id);
}

bool LoopThread::quit(std::uint32_t timeoutMs) {
    if (!s_) return true;
    const std::uint32_t tid = threadId();
    if (tid == currentThreadId()) {
        // The thread cannot wait for itself: it ends after this dispatch.
        postThreadMessage(tid, WM_QUIT, 0, 0);
        return false;
    }
    if (!thread_.joinable()) {
        std::lock_guard<std::mutex> g(s_->m);
        return s_->ended;
    }
    postThreadMessage(tid, WM_QUIT, 0, 0);
    std::unique_lock<std::mutex> lk(s_->m);
    auto ended = [&] { return s_->ended; };
    if (timeoutMs == INFINITE)
        s_->cv.wait(lk, ended);
    else if (!s_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), ended)) {
        lk.unlock();
        thread_.detach();
        return false;
    }
    lk.unlock();
    thread_.join();
    return true;
}

}  // namespace win
