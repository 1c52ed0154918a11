#include "base/newkornel/zeltimer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread.hpp>
#include <map>
#include <memory>
#include <mutex>

#include "base/newkornel/zeltimer_support.h"

namespace newkornel {

struct ZelTimerItem {
    int id = 0;
    bool active = true;  // under the service's lock_
    int interval = 0;
    void* user = nullptr;
    ZelTimerCallback callback = nullptr;
    std::shared_ptr<ZelDeadlineTimer> timer;
};

class ZelTimerService : public std::enable_shared_from_this<ZelTimerService> {
public:
    using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    ~ZelTimerService() {
        if (thread_ && thread_->joinable()) thread_->detach();
    }

    bool startThread() {
        if (thread_) return true;
        guard_ = std::make_unique<Guard>(io_.get_executor());
        // The thread keeps the service alive until its loop has returned.
        auto self = shared_from_this();
        try {
            thread_ = std::make_unique<boost::thread>([self] { self->io_.run(); });
        } catch (...) {
            guard_.reset();
            throw;
        }
        threadId_ = thread_->get_id();
        return true;
    }

    // kStopped when clearTimer has already shut this service down: the caller
    // goes on to the current one.
    static constexpr int kStopped = -1;

    int setTimer(int id, int intervalMs, ZelTimerCallback cb, void* user) {
        std::lock_guard<std::mutex> g(lock_);
        if (stopped_) return kStopped;
        if (!startThread()) return 0;
        if (id == 0) {
            id = 1;
            for (const auto& [k, v] : timers_) {
                if (k == id)
                    ++id;
                else if (k > id)
                    break;
            }
        }
        if (timers_.count(id)) return 0;
        auto item = std::make_shared<ZelTimerItem>();
        item->id = id;
        item->interval = intervalMs;
        item->user = user;
        item->callback = cb;
        item->timer = std::make_shared<ZelDeadlineTimer>(io_);
        arm(item);
        timers_.emplace(id, item);
        return id;
    }

    void killTimer(int id) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->active = false;
        it->second->timer->cancel();
        timers_.erase(it);
    }

    bool isExist(int id) {
        std::lock_guard<std::mutex> g(lock_);
        return timers_.count(id) > 0;
    }

    void shutdown() {
        std::unique_ptr<boost::thread> thread;
        {
            // Other threads may still hold this service and call setTimer.
            std::lock_guard<std::mutex> g(lock_);
            stopped_ = true;
            for (auto& [id, item] : timers_) {
                item->active = false;
                item->timer->cancel();
            }
            timers_.clear();
            guard_.reset();
            thread = std::move(thread_);
        }
        io_.stop();
        if (!thread) return;
        thread->interrupt();
        if (thread->get_id() == boost::this_thread::get_id())
            thread->detach();  // called from a callback: the loop ends after it
        else
            thread->join();
    }

private:
    // Under lock_: an Asio timer is not safe for concurrent use, and killTimer
    // cancels it from other threads. The handler runs only inside io_.run(),
    // on the thread that keeps this service alive.
    void arm(const std::shared_ptr<ZelTimerItem>& item) {
        item->timer->expires_after(std::chrono::milliseconds(item->interval));
        item->timer->async_wait([this, item](const boost::system::error_code& ec) {
            if (ec) {
                reportTimerError(ec.message());
                return;
            }
            if (item->callback) item->callback(item->id, item->user);
            std::lock_guard<std::mutex> g(lock_);
            if (item->active) arm(item);
        });
    }

    boost::asio::io_context io_;
    std::unique_ptr<Guard> guard_;
    std::unique_ptr<boost::thread> thread_;
    boost::thread::id threadId_;
    std::mutex lock_;  // guards the members below, guard_ and thread_
    bool stopped_ = false;
    std::map<int, std::shared_ptr<ZelTimerItem>> timers_;
};

namespace {

std::mutex g_serviceLock;
std::shared_ptr<ZelTimerService>& servicePtr() {
    static auto* p = new std::shared_ptr<ZelTimerService>;
    return *p;
}

// The current service, made on first use; one at a time even under races.
std::shared_ptr<ZelTimerService> service() {
    std::lock_guard<std::mutex> g(g_serviceLock);
    auto& p = servicePtr();
    if (!p) {
        p = std::make_shared<ZelTimerService>();
        static bool first = true;
        if (std::exchange(first, false)) p->startThread();
    }
    return p;
}

}  // namespace

ZelTimer::ZelTimer() = default;
ZelTimer::~ZelTimer() = default;

int ZelTimer::setTimer(int id, int intervalMs, ZelTimerCallback callback, void* user) {
    // A service found stopped was already dropped: the next one is fresh.
    for (;;) {
        const int r = service()->setTimer(id, intervalMs, callback, user);
        if (r != ZelTimerService::kStopped) return r;
    }
}

void ZelTimer::killTimer(int id) {
    service()->killTimer(id);
}

bool ZelTimer::isExist(int id) {
    return service()->isExist(id);
}

void ZelTimer::clearTimer() {
    std::shared_ptr<ZelTimerService> s = service();
    {
        std::lock_guard<std::mutex> g(g_serviceLock);
        if (servicePtr() == s) servicePtr().reset();
    }
    s->shutdown();
}

}  // namespace newkornel
