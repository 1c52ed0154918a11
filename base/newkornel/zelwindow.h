#pragma once
// ZelWindow: a hidden message target on the thread that creates it, turning
// message 1025 (WM_USER + 1) into done(). ZelWindowNotify posts or sends
// tasks to the main thread: the thread that first used it, which must pump
// its message loop (platform/win/msgloop.h).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/kornel_api.h"
#include "base/newkornel/singleton.h"
#include "base/newkornel/zellock.h"
#include "platform/win/msgloop.h"

namespace newkornel {

inline constexpr unsigned kZelWindowMessage = 1025;

class KORNEL_API ZelWindow : public noncopyable {
public:
    explicit ZelWindow(const std::u16string& className = std::u16string());
    virtual ~ZelWindow();

    virtual void done(unsigned int wParam, long lParam);
    // Called for every message the window receives; the result is not used.
    virtual long proc(win::HWND hwnd, unsigned int message, unsigned int wParam, long lParam);
    // Creates the window on the calling thread (making its loop when it has
    // none); true when it exists.
    virtual bool init(const std::u16string& className);
    virtual void release();

    // Posts message 1025 and returns at once.
    void postMessage(unsigned int wParam, long lParam);
    // Sends message 1025 and returns when the window's thread handled it
    // (at once on that thread). No time limit, as designed.
    void sendMessage(unsigned int wParam, long lParam);

    win::HWND handle() const { return hwnd_; }
    // Whether a window class of that name was registered in this process.
    static bool isClassRegistered(const std::u16string& className);

private:
    static win::LRESULT wndProc(ZelWindow* self, win::HWND, std::uint32_t, win::WPARAM,
                                win::LPARAM);
    win::HWND hwnd_ = nullptr;
};

class KORNEL_API ZelWindowNotifyMgr : public ZelWindow, public singleton<ZelWindowNotifyMgr> {
public:
    // The process's manager; its window belongs to the first caller's thread.
    // Exported here so that every library reaches the one instance.
    static ZelWindowNotifyMgr* instance();
    // Stores a copy of the task under a new id.
    int addTask(const std::function<void()>& task);
    void done(unsigned int wParam, long lParam) override;
    // The id after `last`: 1 follows 2147483646.
    static int nextTaskId(int last);

private:
    friend class singleton<ZelWindowNotifyMgr>;
    ZelWindowNotifyMgr();

    std::map<int, std::function<void()>> tasks_;
    int lastId_ = 0;
    std::mutex lock_;
};

class KORNEL_API ZelWindowNotify {
public:
    ZelWindowNotify();
    ~ZelWindowNotify();
    static void postToMainThread(const std::function<void()>& task);
    static void sendToMainThread(const std::function<void()>& task);
};

}  // namespace newkornel
