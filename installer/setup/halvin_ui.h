#pragma once
// HalvinUI: the bridge from the controller to the installer's windows. The
// controller calls it on any thread; it posts to the windows and touches no
// window object itself.
//
// One object per process, made on first use and destroyed by the
// controller. The windows are not part of this build: every operation writes
// its log line and shows nothing. Tests put a recording object in its place.
#include <string>

class IHalvinCommand;

class HalvinUI {
public:
    // The process-wide object, made on first use.
    static HalvinUI* instance();
    static void destroyInstance();

    virtual ~HalvinUI() = default;

    virtual void showCheckWindow();
    virtual void showSetupMainUI(const std::u16string& path);
    virtual void setController(IHalvinCommand* controller) { controller_ = controller; }
    virtual void onShowRetryUI();
    virtual void onShowZQRunning();
    virtual void onShowSetupExist();
    virtual void onProgress(double fraction, const std::u16string& text);
    virtual void onProgressCount(int done, int total);
    virtual void onPrepareShowMainUI(const std::u16string& path);
    virtual void onDecompressFinish();
    virtual void onQuitSetup();

protected:
    IHalvinCommand* controller_ = nullptr;
};
