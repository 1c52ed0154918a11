// The install steps after the files are on disk, and the finish actions.
#include <sys/prctl.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "installer/setup/halvin_core.h"
#include "installer/setup/setup_texts.h"
#include "installer/setup/tests/halvin_test_util.h"
#include "platform/win/folders.h"
#include "platform/win/process_control.h"
#include "platform/win/registry.h"
#include "platform/win/settings.h"
#include "platform/win/shortcut.h"

namespace {

using namespace halvintest;

// Reads the registry file with Python's own INI reader and compares the
// sections named on the command line: SECTION KEY=VALUE... and "!KEY" for a
// value that must be missing.
constexpr char kCheckRegistry[] = R"(
import configparser, sys
c = configparser.RawConfigParser(delimiters=('=',), comment_prefixes=(';', '#'))
c.optionxform = str
c.read(sys.argv[1], encoding='utf-8')
section = None
for arg in sys.argv[2:]:
    if arg.startswith('['):
        section = arg[1:-1]
        if not c.has_section(section):
            sys.exit('no section ' + section)
    elif arg.startswith('!'):
        if c.has_option(section, arg[1:]):
            sys.exit('unexpected ' + arg[1:])
    else:
        k, v = arg.split('=', 1)
        if c.get(section, k, fallback=None) != v:
            sys.exit('%s: %r, not %r' % (k, c.get(section, k, fallback=None), v))
)";

// Runs kCheckRegistry over orvanto/registry.ini in the config folder and returns the script's exit
// code. That code is 0 when every expectation holds, and nonzero with a message naming the first
// mismatch.
int checkRegistry(const std::vector<std::string>& expected) {
    std::vector<std::string> cmd = {"python3", "-c", kCheckRegistry,
                                    win::configFolder() + "orvanto/registry.ini"};
    cmd.insert(cmd.end(), expected.begin(), expected.end());
    return run(cmd);
}

// The records of the fake payload programs: argv and cwd, one map each.
std::vector<std::map<std::string, std::string>> payloadRecords(const std::string& log) {
    // Starts with one empty record. Each "end" line closes the current record and opens the next,
    // so the record still open after the last line is dropped, and an empty log yields no records.
    std::vector<std::map<std::string, std::string>> records(1);
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) {
        if (line == "end") {
            records.emplace_back();
            continue;
        }
        const auto eq = line.find('=');
        // Everything before the first '=' is the key and the rest is the value, so a value may
        // itself hold '='.
        records.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    records.pop_back();
    return records;
}

const std::map<std::string, std::string>* recordOf(
    const std::vector<std::map<std::string, std::string>>& records, const std::string& program) {
    // Returns the first record whose argv0 equals program, or nullptr when that program never ran.
    for (const auto& r : records)
        if (r.count("argv0") && r.at("argv0") == program) return &r;
    return nullptr;
}

TEST(InstallDir, Normalised) {
    RecordingObserver obs;
    HalvinCore core(&obs);
    const struct {
        std::u16string in, out;
    } rows[] = {
        {u"/opt/x", u"/opt/x/"}, {u"/opt/x/", u"/opt/x/"}, {u"/", u"/studara/"},
        {u"///", u"/studara/"},  {u"/a b/c", u"/a b/c/"},
    };
    // A trailing slash is added when missing, and a folder made only of slashes becomes /studara/.
    for (const auto& r : rows) {
        core.setInstallDir(r.in);
        EXPECT_EQ(core.installDir(), r.out);
    }
    EXPECT_EQ(core.clientExePath(), u"/a b/c/studara");
    EXPECT_EQ(core.versionFolder(), u"/a b/c/2.0.0.20/");
}

