#pragma once
// The launcher's start-up: hand a waiting update to the updater, choose the
// client version folder, warm the file cache, enter the host frame.
//
// Everything runs on the program's main thread, but for the prefetch's reads
// (see prefetch_list.h); failures become exit codes.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/hostentry.h"

// Exit codes besides the host entry's own result.
inline constexpr int kExitUpdateHandedOver = 1;
inline constexpr int kExitNoHostFrame = 17;
inline constexpr int kExitHostFrameNotLoadable = 18;
inline constexpr int kExitNoHostFrameNoUpdater = 33;

// The application name, one string for the whole process: it names the
// per-user folder, the executable of the running-process test, and is the
// first argument of the host entry.
const std::u16string& launcherAppName();
void setLauncherAppName(std::u16string name);

// File names inside the launcher's and the client's folders.
inline constexpr char kHostLibraryName[] = "libhostrel.so";
inline constexpr char kUpdaterName[] = "runvel";

class LauncherApp {
public:
    // exeFolder: the launcher's own folder ('/'-terminated); empty takes the
    // folder of the running executable.
    explicit LauncherApp(std::string exeFolder = {});
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;

    // The whole start-up; returns the process's exit code.
    int run(int argc, char** argv);
    // 0 when the host library and its entry were found, kExitNoHostFrame when
    // the library is not in the client folder, else kExitHostFrameNotLoadable.
    // The library is never unloaded.
    int loadHostFrame();
    // The host entry's result, unchanged.
    int callHostEntry(int argc, char** argv);

    const std::string& exeFolder() const { return exeFolder_; }
    const std::string& clientFolder() const { return clientFolder_; }

private:
    std::string exeFolder_;
    std::string clientFolder_;
    void* hostModule_ = nullptr;
    ZqMainFunc hostEntry_ = nullptr;
    bool skipUpdate_ = false;
};

// The update state file as the updater leaves it.
struct PendingUpdateState {
    std::string exeFolder;  // copied from the launcher
    std::string statePath;
    std::uint16_t silence = 0;  // attribute Silence of <version>, kept in 16 bits
    bool ready = false;         // attribute flag of <state> is "ok" (any case)
    bool skipUpdate = false;
};

// True when an argument equals "-skipupdate", compared without ASCII case.
bool hasSkipUpdate(int argc, char** argv);

// Fills ready and silence from <appdata>/<app>/update/<key>/updatefiles/
// dlstate.xml, creating <appdata>/<app>/update on the way. A missing or
// ill-formed file leaves both reset.
void readUpdateState(PendingUpdateState& state);

// True when a waiting update was handed to the updater ("-zq"): the download
// is complete, Silence is 1 or 2, "-skipupdate" was not given and no other
// process runs this launcher's executable.
bool checkPendingUpdate(const LauncherApp& launcher, int argc, char** argv);

// Starts <folder>/runvel with the argument words; true when it was spawned.
// It is not waited for.
bool startUpdater(const std::string& folder, const std::vector<std::string>& args);

// The id of a process other than `excluded` whose executable is the file at
// `path` (compared by canonical path); 0 when none is.
std::uint32_t findProcessByPath(const std::string& path, std::uint32_t excluded);
