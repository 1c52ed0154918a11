/*
 * Turns the command line into one of two runs and routes every worker report to the windows or to
 * an exit code. startSetup() picks the mode: interactive sets the default folder, shows the check
 * window and starts the checker on a thread; "-silence" runs the check on the calling thread, and
 * from its result on the install goes straight through HalvinCore to quitApp(). Each observer
 * callback branches on silent_, forwarding to HalvinUI or ending the run with a SetupExitCode.
 * installPath_ sits behind pathMutex_ because the UI thread writes it while a worker's check
 * result reads it.
 */
#include "installer/setup/halvin_control.h"

#include "installer/setup/halvin_ui.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_texts.h"
#include "launcher/common/install_path.h"
#include "platform/win/diskspace.h"
#include "platform/win/folders.h"
#include "platform/win/process_control.h"
#include "platform/win/strings.h"

// An all-blank or empty text gives an empty string; for example u"  /opt/s " gives u"/opt/s". Tabs
// and other white space stay.
std::u16string trimBlanks(std::u16string_view text) {
    const std::size_t b = text.find_first_not_of(u' ');
    if (b == std::u16string_view::npos) return {};
    const std::size_t e = text.find_last_not_of(u' ');
    return std::u16string(text.substr(b, e - b + 1));
}

// The checks run in this order and the first failure decides. The start test uses the trimmed
// text, while the character and component tests use the normalised copy.
bool isValidInstallPath(const std::u16string& path) {
    const std::u16string trimmed = trimBlanks(path);
    if (trimmed.empty() || trimmed.front() != u'/') return false;
    const std::u16string copy = trimBlanks(normalizeInstallPath(trimmed));
    if (copy.empty()) return false;  // the root alone
    std::uint64_t available = 0;
    // A folder whose file system cannot be queried is refused before any character is looked at.
    if (!win::getDiskFreeSpace(win::utf16ToUtf8(trimmed), &available)) return false;
    if (copy.find_first_of(u":*?\"<>|") != std::u16string::npos) return false;
    // Walks the slash-separated parts of the copy. An empty part from a doubled, leading or
    // trailing slash trims to empty and is refused just like u"/opt/ /x", whose middle part is one
    // blank.
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = copy.find(u'/', start);
        const std::u16string_view part = std::u16string_view(copy).substr(
            start, slash == std::u16string::npos ? std::u16string::npos : slash - start);
        if (trimBlanks(part).empty()) return false;
        if (slash == std::u16string::npos) break;
        start = slash + 1;
    }
    return true;
}

// Bytes over 1048576; for example 5368709120 bytes gives 5120.0 MiB.
double freeSpaceMiB(const std::u16string& path) {
    std::uint64_t available = 0;
    if (!win::getDiskFreeSpace(win::utf16ToUtf8(trimBlanks(path)), &available)) return 0;
    return static_cast<double>(available) / 1048576.0;
}

// core_ is built with this controller as its observer, so the checker and the decompressor report
// back here.
HalvinControl::HalvinControl(HalvinUI* ui)
    : ui_(ui ? ui : HalvinUI::instance()), ownsUi_(ui == nullptr), core_(this) {
    ui_->setController(this);
}

HalvinControl::~HalvinControl() {
    // The workers end before what they report to.
    core_.checker().stop();
    core_.decompressor().stop();
    // Detaching only after both workers have stopped keeps the UI from calling into a controller
    // that is being destroyed.
    ui_->setController(nullptr);
    if (ownsUi_) HalvinUI::destroyInstance();
}

// The path is returned by copy under the lock, so a worker never reads the string while
// setSetupPath() replaces it.
std::u16string HalvinControl::installPath() const {
    std::lock_guard<std::mutex> lock(pathMutex_);
    return installPath_;
}

void HalvinControl::startSetup(const std::vector<std::u16string>& words) {
    int model = 0;
    _parseCommandLine(words, &model);
    SetupLog::write(u"HalvinControl::startSetup, install model is %d.", model);
    // For model 1, _parseCommandLine() has already stored the path and set silent_.
    if (model == 0) {
        {
            std::lock_guard<std::mutex> lock(pathMutex_);
            installPath_ = _initSetupPath();
        }
        _asyncCheck();
    } else {
        // The check, and with it the whole install, runs here.
        core_.checker().start(false);
    }
}

// Only the first "-silence" counts. The next word is taken as the folder whatever it is; with
// none, or an empty one, the default is used. For example {"setup", "-silence", "/opt/s"} gives
// model 1 and u"/opt/s".
void HalvinControl::_parseCommandLine(const std::vector<std::u16string>& words, int* model) {
    *model = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != u"-silence") continue;
        std::u16string path = i + 1 < words.size() ? words[i + 1] : std::u16string();
        if (path.empty()) path = _initSetupPath();
        {
            std::lock_guard<std::mutex> lock(pathMutex_);
            installPath_ = path;
        }
        silent_ = true;
        *model = 1;
        return;
    }
}

