#include "platform/wexa/wexa_timer.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "platform/win/msgloop.h"

namespace Wexa::timer {

// One message-only target per thread that has listeners; each registration is
// a timer of it with an id of its own, so a tick whose registration ended (or
// was replaced) finds nothing under its id and is dropped.
struct CTimer::Impl {
    struct Entry {
        win::HWND hwnd = nullptr;
        std::uintptr_t id = 0;
    };
    struct Running {
        std::uint32_t thread = 0;
        int depth = 0;  // a callback that pumps its loop may tick again inside
    };

    std::mutex m;
    std::condition_variable ended;
    std::unordered_map<ITimerSenseObj2*, Entry> byListener;
    std::unordered_map<std::uintptr_t, ITimerSenseObj2*> byId;
    std::unordered_map<std::uint32_t, win::HWND> windows;
    std::unordered_map<ITimerSenseObj2*, Running> running;
    std::uintptr_t nextId = 1;

    // Caller holds m.
    win::HWND windowOfThisThreadLocked() {
        const std::uint32_t tid = win::currentThreadId();
        auto it = windows.find(tid);
        // The thread's loop may have ended since (thread ids are reused).
        if (it != windows.end() && win::isWindow(it->second) &&
            win::windowThreadId(it->second) == tid)
            return it->second;
        win::MessageLoop::ensureCurrent();
        const win::HWND h = win::createMessageWindow(
            [this](win::HWND, std::uint32_t msg, win::WPARAM id, win::LPARAM) -> win::LRESULT {
                if (msg == win::WM_TIMER) tick(id);
                return 0;
            });
        windows[tid] = h;
        return h;
    }

    // Caller holds m.
    void endLocked(ITimerSenseObj2* listener) {
        auto it = byListener.find(listener);
        if (it == byListener.end()) return;
        win::killTimer(it->second.hwnd, it->second.id);
        byId.erase(it->second.id);
        byListener.erase(it);
    }

    void tick(std::uintptr_t id) {
        ITimerSenseObj2* listener = nullptr;
        {
            std::lock_guard<std::mutex> g(m);
            auto it = byId.find(id);
            if (it == byId.end()) return;
            listener = it->second;
            Running& r = running[listener];
            r.thread = win::currentThreadId();
            ++r.depth;
        }
        listener->OnTimer();
        {
            std::lock_guard<std::mutex> g(m);
            auto it = running.find(listener);
            if (--it->second.depth == 0) running.erase(it);
        }
        ended.notify_all();
    }
};

ITimerSenseObj2::ITimerSenseObj2() = default;

ITimerSenseObj2::~ITimerSenseObj2() {
    CTimer::Instance()->UnRegisterListener(this);
}

CTimer::CTimer() : d_(new Impl) {}

CTimer* CTimer::Instance() {
    // Never destroyed: listeners may unregister while the process ends.
    static CTimer* const instance = new CTimer;
    return instance;
}

void CTimer::RegisterListener(ITimerSenseObj2* listener, std::uint32_t intervalMs) {
    if (!listener) return;
    std::lock_guard<std::mutex> g(d_->m);
    d_->endLocked(listener);
    const win::HWND h = d_->windowOfThisThreadLocked();
    if (!h) return;
    const std::uintptr_t id = d_->nextId++;
    if (!win::setTimer(h, id, intervalMs ? intervalMs : 1)) return;
    d_->byListener[listener] = Impl::Entry{h, id};
    d_->byId[id] = listener;
}

void CTimer::UnRegisterListener(ITimerSenseObj2* listener) {
    std::unique_lock<std::mutex> lk(d_->m);
    d_->endLocked(listener);
    const std::uint32_t me = win::currentThreadId();
    // A callback under way elsewhere ends before we return; one on this
    // thread is our caller, and simply gets no further tick.
    d_->ended.wait(lk, [&] {
        auto it = d_->running.find(listener);
        return it == d_->running.end() || it->second.thread == me;
    });
}

}  // namespace Wexa::timer
