/*
 * Holds the install folder and derives the client's paths from it; owns the environment checker
 * and the decompressor, which report to the same observer; and runs everything that follows a
 * successful extraction. setInstallDir() must come before any path helper, because those paths
 * simply append to installDir_, which always ends in '/'. cleanUpFile() clears the set-up, update
 * and version folders of an earlier installation. doAfterDecompress() writes the registry entries,
 * writes desktop entries and retargets old pinned ones, waits for trevix, installs the runtime
 * assembly and starts two version programs. Failures in these steps are logged, not returned.
 */
#include "installer/setup/halvin_core.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "installer/setup/disk_outputer.h"
#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_texts.h"
#include "installer/setup/sxs_installer.h"
#include "launcher/common/install_path.h"
#include "launcher/common/version_folder.h"
#include "launcher/common/xml_document.h"
#include "platform/win/folders.h"
#include "platform/win/process_control.h"
#include "platform/win/settings.h"
#include "platform/win/shortcut.h"
#include "platform/win/strings.h"

namespace {

namespace fs = std::filesystem;

std::string u8(const std::u16string& s) {
    return win::utf16ToUtf8(s);
}

// The product's web site when the deployment does not name one.
constexpr char kDefaultWebSite[] = "https://www.orvanto.example/";
// How long the installer waits for trevix before it goes on.
constexpr long long kDefaultTrevixWaitSeconds = 600;

// Deletes everything inside the folder, links as links (never what they
// point to); the folder itself stays. Failures are ignored.
void emptyFolder(const std::string& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        fs::remove_all(it->path(), ec);
}

// Trailing slashes are dropped but one character is always kept, so "/opt/s//" equals "/opt/s" and
// "/" stays "/". The compare is case-sensitive.
bool sameFolder(std::string a, std::string b) {
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    return a == b;
}

// Folds only ASCII A to Z, and texts of different lengths are never equal.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The desktop entry of a link; logs when it could not be written.
void createLinkFile(const std::string& path, const std::u16string& name,
                    const std::u16string& target) {
    win::ShellLink link;
    link.name = u8(name);
    link.target = u8(target);
    // Every desktop entry gets the per-user working folder, which workingFolder() creates as it
    // goes.
    link.workingFolder = u8(HalvinCore::workingFolder());
    if (path.empty() || !win::saveShellLink(path, link))
        SetupLog::write(u"HalvinCore::_createLinkFile, saving the link %s fail.",
                        win::utf8ToUtf16(path).c_str());
}

}  // namespace

