// The user's registry hive, desktop entries, free space and processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/win/diskspace.h"
#include "platform/win/folders.h"
#include "platform/win/instance_lock.h"
#include "platform/win/namedlock.h"
#include "platform/win/process_control.h"
#include "platform/win/registry.h"
#include "platform/win/shortcut.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes with no newline translation; a missing file gives an empty string.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes a fresh, empty folder under TMPDIR, removing anything left from earlier runs. The result
// ends in '/' so callers can append file names directly.
std::string scratch(const std::string& name) {
    const fs::path p = fs::path(std::getenv("TMPDIR")) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string() + "/";
}

// Runs a program to its end and gives its exit status (-1 when it did not run).
int runToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::string& folder = {}) {
    // startProcess returns 0 when it cannot start the program, and a timeout of -1 waits without
    // limit. Either failure gives -1.
    const int pid = win::startProcess(program, args, folder);
    int code = -1;
    if (pid == 0 || !win::waitForProcess(pid, -1, &code)) return -1;
    return code;
}

TEST(UserRegistry, ValuesRoundTripWhateverTheyHold) {
    win::UserRegistry reg(scratch("reg") + "registry.ini");
    const std::u16string key = u"Software\\studara";
    const struct {
        std::u16string name, value;
    } rows[] = {
        {u"InstallDir", u"/home/u/.local/opt/studara/"},
        {u"", u"default value"},
        {u"a=b:c", u"x=y"},
        {u";starts", u" blanks at both ends "},
        {u"@", u"line one\nline two\r\t%41"},
        {u"学生端", u"Orvanto学生端"},
        {u"empty", u""},
    };
    // The names and values include empty strings, '=', ':', ';', '@', leading and trailing blanks,
    // control characters, '%' and non-ASCII text, and each must read back unchanged.
    for (const auto& r : rows) ASSERT_TRUE(reg.setString(key, r.name, r.value));
    for (const auto& r : rows) {
        std::u16string out;
        // The key is read back in a different case than it was written.
        ASSERT_TRUE(reg.getString(u"SOFTWARE\\Studara", r.name, out));
        EXPECT_EQ(out, r.value);
    }
    // Names compare without case; a change keeps one value.
    ASSERT_TRUE(reg.setString(key, u"installdir", u"/other/"));
    // Only one key with seven values in the parsed file shows that the name differing only in case
    // replaced the existing value instead of adding one.
    const auto keys = win::UserRegistry::parse(readText(reg.path()));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].values.size(), std::size(rows));
    std::u16string out;
    ASSERT_TRUE(reg.getString(key, u"InstallDir", out));
    EXPECT_EQ(out, u"/other/");

    EXPECT_TRUE(reg.deleteValue(key, u"INSTALLDIR"));
    // The second delete fails because the value is already gone.
    EXPECT_FALSE(reg.deleteValue(key, u"InstallDir"));
    EXPECT_FALSE(reg.getString(key, u"InstallDir", out));
    EXPECT_FALSE(reg.getString(u"Software\\missing", u"x", out));
    EXPECT_FALSE(reg.keyExists(u"Software\\missing"));
    EXPECT_TRUE(reg.createKey(u"Software\\missing"));
    EXPECT_TRUE(reg.keyExists(u"software\\MISSING"));
    EXPECT_FALSE(reg.createKey(u""));
    struct stat st {};
    ASSERT_EQ(stat(reg.path().c_str(), &st), 0);
    // The registry file is kept at mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UserRegistry, WritersInParallelLoseNothing) {
    const std::string path = scratch("regpar") + "registry.ini";
    // Each thread has its own UserRegistry on the same file and writes 15 distinct names, a tag
    // followed by 'a' to 'o', such as "Aa" to "Ao" and "Ba" to "Bo".
    auto writer = [&](char16_t tag) {
        win::UserRegistry reg(path);
        for (int i = 0; i < 15; ++i) {
            std::u16string name(1, tag);
            name += static_cast<char16_t>(u'a' + i);
            EXPECT_TRUE(reg.setString(u"Software\\par", name, u"v"));
        }
    };
    std::thread a(writer, u'A'), b(writer, u'B');
    a.join();
    b.join();
    const auto keys = win::UserRegistry::parse(readText(path));
    ASSERT_EQ(keys.size(), 1u);
    // 30 is 2 writers times 15 names; a value dropped by the other writer's save would show as
    // fewer.
    EXPECT_EQ(keys[0].values.size(), 30u);
}

