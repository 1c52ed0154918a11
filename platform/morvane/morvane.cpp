// The login-core stand-in: one core at a time, with its reporting thread,
// answering as the process-wide script says (see morvane_script.h).
#include <dlfcn.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "base/log/zellog.h"
#include "platform/morvane/morvane_script.h"
#include "platform/morvane/remote_account.h"

namespace morvane {

// Declared ahead so State can hold the live core.
class Core;

// One State is shared by Script and the live Core through shared_ptr, and mutex guards every
// field. core is set by createCore and cleared by releaseCore.
struct Script::State {
    mutable std::mutex mutex;
    std::map<std::uint32_t, RequestHandler> handlers;
    Journal journal;
    std::uint32_t uid = 0;
    std::uint32_t wanIp = 0;
    std::string cookie;
    std::map<std::string, std::string> tokens;
    std::shared_ptr<Core> core;  // the live core
};

using protocol::login::IMorvaneWatcher;

// A Core runs posted jobs one at a time, in posting order, on its own reporting thread. Those jobs
// are request handlers and event deliveries, so watchers are called only on that thread.
class Core final : public IMorvane, public IMorvaneService {
public:
    explicit Core(std::shared_ptr<Script::State> state)
        : state_(std::move(state)), thread_([this] { run(); }) {}
    // Calling shutdown again is harmless: releaseCore has already joined the thread, so here the
    // queue is empty and the join is skipped.
    ~Core() { shutdown(); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Stops the reporting thread; what is still queued never runs.
    void shutdown() {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            stop_ = true;
            // Pending jobs are dropped under the lock, so run never starts them after stop_ is
            // seen.
            queue_.clear();
        }
        queueCv_.notify_all();
        if (thread_.joinable()) thread_.join();
        // Wakes any waitIdle callers; their predicate accepts stop_ and they return true.
        idleCv_.notify_all();
    }

    // A job posted after shutdown is discarded silently.
    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (stop_) return;
            queue_.push_back(std::move(job));
        }
        queueCv_.notify_one();
    }

    // True once the queue is empty and no job is running, or once the core has stopped. False when
    // the limit runs out first.
    bool waitIdle(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(queueMutex_);
        return idleCv_.wait_for(lock, limit,
                                [this] { return stop_ || (queue_.empty() && !busy_); });
    }

    // deliveryMutex_ is held for the whole delivery so that revoke on another thread can wait for
    // it to finish. Copying the set lets a watcher call watch or revoke during delivery without
    // disturbing the loop; a watcher added meanwhile misses this event.
    void deliver(const MorvaneEvent& event) {
        std::lock_guard<std::mutex> delivery(deliveryMutex_);
        std::set<IMorvaneWatcher*> watchers;
        {
            std::lock_guard<std::mutex> lock(watcherMutex_);
            watchers = watchers_;
        }
        for (IMorvaneWatcher* w : watchers) {
            {
                // Revoked by an earlier watcher of this delivery.
                std::lock_guard<std::mutex> lock(watcherMutex_);
                if (!watchers_.count(w)) continue;
            }
            w->onLoginEvent(&event);
        }
    }

    int watcherCount() const {
        std::lock_guard<std::mutex> lock(watcherMutex_);
        return static_cast<int>(watchers_.size());
    }

    // IMorvane
    void configure(int mode) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Every call is appended, so the journal keeps the modes in call order, repeats included.
        state_->journal.configureCalls.push_back(mode);
    }
    void setVersion(std::uint32_t verNum, const std::string& version) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->journal.verNum = verNum;
        state_->journal.version = version;
    }
    void setAppId(const std::string& appId) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->journal.appId = appId;
    }
    void setAppKey(const std::string& appKey) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->journal.appKey = appKey;
    }
    IMorvaneService* service() override { return this; }

    // IMorvaneService
    void request(const MorvaneRequest* request) override {
        if (!request) return;
        // The kind only: the records carry passwords and codes.
        ZELLOG("Morvane", 1) << "request kind:" << request->kind;
        // The copy keeps the request's concrete type and lets the handler run after the caller's
        // object is gone.
        std::shared_ptr<const MorvaneRequest> copy = copyRequest(*request);
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // The request is journaled on the calling thread before its handler runs, and it is
            // journaled even when no handler exists.
            state_->journal.requests.push_back(copy);
        }
        // The handler is looked up when the job runs, not when it is posted. It is called outside
        // the state lock because handlers reach Script methods such as setUid and raise, which
        // take that lock.
        post([this, copy] {
            RequestHandler handler;
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                const auto it = state_->handlers.find(copy->kind);
                if (it != state_->handlers.end()) handler = it->second;
            }
            if (handler) handler(*copy);
        });
    }

    // Hands out a pointer to this thread's own copy of the value; an unknown id gives null.
    void getProperty(int id, void** out) override {
        if (!out) return;
        // The caller reads the value at once: a copy per thread keeps it
        // stable while the script changes the property.
        thread_local std::uint32_t number = 0;
        thread_local std::string text;
        std::lock_guard<std::mutex> lock(state_->mutex);
        switch (id) {
            case kPropertyUid:
                number = state_->uid;
                *out = &number;
                break;
            case kPropertyWanIp:
                number = state_->wanIp;
                *out = &number;
                break;
            case kPropertyCookie:
                text = state_->cookie;
                *out = &text;
                break;
            default:
                *out = nullptr;
        }
    }

    // watchers_ is a set, so watching twice still delivers each event once, and one revoke removes
    // the watcher.
    void watch(IMorvaneWatcher* watcher) override {
        if (!watcher) return;
        std::lock_guard<std::mutex> lock(watcherMutex_);
        watchers_.insert(watcher);
    }

    // Removing the watcher stops later deliveries from reaching it. The guard in the if below is
    // locked and released at once, so it only waits for a delivery that is holding deliveryMutex_.
    void revoke(IMorvaneWatcher* watcher) override {
        {
            std::lock_guard<std::mutex> lock(watcherMutex_);
            watchers_.erase(watcher);
        }
        // Wait out a delivery under way, unless this is that delivery.
        if (std::this_thread::get_id() != thread_.get_id())
            std::lock_guard<std::mutex> delivery(deliveryMutex_);
    }

    // The second argument is ignored; an unknown appId gives an empty token.
    std::string appToken(const std::string& appId, int) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        const auto it = state_->tokens.find(appId);
        return it == state_->tokens.end() ? std::string() : it->second;
    }

