/*
 * Runs the launcher's start-up: run first tries to hand a finished download to the updater,
 * otherwise picks a client folder from the version list (falling back to the launcher's own
 * folder), prefetches, exports APPLICATION_ROOT_PATH and enters that folder, then loads the host
 * library and calls its entry. When the host library is missing, the updater is spawned unless
 * "-skipupdate" was given. The update check reads dlstate.xml under the per-user folder and holds
 * back while another process runs the same executable, found by scanning /proc. The application
 * name is one process-wide string behind launcherAppName.
 */
#include "launcher/launcher_app.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "launcher/common/install_path.h"
#include "launcher/common/version_folder.h"
#include "launcher/common/xml_document.h"
#include "launcher/prefetch_list.h"
#include "launcher/version_list.h"
#include "platform/win/debugout.h"
#include "platform/win/folders.h"
#include "platform/win/library.h"
#include "platform/win/process.h"
#include "platform/win/strings.h"

// Passed to posix_spawn, so the updater inherits the launcher's environment, including
// APPLICATION_ROOT_PATH once run has set it.
extern char** environ;

namespace {

std::u16string& appNameStorage() {
    // A function-local static, built on first call; it stays "studara" until setLauncherAppName
    // replaces it.
    static std::u16string name = u"studara";
    return name;
}

// "/opt/app" becomes "/opt/app/"; an empty folder becomes "/".
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The loop stops at the first terminator, so "abc" against "abcd" ends with '\0' against 'd' and
// is unequal.
bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (asciiLower(*a) != asciiLower(*b)) return false;
    return *a == *b;
}

// Only ASCII A to Z are folded; every other UTF-16 unit must match exactly.
bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// The target of a symbolic link, however long; empty when it cannot be read.
std::string readLink(const std::string& path) {
    std::string buf(256, '\0');
    // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
    // cut short; the size doubles (256, 512, ...) until it fits.
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

const std::u16string& launcherAppName() {
    return appNameStorage();
}

void setLauncherAppName(std::u16string name) {
    appNameStorage() = std::move(name);
}

LauncherApp::LauncherApp(std::string exeFolder)
    : exeFolder_(exeFolder.empty() ? win::executableFolder() : withSlash(std::move(exeFolder))) {}

int LauncherApp::run(int argc, char** argv) {
    // A handed-over update ends the process with code 1 before any client folder is chosen.
    if (checkPendingUpdate(*this, argc, argv)) return kExitUpdateHandedOver;

    VersionList versions;
    VersionEntry entry;
    if (versions.load(exeFolder_) && versions.choose(entry))
        clientFolder_ = versionFolderPath(exeFolder_, entry.zqPath);
    // Reached when the version list fails to load, nothing is chosen, or the chosen path comes
    // back empty.
    if (clientFolder_.empty()) clientFolder_ = exeFolder_;

    runPrefetch(clientFolder_, {}, true);

    // The client finds its files through the application root and the
    // current folder. Its libraries resolve their own dependencies through
    // their RUNPATH, so there is no library-folder call.
    ::setenv("APPLICATION_ROOT_PATH", clientFolder_.c_str(), 1);
    if (::chdir(clientFolder_.c_str()) != 0)
        win::outputDebugStringA("studara: cannot enter the client folder " + clientFolder_ + "\n");

    int result = loadHostFrame();
    if (result == 0) return callHostEntry(argc, argv);
    // Only a missing library (17) leads to the updater; a present but unloadable one returns 18,
    // and a failed spawn turns 17 into 33.
    if (result == kExitNoHostFrame) {
        skipUpdate_ = hasSkipUpdate(argc, argv);
        if (!skipUpdate_ && !startUpdater(exeFolder_, {"-forcetarvikspeak", "-integrated"}))
            result = kExitNoHostFrameNoUpdater;
    }
    return result;
}

int LauncherApp::loadHostFrame() {
    const std::string path = withSlash(clientFolder_) + kHostLibraryName;
    if (!fileExists(path)) return kExitNoHostFrame;
    hostModule_ = win::loadLibrary(path);
    if (hostModule_)
        hostEntry_ = reinterpret_cast<ZqMainFunc>(win::getProcAddress(hostModule_, kHostEntryName));
    // Either failure logs the last library error and returns 18; a module that did load stays
    // loaded.
    if (!hostModule_ || !hostEntry_) {
        win::outputDebugStringA("studara: " + path + ": " + win::lastLibraryErrorText() + "\n");
        return kExitHostFrameNotLoadable;
    }
    return 0;
}

int LauncherApp::callHostEntry(int argc, char** argv) {
    // Requires loadHostFrame to have returned 0, otherwise hostEntry_ is null.
    return hostEntry_(launcherAppName().c_str(), argc, argv);
}

bool hasSkipUpdate(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && equalsNoCase(argv[i], "-skipupdate")) return true;
    return false;
}