bool isWebAddress(const std::string& text) {
    std::string_view rest;
    if (text.size() > 7 && equalsNoCase(std::string_view(text).substr(0, 7), "http://"))
        rest = std::string_view(text).substr(7);
    else if (text.size() > 8 && equalsNoCase(std::string_view(text).substr(0, 8), "https://"))
        rest = std::string_view(text).substr(8);
    if (rest.empty() || rest.front() == '/') return false;
    for (char c : rest)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

// The checker and the decompressor share the core's observer, and the decompressor also gets the
// core itself.
HalvinCore::HalvinCore(IHalvinObserver* observer)
    : observer_(observer), checker_(observer), decompressor_(*this, observer) {}

HalvinCore::~HalvinCore() = default;

void HalvinCore::setInstallDir(const std::u16string& path) {
    std::u16string dir;
    // An empty path also takes this branch, so dir.back() below is never called on an empty
    // string. For example u"///" gives u"/" + kAppName + u"/", and u"/opt/s" gives u"/opt/s/".
    if (path.find_first_not_of(u'/') == std::u16string::npos) {
        // Only separators: the root folder, and installing to the root
        // installs to a folder of its own there.
        dir.push_back(u'/');
        dir.append(kAppName);
        dir.push_back(u'/');
    } else {
        dir = path;
        if (dir.back() != u'/') dir.push_back(u'/');
    }
    installDir_ = dir;
    decompressor_.setInstallDir(installDir_);
}

std::u16string HalvinCore::clientExePath() const {
    return installDir_ + kAppName;
}

// stat follows links, so the program must resolve to a regular file that this process may execute.
bool HalvinCore::carriesUninstaller() const {
    const std::string program = u8(installDir_ + kUninstallProgram);
    struct stat st {};
    return ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

std::u16string HalvinCore::versionFolder() const {
    return installDir_ + kClientVersion + u"/";
}

std::u16string HalvinCore::workingFolder() {
    const std::string folder = win::appDataFolder() + u8(kAppName) + "/";
    win::createDirectories(folder);
    return win::utf8ToUtf16(folder);
}

std::string HalvinCore::webSite() {
    // When the setting is not a web address the result is empty, so openWebSite() opens nothing
    // and URLInfoAbout is written empty.
    const std::string site = win::settingString(kSettingsSection, "WebSite", kDefaultWebSite);
    return isWebAddress(site) ? site : std::string();
}

bool HalvinCore::startDecompress(bool async) {
    // The first progress report, 0.1, goes out before the worker starts.
    if (observer_) observer_->onProgress(0.1, u"正在安装...");
    return decompressor_.start(async);
}

void HalvinCore::cleanUpFile() {
    const std::string setupFolder = setupFolderOf(installDir_, true);
    emptyFolder(setupFolder + "temp");
    SetupLog::write(u"HalvinCore::cleanUpFile, delete temp directory %s",
                    win::utf8ToUtf16(setupFolder + "temp").c_str());
    emptyFolder(setupFolder + "updatefiles");
    SetupLog::write(u"HalvinCore::cleanUpFile, Delete temp directory %s",
                    win::utf8ToUtf16(setupFolder + "updatefiles").c_str());
    // The update cache is keyed by the install folder, so only this installation's cache is
    // emptied.
    const std::string updateFolder = win::appDataFolder() + u8(kAppName) + "/update/" +
                                     u8(makeInstallFolderKey(u8(installDir_))) + "/";
    emptyFolder(updateFolder);
    SetupLog::write(u"HalvinCore::cleanUpFile, strUpdateCachePath=%s",
                    win::utf8ToUtf16(updateFolder).c_str());
    ::unlink((u8(installDir_) + "oem.txt").c_str());
    ::unlink((setupFolder + "ProductInfo.txt").c_str());
    SetupLog::write(u"HalvinCore::cleanUpFile, clean single directory old files.");

    // Every version folder Launcher.xml lists, whatever its Enable and
    // Index; only plain names of real folders inside the install folder.
    const std::string base = u8(installDir_);
    // Folders are collected during the walk and removed only after the document is read.
    std::vector<std::string> old;
    XmlDocument doc;
    if (doc.load(base + "Launcher.xml") && doc.findElement(u"LauncherInfo")) {
        doc.enterElement();
        while (doc.findElement(u"VersionInfo")) {
            const std::u16string zqPath = doc.attribute(u"zqPath");
            const std::string folder = versionFolderPath(base, zqPath);
            struct stat st {};
            // The path removed is the same string that lstat checked. A link named by zqPath is
            // not S_ISDIR under lstat, so it is kept rather than followed.
            const std::string own = folder.empty() ? std::string() : base + u8(zqPath);
            if (folder.empty() || ::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                SetupLog::write(
                    u"HalvinCore::cleanUpFile, version folder \"%s\" is not a folder "
                    u"of its own in the install folder, kept.",
                    zqPath.c_str());
                continue;
            }
            old.push_back(own);
        }
        doc.leaveElement();
    }
    for (const std::string& folder : old) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    SetupLog::write(u"HalvinCore::cleanUpFile, clean old directories before install.");
}

// The steps run in this fixed order, each whatever the previous one's outcome.
void HalvinCore::doAfterDecompress() {
    SetupLog::write(u"HalvinCore::doAfterDecompress, decompress finished.");
    _writeRegedit();
    _createShortcut();
    _refreshPinnedShortcuts();
    _do3XUpdate();
    _installCrt();
    runKentrel();
    runZQRun();
    CustomLsp();
}

void HalvinCore::_writeRegedit() {
    if (registry_.createKey(kProductKey)) {
        registry_.setString(kProductKey, u"InstallDir", installDir_);
        // RootDir is what _initSetupPath() offers as the default on the next run; it carries the
        // trailing '/'.
        registry_.setString(kProductKey, u"RootDir", installDir_);
    } else {
        SetupLog::write(u"HalvinCore::_writeRegedit, RegCreateKey STR_ZQ_REG_LOCATION fail.");
    }
    if (registry_.createKey(kUninstallKey)) {
        // Without the program the entry names none, not even an older
        // installation's.
        if (carriesUninstaller())
            registry_.setString(kUninstallKey, u"UninstallString", installDir_ + kUninstallProgram);
        else
            registry_.deleteValue(kUninstallKey, u"UninstallString");
        registry_.setString(kUninstallKey, u"DisplayName", kClientName);
        registry_.setString(kUninstallKey, u"Publisher", kProductName);
        registry_.setString(kUninstallKey, u"URLInfoAbout", win::utf8ToUtf16(webSite()));
        registry_.setString(kUninstallKey, u"DisplayVersion", kClientVersion);
    } else {
        SetupLog::write(u"HalvinCore::_writeRegedit, RegCreateKey strUninstallKey fail.");
    }
}

void HalvinCore::_createShortcut() {
    const std::string desktop = win::desktopFolder();
    const std::string programs = win::applicationsFolder();
    // programs and startMenu name the same folder. The client gets one entry on the desktop, one
    // under the product sub-folders and one at the top of the applications folder.
    const std::string startMenu = win::applicationsFolder();
    if (!win::createDirectories(desktop) || !win::createDirectories(programs))
        SetupLog::write(u"HalvinCore::_createShortcut, SHGetPathFromIDList fail.");
    const std::string name = u8(kClientName);
    const std::vector<std::string> sub = {u8(kProductName), u8(kProgramsSubFolder)};
    const std::u16string client = clientExePath();
    createLinkFile(win::shellLinkPath(desktop, {}, name), kClientName, client);
    createLinkFile(win::shellLinkPath(programs, sub, name), kClientName, client);
    createLinkFile(win::shellLinkPath(startMenu, {}, name), kClientName, client);
    const std::string uninstallLink = win::shellLinkPath(programs, sub, u8(kUninstallLinkName));
    if (carriesUninstaller()) {
        createLinkFile(uninstallLink, kUninstallLinkName, installDir_ + kUninstallProgram);
    } else {
        // An older installation's entry would now start another folder's
        // uninstaller, or nothing.
        ::unlink(uninstallLink.c_str());
        SetupLog::write(
            u"HalvinCore::_createShortcut, no uninstaller in the install folder, no uninstall "
            u"link.");
    }
}

void HalvinCore::_refreshPinnedShortcuts() {
    const std::string folder = win::applicationsFolder();
    const std::string client = u8(clientExePath());
    const std::string work = u8(workingFolder());
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> files;
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        // The name must be longer than 8, so a file called just ".desktop" is skipped. The names
        // are collected first, and rewriting starts only once the directory is closed.
        if (n.size() > 8 && n.compare(n.size() - 8, 8, ".desktop") == 0) files.push_back(n);
    }
    ::closedir(dir);
    for (const std::string& n : files) {
        const std::string path = folder + n;
        win::ShellLink link;
        if (!win::loadShellLink(path, link)) continue;
        const std::size_t slash = link.target.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string file = link.target.substr(slash + 1);
        // Only entries that start runvel or the client by name, compared ASCII case-insensitively,
        // inside this install folder are retargeted.
        if (!equalsNoCase(file, "runvel") && !equalsNoCase(file, u8(kAppName))) continue;
        if (!sameFolder(link.target.substr(0, slash + 1), u8(installDir_))) continue;
        if (link.target == client && sameFolder(link.workingFolder, work)) continue;  // up to date
        if (!win::retargetShellLink(path, client, work))
            SetupLog::write(u"HalvinCore::_refreshPinnedShortcuts, %s could not be rewritten.",
                            win::utf8ToUtf16(path).c_str());
    }
}

void HalvinCore::_do3XUpdate() {
    SetupLog::write(u"HalvinCore::_do3XUpdate begin.");
    const std::u16string trevix = installDir_ + u"trevix";
    const long long seconds =
        win::settingInt(kSettingsSection, "TrevixWaitSeconds", kDefaultTrevixWaitSeconds);
    const int pid = win::startProcess(u8(trevix), {});
    if (pid != 0) {
        // Seconds are capped at 2000000, so the milliseconds, 2000000000 at most, fit an int. A
        // negative setting is passed on as -1, and the default of 600 gives 600000 ms.
        const int ms = seconds < 0 ? -1 : static_cast<int>(std::min(seconds, 2000000LL) * 1000);
        if (win::waitForProcess(pid, ms))
            SetupLog::write(u"HalvinCore::_do3XUpdate, wait finish.");
        else
            SetupLog::write(u"HalvinCore::_do3XUpdate, trevix still runs after %d s, going on.",
                            static_cast<int>(seconds));
    }
    SetupLog::write(u"HalvinCore::_do3XUpdate finish.");
}

void HalvinCore::_installCrt() {
    // The result is only logged; the install goes on either way.
    const int r = installAsm(installDir_ + u"Microsoft.VC90.CRT", clientExePath());
    SetupLog::write(u"HalvinCore::_installCrt, installAsm return-value is %d.", r);
}

void HalvinCore::runKentrel() {
    const std::u16string program = versionFolder() + u"kentrel";
    // A single argument, "|" + version + "|9|i|". The program is not waited for.
    const std::u16string parameter = std::u16string(u"|") + kClientVersion + u"|" + u"9" + u"|i|";
    runProgram(program, parameter.c_str(), installDir_, false);
    SetupLog::write(u"HalvinCore::runKentrel, run %s parameter is %s.", program.c_str(),
                    parameter.c_str());
}

void HalvinCore::runZQRun() {
    const std::u16string program = versionFolder() + u"solmer";
    runProgram(program, u"-reg", installDir_, false);
    SetupLog::write(u"HalvinCore::runZQRun, run %s parameter is -reg.", program.c_str());
}

void HalvinCore::CustomLsp() {
    // No network-application categories exist here: nothing is set.
    SetupLog::write(u"HalvinCore::CustomLsp, strAppFilePath=%s, bResult=%d",
                    clientExePath().c_str(), 0);
}

// A null parameter passes no argument. A start that gives pid 0 returns false. With wait false, a
// started process counts as success; otherwise the result of waiting waitMs decides.
bool HalvinCore::runProgram(const std::u16string& program, const char16_t* parameter,
                            const std::u16string& workingFolder, bool wait, int waitMs) {
    std::vector<std::string> args;
    if (parameter) args.push_back(win::utf16ToUtf8(parameter));
    const int pid = win::startProcess(u8(program), args, u8(workingFolder));
    if (pid == 0) return false;
    return !wait || win::waitForProcess(pid, waitMs);
}

void HalvinCore::launchClient() {
    // The client starts in the per-user working folder, not in the install folder the version
    // programs get.
    runProgram(clientExePath(), nullptr, workingFolder(), false);
}

void HalvinCore::setAutoRun(bool on) {
    // When the run key cannot be created, nothing is written or deleted.
    if (!registry_.createKey(win::kRunKeyPath)) return;
    SetupLog::write(u"HalvinCore::setAutoRun=%d, write REGEDIT (auto run app).", on ? 1 : 0);
    if (on)
        registry_.setString(win::kRunKeyPath, kAppName, clientExePath());
    else
        registry_.deleteValue(win::kRunKeyPath, kAppName);
}

void HalvinCore::viewReleaseNote() {
    SetupLog::write(u"HalvinCore::viewReleaseNote, view releaseNote.txt.");
    win::shellOpen(u8(versionFolder()) + "ReleaseNotes.txt");
}

void HalvinCore::collectTarvik() {
    SetupLog::write(u"HalvinCore::collectTarvik, collect official website.");
    // There is no favourites folder on this platform.
    SetupLog::write(u"HalvinCore::collectTarvik, no favourites folder, nothing written.");
}
