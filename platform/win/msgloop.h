#pragma once
// The message loop of the system, in place of thread message queues,
// message-only windows, PostMessage, SendMessage and SetTimer.
//
// A MessageLoop belongs to the thread that constructs it; at most one loop
// per thread at a time. Message-only targets ("windows", HWND) are created on
// a loop and receive their messages through a window procedure. Everything a
// target receives (posted messages, sends from other threads, WM_TIMER) is
// delivered on the loop's thread, and only while that thread pumps: inside
// pump() or run(). Nothing is ever delivered on another thread.
//
// Any thread may post, send, set and kill timers, ask whether a target is
// alive, and quit a loop. A send from the loop's own thread calls the window
// procedure at once (no hook, no queue); from another thread it queues the
// message and waits, at most the given time. When the time runs out before the
// loop started the message, the message is withdrawn and never runs. A
// waiting sender does not pump its own loop.
//
// Timers and send time-outs run on platform/win/clock.h, so a test that
// installs a ManualClock moves them by hand. A timer fires at most once per
// pump() call and is re-armed from the time it fired (period after the
// dispatch, as WM_TIMER).
//
// A loop may cap its queue (setPostLimit; LoopThread caps at Windows' 10,000):
// a post or send to a full queue is refused, WM_QUIT excepted.
//
// Foreign event loops: eventFd() is readable whenever the loop has work
// (a posted message or a timer that may be due), except while run() drives
// the loop, which waits for its work by itself. A Qt event loop on the same
// thread watches it with a QSocketNotifier and calls pump() when it fires.
//
// Message numbers are those of the design (WM_USER + n and so on); the loop
// itself gives meaning only to WM_QUIT as a thread message and to WM_TIMER.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/win/platwin_api.h"

namespace win {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;

// No time limit for sendMessageTimeout and pump.
inline constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

// Windows' limit of messages queued for one thread.
inline constexpr std::size_t kPostQueueLimit = 10000;

// Opaque handle of a message target; never dereferenced. Null means none.
// Handles are not reused within a process, so a stale one is simply dead.
struct MsgTarget;
using HWND = MsgTarget*;

// The 32-bit id of the calling thread (the kernel's thread id).
PLATWIN_API std::uint32_t currentThreadId();

// One message as dispatched; hwnd is null for a thread message.
struct Msg {
    HWND hwnd = nullptr;
    std::uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

using WndProc = std::function<LRESULT(HWND, std::uint32_t, WPARAM, LPARAM)>;
using ThreadMsgHandler = std::function<void(const Msg&)>;

// Called on the dispatching thread before (after == false) and after
// (after == true) every dispatch of a queued message or timer. Process-wide,
// for every loop; null removes it. Used for dispatch timing.
using DispatchHook = void (*)(const Msg& msg, bool after, void* user);
PLATWIN_API void setDispatchHook(DispatchHook hook, void* user);

class PLATWIN_API MessageLoop {
public:
    // Binds a new loop to the calling thread. Throws std::logic_error when
    // the thread has a loop already.
    MessageLoop();
    // On the owning thread: destroys the loop's targets (their pending
    // messages and timers go with them), drops queued thread messages and
    // wakes every sender still waiting on this loop (they see noTarget).
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // The calling thread's loop, or null.
    static MessageLoop* current();
    // The calling thread's loop; when it has none, one is created that the
    // thread owns and destroys when it ends. For libraries that need a
    // queue on a thread the host drives (the host still has to pump it).
    static MessageLoop& ensureCurrent();

    std::uint32_t threadId() const;
    bool isLoopThread() const;

    // Dispatches queued messages and due timers on the owning thread: the
    // messages that were queued when the call began, then each due timer
    // once. Stops early after maxMs (checked after each dispatch, on the
    // system clock) or when a quit is pending. Returns the number of
    // dispatches. Off the owning thread it does nothing and returns -1.
    // When work is left over, eventFd() stays readable.
    int pump(std::uint32_t maxMs = INFINITE);
    // Pumps and waits until quit; returns the quit code. The quit is
    // consumed. Off the owning thread returns -1 at once.
    int run();
    // Any thread: makes run() return after the dispatch under way, and
    // pump() stop. Queued messages stay queued.
    void quit(int code = 0);
    bool quitPending() const;

    // Readable while there is work; pump() resets it. Owned by the loop.
    int eventFd() const;

    // When the earliest timer of this loop falls due, on the clock of
    // platform/win/clock.h (nanoCounter); UINT64_MAX when it has none. Lets a
    // test on a ManualClock move time from one due timer to the next.
    std::uint64_t nextTimerDueNs() const;