private:
    // busy_ stays set while the lock is released for a job, so waitIdle does not report idle just
    // because the queue emptied before the job finished. stop_ ends the loop even with jobs still
    // queued.
    void run() {
        std::unique_lock<std::mutex> lock(queueMutex_);
        while (true) {
            queueCv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            std::function<void()> job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            if (queue_.empty()) idleCv_.notify_all();
        }
    }

    const std::shared_ptr<Script::State> state_;
    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::condition_variable idleCv_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    bool busy_ = false;
    mutable std::mutex watcherMutex_;
    std::set<IMorvaneWatcher*> watchers_;
    std::mutex deliveryMutex_;  // held while events are delivered
    std::thread thread_;        // last: starts once the members above exist
};

namespace {

// Copies r as its concrete type T so the fields of T come along. r must really be a T, which the
// switch in copyRequest decides from the kind.
template <class T>
std::shared_ptr<const MorvaneRequest> copyAs(const MorvaneRequest& r) {
    return std::make_shared<T>(static_cast<const T&>(r));
}

}  // namespace

// Maps each request kind to the type it arrives as. Kinds not listed are copied as a plain
// MorvaneRequest only.
std::shared_ptr<const MorvaneRequest> copyRequest(const MorvaneRequest& r) {
    switch (r.kind) {
        case kLogin:
            return copyAs<MorvaneLoginRequest>(r);
        case kRequest90001:
            return copyAs<MorvaneRequest90001>(r);
        case kRequest90002:
            return copyAs<MorvaneRequest90002>(r);
        case kLogout:
            return copyAs<MorvaneLogoutRequest>(r);
        case kStartLogin:
            return copyAs<MorvaneStartLoginRequest>(r);
        case kRequestKxb:
            return copyAs<MorvaneKxbRequest>(r);
        case kInitKxb:
            return copyAs<MorvaneInitRequest>(r);
        case kRequest91028:
        case kRequest91029:
        case kRequest91036:
        case kSetImid:
            return copyAs<MorvaneValueRequest>(r);
        default:
            return std::make_shared<MorvaneRequest>(r);
    }
}

