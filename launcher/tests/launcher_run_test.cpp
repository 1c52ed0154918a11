// The real studara program, run from scratch launcher folders with the fake
// host frame library and the fake updater.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/common/install_path.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

// Declared so that spawn can hand the launcher this process's whole environment, with the fakes'
// settings added after it.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The parent folders are created first, so a caller can name a file deep in folders that do not
// exist yet; trunc makes each call replace the whole text.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A missing file gives no lines rather than an error; since run removes both logs first, no lines
// means that program wrote nothing this time.
std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test gets a scratch folder under TMPDIR named after the test, with a copy of studara in
// app; run starts that copy and reads back what the fake host library and the fake updater logged,
// which is how every test sees what the launcher did.
class LauncherRunTest : public ::testing::Test {
protected:
    // code stays -1 when the launcher did not exit normally or could not be waited for; a key
    // missing from host makes at() throw in the tests.
    struct Result {
        int code = -1;
        std::map<std::string, std::string> host;  // what the fake host was given
        std::vector<std::string> updater;         // the updater's arguments
        bool updaterRan = false;
    };

    void SetUp() override {
        // The updater outlives the launcher that started it: it comes back
        // to this process to be waited for.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // canonical resolves TMPDIR, so the paths built from it contain no symlinks, like the
        // working folder the host reports.
        const fs::path root = fs::canonical(std::getenv("TMPDIR")) /
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root / "app");
        exe_ = root / "app";
        hostLog_ = root / "host.log";
        updaterLog_ = root / "updater.log";
        // The launcher runs from its own scratch folder, which with no Launcher.xml is also the
        // client folder the host is started in.
        fs::copy_file(orvtest::binDir() + "/studara", exe_ / "studara");
    }

    // overwrite_existing lets a folder that already holds the host library take it again without
    // an error.
    void addHost(const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(ORV_FAKES_DIR "/libfake_hostrel.so", folder / "libhostrel.so",
                      fs::copy_options::overwrite_existing);
    }
    // Without an overwrite option this throws if runvel is already there, so a caller adding it
    // again must remove it first.
    void addUpdater() { fs::copy_file(ORV_FAKES_DIR "/fake_runvel", exe_ / "runvel"); }

    // The updater's state file in the per-user folder of this launcher folder.
    void writeUpdateState(const std::string& silence, const std::string& flag) {
        // The key is made from the launcher folder with a trailing slash, the same form folder("")
        // returns; silence and flag go into the XML unescaped.
        const InstallPathKey key = makeInstallPathKey(win::utf8ToUtf16(exe_.string() + "/"));
        writeFile(fs::path(std::getenv("XDG_DATA_HOME")) / "studara/update" /
                      win::utf16ToUtf8(key) / "updatefiles/dlstate.xml",
                  "<version Silence=\"" + silence + "\"><state flag=\"" + flag + "\"/></version>");
    }

    // A failed posix_spawn records a test failure and returns -1; actions lets a caller map
    // descriptors into the child.
    pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const posix_spawn_file_actions_t* actions = nullptr) {
        const std::string program = (exe_ / "studara").string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), envp.data()),
                  0);
        return pid;
    }

    // waitpid is retried on EINTR; a launcher ended by a signal, or one that cannot be waited for,
    // gives -1, which no test expects as an exit code.
    static int exitCode(pid_t pid) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits for every process that came back to this one (the updaters).
    static void reapAll() {
        // Once no child is left, waitpid fails with ECHILD and the loop ends; EINTR starts it
        // again. Because SetUp made this process a subreaper, orphaned updaters are among the
        // children waited for here.
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }

    // reap: wait for the updater too (not while a held launcher runs: it is
    // a child of this process as well).
    Result run(const std::vector<std::string>& args = {}, bool reap = true) {
        // Stale logs from an earlier run in the same test must not be read as this run's output.
        fs::remove(hostLog_);
        fs::remove(updaterLog_);
        Result r;
        // FAKE_HOSTREL_CODE sets the host entry's result, 42, which the tests expect back as the
        // launcher's exit code when the host runs.
        r.code =
            exitCode(spawn(args, {"FAKE_HOSTREL_LOG=" + hostLog_.string(), "FAKE_HOSTREL_CODE=42",
                                  "FAKE_RUNVEL_LOG=" + updaterLog_.string()}));
        // The updater log is read only after the reap, once a reaped updater has ended.
        if (reap) reapAll();
        for (const auto& line : readLines(hostLog_)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) r.host[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // The first line must be runvel's path; r.updater keeps the lines after it up to, but not
        // including, the last one, so a four-line log gives the middle two.
        const auto lines = readLines(updaterLog_);
        r.updaterRan = !lines.empty();
        if (r.updaterRan) {
            EXPECT_EQ(lines.front(), (exe_ / "runvel").string());
            r.updater.assign(lines.begin() + 1, lines.end() - 1);
        }
        return r;
    }

    // The result always ends in a slash, the form the host reports root in; for example
    // folder("v1") is the app folder followed by v1/.
    std::string folder(const std::string& sub) const {
        return sub.empty() ? exe_.string() + "/" : (exe_ / sub).string() + "/";
    }

    fs::path exe_;
    fs::path hostLog_;
    fs::path updaterLog_;
};

