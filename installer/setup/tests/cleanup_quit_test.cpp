// What happens before the files are written: the clean-up of old caches and
// version folders, and the closing of a client that still runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <thread>

#include "installer/setup/disk_outputer.h"
#include "installer/setup/halvin_core.h"
#include "installer/setup/setup_texts.h"
#include "installer/setup/tests/halvin_test_util.h"
#include "launcher/common/install_path.h"
#include "platform/win/endpoint.h"
#include "platform/win/folders.h"
#include "platform/win/process_control.h"

namespace {

using namespace halvintest;

TEST(CleanUp, OnlyRealVersionFoldersInsideGo) {
    const std::string root = scratch();
    const std::string install = root + "inst/";
    writeFile(root + "outside/keep.txt", "outside");
    writeFile(install + "v-old/lib.so", "old");
    writeFile(install + "v-old/sub/deep.txt", "old");
    writeFile(install + "inner/keep.txt", "inner");
    fs::create_directory_symlink(root + "outside", install + "to-outside");
    fs::create_directory_symlink(install + "inner", install + "to-inner");
    // A link inside the folder that goes does not take its target with it.
    fs::create_directory_symlink(root + "outside", install + "v-old/link");
    writeFile(install + "Launcher.xml",
              "<LauncherInfo>"
              "<VersionInfo zqPath=\"\" Enable=\"1\" Index=\"1\"/>"
              "<VersionInfo zqPath=\"..\" Enable=\"1\" Index=\"2\"/>"
              "<VersionInfo zqPath=\"inner/..\" Enable=\"1\" Index=\"3\"/>"
              "<VersionInfo zqPath=\"a/b\" Enable=\"1\" Index=\"4\"/>"
              "<VersionInfo zqPath=\"to-outside\" Enable=\"1\" Index=\"5\"/>"
              "<VersionInfo zqPath=\"to-inner\" Enable=\"1\" Index=\"6\"/>"
              "<VersionInfo zqPath=\"v-old\" Enable=\"0\" Index=\"-1\"/>"
              "</LauncherInfo>");
    const std::u16string key = makeInstallPathKey(win::utf8ToUtf16(install));
    const std::string setup = setupFolderOf(win::utf8ToUtf16(install), true);
    const std::string update =
        win::appDataFolder() + "studara/update/" + win::utf16ToUtf8(key) + "/";
    writeFile(setup + "temp/t/a", "x");
    writeFile(setup + "updatefiles/u", "x");
    writeFile(setup + "ProductInfo.txt", "x");
    writeFile(setup + "kept.ini", "x");
    writeFile(update + "updatefiles/dlstate.xml", "x");
    writeFile(install + "oem.txt", "x");

    freshLog();
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.cleanUpFile();

    EXPECT_FALSE(fs::exists(install + "v-old"));
    for (const char* kept : {"outside/keep.txt", "inst/inner/keep.txt", "inst/Launcher.xml"})
        EXPECT_TRUE(fs::exists(root + kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(install + "to-outside"));
    EXPECT_TRUE(fs::is_symlink(install + "to-inner"));
    EXPECT_EQ(countLines(logLines(), "is not a folder of its own in the install folder, kept."), 6);
    // The caches are emptied, their folders stay; the two stale files go.
    EXPECT_TRUE(fs::is_directory(setup + "temp") && fs::is_empty(setup + "temp"));
    EXPECT_TRUE(fs::is_directory(setup + "updatefiles") && fs::is_empty(setup + "updatefiles"));
    EXPECT_TRUE(fs::is_directory(update) && fs::is_empty(update));
    EXPECT_FALSE(fs::exists(setup + "ProductInfo.txt"));
    EXPECT_FALSE(fs::exists(install + "oem.txt"));
    EXPECT_TRUE(fs::exists(setup + "kept.ini"));
}

// A client stand-in started from the install folder as "studara". Given a
// messages file, it holds the main frame's endpoint and notes there what it
// receives.
class RunningClient {
public:
    RunningClient(const std::string& install, bool honourTerm, const std::string& log,
                  const std::string& messages = {}) {
        fs::create_directories(install);
        fs::copy_file(ORV_FAKES_DIR "/sigterm_ignorer", install + "studara",
                      fs::copy_options::overwrite_existing);
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // The ready end stays open in the child only.
        fcntl(fds[1], F_SETFD, 0);
        setenv("SIGTERM_IGNORER_READY_FD", std::to_string(fds[1]).c_str(), 1);
        setenv("SIGTERM_IGNORER_LOG", log.c_str(), 1);
        if (!messages.empty()) {
            setenv("SIGTERM_IGNORER_ENDPOINT", kClientMainFrame, 1);
            setenv("SIGTERM_IGNORER_MESSAGES", messages.c_str(), 1);
        }
        pid_ =
            win::startProcess(install + "studara", honourTerm ? std::vector<std::string>{"--honour"}
                                                              : std::vector<std::string>{});
        for (const char* v : {"SIGTERM_IGNORER_READY_FD", "SIGTERM_IGNORER_LOG",
                              "SIGTERM_IGNORER_ENDPOINT", "SIGTERM_IGNORER_MESSAGES"})
            unsetenv(v);
        close(fds[1]);
        char byte = 0;
        EXPECT_EQ(read(fds[0], &byte, 1), 1);
        close(fds[0]);
    }
    ~RunningClient() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            win::waitForProcess(pid_, -1);
        }
    }
    int pid() const { return pid_; }

private:
    int pid_ = 0;
};

