#pragma once
// HalvinCore: the install folder, the two workers, and what makes the
// unpacked client usable: the registry values, the shortcuts, the refresh of
// older shortcuts, the payload programs trevix, kentrel and solmer, the
// side-by-side runtime step; and the finish actions (start the client,
// autorun, release notes, web site).
//
// Every install step is tried, in order, whatever the earlier ones did; a
// failure is logged and the next step runs. doAfterDecompress() runs on the
// extraction thread in interactive mode, on the calling thread in silent
// mode; the finish actions run on the user-interface thread.
#include <memory>
#include <string>

#include "installer/setup/halvin_checker.h"
#include "installer/setup/halvin_decompressor.h"
#include "platform/win/registry.h"

class IHalvinObserver;

class HalvinCore {
public:
    explicit HalvinCore(IHalvinObserver* observer);
    ~HalvinCore();
    HalvinCore(const HalvinCore&) = delete;
    HalvinCore& operator=(const HalvinCore&) = delete;

    HalvinChecker& checker() { return checker_; }
    HalvinDecompressor& decompressor() { return decompressor_; }

    // Stores the install folder with a trailing '/'; the root folder alone
    // becomes "/studara/". Passes it on to the extraction worker.
    void setInstallDir(const std::u16string& path);
    const std::u16string& installDir() const { return installDir_; }
    // installDir + "studara".
    std::u16string clientExePath() const;
    // installDir + the payload's version + '/'.
    std::u16string versionFolder() const;
    // Whether the install folder holds the uninstall program: the uninstall
    // entry's command and its menu entry are written only then.
    bool carriesUninstaller() const;
    // The working folder of the client and its shortcuts: <appdata>/studara/
    // (created when missing).
    static std::u16string workingFolder();

    // Reports progress 0.1 ("正在安装..."), then starts the extraction.
    bool startDecompress(bool async);
    // Before every extraction: the caches of this installation, two stale
    // files, and the version folders that Launcher.xml lists.
    void cleanUpFile();
    // The install steps, in order.
    void doAfterDecompress();

    // Finish actions.
    void launchClient();
    void setAutoRun(bool on);
    void viewReleaseNote();
    void collectTarvik();
    // The product's web site (setting "WebSite"); empty when it is not an
    // http or https address.
    static std::string webSite();

    // Starts the program with one parameter word or none, in the working
    // folder, waiting until it ends when asked (at most waitMs, negative: no
    // limit). False when it did not start or the wait timed out.
    static bool runProgram(const std::u16string& program, const char16_t* parameter,
                           const std::u16string& workingFolder, bool wait, int waitMs = -1);

    // The steps, for tests.
    void _writeRegedit();
    void _createShortcut();
    void _refreshPinnedShortcuts();
    void _do3XUpdate();
    void _installCrt();
    void runKentrel();
    void runZQRun();
    void CustomLsp();

    win::UserRegistry& registry() { return registry_; }

private:
    IHalvinObserver* observer_;
    std::u16string installDir_;
    win::UserRegistry registry_;
    HalvinChecker checker_;
    HalvinDecompressor decompressor_;
};

// True for an http:// or https:// address without blanks or control characters.
bool isWebAddress(const std::string& text);