    // Receives the thread messages posted with postThreadMessage (WM_QUIT
    // excepted, which quits the loop in its turn in the queue).
    void setThreadMessageHandler(ThreadMsgHandler handler);

    // Refuses posts and sends while `limit` messages are queued; 0 (the
    // default) sets no limit. WM_QUIT always gets in.
    void setPostLimit(std::size_t limit);

    struct State;

private:
    std::shared_ptr<State> s_;
};

// Creates a message-only target on the calling thread's loop. Null when the
// thread has no loop or proc is empty.
PLATWIN_API HWND createMessageWindow(WndProc proc);
// Destroys the target: its queued messages and timers are dropped, senders
// waiting on it are woken with noTarget. A dispatch already running finishes.
// Any thread; false when the target is gone already.
PLATWIN_API bool destroyMessageWindow(HWND hwnd);
// The alive query: true while the target exists.
PLATWIN_API bool isWindow(HWND hwnd);
// Id of the thread that owns the target; 0 when it is gone.
PLATWIN_API std::uint32_t windowThreadId(HWND hwnd);

// Queues a message for the target; any thread. False when the target is gone.
PLATWIN_API bool postMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues a thread message for the loop of the given thread; false when that
// thread has no loop (Windows fails the same way before the queue exists).
PLATWIN_API bool postThreadMessage(std::uint32_t threadId, std::uint32_t message, WPARAM wParam,
                                   LPARAM lParam);
// True while the thread has a loop.
PLATWIN_API bool threadHasLoop(std::uint32_t threadId);

enum class SendResult {
    done,      // the procedure ran; *result holds its value
    timedOut,  // time ran out: withdrawn if not started, else its result is discarded
    noTarget,  // the target is gone or was destroyed before handling the message
};
// Sends and waits at most timeoutMs (INFINITE: no limit) on the clock of
// platform/win/clock.h: a ManualClock moves the time-out too.
PLATWIN_API SendResult sendMessageTimeout(HWND hwnd, std::uint32_t message, WPARAM wParam,
                                          LPARAM lParam, std::uint32_t timeoutMs,
                                          LRESULT* result = nullptr);
// Sends without a time limit; 0 when the target is gone.
PLATWIN_API LRESULT sendMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Starts or replaces (same id) a timer of the target: WM_TIMER with wParam =
// id, lParam = 0, every periodMs. Any thread; false when the target is gone.
PLATWIN_API bool setTimer(HWND hwnd, std::uintptr_t id, std::uint32_t periodMs);
// Stops the timer; false when there is no such timer. A kill from another
// thread may overlap a WM_TIMER dispatch already under way.
PLATWIN_API bool killTimer(HWND hwnd, std::uintptr_t id);

// A thread of its own that owns a loop and runs it until quit: what Windows
// code gets from a thread that runs a message queue. Its handler receives the
// thread messages, the messages sent to window() and the periodic WM_TIMER
// of setTimer, always on the thread. The queue is capped at kPostQueueLimit
// unless the options say otherwise.
//
// Any thread may post, send to window(), set timers, ask isAlive and quit.
// start and quit belong to the owner; the destructor quits and waits.
class PLATWIN_API LoopThread {
public:
    struct Options {
        std::string name{};  // thread name (platform/win/thread_name.h)
        std::size_t postLimit = kPostQueueLimit;
        ThreadMsgHandler handler{};       // hwnd is window() for sends, null otherwise
        std::function<void()> onStart{};  // on the thread, before its first message
    };

    LoopThread();
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    // Starts the thread; returns once its loop takes messages. False while the
    // thread of an earlier start still runs, or when none can be made.
    bool start(Options options);
    // 0 before start; the id stays after the thread ended.
    std::uint32_t threadId() const;
    // From start until the thread ended.
    bool isAlive() const;
    // A message target on the thread (for sends); null once it ended.
    HWND window() const;
    // Posts a thread message; false when the thread is gone or its queue full.
    bool post(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    // WM_TIMER (hwnd null, wParam = id) to the handler every periodMs.
    bool setTimer(std::uintptr_t id, std::uint32_t periodMs);
    bool killTimer(std::uintptr_t id);
    // Posts WM_QUIT (behind what is queued) and waits at most timeoutMs of
    // real time for the thread to end. True when it ended or never ran; false
    // when it still runs, and is then left to end by itself.
    bool quit(std::uint32_t timeoutMs = INFINITE);

    struct Shared;

private:
    std::shared_ptr<Shared> s_;  // one per start; a thread left running keeps its own
    std::thread thread_;
};

}  // namespace win
