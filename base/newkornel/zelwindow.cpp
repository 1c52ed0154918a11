/*
 * Gives each ZelWindow a hidden message window from the platform layer and routes every message to
 * proc, and message 1025 also to done. ZelWindowNotifyMgr overrides done to run tasks. addTask
 * stores a task under an id, and the id travels in wParam with lParam 1. done then takes the task
 * out of the map and runs it on the window's thread.
 */
#include "base/newkornel/zelwindow.h"

#include <set>

namespace newkornel {
namespace {

std::mutex g_classLock;
std::set<std::u16string>& classes() {
    static auto* s = new std::set<std::u16string>;
    return *s;
}

}  // namespace

ZelWindow::ZelWindow(const std::u16string& className) {
    init(className);
}

ZelWindow::~ZelWindow() {
    release();
}

void ZelWindow::done(unsigned int, long) {}

long ZelWindow::proc(win::HWND, unsigned int, unsigned int, long) {
    return 0;
}

bool ZelWindow::init(const std::u16string& className) {
    if (hwnd_) return true;
    {
        std::lock_guard<std::mutex> g(g_classLock);
        // The name, or "zelwindow" when empty, goes only into the set that isClassRegistered
        // reads.
        classes().insert(className.empty() ? u"zelwindow"
                                           : className);  // an existing class is shared
    }
    win::MessageLoop::ensureCurrent();
    // The handler captures this, so the window must go before the object does; release in the
    // destructor sees to that.
    hwnd_ = win::createMessageWindow([this](win::HWND h, std::uint32_t m, win::WPARAM w,
                                            win::LPARAM l) { return wndProc(this, h, m, w, l); });
    return hwnd_ != nullptr;
}

void ZelWindow::release() {
    if (!hwnd_) return;
    win::destroyMessageWindow(hwnd_);
    hwnd_ = nullptr;
}

void ZelWindow::postMessage(unsigned int wParam, long lParam) {
    win::postMessage(hwnd_, kZelWindowMessage, wParam, lParam);
}

void ZelWindow::sendMessage(unsigned int wParam, long lParam) {
    win::sendMessage(hwnd_, kZelWindowMessage, wParam, lParam);
}

bool ZelWindow::isClassRegistered(const std::u16string& className) {
    std::lock_guard<std::mutex> g(g_classLock);
    return classes().count(className) > 0;
}

win::LRESULT ZelWindow::wndProc(ZelWindow* self, win::HWND h, std::uint32_t m, win::WPARAM w,
                                win::LPARAM l) {
    // wParam and lParam keep their designed 32-bit widths.
    const auto wp = static_cast<unsigned int>(w);
    // Narrowing to 32 bits first keeps the sign: an LPARAM of 0xFFFFFFFF becomes -1, not
    // 4294967295.
    const auto lp = static_cast<long>(static_cast<std::int32_t>(l));
    self->proc(h, m, wp, lp);
    if (m == kZelWindowMessage) self->done(wp, lp);
    return 0;
}

// --- ZelWindowNotifyMgr ---

ZelWindowNotifyMgr::ZelWindowNotifyMgr() : ZelWindow(std::u16string()) {}

ZelWindowNotifyMgr* ZelWindowNotifyMgr::instance() {
    return singleton<ZelWindowNotifyMgr>::instance();
}

int ZelWindowNotifyMgr::nextTaskId(int last) {
    // A negative last gives 1 too, so ids handed out from 0 stay within 1..2147483646.
    return last + 1 > 0x7FFFFFFE || last < 0 ? 1 : last + 1;
}

int ZelWindowNotifyMgr::addTask(const std::function<void()>& task) {
    std::lock_guard<std::mutex> g(lock_);
    lastId_ = nextTaskId(lastId_);
    tasks_.emplace(lastId_, task);  // an id still present keeps its old task
    return lastId_;
}

void ZelWindowNotifyMgr::done(unsigned int wParam, long lParam) {
    // Only lParam 1 marks a task; both notify calls pass 1.
    if (lParam != 1) return;
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = tasks_.find(static_cast<int>(wParam));
        if (it == tasks_.end()) return;
        // The task is taken out under the lock but run after it, so a task may call addTask
        // without waiting on lock_.
        task = std::move(it->second);
        tasks_.erase(it);
    }
    if (task) task();
}

// --- ZelWindowNotify ---

ZelWindowNotify::ZelWindowNotify() = default;
ZelWindowNotify::~ZelWindowNotify() = default;

void ZelWindowNotify::postToMainThread(const std::function<void()>& task) {
    ZelWindowNotifyMgr* mgr = ZelWindowNotifyMgr::instance();
    // The task is stored before the message goes out, so done finds its id.
    mgr->postMessage(static_cast<unsigned int>(mgr->addTask(task)), 1);
}

void ZelWindowNotify::sendToMainThread(const std::function<void()>& task) {
    ZelWindowNotifyMgr* mgr = ZelWindowNotifyMgr::instance();
    // On the window's own thread sendMessage runs done before returning, so the task has already
    // run.
    mgr->sendMessage(static_cast<unsigned int>(mgr->addTask(task)), 1);
}

}  // namespace newkornel
