/*
 * Front of the reporting module: a process-wide singleton that forwards calls to QobManager,
 * filters out repeated once-per-lesson uploads, and turns a synchronous log request into a wait in
 * the background. ZelRpt_SyncLog returns the request's context id at once and starts a thread that
 * sends the request with its own callback. That thread then waits on a shared SyncState for the
 * manager's result or the configured timeout, and calls the caller's callback with whichever came.
 * The waiter threads sit in a locked list; each new synchronous request joins the ones that have
 * finished, and the destructor cancels and joins the rest.
 */
#include "plugins/report/stavlo.h"

#include <QMetaType>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "platform/drovil/app_data_path.h"
#include "platform/win/strings.h"
#include "plugins/report/qoblog.h"
#include "plugins/report/qobmanager.h"

namespace {

// The default of 30000 ms is 30 seconds; each request reads the value when it is made, so a change
// affects later requests only.
std::atomic<std::int64_t> g_syncWaitMs{30000};

// What a waiting thread and the manager's callback share; outlives both.
struct SyncState {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    bool cancelled = false;  // the module goes
    QobLogResult result;
};

struct Waiter {
    std::thread thread;
    std::shared_ptr<SyncState> state;
    std::shared_ptr<std::atomic<bool>> done;
};

std::string describe(const char* head, const QobUpLogReq& r) {
    return std::string(head) + "[" + r.context + "] async " + (r.async ? "true" : "false") +
           " name:" + r.name + " type " + std::to_string(r.type) + " desc:" + r.desc +
           " err_code  " + std::to_string(r.errCode) + " lessonid " + r.lessonId;
}

std::string b(bool v) {
    return v ? "true" : "false";
}

// The wait of one synchronous request, on its own thread.
void waitFor(QobUpLogReq request, std::shared_ptr<SyncState> state,
             std::chrono::milliseconds wait) {
    QobUpLogReq forManager = request;
    // The callback holds the state by shared_ptr, so a result that arrives after the waiter has
    // given up still finds a live SyncState.
    forManager.callback = [state](QobLogResult r) {
        RPT_LOG << " ZelRpt_SyncLog " << r.context << b(r.success) << " " << r.message << " "
                << r.detail;
        {
            std::lock_guard<std::mutex> g(state->m);
            if (state->ready) return;  // a result is given once
            state->result = std::move(r);
            state->ready = true;
        }
        // The notify comes after the lock is released, so the woken thread does not block on it at
        // once.
        state->cv.notify_all();
    };
    ZelStatis::QobManager::instance().UpLog(std::move(forManager));
    RPT_LOG << "waiting for UpLog callabck ";
    const std::string detail = describe("ZelRpt_SyncLog ", request);

    QobLogResult result;
    bool ready;
    {
        std::unique_lock<std::mutex> lk(state->m);
        // The predicate guards against spurious wakeups; the wait ends on a result, on
        // cancellation or at the timeout.
        state->cv.wait_for(lk, wait, [&] { return state->ready || state->cancelled; });
        ready = state->ready;
        if (ready) result = state->result;
    }
    // A cancellation without a result falls through to the timeout path, so during shutdown the
    // caller still gets "UpLog timeout".
    if (ready) {
        const std::string s = "UpLog ready";
        const std::string parts = " ctx[" + result.context + "] success[" + b(result.success) +
                                  "] " + result.message + " " + result.detail;
        if (request.callback) {
            RPT_LOG << s << parts;
            request.callback(result);
        } else {
            RPT_LOG << "bug!!! ZelRpt_SyncLog ready,but no usercb " << s << parts;
        }
        return;
    }
    RPT_LOG << " UpLog timeout";
    result = QobLogResult{};
    result.success = false;
    result.message = "UpLog timeout";
    result.detail = detail;
    // The timeout result has an empty context, with the request described in detail.
    result.context = "";
    const std::string parts = b(result.success) + " " + result.message + " " + result.detail;
    if (request.callback) {
        RPT_LOG << " ZelRpt_SyncLog fail " << parts;
        request.callback(result);
    } else {
        RPT_LOG << "bug!!! ZelRpt_SyncLog fail but no usercb" << parts;
    }
}

}  // namespace

struct Stavlo::Private {
    std::mutex lessonLock;
    std::string lastLessonId;  // of the last once-per-lesson request passed on
    mutable std::mutex waitersLock;
    std::list<Waiter> waiters;
    // Set by the destructor; after that, ZelRpt_SyncLog starts no new waiters.
    bool closing = false;
};

Stavlo& Stavlo::instance() {
    // A function-local static is built on first use, with thread-safe initialisation, and
    // destroyed at program exit.
    static Stavlo stavlo;
    return stavlo;
}

Stavlo::Stavlo() : d(std::make_unique<Private>()) {
    // Registering std::string with Qt's meta-type system lets it travel through queued signal
    // connections.
    qRegisterMetaType<std::string>("std::string");
}