// State lives on the heap so that every Core can share it with the script.
Script::Script() : s_(std::make_shared<State>()) {}

Script& Script::instance() {
    // Never destroyed: a core the host never released still uses it at exit.
    static Script* const script = new Script;
    return *script;
}

// One handler per kind: a new one replaces the old, and an empty handler removes the kind.
void Script::onRequest(std::uint32_t kind, RequestHandler handler) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    if (handler)
        s_->handlers[kind] = std::move(handler);
    else
        s_->handlers.erase(kind);
}

// Returns false for a null event or when no core is live. Delivery is posted as a job, so it comes
// after jobs already queued, such as the handler that raised the event.
bool Script::raise(std::shared_ptr<const MorvaneEvent> event) {
    if (!event) return false;
    std::lock_guard<std::mutex> lock(s_->mutex);
    Core* core = s_->core.get();
    if (!core) return false;
    core->post([core, event] { core->deliver(*event); });
    return true;
}

void Script::setUid(std::uint32_t uid) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->uid = uid;
}

void Script::setCookie(const std::string& cookie) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->cookie = cookie;
}

void Script::setWanIp(std::uint32_t wanIp) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->wanIp = wanIp;
}

void Script::setAppToken(const std::string& appId, const std::string& token) {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // Stores one token per appId; setting the same appId again replaces its token.
    s_->tokens[appId] = token;
}

// Returns a copy taken under the lock, which stays stable while the core goes on recording.
Journal Script::journal() const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->journal;
}

// With no core there are no watchers, so this gives 0.
int Script::watcherCount() const {
    std::lock_guard<std::mutex> lock(s_->mutex);
    return s_->core ? s_->core->watcherCount() : 0;
}

// The core is taken out under the state lock but waited on outside it, because queued jobs need
// that lock to finish. With no core, waitIdle is true at once.
bool Script::waitIdle(std::chrono::milliseconds limit) {
    std::shared_ptr<Core> core;
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        core = s_->core;
    }
    return !core || core->waitIdle(limit);
}

// Clears the script's data but leaves a live core, with its queue and watchers, as it is.
void Script::reset() {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->handlers.clear();
    s_->journal = Journal();
    s_->uid = 0;
    s_->wanIp = 0;
    s_->cookie.clear();
    s_->tokens.clear();
}

// Only the first call after a release makes a core and counts it in coresCreated; later calls
// return the same core. The remote account service is used only for a new core, only when the
// settings ask for it, and only when no scripted kLogin handler exists.
IMorvane* Script::createCore() {
    RemoteAccountService remote;
    const bool useRemote = remoteAccountServiceFromSettings(remote);
    bool made = false;
    bool scripted = false;
    IMorvane* core = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (!s_->core) {
            s_->core = std::make_shared<Core>(s_);
            ++s_->journal.coresCreated;
            made = true;
            scripted = s_->handlers.count(kLogin) != 0;
        }
        core = s_->core.get();
    }
    // Before the caller has the core, so no request can come first.
    if (made && useRemote && !scripted) useRemoteAccountService(remote);
    return core;
}

// The swap takes the core out under the lock, so raise and createCore no longer see it. shutdown
// runs outside the lock because the jobs it joins may need that lock.
void Script::releaseCore() {
    std::shared_ptr<Core> core;
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        core.swap(s_->core);
        if (core) ++s_->journal.coresReleased;
    }
    // Joined before the library may be unloaded.
    if (core) core->shutdown();
}

}  // namespace morvane

namespace {

// The script is never destroyed and outlives every core: once loaded, the
// module stays mapped when the login library unloads it, so that state stays
// reachable rather than lost with the unmapped code.
const bool g_pinned = [] {
    // dladdr finds this module's file from getMorvane's address. RTLD_NOLOAD opens the copy
    // already loaded rather than loading another, and RTLD_NODELETE keeps that copy mapped.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&getMorvane), &info) && info.dli_fname)
        return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    return false;
}();

}  // namespace

// Returns the single live core, made on the first call, until releaseMorvane is called.
extern "C" MORVANE_API IMorvane* getMorvane() {
    return morvane::Script::instance().createCore();
}

// Stops and forgets the live core; the next getMorvane makes a new one.
extern "C" MORVANE_API void releaseMorvane() {
    morvane::Script::instance().releaseCore();
}
