#pragma once
// HalvinUI: the bridge from the controller to the installer's windows.
//
// showCheckWindow and showSetupMainUI make and show a window; they run on the
// user-interface thread. Every other operation may be called on any thread
// (the check and extraction workers call them): it writes its log line and
// posts a message (SetupWindowMessage) to the window's handle, touching no
// window object. A message to a window that has gone is dropped with its
// payload.
//
// One object per process, made on first use and destroyed by the controller.
#include <atomic>
#include <string>

class IHalvinCommand;
class ZQCheckWindow;
class ZQPlayerMainWindow;

class HalvinUI {
public:
    // The process-wide object, made on first use.
    static HalvinUI* instance();
    static void destroyInstance();

    HalvinUI() = default;
    virtual ~HalvinUI() = default;
    HalvinUI(const HalvinUI&) = delete;
    HalvinUI& operator=(const HalvinUI&) = delete;

    virtual void showCheckWindow();
    virtual void showSetupMainUI(const std::u16string& path);
    virtual void setController(IHalvinCommand* controller) { controller_.store(controller); }
    IHalvinCommand* controller() const { return controller_.load(); }
    virtual void onShowRetryUI();
    virtual void onShowZQRunning();
    virtual void onShowSetupExist();
    virtual void onProgress(double fraction, const std::u16string& text);
    virtual void onProgressCount(int done, int total);
    virtual void onPrepareShowMainUI(const std::u16string& path);
    virtual void onDecompressFinish();
    virtual void onQuitSetup();

    // The windows' native handles; null before they are shown.
    void* checkWindowHandle() const { return checkHandle_.load(); }
    void* mainWindowHandle() const { return mainHandle_.load(); }

protected:
    std::atomic<IHalvinCommand*> controller_{nullptr};
    std::atomic<void*> checkHandle_{nullptr};
    std::atomic<void*> mainHandle_{nullptr};
};
