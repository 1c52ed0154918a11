#pragma once
// The two interfaces of the installer's controller: the commands that the
// windows call on the user-interface thread, and the observer that the
// workers report to (on their own threads in interactive mode, on the
// user-interface thread in silent mode).
#include <string>

// Result of the environment check.
enum CheckResult {
    CR_Success = 0,
    CR_SetupExist = 1,  // another installer is running
};

// The process's exit code in silent mode (interactive mode always ends with 0).
enum SetupExitCode {
    SEC_Success = 0,          // extraction and all install steps ran
    SEC_SetupExist = -1,      // another installer is running
    SEC_InvalidPath = -3,     // the install folder is not valid
    SEC_ClientRunning = -4,   // the client runs in the install folder
    SEC_DecompressFail = -5,  // extraction failed
};

class IHalvinCommand {
public:
    virtual void recheckEnvironment() = 0;
    virtual void stopCheck() = 0;
    virtual void setSetupPath(const std::u16string& path) = 0;
    virtual void forceQuit() = 0;
    virtual void startDecompress(bool async) = 0;
    virtual void stopDecompress() = 0;
    virtual void launchClient() = 0;
    virtual void setAutoRun(bool on) = 0;
    virtual void viewReleaseNote() = 0;
    virtual void collectTarvik() = 0;
    virtual void openWebSite() = 0;
    virtual void noop() = 0;

protected:
    ~IHalvinCommand() = default;
};

class IHalvinObserver {
public:
    virtual void onCheckResult(CheckResult result) = 0;
    virtual void onClientRunning() = 0;
    virtual void onProgress(double fraction, const std::u16string& text) = 0;
    virtual void onProgressCount(int done, int total) = 0;
    virtual void onDecompressFail(const std::u16string& file) = 0;
    virtual void onDecompressFinish(bool ok) = 0;

protected:
    ~IHalvinObserver() = default;
};