TEST(PostInstall, StepsRegisterLinkAndStartThePrograms) {
    // As a child subreaper this process adopts orphaned descendants, so reapChildren can wait for
    // programs the installer starts without waiting.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string root = scratch();
    const std::string install = root + "my apps/inst/";
    const std::string fake = ORV_FAKES_DIR "/fake_payload_program";
    // Every program the installer might start is the fake program, which records its argv and cwd
    // in the file named by FAKE_PAYLOAD_LOG.
    for (const char* p :
         {"trevix", "2.0.0.20/kentrel", "2.0.0.20/solmer", "studara", "Uninstall"}) {
        fs::create_directories(fs::path(install + p).parent_path());
        fs::copy_file(fake, install + p);
    }
    setenv("FAKE_PAYLOAD_LOG", (root + "payload.log").c_str(), 1);

    // Older entries: one of this folder's updater, one elsewhere, one of another program.
    const std::string apps = win::applicationsFolder();
    // Only this entry runs a program inside the install folder under the updater name runvel. Its
    // argument and extra key must survive the refresh.
    const std::string oldEntry = "[Desktop Entry]\nType=Application\nName=Old\nExec=\"" + install +
                                 "runvel\" --old\nX-Kept=1\n";
    const std::string elsewhere =
        "[Desktop Entry]\nType=Application\nName=E\nExec=/elsewhere/studara\n";
    // This entry points into the install folder but at another program, so the refresh must match
    // the program name as well as the folder.
    const std::string other = "[Desktop Entry]\nType=Application\nName=O\nExec=" + install + "x\n";
    writeFile(apps + "old.desktop", oldEntry);
    writeFile(apps + "elsewhere.desktop", elsewhere);
    writeFile(apps + "other.desktop", other);

    freshLog();
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.doAfterDecompress();
    // Waits for the programs doAfterDecompress started, so the payload log is complete before it
    // is read.
    reapChildren();
    unsetenv("FAKE_PAYLOAD_LOG");

    // Both the product key and the uninstall key are written, and the folder values keep their
    // trailing slash.
    EXPECT_EQ(
        checkRegistry({"[Software\\studara]", "InstallDir=" + install, "RootDir=" + install,
                       "[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanto学生端]",
                       "UninstallString=" + install + "Uninstall", "DisplayName=Orvanto学生端",
                       "Publisher=Orvanto", "URLInfoAbout=https://www.orvanto.example/",
                       "DisplayVersion=2.0.0.20"}),
        0);

    const std::string work = win::appDataFolder() + "studara/";
    // old.desktop is listed because the refresh rewrites it, and it must then carry the same
    // working folder as the new entries.
    const std::vector<std::string> links = {
        win::desktopFolder() + "Orvanto学生端.desktop",
        apps + "Orvanto学生端.desktop",
        apps + "Orvanto-一对一学生端-Orvanto学生端.desktop",
        apps + "Orvanto-一对一学生端-卸载Orvanto.desktop",
        apps + "old.desktop",
    };
    for (const auto& l : links) {
        EXPECT_EQ(run({"desktop-file-validate", l}), 0) << l;
        win::ShellLink link;
        ASSERT_TRUE(win::loadShellLink(l, link)) << l;
        // Every link works in studara under the application data folder, not in the install
        // folder.
        EXPECT_EQ(link.workingFolder, work) << l;
    }
    win::ShellLink link;
    // links[3] is the uninstall menu entry.
    ASSERT_TRUE(win::loadShellLink(links[3], link));
    EXPECT_EQ(link.target, install + "Uninstall");
    EXPECT_EQ(link.name, "卸载Orvanto");
    // The pinned refresh re-points this folder's updater entry and nothing else.
    ASSERT_TRUE(win::loadShellLink(apps + "old.desktop", link));
    // The updater entry now starts the client program, keeping its arguments and its extra key.
    EXPECT_EQ(link.target, install + "studara");
    EXPECT_EQ(link.arguments, std::vector<std::string>{"--old"});
    EXPECT_NE(readFile(apps + "old.desktop").find("X-Kept=1\n"), std::string::npos);
    EXPECT_EQ(readFile(apps + "elsewhere.desktop"), elsewhere);
    EXPECT_EQ(readFile(apps + "other.desktop"), other);

    const auto records = payloadRecords(root + "payload.log");
    // Exactly three programs ran; studara and Uninstall were copied but never started.
    ASSERT_EQ(records.size(), 3u);
    // The programs run with the install folder as working folder, given without its trailing
    // slash.
    const std::string installNoSlash = install.substr(0, install.size() - 1);
    const auto* kentrel = recordOf(records, install + "2.0.0.20/kentrel");
    ASSERT_NE(kentrel, nullptr);
    EXPECT_EQ(*kentrel, (std::map<std::string, std::string>{{"argv0", install + "2.0.0.20/kentrel"},
                                                            {"argv1", "|2.0.0.20|9|i|"},
                                                            {"cwd", installNoSlash}}));
    const auto* solmer = recordOf(records, install + "2.0.0.20/solmer");
    ASSERT_NE(solmer, nullptr);
    EXPECT_EQ(*solmer, (std::map<std::string, std::string>{{"argv0", install + "2.0.0.20/solmer"},
                                                           {"argv1", "-reg"},
                                                           {"cwd", installNoSlash}}));
    const auto* trevix = recordOf(records, install + "trevix");
    ASSERT_NE(trevix, nullptr);
    // trevix is started with no arguments at all.
    EXPECT_EQ(trevix->count("argv1"), 0u);

    const auto lines = logLines();
    // Each text must appear on exactly one log line as countLines counts it, so a step logged
    // twice or skipped fails.
    for (const char* l : {"HalvinCore::doAfterDecompress, decompress finished.",
                          "HalvinCore::_do3XUpdate, wait finish.",
                          "HalvinCore::_installCrt, installAsm return-value is -1.",
                          "HalvinCore::CustomLsp, strAppFilePath=", "bResult=0"})
        EXPECT_EQ(countLines(lines, l), 1) << l;

    // Autorun on and off.
    core.setAutoRun(true);
    EXPECT_EQ(checkRegistry({"[Software\\Microsoft\\Windows\\CurrentVersion\\Run]",
                             "studara=" + install + "studara"}),
              0);
    const std::string autostart = win::configFolder() + "autostart/studara.desktop";
    EXPECT_EQ(run({"desktop-file-validate", autostart}), 0);
    core.setAutoRun(false);
    // Turning it off removes only the studara value, leaves the product key as it was, and deletes
    // the autostart file.
    EXPECT_EQ(checkRegistry({"[Software\\Microsoft\\Windows\\CurrentVersion\\Run]", "!studara",
                             "[Software\\studara]", "InstallDir=" + install}),
              0);
    EXPECT_FALSE(fs::exists(autostart));
}