void readUpdateState(PendingUpdateState& state) {
    // Reset first so every early return leaves no update ready and Silence 0.
    state.ready = false;
    state.silence = 0;
    const std::string appName = win::utf16ToUtf8(launcherAppName());
    const std::string updateRoot = win::appDataFolder() + appName + "/update/";
    // The update root is created even when no state file exists.
    win::createDirectories(updateRoot);
    const InstallPathKey key = makeInstallFolderKey(state.exeFolder);
    state.statePath = updateRoot + win::utf16ToUtf8(key) + "/updatefiles/dlstate.xml";
    if (!fileExists(state.statePath)) return;
    XmlDocument doc;
    if (!doc.load(state.statePath)) return;
    if (!doc.findElement(u"version")) return;
    const std::u16string silence = doc.attribute(u"Silence");
    // The value is cut to 16 bits, so 65537 becomes 1 and counts as a valid Silence.
    if (!silence.empty()) state.silence = static_cast<std::uint16_t>(wideToInt(silence));
    if (!doc.findChildElement(u"state")) return;
    // The <state> child is entered so attribute reads it, then left to restore the cursor.
    doc.enterElement();
    const std::u16string flag = doc.attribute(u"flag");
    doc.leaveElement();
    if (!flag.empty()) state.ready = equalsNoCase(flag, u"ok");
}

bool checkPendingUpdate(const LauncherApp& launcher, int argc, char** argv) {
    if (hasSkipUpdate(argc, argv)) return false;
    PendingUpdateState state;
    state.exeFolder = launcher.exeFolder();
    readUpdateState(state);
    // Any other Silence, including 0 from a missing attribute, leaves the update waiting.
    if (!state.ready || (state.silence != 1 && state.silence != 2)) return false;
    const std::string exePath = withSlash(state.exeFolder) + win::utf16ToUtf8(launcherAppName());
    // Our own pid is excluded, so only another running copy of the launcher blocks the handover.
    if (findProcessByPath(exePath, static_cast<std::uint32_t>(::getpid())) != 0) return false;
    return startUpdater(state.exeFolder, {"-zq"});
}

bool startUpdater(const std::string& folder, const std::vector<std::string>& args) {
    const std::string path = withSlash(folder) + kUpdaterName;
    std::vector<char*> argv;
    // Two extra slots: the program path as argv[0] and the closing null.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The pid is discarded; the child is neither waited for nor tracked.
    return ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

std::uint32_t findProcessByPath(const std::string& path, std::uint32_t excluded) {
    char* real = ::realpath(path.c_str(), nullptr);
    // When realpath fails, as for a missing file, the path is compared as given.
    const std::string wanted = real ? std::string(real) : path;
    std::free(real);
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    std::uint32_t found = 0;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(e->d_name, &end, 10);
        // Rejects names such as "self", an empty name, and strtoul's accepted leading sign or
        // blank, as in "+5".
        if (*end != '\0' || e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        // The upper bound matters where unsigned long is 64 bits.
        if (pid == 0 || pid == excluded || pid > UINT32_MAX) continue;
        // Unreadable links yield an empty string, so such processes never match; the first match
        // wins.
        if (readLink("/proc/" + std::string(e->d_name) + "/exe") == wanted) {
            found = static_cast<std::uint32_t>(pid);
            break;
        }
    }
    ::closedir(proc);
    return found;
}
