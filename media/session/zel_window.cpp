/*
 * Runs the SDK main thread and the hidden window on the caller's thread, and builds the task
 * registry and the three dispatch entry points on top of them. A task is stored in a locked map
 * under a fresh id, and only that id travels as wParam in a message. The receiving handler takes
 * the entry out by id and runs it. A sender whose message was not delivered removes the entry
 * itself, so an entry stays until it runs or is dropped. Main-thread tasks arrive through
 * mainThreadProc on the loop thread, and caller tasks arrive through userThreadWndProc on the
 * thread that made the window.
 */
#include "media/session/zel_window.h"

#include <chrono>
#include <thread>

#include "base/newkornel/zelwindow.h"
#include "media/core/media_log.h"

#define WND_LOG(op) MLOG("ZelWindow", "ZelWindow", "zel::ZelWindow::" op)

namespace zel {

ZelWindow::ZelWindow() = default;

ZelWindow::~ZelWindow() {
    // The thread is stopped before the window goes. When a derived destructor has already stopped
    // it, m_threadStarted is false and this call only logs.
    stopMainThread();
    destroyUserThreadWindow();
}

bool ZelWindow::isMainThreadAlive() const {
    return m_hThread.isAlive();
}

bool ZelWindow::startMainThread() {
    WND_LOG("startMainThread") << "startMainThread begin";
    // A second start is refused with false even though a thread is running.
    if (m_threadStarted) {
        WND_LOG("startMainThread") << "startMainThread MainThread has exist!!!!!!!";
        return false;
    }
    win::LoopThread::Options options;
    options.name = "OrnatekMainThread";
    options.postLimit = win::kPostQueueLimit;
    // The handler captures this, so the object must outlive the thread; that is why both
    // destructors stop the thread first.
    options.handler = [this](const win::Msg& msg) { mainThreadProc(msg); };
    options.onStart = [] { WND_LOG("mainThreadProc") << "mainThreadProc mainthread begin"; };
    if (!m_hThread.start(std::move(options))) {
        WND_LOG("startMainThread") << "startMainThread _beginthreadex failed!!!!!!!!";
        return false;
    }
    m_threadStarted = true;
    // The id is stored so that sendMessage2Main can recognise a call made on the main thread
    // itself.
    m_threadId.store(m_hThread.threadId());
    // The loop takes messages once start() returns; the probe confirms it.
    while (!m_hThread.post(kStartProbeMessage, 0, 0) && m_hThread.isAlive()) {
        // The probe is retried every 10 ms while posts are refused. If the thread dies meanwhile
        // the loop ends, and start still returns true.
        WND_LOG("startMainThread") << "startMainThread PostThreadMessage";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    WND_LOG("startMainThread") << "startMainThread end";
    return true;
}

bool ZelWindow::stopMainThread() {
    WND_LOG("stopMainThread") << "stopMainThread begin";
    if (!m_threadStarted) {
        WND_LOG("stopMainThread") << "stopMainThread no mainthread";
        return true;
    }
    WND_LOG("stopMainThread") << "stopMainThread 1";
    // WM_QUIT behind what is queued, then a bounded wait; a thread still busy
    // after it is left to end by itself.
    const bool ended = m_hThread.quit(kSendTimeoutMs);
    WND_LOG("stopMainThread") << "stopMainThread 2 " << ended;
    WND_LOG("stopMainThread") << "stopMainThread 3";
    // The flag is cleared whatever quit reported, so a later startMainThread is accepted;
    // m_threadId keeps the old id until a new start replaces it.
    m_threadStarted = false;
    return true;
}

void ZelWindow::mainThreadProc(const win::Msg& msg) {
    switch (msg.message) {
        case kMainTaskMessage:
        case kMainWaitedTaskMessage:  // the sender is released when this returns
            // Posted and sent tasks go through the same run call on this one thread, so they
            // execute one at a time in message order.
            runMainThreadTask(msg.wParam, msg.lParam);
            break;
        case win::WM_QUIT:
            break;
        default:
            break;  // the start probe among them
    }
}

bool ZelWindow::postMessage2Main(win::WPARAM wParam, win::LPARAM lParam) {
    // Liveness comes from the thread itself rather than m_threadStarted, so a thread that has
    // ended is caught even before stopMainThread runs.
    if (!m_hThread.isAlive()) {
        WND_LOG("postMessage2Main")
            << "postMessage2Main MainThread not exist error!!!!!!!!!!!!!!!!!!!!!";
        return false;
    }
    if (!m_hThread.post(kMainTaskMessage, wParam, lParam)) {
        WND_LOG("postMessage2Main")
            << "postMessage2Main PostThreadMessage error!!!!!!!!!!!!!!!!!!!!!";
        return false;
    }
    return true;
}

ZelWindow::SendOutcome ZelWindow::sendMessage2Main(win::WPARAM wParam, win::LPARAM lParam) {
    const std::uint32_t tid = m_threadId.load();
    // Running directly keeps the main thread from waiting on its own queue, which would stall
    // until the time-out. The zero test stops an unstarted manager from matching.
    if (tid != 0 && tid == win::currentThreadId()) {
        WND_LOG("sendMessage2Main") << "sendMessage2Main run directly";
        runMainThreadTask(wParam, lParam);
        return SendOutcome::ranDirectly;
    }
    if (!m_hThread.isAlive()) {
        WND_LOG("sendMessage2Main")
            << "sendMessage2Main MainThread not exist error!!!!!!!!!!!!!!!!!!!!!";
        return SendOutcome::notDelivered;
    }
    switch (win::sendMessageTimeout(m_hThread.window(), kMainWaitedTaskMessage, wParam, lParam,
                                    kSendTimeoutMs)) {
        case win::SendResult::done:
            return SendOutcome::ran;
        case win::SendResult::timedOut: {
            // lParam is read as the trace text passed by sendToMainThread; a null lParam logs an
            // empty text.
            const auto* text = reinterpret_cast<const std::string*>(lParam);
            MLOG("MainSDKThread", "ZelWindow", "zel::ZelWindow::sendMessage2Main")
                << "Error TimeOut:" << (text ? *text : std::string());
            dropMainThreadTask(wParam, lParam);  // never runs if it has not started
            return SendOutcome::timedOut;
        }
        case win::SendResult::noTarget:
            break;
    }
    // Refused (a full queue) or the thread ended while the task waited.
    WND_LOG("sendMessage2Main") << "sendMessage2Main PostThreadMessage error!!!!!!!!!!!!!!!!!!!!!";
    return SendOutcome::notDelivered;
}

bool ZelWindow::postMessage2User(win::WPARAM wParam, win::LPARAM lParam) {
    return win::postMessage(m_hUserWnd.load(), kUserTaskMessage, wParam, lParam);
}

win::LRESULT ZelWindow::userThreadWndProc(win::HWND, std::uint32_t message, win::WPARAM wParam,
                                          win::LPARAM lParam) {
    // Messages other than the caller-task message are answered with 0 and run nothing.
    if (message == kUserTaskMessage) runUserThreadTask(wParam, lParam);
    return 0;
}

bool ZelWindow::createUserThreadWindow(const std::string& className) {
    WND_LOG("createUserThreadWindow") << "createUserThreadWindow begin";
    // An existing window is kept and reported as success, whichever thread made it.
    if (m_hUserWnd.load()) {
        WND_LOG("createUserThreadWindow") << "createUserThreadWindow UserThread has exist!!!!!!!";
        return true;
    }
    // Window classes have no meaning on the loop; the name is logged only.
    const std::string name = className.empty() ? "zelwindow" : className;
    win::MessageLoop::ensureCurrent();
    const win::HWND wnd =
        win::createMessageWindow([this](win::HWND h, std::uint32_t m, win::WPARAM w,
                                        win::LPARAM l) { return userThreadWndProc(h, m, w, l); });
    if (!wnd) {
        WND_LOG("createUserThreadWindow") << "createUserThreadWindow CreateWindow failed!!!!!!!!";
        return false;
    }
    m_hUserWnd.store(wnd);
    WND_LOG("createUserThreadWindow") << "createUserThreadWindow end " << name;
    return true;
}

void ZelWindow::destroyUserThreadWindow() {
    WND_LOG("destroyUserThreadWindow") << "destroyUserThreadWindow begin";
    // The exchange clears the stored handle first, so a second call, such as the destructor's
    // after an explicit destroy, finds null and does nothing.
    if (const win::HWND wnd = m_hUserWnd.exchange(nullptr)) {
        win::destroyMessageWindow(wnd);
        WND_LOG("destroyUserThreadWindow") << "destroyUserThreadWindow end";
    }
}

}  // namespace zel

// --- ZelWindowNotifyMgr ---

namespace {

// Under the map's lock it advances that map's counter and stores the task; the returned id is the
// only thing the message carries.
int addTask(std::map<int, std::function<void()>>& tasks, int& lastId, zel::ZelLock& lock,
            const std::function<void()>& task) {
    zel::ZelAutoLock g(lock);
    lastId = newkornel::ZelWindowNotifyMgr::nextTaskId(lastId);  // 1 follows 0x7ffffffe
    tasks.emplace(lastId, task);  // an id still in use keeps its own task
    return lastId;
}

std::function<void()> takeTask(std::map<int, std::function<void()>>& tasks, zel::ZelLock& lock,
                               win::WPARAM wParam) {
    zel::ZelAutoLock g(lock);
    // An id that has already run or been dropped is not found and yields an empty function, so a
    // late or repeated message runs nothing.
    const auto it = tasks.find(static_cast<int>(wParam));
    if (it == tasks.end()) return {};
    std::function<void()> task = std::move(it->second);
    tasks.erase(it);
    return task;
}

}  // namespace

// Both the thread and the window are made here, on the thread of the first entry-point call, so
// caller tasks come back to that thread. Neither result is checked.
ZelWindowNotifyMgr::ZelWindowNotifyMgr() {
    startMainThread();
    createUserThreadWindow("zelwindow");
}

ZelWindowNotifyMgr::~ZelWindowNotifyMgr() {
    stopMainThread();  // before the maps go: the thread runs our tasks
}

ZelWindowNotifyMgr* ZelWindowNotifyMgr::instance() {
    return zel::singleton<ZelWindowNotifyMgr>::instance();
}

int ZelWindowNotifyMgr::addMainThreadTask(const std::function<void()>& task) {
    return addTask(m_mainTasks, m_mainTaskId, m_mainLock, task);
}

int ZelWindowNotifyMgr::addUserThreadTask(const std::function<void()>& task) {
    return addTask(m_userTasks, m_userTaskId, m_userLock, task);
}

void ZelWindowNotifyMgr::runMainThreadTask(win::WPARAM wParam, win::LPARAM) {
    // Outside the lock: a task may post, send or register further tasks.
    if (std::function<void()> task = takeTask(m_mainTasks, m_mainLock, wParam)) task();
}

void ZelWindowNotifyMgr::runUserThreadTask(win::WPARAM wParam, win::LPARAM) {
    if (std::function<void()> task = takeTask(m_userTasks, m_userLock, wParam)) task();
}

// The taken task is discarded. If the main thread has already taken it, nothing is found and the
// started task is unaffected.
void ZelWindowNotifyMgr::dropMainThreadTask(win::WPARAM wParam, win::LPARAM) {
    takeTask(m_mainTasks, m_mainLock, wParam);
}

void ZelWindowNotifyMgr::dropUserThreadTask(win::WPARAM wParam) {
    takeTask(m_userTasks, m_userLock, wParam);
}

std::size_t ZelWindowNotifyMgr::pendingMainTasks() {
    zel::ZelAutoLock g(m_mainLock);
    return m_mainTasks.size();
}

std::size_t ZelWindowNotifyMgr::pendingUserTasks() {
    zel::ZelAutoLock g(m_userLock);
    return m_userTasks.size();
}

// --- ZelWindowNotify ---

void ZelWindowNotify::postToMainThread(const std::function<void()>& task, std::string) {
    // If the post fails, the entry is removed at once, so the task never runs and the map keeps no
    // leftover.
    ZelWindowNotifyMgr* mgr = ZelWindowNotifyMgr::instance();
    const int id = mgr->addMainThreadTask(task);
    if (!mgr->postMessage2Main(static_cast<win::WPARAM>(id), 1))
        mgr->dropMainThreadTask(static_cast<win::WPARAM>(id), 0);
}

void ZelWindowNotify::sendToMainThread(const std::function<void()>& task, std::string text) {
    ZelWindowNotifyMgr* mgr = ZelWindowNotifyMgr::instance();
    const int id = mgr->addMainThreadTask(task);
    // The address of the by-value text stays valid until sendMessage2Main returns, which covers
    // the time-out log. Only notDelivered needs a drop here: a time-out has already dropped the
    // entry, and a run has taken it.
    if (mgr->sendMessage2Main(static_cast<win::WPARAM>(id), reinterpret_cast<win::LPARAM>(&text)) ==
        zel::ZelWindow::SendOutcome::notDelivered)
        mgr->dropMainThreadTask(static_cast<win::WPARAM>(id), 0);
}

void ZelWindowNotify::postToUserThread(const std::function<void()>& task, std::string) {
    ZelWindowNotifyMgr* mgr = ZelWindowNotifyMgr::instance();
    // The user map has its own lock and counter, so its ids are independent of the main map's.
    const int id = mgr->addUserThreadTask(task);
    if (!mgr->postMessage2User(static_cast<win::WPARAM>(id), 1))
        mgr->dropUserThreadTask(static_cast<win::WPARAM>(id));
}