Stavlo::~Stavlo() {
    std::list<Waiter> all;
    {
        std::lock_guard<std::mutex> g(d->waitersLock);
        d->closing = true;
        // The list is taken out under the lock; cancelling and joining then happen without holding
        // it.
        all.swap(d->waiters);
    }
    for (Waiter& w : all) {
        {
            std::lock_guard<std::mutex> g(w.state->m);
            w.state->cancelled = true;
        }
        w.state->cv.notify_all();
    }
    // Joining can still wait while a waiter thread runs the caller's callback.
    for (Waiter& w : all)
        if (w.thread.joinable()) w.thread.join();
}

void Stavlo::setSyncWait(std::chrono::milliseconds wait) {
    g_syncWaitMs.store(wait.count());
}

std::size_t Stavlo::waiters() const {
    std::lock_guard<std::mutex> g(d->waitersLock);
    std::size_t n = 0;
    for (const Waiter& w : d->waiters)
        if (!w.done->load()) ++n;
    return n;
}

void Stavlo::reapWaiters() {
    std::list<Waiter> ended;
    {
        std::lock_guard<std::mutex> g(d->waitersLock);
        for (auto it = d->waiters.begin(); it != d->waiters.end();) {
            if (it->done->load()) {
                // splice moves the node without copying, and the post-increment moves the iterator
                // on before its node leaves the list.
                ended.splice(ended.end(), d->waiters, it++);
            } else {
                ++it;
            }
        }
    }
    // done is set as the thread's last step, so these joins return almost at once, outside the
    // list lock.
    for (Waiter& w : ended) w.thread.join();
}

void Stavlo::init() {
    const std::u16string folder = AppDataPath::GetLogPath();
    ZelStatis::QobManager::instance().setLogDir(std::filesystem::path(win::utf16ToUtf8(folder)));
}

void Stavlo::setLoginUser(std::string user) {
    ZelStatis::QobManager::instance().setLoginUser(std::move(user));
}

bool Stavlo::OnStartUp() {
    ZelStatis::QobManager::instance().OnStartUp();
    return true;
}

bool Stavlo::ZelRpt_UpLog(QobUpLogReq request) {
    request.context = ZelStatis::QobManager::instance().newContextId();
    request.async = true;
    if (request.oncePerLesson) {
        std::lock_guard<std::mutex> g(d->lessonLock);
        // Only a change of lesson id gets through: lessons A, A, B, A are sent, skipped, sent,
        // sent; a skipped request still returns true and has still used up a context id.
        if (request.lessonId == d->lastLessonId) return true;
        d->lastLessonId = request.lessonId;
    }
    RPT_LOG << describe("ZelRpt_UpLog userinfo", request);
    ZelStatis::QobManager::instance().UpLog(request);
    return true;
}

std::string Stavlo::ZelRpt_SyncLog(QobUpLogReq request) {
    request.context = ZelStatis::QobManager::instance().newContextId();
    request.async = false;
    const std::string context = request.context;
    reapWaiters();
    {
        std::lock_guard<std::mutex> g(d->waitersLock);
        // While closing, no thread is started and the callback never runs, yet the context id is
        // still returned.
        if (!d->closing) {
            Waiter w;
            w.state = std::make_shared<SyncState>();
            w.done = std::make_shared<std::atomic<bool>>(false);
            const std::chrono::milliseconds wait(g_syncWaitMs.load());
            // The request, the state and the flag are copied into the thread, so it needs nothing
            // from this call's frame.
            w.thread = std::thread([request, state = w.state, done = w.done, wait] {
                waitFor(request, state, wait);
                done->store(true);
            });
            d->waiters.push_back(std::move(w));
        }
    }
    RPT_LOG << " ZelRpt_SyncLog return context " << context;
    return context;
}

void Stavlo::OnElkMsg(QobElkMsg msg) {
    ZelStatis::QobManager::instance().OnElkMsg(std::move(msg));
}

int Stavlo::CheckScene(const char* scene, int, int, void*) {
    if (!scene) return -1;
    // An exact, case-sensitive match against three names gives 0; null or any other name gives -1,
    // and the other arguments are ignored.
    for (const char* known : {"networkResume", "normal", "flash"})
        if (std::strcmp(scene, known) == 0) return 0;
    return -1;
}

void Stavlo::setClientTexts(QobClientTexts texts) {
    ZelStatis::QobManager::instance().setClientTexts(std::move(texts));
}

void Stavlo::LoginResultStat(QobLoginResult record) {
    ZelStatis::QobManager::instance().LoginResultStat(std::move(record));
}

void Stavlo::reportClickStat(QobClickStat record) {
    ZelStatis::QobManager::instance().reportClickStat(std::move(record));
}
