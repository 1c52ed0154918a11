#pragma once
// The SDK main thread and the caller window.
//
// The media library does all session work on one thread of its own, the SDK
// main thread ("OrnatekMainThread"), and hands results and events back on the
// thread that made the first call into the library (the caller's, or user,
// thread) through a hidden window on that thread's message loop. A Qt host
// pumps that loop through its event descriptor (platform/win/msgloop.h); a
// caller that does not pump receives nothing until it does.
//
// ZelWindowNotify's three entry points, used throughout the library:
//   postToMainThread  queue a task for the SDK main thread; return at once.
//   sendToMainThread  run a task on the SDK main thread and wait for it, at
//                     most 5000 ms (on the clock of platform/win/clock.h);
//                     on the SDK main thread itself the task runs at once.
//   postToUserThread  queue a task for the caller's thread; return at once.
// Tasks for the SDK main thread run one at a time in the order of their
// messages, posted and sent alike. A task whose message cannot be delivered
// (the thread is gone, its queue holds 10,000 messages, the window is gone)
// never runs and leaves no entry behind. A send that times out withdraws its
// task unless it has started; a started task finishes on its own.
//
// A waiting sender does not pump: a task on the SDK main thread must never
// wait for the caller's thread, only post to it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/mediora_api.h"
#include "mediakit/tessim/singleton.h"
#include "mediakit/tessim/zellock.h"
#include "platform/win/msgloop.h"

namespace zel {

// Owns the SDK main thread and the hidden window on the caller's thread.
class MEDIORA_API ZelWindow {
public:
    static constexpr std::uint32_t kStartProbeMessage = win::WM_USER;          // 1024
    static constexpr std::uint32_t kUserTaskMessage = win::WM_USER + 1;        // 1025
    static constexpr std::uint32_t kMainTaskMessage = win::WM_USER + 3;        // 1027
    static constexpr std::uint32_t kMainWaitedTaskMessage = win::WM_USER + 4;  // 1028
    static constexpr std::uint32_t kSendTimeoutMs = 5000;

    virtual ~ZelWindow();
    ZelWindow(const ZelWindow&) = delete;
    ZelWindow& operator=(const ZelWindow&) = delete;

    virtual void runMainThreadTask(win::WPARAM wParam, win::LPARAM lParam) = 0;
    virtual void runUserThreadTask(win::WPARAM wParam, win::LPARAM lParam) = 0;
    virtual void dropMainThreadTask(win::WPARAM wParam, win::LPARAM lParam) = 0;

    // False when the thread runs already or cannot start.
    bool startMainThread();
    // Quits the thread and waits for it at most 5000 ms; true.
    bool stopMainThread();
    // The hidden window on the calling thread (class "zelwindow" for an empty
    // name); true when it exists.
    bool createUserThreadWindow(const std::string& className);
    void destroyUserThreadWindow();

    // Each answers whether the message was delivered; a send also whether its
    // task ran (see SendOutcome).
    bool postMessage2Main(win::WPARAM wParam, win::LPARAM lParam);
    enum class SendOutcome { ran, ranDirectly, notDelivered, timedOut };
    // lParam: the trace text (const std::string*) for the time-out line.
    SendOutcome sendMessage2Main(win::WPARAM wParam, win::LPARAM lParam);
    bool postMessage2User(win::WPARAM wParam, win::LPARAM lParam);

    // 0 before the first start; kept after a stop.
    std::uint32_t mainThreadId() const { return m_threadId.load(); }
    // Whether the SDK main thread runs (Windows: its exit code is STILL_ACTIVE).
    bool isMainThreadAlive() const;
    win::HWND userWindow() const { return m_hUserWnd.load(); }
    std::uint32_t userThreadId() const { return win::windowThreadId(m_hUserWnd.load()); }

protected:
    // Builds nothing; a derived class starts the thread and makes the window.
    ZelWindow();

private:
    // The SDK main thread's handler of its thread messages and of sends.
    void mainThreadProc(const win::Msg& msg);
    win::LRESULT userThreadWndProc(win::HWND hwnd, std::uint32_t message, win::WPARAM wParam,
                                   win::LPARAM lParam);

    win::LoopThread m_hThread;
    bool m_threadStarted = false;  // the owner's view: a thread was started and not stopped
    std::atomic<std::uint32_t> m_threadId{0};
    std::atomic<win::HWND> m_hUserWnd{nullptr};
};

}  // namespace zel

// The process's registry of pending tasks, one map per thread, keyed by ids
// that run from 1 to 0x7ffffffe and start again at 1. Created by the first
// call of an entry point, on that caller's thread, and never destroyed.
class MEDIORA_API ZelWindowNotifyMgr : public zel::ZelWindow,
                                       public zel::singleton<ZelWindowNotifyMgr>,
                                       public zel::noncopyable {
public:
    static ZelWindowNotifyMgr* instance();

    int addMainThreadTask(const std::function<void()>& task);
    int addUserThreadTask(const std::function<void()>& task);
    void runMainThreadTask(win::WPARAM wParam, win::LPARAM lParam) override;
    void runUserThreadTask(win::WPARAM wParam, win::LPARAM lParam) override;
    void dropMainThreadTask(win::WPARAM wParam, win::LPARAM lParam) override;
    // Removes a caller's-thread task whose message could not be posted.
    void dropUserThreadTask(win::WPARAM wParam);

    // Pending entries, for tests.
    std::size_t pendingMainTasks();
    std::size_t pendingUserTasks();

protected:
    ZelWindowNotifyMgr();
    ~ZelWindowNotifyMgr() override;

private:
    friend class zel::singleton<ZelWindowNotifyMgr>;

    std::map<int, std::function<void()>> m_mainTasks;
    int m_mainTaskId = 0;
    zel::ZelLock m_mainLock;
    std::map<int, std::function<void()>> m_userTasks;
    int m_userTaskId = 0;
    zel::ZelLock m_userLock;
};

class MEDIORA_API ZelWindowNotify {
public:
    static void postToMainThread(const std::function<void()>& task, std::string text);
    // `text` names the caller in the time-out line ("Error TimeOut:" text).
    static void sendToMainThread(const std::function<void()>& task, std::string text);
    static void postToUserThread(const std::function<void()>& task, std::string text);

    // Runs body() on the SDK main thread and returns its result, or `initial`
    // when it did not run in time. The result lands in storage the task holds
    // jointly with the caller, so a body still running when the caller gives
    // up finishes harmlessly and its late result is dropped. The body must
    // own what it reads (capture by value): it may outlive the caller's frame.
    template <typename R, typename F>
    static R sendToMainThread(F body, R initial, std::string text) {
        struct Slot {
            std::mutex m;
            R value;
            bool abandoned = false;
        };
        auto slot = std::shared_ptr<Slot>(new Slot{{}, std::move(initial), false});
        sendToMainThread(
            [slot, body]() mutable {
                R r = body();
                std::lock_guard<std::mutex> g(slot->m);
                if (!slot->abandoned) slot->value = std::move(r);
            },
            std::move(text));
        std::lock_guard<std::mutex> g(slot->m);
        slot->abandoned = true;
        return slot->value;
    }
};