// argc is 3 because the program path is counted along with the two arguments, which reach the host
// unchanged.
TEST_F(LauncherRunTest, HostEntryResultIsTheExitCode) {
    addHost(exe_);
    const Result r = run({"--lesson", "7"});
    EXPECT_EQ(r.code, 42);
    EXPECT_EQ(r.host.at("app"), "studara");
    EXPECT_EQ(r.host.at("argc"), "3");
    EXPECT_EQ(r.host.at("argv0"), (exe_ / "studara").string());
    EXPECT_EQ(r.host.at("argv1"), "--lesson");
    EXPECT_EQ(r.host.at("argv2"), "7");
    // No Launcher.xml: the launcher's own folder is the client folder.
    EXPECT_EQ(r.host.at("root"), folder(""));
    EXPECT_EQ(r.host.at("cwd"), exe_.string());
    EXPECT_FALSE(r.updaterRan);
}

// Each case writes its own Launcher.xml and creates its folders, then removes them, so the next
// case starts with only the launcher folder's host. The choice is checked both as root and as cwd,
// which is reported without the trailing slash.
TEST_F(LauncherRunTest, VersionFolderChoice) {
    const struct {
        const char* why;
        std::vector<std::string> folders;  // created, each with a host
        std::string rows;                  // the VersionInfo elements
        std::string chosen;                // "" for the launcher's folder
    } cases[] = {
        {"equal indices: the first",
         {"v1", "v2"},
         R"(<VersionInfo zqPath="v1" Enable="1" Index="5"/><VersionInfo zqPath="v2" Enable="1" Index="5"/>)",
         "v1"},
        {"highest enabled index",
         {"v1", "v2", "v3"},
         R"(<VersionInfo zqPath="v1" Enable="1" Index="2"/><VersionInfo zqPath="v3" Enable="0" Index="9"/><VersionInfo zqPath="v2" Enable="1" Index="3"/>)",
         "v2"},
        {"a folder that does not exist",
         {"v1"},
         R"(<VersionInfo zqPath="vx" Enable="1" Index="9"/><VersionInfo zqPath="v1" Enable="1" Index="1"/>)",
         "v1"},
        {"no zqPath, Index -1, no Index",
         {"v1", "v2"},
         R"(<VersionInfo Enable="1" Index="9"/><VersionInfo zqPath="v2" Enable="1" Index="-1"/><VersionInfo zqPath="v1" Enable="1"/>)",
         "v1"},
        {"First plays no part",
         {"v1", "v2"},
         R"(<VersionInfo zqPath="v1" First="1" Enable="1" Index="1"/><VersionInfo zqPath="v2" First="0" Enable="1" Index="2"/>)",
         "v2"},
        {"no Enable: off",
         {"v1", "v2"},
         R"(<VersionInfo zqPath="v1" Index="5"/><VersionInfo zqPath="v2" Enable="1" Index="1"/>)",
         "v2"},
        {"a path out of the folder",
         {"../x"},
         R"(<VersionInfo zqPath="../x" Enable="1" Index="9"/>)",
         ""},
        {"a nested path", {"v1/sub"}, R"(<VersionInfo zqPath="v1/sub" Enable="1" Index="9"/>)", ""},
        {"only disabled rows", {"v1"}, R"(<VersionInfo zqPath="v1" Enable="0" Index="1"/>)", ""},
    };
    // The launcher folder always has a host, so cases that refuse every row still start, from that
    // folder.
    addHost(exe_);
    for (const auto& c : cases) {
        for (const auto& f : c.folders) addHost(exe_ / f);
        writeFile(exe_ / "Launcher.xml",
                  "<?xml version=\"1.0\"?>\n<LauncherInfo>" + c.rows + "</LauncherInfo>\n");
        const Result r = run();
        EXPECT_EQ(r.code, 42) << c.why;
        EXPECT_EQ(r.host.at("root"), folder(c.chosen)) << c.why;
        EXPECT_EQ(r.host.at("cwd") + "/", folder(c.chosen)) << c.why;
        for (const auto& f : c.folders) fs::remove_all(exe_ / f);
    }
}