TEST(UserRegistry, RunValueStandsForAnAutostartEntry) {
    win::UserRegistry reg(scratch("regrun") + "registry.ini");
    const std::string entry = win::autostartEntryPath(u"studara");
    EXPECT_EQ(entry, win::configFolder() + "autostart/studara.desktop");
    // Writing under the Run key creates the autostart entry. Its target keeps the path with its
    // space as one word, with no arguments split off.
    ASSERT_TRUE(reg.setString(win::kRunKeyPath, u"studara", u"/opt/a b/studara"));
    win::ShellLink link;
    ASSERT_TRUE(win::loadShellLink(entry, link));
    EXPECT_EQ(link.target, "/opt/a b/studara");
    EXPECT_TRUE(link.arguments.empty());
    // Deleting through the lower-case key path still removes the entry file.
    ASSERT_TRUE(reg.deleteValue(u"software\\microsoft\\windows\\currentversion\\run", u"studara"));
    EXPECT_FALSE(fs::exists(entry));
    // A name that cannot be a file name keeps its value, with no entry.
    EXPECT_EQ(win::autostartEntryPath(u"../x"), "");
    EXPECT_TRUE(reg.setString(win::kRunKeyPath, u"../x", u"/bin/true"));
}

TEST(ShellLink, ExecWordsRoundTrip) {
    const std::vector<std::string> words = {
        "/opt/studara/studara",
        "/opt/a b/x",
        "say \"hi\"",
        "$HOME",
        "100%",
        "back\\slash",
        "",
        "tab\there",
        "`cmd`",
        "%f",
        "学生端",
    };
    std::string exec;
    // Each word is quoted and the words are joined with single spaces, the form of an Exec value.
    for (const auto& w : words) exec += (exec.empty() ? "" : " ") + win::quoteExecWord(w);
    // A word with a space is double-quoted, '%' is doubled, and a backslash inside quotes is
    // doubled.
    EXPECT_EQ(win::quoteExecWord("/opt/a b/x"), "\"/opt/a b/x\"");
    EXPECT_EQ(win::quoteExecWord("100%"), "100%%");
    EXPECT_EQ(win::quoteExecWord("back\\slash"), "\"back\\\\slash\"");
    // Through the file's string escapes and back.
    const std::string value = win::unescapeEntryValue(win::escapeEntryValue(exec));
    std::vector<std::string> back;
    ASSERT_TRUE(win::splitExecValue(value, back));
    EXPECT_EQ(back, words);
    // Field codes are dropped; broken quoting is refused.
    ASSERT_TRUE(win::splitExecValue("prog %U --x=%%1 %i", back));
    // %U and %i are dropped as field codes, and %%1 becomes the literal %1.
    EXPECT_EQ(back, (std::vector<std::string>{"prog", "--x=%1"}));
    EXPECT_FALSE(win::splitExecValue("\"open", back));
    // \q is not an accepted escape inside quotes, so the split fails.
    EXPECT_FALSE(win::splitExecValue("\"bad \\q escape\"", back));
}

TEST(ShellLink, EntriesPassTheValidatorAndReadBack) {
    const std::string dir = scratch("links");
    // Folder parts and the name are joined with '-' under dir. A ".." part, or a name containing
    // '/', gives an empty path.
    const std::string path = win::shellLinkPath(dir, {"Orvanto", "一对一学生端"}, "Orvanto学生端");
    EXPECT_EQ(path, dir + "Orvanto-一对一学生端-Orvanto学生端.desktop");
    EXPECT_EQ(win::shellLinkPath(dir, {".."}, "x"), "");
    EXPECT_EQ(win::shellLinkPath(dir, {}, "a/b"), "");
    win::ShellLink link;
    link.name = "Orvanto学生端";
    link.target = "/home/u/my apps/studara";
    // "a%b" checks that '%' survives saving and loading as an argument.
    link.arguments = {"-x", "a%b"};
    link.workingFolder = "/home/u/.local/share/studara/";
    ASSERT_TRUE(win::saveShellLink(path, link));
    // The saved entry must pass desktop-file-validate with exit status 0.
    EXPECT_EQ(runToEnd("/usr/bin/desktop-file-validate", {path}), 0);
    win::ShellLink back;
    ASSERT_TRUE(win::loadShellLink(path, back));
    EXPECT_EQ(back.name, link.name);
    EXPECT_EQ(back.target, link.target);
    EXPECT_EQ(back.arguments, link.arguments);
    EXPECT_EQ(back.workingFolder, link.workingFolder);
}

TEST(ShellLink, RetargetChangesOnlyExecAndPath) {
    const std::string dir = scratch("retarget");
    const std::string text =
        "# kept\n[Desktop Entry]\nType=Application\nName=Old\nExec=/old/runvel --go %U\n"
        "Name[zh_CN]=旧\nX-Extra=1\n[Desktop Action new]\nExec=/old/runvel --new\nName=N\n";
    std::ofstream(dir + "a.desktop") << text;
    // Only [Desktop Entry] changes. Its Exec target is replaced with %U dropped and "--go" kept,
    // and Path is added at the end of the group when it is missing. The comment, the localised
    // name, the extra key and the action group's Exec stay as they were.
    ASSERT_TRUE(win::retargetShellLink(dir + "a.desktop", "/new/studara", "/work/dir/"));
    EXPECT_EQ(readText(dir + "a.desktop"),
              "# kept\n[Desktop Entry]\nType=Application\nName=Old\nExec=/new/studara --go\n"
              "Name[zh_CN]=旧\nX-Extra=1\nPath=/work/dir/\n[Desktop Action new]\n"
              "Exec=/old/runvel --new\nName=N\n");
    // Path replaced where it stands.
    std::ofstream(dir + "b.desktop") << "[Desktop Entry]\nPath=/old\nExec=x\n";
    ASSERT_TRUE(win::retargetShellLink(dir + "b.desktop", "/n", "/p"));
    // An existing Path is rewritten where it stands, before Exec.
    EXPECT_EQ(readText(dir + "b.desktop"), "[Desktop Entry]\nPath=/p\nExec=/n\n");
    std::ofstream(dir + "c.desktop") << "[Desktop Entry]\nName=no exec\n";
    // An entry without Exec is refused.
    EXPECT_FALSE(win::retargetShellLink(dir + "c.desktop", "/n", "/p"));
}

