#include "webapi/httptaskpool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/clock.h"

namespace {

constexpr int kSemaphoreMax = 100;
constexpr int kCancelCommand = 3;

// Waits on cv until done() holds or ms passed on the system's clock. A
// ManualClock moves without notifying, so its time is looked at every
// millisecond while one is installed.
template <typename Pred>
bool waitOnClock(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, std::uint32_t ms,
                 Pred done) {
    if (!win::manualClockInstalled()) return cv.wait_for(lk, std::chrono::milliseconds(ms), done);
    const std::uint64_t deadline = win::nanoCounter() + std::uint64_t{ms} * 1'000'000u;
    while (!done()) {
        if (win::nanoCounter() >= deadline) return false;
        cv.wait_for(lk, std::chrono::milliseconds(1), done);
    }
    return true;
}

// A counting semaphore with a maximum, whose releases wake only as many
// sleepers as there is new work for (one per task put in the ready queue).
// Every release starts a new generation, which ends a woken pause.
//
// The sleeper woken is the one that went to sleep last. Requests that come
// one at a time then keep running on one warm worker instead of going round
// all of them, each woken cold (that costs more than the pool's own work).
class CappedSemaphore {
public:
    explicit CappedSemaphore(int max) : max_(max) {}

    // Adds n to the count, unless that would pass the maximum, and wakes
    // `wake` sleeping workers (those waiting on the count or pausing); the
    // others find the count when they next wait. A release beyond the
    // maximum adds nothing but still wakes: a queued task never waits for a
    // worker's pause to run out.
    bool release(int n, int wake) {
        std::lock_guard<std::mutex> lk(m_);
        ++generation_;
        for (auto it = sleepers_.rbegin(); it != sleepers_.rend() && wake > 0; ++it) {
            if ((*it)->woken) continue;
            (*it)->woken = true;
            (*it)->cv.notify_one();
            --wake;
        }
        if (n <= 0 || count_ > max_ - n) return false;
        count_ += n;
        return true;
    }
    // Takes one count, waiting at most ms; false on time-out or stop.
    bool wait(std::uint32_t ms) {
        std::unique_lock<std::mutex> lk(m_);
        if (!sleep(lk, ms, [&] { return count_ > 0 || stopped_; })) return false;
        if (stopped_ || count_ == 0) return false;
        --count_;
        return true;
    }
    std::uint64_t generation() const {
        std::lock_guard<std::mutex> lk(m_);
        return generation_;
    }
    // Sleeps ms, or until a release after `seen` or a stop.
    void pause(std::uint32_t ms, std::uint64_t seen) {
        if (ms == 0) return;
        std::unique_lock<std::mutex> lk(m_);
        sleep(lk, ms, [&] { return generation_ != seen || stopped_; });
    }
    void stop() {
        std::lock_guard<std::mutex> lk(m_);
        stopped_ = true;
        for (Sleeper* s : sleepers_) s->cv.notify_one();
    }
    void reset() {
        std::lock_guard<std::mutex> lk(m_);
        stopped_ = false;
        count_ = 0;
    }
    int count() const {
        std::lock_guard<std::mutex> lk(m_);
        return count_;
    }

private:
    // On its sleeper's stack and listed while it sleeps; notified only under
    // the lock, so it never goes away under a notify.
    struct Sleeper {
        std::condition_variable cv;
        bool woken = false;
    };

    template <typename Pred>
    bool sleep(std::unique_lock<std::mutex>& lk, std::uint32_t ms, Pred done) {
        if (done()) return true;
        Sleeper self;
        sleepers_.push_back(&self);
        const bool ok = waitOnClock(lk, self.cv, ms, [&] {
            if (done()) return true;
            self.woken = false;  // woken for nothing: it may be chosen again
            return false;
        });
        sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &self));
        return ok;
    }

    const int max_;
    mutable std::mutex m_;
    std::vector<Sleeper*> sleepers_;  // the latest last
    int count_ = 0;
    std::uint64_t generation_ = 0;
    bool stopped_ = false;
};

}  // namespace

struct HttpTaskPool::Impl {
    Impl(int n, IHttpsTaskSink* s, HttpRequestFunction r, Timing t)
        : workers(n < 1 || n > 20 ? 5 : n),
          sink(s),
          request(r ? std::move(r) : HttpRequestFunction(&ZelWebApi::SyncRequest)),
          timing(t),
          threads(static_cast<std::size_t>(workers)),
          sem(kSemaphoreMax) {}

    void startWorkerIfNeeded();
    void workerLoop();
    bool pass();
    void deleteTask(int id);

    const int workers;
    IHttpsTaskSink* const sink;

    // Task table, ready queue and idle list, and every task's fields, under
    // one lock (the table and list locks merged).
    mutable std::mutex lock;
    std::map<int, std::unique_ptr<HttpTask>> tasks;
    std::deque<HttpTask*> ready;
    std::list<HttpTask*> idle;
    int lastId = 0;
    bool released = false;