std::u16string HalvinControl::_initSetupPath() {
    std::u16string path;
    std::u16string root;
    win::UserRegistry registry;
    // The registry value is used as it is; it is checked only later, by isValidInstallPath().
    if (registry.getString(kProductKey, u"RootDir", root) && root.size() >= 4) {
        path = root;
    } else {
        path = win::utf8ToUtf16(win::programFilesFolder());
        if (path.empty() || path.back() != u'/') path += u'/';
        path += kAppName;
    }
    SetupLog::write(u"Initialized setup path is %s", path.c_str());
    return path;
}

void HalvinControl::_asyncCheck() {
    SetupLog::write(u"Async check environment.");
    ui_->showCheckWindow();
    core_.checker().start(true);
}

void HalvinControl::_silentInstall() {
    const std::u16string path = installPath();
    if (!isValidInstallPath(path)) {
        quitApp(SEC_InvalidPath);
        return;
    }
    // Silent mode makes no free-space test.
    core_.setInstallDir(path);
    core_.startDecompress(false);
}

void HalvinControl::quitApp(int code) {
    SetupLog::write(u"Quit application, exit code is %d", code);
    // The code is stored before the flag, so a reader that sees quitCalled() true also reads this
    // code.
    exitCode_.store(code);
    quitCalled_.store(true);
    if (quitHandler_) quitHandler_(code);
}

void HalvinControl::recheckEnvironment() {
    // Stopping first keeps only one check running. A checker that already holds the lock finds the
    // environment free again.
    core_.checker().stop();
    core_.checker().start(true);
}

void HalvinControl::stopCheck() {
    core_.checker().stop();
}

void HalvinControl::setSetupPath(const std::u16string& path) {
    {
        std::lock_guard<std::mutex> lock(pathMutex_);
        installPath_ = path;
    }
    // The core keeps its own copy, with a '/' added at the end.
    core_.setInstallDir(path);
}

void HalvinControl::forceQuit() {
    core_.decompressor().forceQuit();
}

void HalvinControl::startDecompress(bool async) {
    core_.startDecompress(async);
}

void HalvinControl::stopDecompress() {
    core_.decompressor().stop();
}

void HalvinControl::launchClient() {
    core_.launchClient();
}

void HalvinControl::setAutoRun(bool on) {
    core_.setAutoRun(on);
}

void HalvinControl::viewReleaseNote() {
    core_.viewReleaseNote();
}

void HalvinControl::collectTarvik() {
    core_.collectTarvik();
}

void HalvinControl::openWebSite() {
    const std::string site = HalvinCore::webSite();
    if (site.empty() || !win::shellOpen(site))
        SetupLog::write(u"HalvinControl::openWebSite, no web site to open.");
}

void HalvinControl::onCheckResult(CheckResult result) {
    // The silent path installs on this same thread, while the interactive one only asks the UI to
    // show the main window with the current folder.
    if (result == CR_Success) {
        SetupLog::write(u"Check result is CR_Success, and then prepare to decompress.");
        if (silent_)
            _silentInstall();
        else
            ui_->onPrepareShowMainUI(installPath());
        return;
    }
    SetupLog::write(u"Check result is CR_SetupExist");
    if (silent_)
        quitApp(SEC_SetupExist);
    else
        ui_->onShowSetupExist();
}

void HalvinControl::onClientRunning() {
    if (silent_)
        quitApp(SEC_ClientRunning);
    else
        ui_->onShowZQRunning();
}

void HalvinControl::onProgress(double fraction, const std::u16string& text) {
    if (!silent_) ui_->onProgress(fraction, text);
}

void HalvinControl::onProgressCount(int done, int total) {
    if (!silent_) ui_->onProgressCount(done, total);
}

void HalvinControl::onDecompressFail(const std::u16string& file) {
    SetupLog::write(u"HalvinControl::onDecompressFail, decompress fail, file is %s", file.c_str());
    if (silent_)
        quitApp(SEC_DecompressFail);
    else
        ui_->onShowRetryUI();
}

void HalvinControl::onDecompressFinish(bool ok) {
    if (ok) {
        SetupLog::write(u"HalvinControl::onDecompressFinish, success.");
        // The post-install steps run in both modes, on the decompressor's thread, and always
        // before success is reported.
        core_.doAfterDecompress();
        if (silent_)
            quitApp(SEC_Success);
        else
            ui_->onDecompressFinish();
        return;
    }
    SetupLog::write(u"HalvinControl::onDecompressFinish, fail.");
    if (silent_)
        quitApp(SEC_DecompressFail);
    else
        ui_->onQuitSetup();
}