// The file's text once it holds a line (at most 20 s).
std::string firstLines(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while ((text = readFile(path)).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return text;
}

TEST(QuitClient, HonouredAndIgnoredTerm) {
    const std::string root = scratch();
    const struct {
        bool honour;
        int timeOutLines;
    } rows[] = {
        {true, 0},   // ends at once on SIGTERM
        {false, 1},  // keeps running: killed once its time is up
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.honour);
        const std::string install = root + (row.honour ? "honour/" : "ignore/");
        const std::string messages = root + (row.honour ? "honour.msg" : "ignore.msg");
        RunningClient client(install, row.honour, root + "term.log", messages);
        freshLog();
        RecordingObserver obs;
        HalvinCore core(&obs);
        core.setInstallDir(win::utf8ToUtf16(install));
        // In place of the 500 ms: the client's own word that it ended, or
        // that it saw the SIGTERM and the quit request and goes on.
        int askedMs = 0;
        core.decompressor().setExitWaiter([&](int pid, int ms) {
            askedMs = ms;
            if (row.honour) return win::waitForProcess(pid, -1);
            while (readFile(root + "term.log").empty()) std::this_thread::yield();
            firstLines(messages);
            return false;
        });
        ASSERT_EQ(core.decompressor()._isZQRunning(), client.pid());
        core.decompressor()._quitApp(client.pid());
        EXPECT_EQ(askedMs, 500);
        EXPECT_FALSE(win::processRunning(client.pid()));
        EXPECT_EQ(core.decompressor()._isZQRunning(), 0);
        // The one that outlived its SIGTERM read the request on its frame.
        if (!row.honour) {
            EXPECT_EQ(readFile(messages), "33369 0 0\n");
        }
        const auto lines = logLines();
        EXPECT_EQ(countLines(lines, "post message (WM_APP + 601) to app for quit."), 1);
        EXPECT_EQ(countLines(lines, "WaitForSingleObject time-out, will terminate process."),
                  row.timeOutLines);
    }
    // The ignoring one saw its SIGTERM before it was killed.
    EXPECT_EQ(readFile(root + "term.log"), "T");
}

// The main frame's endpoint is held by the client of another installation:
// neither the request nor the signals reach it, whichever process is named.
TEST(QuitClient, OnlyThisInstallationsClientIsAsked) {
    const std::string root = scratch();
    const std::string install = root + "inst/";
    RunningClient other(root + "other/", true, root + "other-term.log", root + "other.msg");
    RunningClient client(install, true, root + "term.log");
    freshLog();
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.decompressor().setExitWaiter([](int pid, int) { return win::waitForProcess(pid, -1); });
    ASSERT_EQ(core.decompressor()._isZQRunning(), client.pid());

    core.decompressor()._quitApp(other.pid());
    EXPECT_TRUE(win::processRunning(other.pid()));
    core.decompressor()._quitApp(client.pid());
    EXPECT_FALSE(win::processRunning(client.pid()));
    EXPECT_TRUE(win::processRunning(other.pid()));
    // A message posted now reaches the other frame after anything posted
    // before it: it is the first.
    ASSERT_TRUE(win::postLocalMessage(kClientMainFrame, 1, 2, 3));
    EXPECT_EQ(firstLines(root + "other.msg"), "1 2 3\n");
    EXPECT_EQ(countLines(logLines(), "post message (WM_APP + 601) to app for quit."), 0);
}

TEST(QuitClient, SilentRunStopsWhenTheClientRuns) {
    const std::string root = scratch();
    const std::string install = root + "inst/";
    RunningClient client(install, false, root + "term.log");
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.startDecompress(false);
    EXPECT_EQ(obs.snapshot(), std::vector<std::string>{"running"});
    EXPECT_TRUE(win::processRunning(client.pid()));
}

TEST(QuitClient, InteractiveRunClosesItOnceTheUserAgrees) {
    const std::string root = scratch();
    const std::string install = root + "inst/";
    writeFile(root + "tree/InstallDir/new.txt", "new");
    const std::string archive = make7z(root + "tree/", {"InstallDir"});
    RunningClient client(install, true, root + "term.log");
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.decompressor().setPayloadPath(makePayloadFile(root + "halvin", readFile(archive)));
    core.startDecompress(true);
    ASSERT_TRUE(obs.waitFor("running"));
    EXPECT_TRUE(win::processRunning(client.pid()));
    core.decompressor().forceQuit();
    ASSERT_TRUE(obs.waitFor("finish:1"));
    core.decompressor().stop();
    EXPECT_FALSE(win::processRunning(client.pid()));
    EXPECT_EQ(readFile(install + "new.txt"), "new");
}

TEST(QuitClient, InteractiveRunStoppedWhileAskingReportsNothing) {
    const std::string root = scratch();
    const std::string install = root + "inst/";
    RunningClient client(install, true, root + "term.log");
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.startDecompress(true);
    ASSERT_TRUE(obs.waitFor("running"));
    core.decompressor().stop();
    EXPECT_EQ(obs.snapshot(), std::vector<std::string>{"running"});
    EXPECT_TRUE(win::processRunning(client.pid()));
}

}  // namespace