TEST(PostInstall, TrevixWaitIsBounded) {
    const std::string root = scratch();
    const std::string install = root + "inst/";
    fs::create_directories(install);
    // The trevix copied here keeps running, so _do3XUpdate's wait for it runs out, as the log line
    // and the process count below show.
    fs::copy_file(ORV_FAKES_DIR "/sigterm_ignorer", install + "trevix");
    // The settings file under APPLICATION_ROOT_PATH sets the wait to 0 seconds, and reloadSettings
    // makes it take effect.
    writeFile(root + "settings.ini", "[halvin]\nTrevixWaitSeconds=0\n");
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    win::reloadSettings();
    freshLog();
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core._do3XUpdate();
    unsetenv("APPLICATION_ROOT_PATH");
    // Settings are reloaded without the override so later tests get the usual wait.
    win::reloadSettings();
    const auto lines = logLines();
    EXPECT_EQ(countLines(lines, "HalvinCore::_do3XUpdate, trevix still runs after 0 s, going on."),
              1);
    EXPECT_EQ(countLines(lines, "HalvinCore::_do3XUpdate finish."), 1);
    // _do3XUpdate leaves exactly one trevix running. The test ends it and waits for it, so it does
    // not outlive the test.
    const auto running = win::findProcessesByExecutable(install + "trevix");
    ASSERT_EQ(running.size(), 1u);
    win::terminateProcess(running[0]);
    EXPECT_TRUE(win::waitForProcess(running[0], -1));
}