TEST(ShellFolders, DesktopFromUserDirs) {
    const std::string config = win::configFolder();
    fs::create_directories(config);
    std::ofstream(config + "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    // $HOME in user-dirs.dirs expands to HOME, and a trailing '/' is added.
    EXPECT_EQ(win::desktopFolder(), std::string(std::getenv("HOME")) + "/Schreibtisch/");
    fs::remove(config + "user-dirs.dirs");
    // Without the file, the folder falls back to HOME/Desktop/.
    EXPECT_EQ(win::desktopFolder(), std::string(std::getenv("HOME")) + "/Desktop/");
    EXPECT_EQ(win::applicationsFolder(), win::appDataFolder() + "applications/");
}

TEST(DiskSpace, NearestExistingAncestorAnswers) {
    const std::string dir = scratch("space");
    // A path that does not exist yet resolves to dir without its trailing '/'. An existing dir is
    // returned as given, a path with nothing existing below the root gives "/", and a relative
    // path gives "".
    EXPECT_EQ(win::nearestExistingAncestor(dir + "a/b/c"), dir.substr(0, dir.size() - 1));
    EXPECT_EQ(win::nearestExistingAncestor(dir), dir);
    EXPECT_EQ(win::nearestExistingAncestor("/no-such-folder-here/x"), "/");
    EXPECT_EQ(win::nearestExistingAncestor("relative/x"), "");
    std::uint64_t avail = 0, total = 0;
    // Free space is answered for a path that does not exist yet, through its nearest existing
    // ancestor.
    ASSERT_TRUE(win::getDiskFreeSpace(dir + "not/yet", &avail, &total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    EXPECT_FALSE(win::getDiskFreeSpace("relative", &avail));
}

TEST(Processes, StartWaitFindEnd) {
    const std::string dir = scratch("procs");
    // The shell runs in dir, and its exit status 3 comes back through runToEnd. pwd prints dir
    // without the trailing '/'.
    EXPECT_EQ(runToEnd("/bin/sh", {"-c", "pwd > out; exit 3"}, dir), 3);
    EXPECT_EQ(readText(dir + "out"), dir.substr(0, dir.size() - 1) + "\n");
    // A relative path or a missing program gives pid 0.
    EXPECT_EQ(win::startProcess("relative/prog", {}), 0);
    EXPECT_EQ(win::startProcess(dir + "missing", {}), 0);

    // A copy of sleep of our own, so no other process shares its path.
    fs::copy_file("/bin/sleep", dir + "sleeper");
    const int pid = win::startProcess(dir + "sleeper", {"100"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(win::processRunning(pid));
    EXPECT_EQ(win::findProcessesByExecutable(dir + "sleeper"), std::vector<int>{pid});
    // A wait with timeout 0 returns false while the process runs.
    EXPECT_FALSE(win::waitForProcess(pid, 0));
    ASSERT_TRUE(win::terminateProcess(pid));
    int code = 0;
    EXPECT_TRUE(win::waitForProcess(pid, -1, &code));
    // The terminated process reports 128 plus signal 9, giving 137.
    EXPECT_EQ(code, 128 + 9);
    EXPECT_FALSE(win::processRunning(pid));
    EXPECT_TRUE(win::findProcessesByExecutable(dir + "sleeper").empty());
}

TEST(InstanceLock, OneHolderUntilDestroyed) {
    auto first = std::make_unique<win::InstanceLock>("{instance-lock-test}");
    ASSERT_TRUE(first->usable());
    EXPECT_TRUE(first->held());
    // Another holder, in this process or another, finds it taken.
    EXPECT_FALSE(win::InstanceLock("{instance-lock-test}").held());
    const std::string file = win::namedLockPath("{instance-lock-test}");
    // flock -n on the lock file exits 1 while the lock is held, and 0 once it is released.
    EXPECT_EQ(runToEnd("/usr/bin/flock", {"-n", file, "true"}), 1);
    // Taken on one thread, released on another.
    std::thread([&] { first.reset(); }).join();
    EXPECT_TRUE(win::InstanceLock("{instance-lock-test}").held());
    EXPECT_EQ(runToEnd("/usr/bin/flock", {"-n", file, "true"}), 0);
}

}  // namespace