// A symlink inside the launcher folder that leads outside it is refused despite its higher index,
// so v1 is chosen; an unterminated Launcher.xml then falls back to the launcher folder.
TEST_F(LauncherRunTest, VersionFolderLinkedOutsideIsRefused) {
    addHost(exe_);
    addHost(exe_ / "v1");
    addHost(exe_.parent_path() / "elsewhere");
    fs::create_directory_symlink(exe_.parent_path() / "elsewhere", exe_ / "out");
    writeFile(exe_ / "Launcher.xml",
              R"(<LauncherInfo><VersionInfo zqPath="out" Enable="1" Index="9"/>)"
              R"(<VersionInfo zqPath="v1" Enable="1" Index="1"/></LauncherInfo>)");
    // operator[] rather than at(): if the host never ran, the comparison fails instead of
    // throwing.
    EXPECT_EQ(run().host["root"], folder("v1"));
    writeFile(exe_ / "Launcher.xml", "<LauncherInfo><VersionInfo zqPath=\"v1\" Index=\"1\"");
    EXPECT_EQ(run().host["root"], folder(""));  // ill-formed: the launcher's folder
}

// With no libhostrel.so the code is 17, whether runvel is started with the two arguments shown or
// kept out by -SkipUpdate; with no runvel at all it is 33.
TEST_F(LauncherRunTest, MissingHostFrame) {
    // The updater is asked to repair the installation.
    addUpdater();
    Result r = run();
    EXPECT_EQ(r.code, 17);
    EXPECT_EQ(r.updater, (std::vector<std::string>{"-forcetarvikspeak", "-integrated"}));
    r = run({"-SkipUpdate"});
    EXPECT_EQ(r.code, 17);
    EXPECT_FALSE(r.updaterRan);
    fs::remove(exe_ / "runvel");
    EXPECT_EQ(run().code, 33);
}

// A library without the host entry and a file that is not a library at all both give exit code 18.
TEST_F(LauncherRunTest, HostFrameWithoutEntryOrNotLoadable) {
    fs::copy_file(ORV_FAKES_DIR "/liborvtest_bare_module.so", exe_ / "libhostrel.so");
    EXPECT_EQ(run().code, 18);
    writeFile(exe_ / "libhostrel.so", "not a library");
    EXPECT_EQ(run().code, 18);
}

// Only Silence 1 or 2 with a flag of ok in either case, no skip option and a runvel present hand
// over; -SKIPUPDATE in capitals is honoured just like -SkipUpdate.
TEST_F(LauncherRunTest, PendingUpdateIsHandedToTheUpdater) {
    const struct {
        const char* silence;
        const char* flag;
        std::vector<std::string> args;
        bool updater;
        bool handedOver;
    } cases[] = {
        {"1", "ok", {}, true, true},
        {"2", "OK", {}, true, true},
        {"3", "ok", {}, true, false},
        {"1", "no", {}, true, false},
        {"1", "ok", {"-SKIPUPDATE"}, true, false},
        {"1", "ok", {}, false, false},  // the updater cannot start: a normal start
    };
    addHost(exe_);
    // runvel is removed every round and added back only when the case asks for it, because
    // addUpdater does not overwrite.
    for (const auto& c : cases) {
        const std::string what = std::string(c.silence) + "/" + c.flag;
        writeUpdateState(c.silence, c.flag);
        fs::remove(exe_ / "runvel");
        if (c.updater) addUpdater();
        const Result r = run(c.args);
        if (c.handedOver) {
            EXPECT_EQ(r.code, 1) << what;
            EXPECT_EQ(r.updater, std::vector<std::string>{"-zq"}) << what;
            EXPECT_TRUE(r.host.empty()) << what;
        } else {
            EXPECT_EQ(r.code, 42) << what;
            EXPECT_FALSE(r.updaterRan) << what;
        }
    }
}

// The first launcher skips the update so that it reaches the host and stays there; while it runs,
// a second launcher of the same folder must start normally and leave the update pending.
TEST_F(LauncherRunTest, RunningLauncherOfTheSameFolderKeepsTheUpdateWaiting) {
    addHost(exe_);
    addUpdater();
    writeUpdateState("1", "ok");
    // A first launcher, held inside the host entry until `hold` is closed.
    int ready[2], hold[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 100);
    posix_spawn_file_actions_adddup2(&actions, hold[0], 101);
    const pid_t first =
        spawn({"-skipupdate"}, {"FAKE_HOSTREL_READY_FD=100", "FAKE_HOSTREL_HOLD_FD=101"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so closing hold[1] later gives the child end of file,
    // and a launcher that dies early makes the read below return 0 instead of hanging.
    close(ready[1]);
    close(hold[0]);
    char byte = 0;
    // Blocks until the first launcher is inside the host entry.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    // No reap here: reapAll would also wait for the held first launcher, which does not end until
    // hold is closed.
    const Result r = run({}, false);
    EXPECT_EQ(r.code, 42);
    EXPECT_FALSE(r.updaterRan);

    // Closing the write end releases the first launcher, which is expected to exit with 0.
    close(hold[1]);
    EXPECT_EQ(exitCode(first), 0);
    reapAll();
    // Alone again, the launcher hands the update over.
    EXPECT_EQ(run().code, 1);
}

}  // namespace