    // Pending commands; taken before the list lock where both are held.
    std::mutex commandLock;
    std::map<int, int> commands;

    std::mutex requestLock;
    HttpRequestFunction request;
    const Timing timing;

    std::mutex workerLock;
    std::vector<std::thread> threads;  // a joinable entry is a started worker
    std::atomic<int> started{0};
    std::atomic<bool> stop{true};
    CappedSemaphore sem;
};

HttpTaskPool::HttpTaskPool(int workerCount, IHttpsTaskSink* sink, HttpRequestFunction request)
    : HttpTaskPool(workerCount, sink, std::move(request), Timing{}) {}

HttpTaskPool::HttpTaskPool(int workerCount, IHttpsTaskSink* sink, HttpRequestFunction request,
                           Timing timing)
    : d_(std::make_unique<Impl>(workerCount, sink, std::move(request), timing)) {}

HttpTaskPool::~HttpTaskPool() {
    release();
}

int HttpTaskPool::addTask(const std::string& url, const std::string& headerText,
                          const std::string& body, const std::string& method,
                          const ZelWebApi::HTTP_Header& headers) {
    auto task = std::make_unique<HttpTask>();
    task->url = url;
    task->headerText = headerText;
    task->body = body;
    task->method = method;
    task->headers = headers;
    task->state = static_cast<int>(HttpTaskState::Stopped);
    std::lock_guard<std::mutex> lk(d_->lock);
    if (d_->released) return 0;
    task->id = ++d_->lastId;
    HttpTask* raw = task.get();
    d_->tasks.emplace(raw->id, std::move(task));
    d_->idle.push_back(raw);
    return raw->id;
}

void HttpTaskPool::startTask(int id) {
    bool moved = false;
    {
        std::lock_guard<std::mutex> lk(d_->lock);
        for (auto it = d_->idle.begin(); it != d_->idle.end(); ++it) {
            if ((*it)->id != id) continue;
            (*it)->state = static_cast<int>(HttpTaskState::Queued);
            d_->ready.push_back(*it);
            d_->idle.erase(it);
            moved = true;
            break;
        }
    }
    if (moved && d_->sink)
        d_->sink->onTaskStateChanged(id, static_cast<int>(HttpTaskState::Queued));
    d_->startWorkerIfNeeded();
    d_->sem.release(d_->workers, moved ? 1 : 0);
}

void HttpTaskPool::cancelTask(int id) {
    bool moved = false;
    {
        std::lock_guard<std::mutex> lk(d_->lock);
        for (auto it = d_->ready.begin(); it != d_->ready.end(); ++it) {
            if ((*it)->id != id) continue;
            (*it)->state = static_cast<int>(HttpTaskState::Stopped);
            d_->idle.push_back(*it);
            d_->ready.erase(it);
            moved = true;
            break;
        }
    }
    if (moved) {
        if (d_->sink) d_->sink->onTaskStateChanged(id, static_cast<int>(HttpTaskState::Stopped));
    } else {
        std::lock_guard<std::mutex> lk(d_->commandLock);
        d_->commands[id] = kCancelCommand;
    }
    d_->sem.release(d_->workers, 0);
}

bool HttpTaskPool::getTask(int id, HttpTask& out) const {
    std::lock_guard<std::mutex> lk(d_->lock);
    auto it = d_->tasks.find(id);
    if (it == d_->tasks.end()) return false;
    out = *it->second;
    return true;
}

void HttpTaskPool::release() {
    {
        std::lock_guard<std::mutex> lk(d_->workerLock);
        d_->stop = true;
        d_->sem.stop();
        for (auto& t : d_->threads)
            if (t.joinable()) t.join();
        d_->started = 0;
        d_->sem.reset();
    }
    std::lock_guard<std::mutex> ck(d_->commandLock);
    std::lock_guard<std::mutex> lk(d_->lock);
    d_->released = true;
    d_->ready.clear();
    d_->idle.clear();
    d_->commands.clear();
    d_->tasks.clear();
}

void HttpTaskPool::setRequestFunction(HttpRequestFunction request) {
    std::lock_guard<std::mutex> lk(d_->requestLock);
    d_->request = request ? std::move(request) : HttpRequestFunction(&ZelWebApi::SyncRequest);
}

int HttpTaskPool::workerCount() const {
    return d_->workers;
}

int HttpTaskPool::startedWorkers() const {
    return d_->started;
}

std::size_t HttpTaskPool::taskCount() const {
    std::lock_guard<std::mutex> lk(d_->lock);
    return d_->tasks.size();
}

std::size_t HttpTaskPool::activeTaskCount() const {
    std::lock_guard<std::mutex> lk(d_->lock);
    std::size_t n = 0;
    for (const auto& t : d_->tasks)
        if (t.second->state == static_cast<int>(HttpTaskState::Queued) ||
            t.second->state == static_cast<int>(HttpTaskState::Running))
            ++n;
    return n;
}