// The uninstall entry names its program, and the menu offers it, only when
// the payload carried that program; an earlier installation's go then.
TEST(PostInstall, UninstallEntriesOnlyWithTheUninstaller) {
    const std::string root = scratch();
    const std::string link = win::applicationsFolder() + "Orvanto-一对一学生端-卸载Orvanto.desktop";
    const std::string key =
        "[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanto学生端]";
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried);
        const std::string install = root + (carried ? "with/" : "without/");
        fs::create_directories(install);
        // Only the first pass puts a program named Uninstall into the install folder.
        if (carried) fs::copy_file(ORV_FAKES_DIR "/fake_payload_program", install + "Uninstall");
        RecordingObserver obs;
        HalvinCore core(&obs);
        core.setInstallDir(win::utf8ToUtf16(install));
        // The two steps run on their own, without doAfterDecompress, so no payload programs are
        // started here.
        core._writeRegedit();
        core._createShortcut();
        EXPECT_EQ(fs::exists(link), carried);
        // Without the program the uninstall key still carries its name and version, but
        // UninstallString must be missing.
        EXPECT_EQ(checkRegistry({key,
                                 carried ? "UninstallString=" + install + "Uninstall"
                                         : std::string("!UninstallString"),
                                 "DisplayName=Orvanto学生端", "DisplayVersion=2.0.0.20"}),
                  0);
        // The client's own entries are there either way.
        EXPECT_TRUE(fs::exists(win::applicationsFolder() + "Orvanto学生端.desktop"));
    }
}

// The release notes open from the version folder, whatever the settings say.
TEST(FinishActions, ReleaseNotesOpenFromTheVersionFolder) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string root = scratch();
    const std::string install = root + "inst/";
    // The settings name a release notes address, which viewReleaseNote must not use.
    writeFile(root + "settings.ini", "[halvin]\nReleaseNotesUrl=https://notes.example/\n");
    fs::create_directories(root + "bin");
    // A fake xdg-open placed first on PATH records the argument it got instead of opening
    // anything.
    fs::copy_file(ORV_FAKES_DIR "/fake_payload_program", root + "bin/xdg-open");
    // PATH is saved so it can be restored once the call has run.
    const std::string path = std::getenv("PATH");
    setenv("PATH", (root + "bin:" + path).c_str(), 1);
    setenv("FAKE_PAYLOAD_LOG", (root + "open.log").c_str(), 1);
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    win::reloadSettings();
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.viewReleaseNote();
    // Waits for the opener to write its record before the log is read.
    reapChildren();
    setenv("PATH", path.c_str(), 1);
    unsetenv("FAKE_PAYLOAD_LOG");
    unsetenv("APPLICATION_ROOT_PATH");
    win::reloadSettings();
    const auto records = payloadRecords(root + "open.log");
    ASSERT_EQ(records.size(), 1u);
    // The single opener call got ReleaseNotes.txt in the version folder, even though the install
    // folder was never created.
    EXPECT_EQ(records[0].at("argv1"), install + "2.0.0.20/ReleaseNotes.txt");
}

TEST(FinishActions, WebAddressesMustBeWeb) {
    const struct {
        const char* text;
        bool ok;
    } rows[] = {
        {"https://www.orvanto.example/", true},
        {"HTTP://x.example/a?b=c", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"https://a b", false},
        {"-https://x", false},
        {"", false},
    };
    // The scheme must be http or https in any letter case, followed by a host with no spaces.
    // Other schemes, an empty host, a leading dash and the empty string are all rejected.
    for (const auto& r : rows) EXPECT_EQ(isWebAddress(r.text), r.ok) << r.text;
}

}  // namespace
