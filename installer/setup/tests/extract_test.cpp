// Extraction of 7z payloads made here with the system's 7z and bsdtar.
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <random>

#include "installer/setup/disk_outputer.h"
#include "installer/setup/halvin_core.h"
#include "installer/setup/halvin_decompressor.h"
#include "installer/setup/payload_extract.h"
#include "installer/setup/tests/halvin_test_util.h"
#include "platform/win/folders.h"

namespace {

using namespace halvintest;

// One tree with every kind of root; the same files whatever the coder.
std::string clientTree(const std::string& root) {
    // Builds the fixture tree: one file under each root the installer handles, one under a plain
    // folder (Other) and one at the top level, so every mapping is exercised by a single archive.
    const std::string tree = root + "tree/";
    writeFile(tree + "InstallDir/bin/a.dll", "a");
    writeFile(tree + "InstallDir/run.sh", "#!/bin/sh\n");
    // The mode is set here so that the test can check, after extraction, that the executable bit
    // came through the archive.
    chmod((tree + "InstallDir/run.sh").c_str(), 0755);
    writeFile(tree + "AppData/x.ini", "x");
    writeFile(tree + "TEMP/extract_test_t.txt", "t");
    writeFile(tree + "QMV/q.txt", "q");
    writeFile(tree + "Other/y.txt", "y");
    writeFile(tree + "z.txt", "z");
    return tree;
}

// Top-level names handed to 7z, relative to the tree; every path inside the archive starts with
// one of them.
const std::vector<std::string> kRoots = {"InstallDir", "AppData", "TEMP", "QMV", "Other", "z.txt"};

// The parameter picks the coder for make7z: false gives LZMA2, true gives BCJ2 with LZMA streams.
class ExtractTest : public ::testing::TestWithParam<bool> {};

TEST_P(ExtractTest, RootsMapAndProgressRuns) {
    const std::string root = scratch();
    const std::string archive = make7z(clientTree(root), kRoots, GetParam());
    const std::string install = root + "inst/";
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    // The archive is wrapped as a program file with a trailer, so the decompressor has to locate
    // it through the payload path.
    core.decompressor().setPayloadPath(makePayloadFile(root + "halvin", readFile(archive)));
    // The events are read right after this call with no waitFor, so the test relies on the finish
    // report being made before startDecompress returns.
    core.startDecompress(false);
    ASSERT_EQ(obs.snapshot(), std::vector<std::string>{"finish:1"});

    // Expected places per root: InstallDir and QMV items go under the install folder with the root
    // dropped, AppData items go into the set-up folder, and TEMP items go into the system temp
    // folder.
    const std::string setup = setupFolderOf(win::utf8ToUtf16(install), false);
    const struct {
        std::string path, text;
    } placed[] = {
        {install + "bin/a.dll", "a"},
        {setup + "x.ini", "x"},
        {win::tempFolder() + "extract_test_t.txt", "t"},
        {install + "q.txt", "q"},
        {install + "y.txt", "y"},
        {install + "z.txt", "z"},
    };
    for (const auto& p : placed) EXPECT_EQ(readFile(p.path), p.text) << p.path;
    struct stat st {};
    // ASSERT first, so that st is only read after stat filled it.
    ASSERT_EQ(stat((install + "run.sh").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // Root entries are skipped; a folder that is not a root lands as named.
    EXPECT_FALSE(fs::exists(install + "InstallDir"));
    // Like InstallDir, QMV is a root that is stripped rather than created.
    EXPECT_FALSE(fs::exists(install + "QMV"));
    EXPECT_TRUE(fs::is_directory(install + "Other"));

    // 0.1 first, then item i of n at i * 0.7 / n.
    ASSERT_GE(obs.progress.size(), 8u);
    EXPECT_EQ(obs.progress[0].fraction, 0.1);
    EXPECT_EQ(obs.progress[0].text, "正在安装...");
    // n counts the item reports. With n = 10, item 0 reports 0.0, item 5 reports 0.35 and item 9
    // reports 0.63, so extraction alone never reaches 0.7.
    const std::size_t n = obs.progress.size() - 1;
    bool sawShortName = false;
    for (std::size_t i = 0; i < n; ++i) {
        // DOUBLE_EQ allows for the last bits of rounding in i * 0.7 / n.
        EXPECT_DOUBLE_EQ(obs.progress[i + 1].fraction, i * 0.7 / n);
        // rfind(prefix, 0) == 0 is a starts-with test on the progress text.
        EXPECT_EQ(obs.progress[i + 1].text.rfind("正在解压文件:", 0), 0u);
        // The text carries only the last path component (a.dll), not InstallDir/bin/a.dll.
        sawShortName = sawShortName || obs.progress[i + 1].text == "正在解压文件:a.dll";
    }
    EXPECT_TRUE(sawShortName);
}

// Each test of the suite runs twice; the lambda names the instances by coder so failures show
// which archive kind broke.
INSTANTIATE_TEST_SUITE_P(Coders, ExtractTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BCJ2" : "LZMA2"; });

// Item names are the archive's UTF-8 names whatever the process's locale:
// Chinese file and folder names under every root, installed in the C locale.
TEST(Extract, ChineseNamesInTheCLocale) {
    const std::string root = scratch();
    const std::string tree = root + "tree/";
    writeFile(tree + "InstallDir/课件/第一课.txt", "lesson");
    writeFile(tree + "AppData/设置/用户.ini", "user");
    writeFile(tree + "中文根/说明.txt", "notes");
    fs::create_directories(tree + "InstallDir/空文件夹");
    // No coder argument, so this archive is LZMA2; 中文根 is passed as a top-level entry alongside
    // the two roots.
    const std::string archive = make7z(tree, {"InstallDir", "AppData", "中文根"});
    const std::string install = root + "安装/";

    // setlocale returns a pointer to storage that the next call may overwrite, so the name is
    // copied into a std::string before the locale is switched.
    const std::string before = setlocale(LC_ALL, nullptr);
    ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.decompressor().setPayloadPath(makePayloadFile(root + "halvin", readFile(archive)));
    core.startDecompress(false);
    // The locale is restored before any assertion, because a failing ASSERT returns early and
    // would leave later tests in the C locale.
    setlocale(LC_ALL, before.c_str());

    ASSERT_EQ(obs.snapshot(), std::vector<std::string>{"finish:1"});
    const std::string setup = setupFolderOf(win::utf8ToUtf16(install), false);
    EXPECT_EQ(readFile(install + "课件/第一课.txt"), "lesson");
    EXPECT_EQ(readFile(setup + "设置/用户.ini"), "user");
    EXPECT_EQ(readFile(install + "说明.txt"), "notes");
    // An empty folder in the archive still has to be created.
    EXPECT_TRUE(fs::is_directory(install + "空文件夹"));
    bool sawShortName = false;
    for (const auto& p : obs.progress)
        sawShortName = sawShortName || p.text == "正在解压文件:第一课.txt";
    EXPECT_TRUE(sawShortName);
}

// A payload damaged in its middle: the previous install stays as it was
// (its version folder, its files, its caches) and nothing of the new one
// is left anywhere, in the install folder, the set-up folder or TEMP.
TEST(Extract, DamagedPayloadKeepsThePreviousInstall) {
    const std::string root = scratch();
    const std::string tree = root + "tree/";
    // A fixed seed makes the random bytes, and so the damaged archive, the same on every run;
    // random data does not compress, so the archive stays about as large as its 327,680 bytes of
    // library content.
    std::mt19937 rng(68);
    for (int i = 0; i < 40; ++i) {
        std::string bytes(8192, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        writeFile(tree + "InstallDir/2.0.0.20/lib" + std::to_string(i) + ".so", bytes);
    }
    writeFile(tree + "InstallDir/studara", "new client");
    writeFile(tree + "InstallDir/Launcher.xml", "<LauncherInfo/>");
    writeFile(tree + "AppData/new.ini", "new");
    writeFile(tree + "TEMP/damaged_payload_new.txt", "new");
    std::string archive = readFile(make7z(tree, {"InstallDir", "AppData", "TEMP"}));
    // Sixteen bytes at the middle are XORed with 0x5A, which changes every one of them; this
    // happens after make7z and before the payload file is wrapped.
    for (std::size_t i = archive.size() / 2; i < archive.size() / 2 + 16; ++i) archive[i] ^= 0x5A;

    const std::string install = root + "inst/";
    writeFile(install + "studara", "old client");
    writeFile(install + "1.0.0.1/libold.so", "old library");
    const std::string launcherXml =
        "<LauncherInfo><VersionInfo zqPath=\"1.0.0.1\" Enable=\"1\" Index=\"1\"/></LauncherInfo>";
    writeFile(install + "Launcher.xml", launcherXml);
    const std::string setup = setupFolderOf(win::utf8ToUtf16(install), true);
    writeFile(setup + "updatefiles/pending.bin", "update");
    // Recursive, relative and sorted, so two listings compare equal whatever the directory
    // iteration order.
    const auto listing = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(e.path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // The temp folder is compared one level deep, by full path.
    const auto entries = [](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> installBefore = listing(install);
    const std::vector<std::string> setupBefore = listing(setup);
    // All three snapshots are taken before the run starts.
    const std::vector<std::string> tempBefore = entries(win::tempFolder());

    RecordingObserver obs;
    HalvinCore core(&obs);
    core.setInstallDir(win::utf8ToUtf16(install));
    core.decompressor().setPayloadPath(makePayloadFile(root + "halvin", archive));
    core.startDecompress(false);
    // EXPECT rather than ASSERT, so that the folder checks still run when the report is wrong.
    EXPECT_EQ(obs.snapshot(), std::vector<std::string>{"finish:0"});

    EXPECT_EQ(listing(install), installBefore);
    EXPECT_EQ(listing(setup), setupBefore);
    EXPECT_EQ(readFile(install + "studara"), "old client");
    EXPECT_EQ(readFile(install + "1.0.0.1/libold.so"), "old library");
    EXPECT_EQ(readFile(install + "Launcher.xml"), launcherXml);
    EXPECT_EQ(readFile(setup + "updatefiles/pending.bin"), "update");
    // Nothing from the new payload stays in TEMP, damaged_payload_new.txt included.
    EXPECT_EQ(entries(win::tempFolder()), tempBefore);
}

// Calls extractArchive directly with a CDiskOutputer, without going through HalvinCore.
TEST(Extract, NameInTheWayIsMovedAside) {
    const std::string root = scratch();
    const std::string archive = make7z(clientTree(root), kRoots);
    const std::string install = root + "inst/";
    // A folder holds the file's name, and an older ".old" is there.
    writeFile(install + "bin/a.dll/inside", "old folder");
    writeFile(install + "bin/a.dll.old", "older");
    // The log is reset so that countLines below sees only this extraction's entries.
    freshLog();
    RecordingObserver obs;
    CDiskOutputer out(win::utf8ToUtf16(install), &obs);
    const std::string bytes = readFile(archive);
    ASSERT_TRUE(extractArchive(bytes.data(), bytes.size(), out, nullptr));
    // The expected result: the folder in the way ends up as a.dll.old, replacing the older file of
    // that name, and a.dll is written on the first try.
    EXPECT_EQ(readFile(install + "bin/a.dll"), "a");
    EXPECT_EQ(readFile(install + "bin/a.dll.old/inside"), "old folder");
    EXPECT_EQ(
        countLines(logLines(), "strFilePath=" + install + "bin/a.dll, nTryCount=1, bResult=1"), 1);
}

TEST(Extract, ItemThatCannotBeWrittenStopsIt) {
    const std::string root = scratch();
    const std::string archive = make7z(clientTree(root), kRoots);
    const std::string install = root + "inst/";
    // A plain file named bin blocks the folder that bin/a.dll needs, so every write of a.dll
    // fails.
    writeFile(install + "bin", "a file where a folder must go");
    freshLog();
    RecordingObserver obs;
    CDiskOutputer out(win::utf8ToUtf16(install), &obs);
    const std::string bytes = readFile(archive);
    std::string failed;
    EXPECT_FALSE(extractArchive(bytes.data(), bytes.size(), out, nullptr, &failed));
    // failed holds the item's name as stored in the archive, root included, and not the install
    // path; the log shows that five tries were made.
    EXPECT_EQ(failed, "InstallDir/bin/a.dll");
    EXPECT_EQ(
        countLines(logLines(), "strFilePath=" + install + "bin/a.dll, nTryCount=5, bResult=0"), 1);
}

// Each row builds a one-item archive whose item name must be refused, and checks that nothing was
// written inside or outside the install folder.
TEST(Extract, UnsafeItemsNeverWriteOutside) {
    const std::string root = scratch();
    writeFile(root + "src/x", "payload");
    // The link points outside the tree; it is used only by the link archive at the end of this
    // test.
    symlink("/etc/passwd", (root + "src/lnk").c_str());
    // The install folder sits three levels below root, so a name like "../x" joined onto it would
    // land at deep/er/x, still inside the scratch folder.
    const std::string install = root + "deep/er/inst/";
    const struct {
        const char* name;     // the item's name in the archive
        const char* outside;  // where a careless writer would have put it
    } rows[] = {
        {"../x", "deep/er/x"},
        {"InstallDir/../../x", "deep/er/x"},
        {"/abs-item-of-the-test/x", nullptr},
        {"a//b", nullptr},
        {"InstallDir/./x", nullptr},
        {"C:/x", nullptr},
        {"InstallDir/back\\slash", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string archive = root + "bad.7z";
        // The previous row's archive is removed so that bsdtar writes a fresh one.
        fs::remove(archive);
        // The -s expression ",^x$,NAME," renames the file x to the row's name; -P keeps a leading
        // / and .. components that bsdtar would otherwise strip.
        ASSERT_EQ(run({"bsdtar", "-P", "--format", "7zip", "-cf", archive, "-s",
                       std::string(",^x$,") + row.name + ",", "x"},
                      root + "src"),
                  0);
        RecordingObserver obs;
        CDiskOutputer out(win::utf8ToUtf16(install), &obs);
        const std::string bytes = readFile(archive);
        std::string failed;
        EXPECT_FALSE(extractArchive(bytes.data(), bytes.size(), out, nullptr, &failed));
        // The refused item is named in failed exactly as the row spelt it.
        EXPECT_EQ(failed, row.name);
        if (row.outside) {
            EXPECT_FALSE(fs::exists(root + row.outside));
        }
        EXPECT_FALSE(fs::exists("/abs-item-of-the-test"));
        // The install folder is either never created or left empty.
        EXPECT_TRUE(!fs::exists(install) || fs::is_empty(install));
    }
    // A link entry is skipped, and the rest goes on.
    const std::string archive = root + "link.7z";
    // Without -P; the two substitutions place the link and the file under InstallDir.
    ASSERT_EQ(run({"bsdtar", "--format", "7zip", "-cf", archive, "-s", ",^lnk$,InstallDir/lnk,",
                   "-s", ",^x$,InstallDir/x,", "lnk", "x"},
                  root + "src"),
              0);
    freshLog();
    RecordingObserver obs;
    CDiskOutputer out(win::utf8ToUtf16(install), &obs);
    const std::string bytes = readFile(archive);
    // A link item does not fail the extraction.
    EXPECT_TRUE(extractArchive(bytes.data(), bytes.size(), out, nullptr));
    // symlink_status looks at the link itself, so a link pointing at /etc/passwd would be seen
    // even though its target exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(install + "lnk")));
    EXPECT_EQ(readFile(install + "x"), "payload");
    EXPECT_EQ(countLines(logLines(), "skip link item InstallDir/lnk"), 1);
}

// Archives that are damaged as a whole fail without naming an item.
TEST(Extract, BrokenArchivesFail) {
    const std::string root = scratch();
    const std::string bytes = readFile(make7z(clientTree(root), kRoots));
    const struct {
        const char* what;
        std::string data;
    } rows[] = {
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"not an archive", std::string(1000, 'x')},
        {"empty", std::string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RecordingObserver obs;
        CDiskOutputer out(win::utf8ToUtf16(root + "inst/"), &obs);
        // The "unset" sentinel proves that extractArchive writes failed, clearing it, even when no
        // item is to blame.
        std::string failed = "unset";
        EXPECT_FALSE(extractArchive(row.data.data(), row.data.size(), out, nullptr, &failed));
        EXPECT_EQ(failed, "");
    }
}

}  // namespace