int HttpTaskPool::semaphoreCount() const {
    return d_->sem.count();
}

void HttpTaskPool::splitUrl(const std::string& url, std::string& scheme, std::string& host,
                            std::string& path) {
    const std::size_t mark = url.find_first_of(":/");
    if (mark == std::string::npos) {
        scheme = url;
        host.clear();
        path = "/";
        return;
    }
    scheme = url.substr(0, mark);
    const std::string rest = mark + 3 <= url.size() ? url.substr(mark + 3) : std::string();
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        host = rest.substr(0, slash);
        path = rest.substr(slash);
        return;
    }
    const std::size_t query = rest.find('?');
    host = rest.substr(0, query);
    path = query == std::string::npos ? "/" : "/" + rest.substr(query);
}

void HttpTaskPool::Impl::startWorkerIfNeeded() {
    std::lock_guard<std::mutex> wl(workerLock);
    if (started >= workers) return;
    {
        std::lock_guard<std::mutex> lk(lock);
        if (ready.empty() || released) return;
    }
    for (auto& t : threads) {
        if (t.joinable()) continue;
        stop = false;
        t = std::thread([this] { workerLoop(); });
        ++started;
        return;
    }
}

// The semaphore and the pause keep an idle worker from spinning; after a
// pass that ran a task the worker goes on at once while the ready queue holds
// more, so that queued requests never wait for a pause or for a count.
void HttpTaskPool::Impl::workerLoop() {
    bool more = false;
    for (;;) {
        if (!more) sem.wait(timing.waitMs);
        if (stop) return;
        const std::uint64_t seen = sem.generation();
        if (!pass()) {
            more = false;
            sem.pause(timing.pauseMs, seen);
        } else {
            std::lock_guard<std::mutex> lk(lock);
            more = !ready.empty();
        }
        if (stop) return;
    }
}

void HttpTaskPool::Impl::deleteTask(int id) {
    std::unique_ptr<HttpTask> gone;
    std::lock_guard<std::mutex> lk(lock);
    auto it = tasks.find(id);
    if (it == tasks.end()) return;
    gone = std::move(it->second);
    tasks.erase(it);
}

bool HttpTaskPool::Impl::pass() {
    HttpTask* task = nullptr;
    int id = 0;
    std::string url, method, body;
    ZelWebApi::HTTP_Header headers;
    {
        std::lock_guard<std::mutex> lk(lock);
        if (ready.empty()) return false;
        task = ready.front();
        ready.pop_front();
        task->state = static_cast<int>(HttpTaskState::Running);
        id = task->id;
        url = task->url;
        method = task->method;
        body = task->body;
        headers = task->headers;
    }
    if (sink) sink->onTaskStateChanged(id, static_cast<int>(HttpTaskState::Running));

    std::string scheme, host, path;
    HttpTaskPool::splitUrl(url, scheme, host, path);
    HttpRequestFunction run;
    {
        std::lock_guard<std::mutex> lk(requestLock);
        run = request;
    }
    // Certificate checks are the web client's: it always verifies.
    ZelWebApi::RES res = run(scheme, host, method, path, body, headers, false);
    const bool ok = res.ok;
    if (sink) sink->onHttpsData(ok, id, std::move(res.body));

    int state = 0;
    int failCount = 0;
    {
        std::unique_lock<std::mutex> ck(commandLock);
        auto cmd = commands.find(id);
        const bool cancelled = cmd != commands.end() && cmd->second == kCancelCommand;
        // A cancel outlives no run: on success it has no effect.
        if (cmd != commands.end()) commands.erase(cmd);
        if (!ok && cancelled) {
            {
                std::lock_guard<std::mutex> lk(lock);
                task->state = static_cast<int>(HttpTaskState::Stopped);
            }
            if (sink) sink->onTaskStateChanged(id, static_cast<int>(HttpTaskState::Stopped));
            ck.unlock();
            deleteTask(id);  // in no list: nothing could run it again
            return true;
        }
        std::lock_guard<std::mutex> lk(lock);
        if (ok) {
            task->state = static_cast<int>(HttpTaskState::Succeeded);
        } else {
            task->state = static_cast<int>(HttpTaskState::Failed);
            ++task->failCount;
        }
        failCount = task->failCount;
    }

    const bool taken = sink ? sink->OnHttpsReqCompleted(id, ok, failCount) : true;
    {
        std::lock_guard<std::mutex> lk(lock);
        if (!taken) {
            if (ok) {
                task->state = static_cast<int>(HttpTaskState::Failed);
                ++task->failCount;
            }
            idle.push_back(task);
        }
        state = task->state;
    }
    if (sink) sink->onTaskStateChanged(id, state);
    if (taken) deleteTask(id);
    return true;
}
