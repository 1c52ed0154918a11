#pragma once
// HalvinControl: the installer's controller. It reads the command line,
// runs the environment check, and ties the windows (through HalvinUI and the
// command interface) to the install core and its workers (through the
// observer interface).
//
// Interactive mode: the check and the extraction run on worker threads,
// which call the observer there; the controller only forwards to HalvinUI,
// which posts to the windows. Silent mode ("-silence [folder]"): the whole
// install runs inside startSetup() on the calling thread, and exitCode()
// then holds the process's exit code (a SetupExitCode).
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "installer/setup/halvin_core.h"
#include "installer/setup/halvin_interfaces.h"

class HalvinUI;

class HalvinControl : public IHalvinCommand, public IHalvinObserver {
public:
    // ui: the bridge to use; null takes the process-wide HalvinUI, which the
    // controller destroys with itself.
    explicit HalvinControl(HalvinUI* ui = nullptr);
    ~HalvinControl();
    HalvinControl(const HalvinControl&) = delete;
    HalvinControl& operator=(const HalvinControl&) = delete;

    // words: the command line split into words, the program first.
    void startSetup(const std::vector<std::u16string>& words);
    // Logs the code and ends the run with it: recorded for exitCode(), and
    // handed to the quit handler when there is one (the message loop's).
    void quitApp(int code);
    void setQuitHandler(std::function<void(int)> handler) { quitHandler_ = std::move(handler); }

    int exitCode() const { return exitCode_.load(); }
    bool quitCalled() const { return quitCalled_.load(); }
    bool silent() const { return silent_; }
    std::u16string installPath() const;
    HalvinCore& core() { return core_; }

    // Commands (user-interface thread).
    void recheckEnvironment() override;
    void stopCheck() override;
    void setSetupPath(const std::u16string& path) override;
    void forceQuit() override;
    void startDecompress(bool async) override;
    void stopDecompress() override;
    void launchClient() override;
    void setAutoRun(bool on) override;
    void viewReleaseNote() override;
    void collectTarvik() override;
    void openWebSite() override;
    void noop() override {}

    // Observer (worker threads; the calling thread in silent mode).
    void onCheckResult(CheckResult result) override;
    void onClientRunning() override;
    void onProgress(double fraction, const std::u16string& text) override;
    void onProgressCount(int done, int total) override;
    void onDecompressFail(const std::u16string& file) override;
    void onDecompressFinish(bool ok) override;

    // The default install folder: RootDir of the product's registry key when
    // it has at least 4 characters, else the Program Files folder + "studara".
    static std::u16string _initSetupPath();

private:
    void _parseCommandLine(const std::vector<std::u16string>& words, int* model);
    void _asyncCheck();
    void _silentInstall();

    HalvinUI* ui_;
    bool ownsUi_;
    HalvinCore core_;
    mutable std::mutex pathMutex_;
    std::u16string installPath_;
    bool silent_ = false;
    std::atomic<int> exitCode_{0};
    std::atomic<bool> quitCalled_{false};
    std::function<void(int)> quitHandler_;
};

// Whether the installer accepts a folder: an absolute path (after blanks at
// either end are dropped) whose nearest existing ancestor answers a free-space
// query, not "/" alone, with none of : * ? " < > | and no component made
// only of blanks. The same normalisation as the install-path key.
bool isValidInstallPath(const std::u16string& path);
// Free space for this user on the folder's file system, in MiB; 0 when the
// query fails.
double freeSpaceMiB(const std::u16string& path);
// Without leading and trailing blanks (U+0020 only).
std::u16string trimBlanks(std::u16string_view text);
