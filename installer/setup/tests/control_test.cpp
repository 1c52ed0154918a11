// The controller: command line, folder validation, silent exit codes, and the
// interactive road through a recording bridge in place of the windows.
#include "installer/setup/halvin_control.h"
#include "installer/setup/halvin_ui.h"
#include "installer/setup/setup_command_line.h"
#include "installer/setup/setup_texts.h"
#include "installer/setup/tests/halvin_test_util.h"
#include "platform/win/folders.h"
#include "platform/win/instance_lock.h"
#include "platform/win/registry.h"

namespace {

using namespace halvintest;

using Words = std::vector<std::u16string>;

// Each row's text is split by splitSetupCommandLine and compared with its words. The rows show
// blanks, tabs, newlines and '=' all acting as separators, so "-silence=/opt/x" gives two words. A
// closing quote ends a word ("\"ab\"cd" gives ab and cd), while a quote inside a word is kept. An
// unclosed quote runs to the end of the text, an empty quoted word is dropped, and a lone '\r'
// stays in its word.
TEST(CommandLine, SplitsAsTheArgumentList) {
    const struct {
        std::u16string text;
        Words words;
    } rows[] = {
        {u"halvin -silence", {u"halvin", u"-silence"}},
        {u"halvin -silence /opt/x", {u"halvin", u"-silence", u"/opt/x"}},
        {u"halvin -silence=/opt/x", {u"halvin", u"-silence", u"/opt/x"}},
        {u"\"/a b/halvin\" -silence \"/my apps/x\"", {u"/a b/halvin", u"-silence", u"/my apps/x"}},
        {u"\"ab\"cd", {u"ab", u"cd"}},
        {u"a\"b c", {u"a\"b", u"c"}},
        {u"x \"open", {u"x", u"open"}},
        {u" \t\n= ", {}},
        {u"a\r\nb", {u"a\r", u"b"}},
        {u"\"\" a", {u"a"}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(splitSetupCommandLine(r.text), r.words) << win::utf16ToUtf8(r.text);
    // argv with blanks stays word for word.
    char a0[] = "/a b/halvin", a1[] = "-silence", a2[] = "/my apps/x";
    // setupCommandLineText builds one text from these three argv entries. Splitting that text must
    // give back the same three words, blanks included, so the text has to quote the two entries
    // that hold blanks.
    char* argv[] = {a0, a1, a2};
    EXPECT_EQ(splitSetupCommandLine(setupCommandLineText(3, argv)),
              (Words{u"/a b/halvin", u"-silence", u"/my apps/x"}));
}

// The rows show the rules: a path must be absolute and is trimmed of outer blanks, and a folder
// that does not exist yet is accepted. A path that is only the root or empty is refused, as is one
// with any of the characters : * ? " < > |. A segment made only of blanks is refused mid-path, but
// trailing blanks after a final '/' pass.
TEST(InstallPath, Validation) {
    const struct {
        std::u16string path;
        bool valid;
    } rows[] = {
        {u"/tmp/x", true},      {u"  /tmp/x  ", true},  {u"/no/such/root/yet", true},
        {u"/tmp//x/", true},    {u"/tmp/学生端", true}, {u"/", false},
        {u"///", false},        {u"", false},           {u"   ", false},
        {u"relative/x", false}, {u"/tmp/a:b", false},   {u"/tmp/a*b", false},
        {u"/tmp/a?", false},    {u"/tmp/\"q\"", false}, {u"/tmp/<a>", false},
        {u"/tmp/a|b", false},   {u"/tmp/a/ /b", false}, {u"/tmp/a/  ", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(isValidInstallPath(r.path), r.valid) << win::utf16ToUtf8(r.path);
    // trimBlanks strips spaces only, so a string of spaces becomes empty while the tabs in "\ta\t"
    // stay.
    EXPECT_EQ(trimBlanks(u"  a b  "), u"a b");
    EXPECT_EQ(trimBlanks(u"   "), u"");
    EXPECT_EQ(trimBlanks(u"\ta\t"), u"\ta\t");
    // A path that does not exist yet still reports the free space of the disk it would go on,
    // whereas a relative path reports 0.
    EXPECT_GT(freeSpaceMiB(u"/tmp/not/yet"), 0.0);
    EXPECT_EQ(freeSpaceMiB(u"relative"), 0.0);
}

// _initSetupPath takes RootDir from the user registry under kProductKey, falling back to the
// program files folder plus "studara". The value is deleted at the start and at the end so that
// the other tests always see the fallback.
TEST(InstallPath, DefaultFromRootDirOrProgramFiles) {
    win::UserRegistry reg;
    const std::u16string fallback = win::utf8ToUtf16(win::programFilesFolder()) + u"studara";
    reg.deleteValue(kProductKey, u"RootDir");
    EXPECT_EQ(HalvinControl::_initSetupPath(), fallback);
    reg.setString(kProductKey, u"RootDir", u"/ab");  // too short to count
    EXPECT_EQ(HalvinControl::_initSetupPath(), fallback);
    reg.setString(kProductKey, u"RootDir", u"/opt/r/");
    EXPECT_EQ(HalvinControl::_initSetupPath(), u"/opt/r/");
    reg.deleteValue(kProductKey, u"RootDir");
}

// The windows' side: every call the controller makes, in order.
class RecordingUI : public HalvinUI {
public:
    // Each window call is recorded as one event name; onProgress only counts, so the number of
    // progress steps can vary without breaking the event order.
    void showCheckWindow() override { note("check-window"); }
    void showSetupMainUI(const std::u16string& p) override { note("main:" + u8(p)); }
    void onShowRetryUI() override { note("retry"); }
    void onShowZQRunning() override { note("running"); }
    void onShowSetupExist() override { note("setup-exist"); }
    void onProgress(double, const std::u16string&) override { ++progress; }
    void onProgressCount(int, int) override { note("count"); }
    void onPrepareShowMainUI(const std::u16string& p) override { note("prepare:" + u8(p)); }
    void onDecompressFinish() override { note("finish"); }
    void onQuitSetup() override { note("quit-setup"); }

    // The controller may call the UI from another thread, so this waits under m_ for up to 20 s
    // until e appears anywhere in events. It returns false on time-out so that ASSERT_TRUE ends
    // the test.
    bool waitFor(const std::string& e) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(events.begin(), events.end(), e) != events.end();
        });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(m_);
        return events;
    }
    std::atomic<int> progress{0};

private:
    static std::string u8(const std::u16string& s) { return win::utf16ToUtf8(s); }
    // notify_all runs under the lock so that every waitFor rechecks the list after each new event.
    void note(const std::string& e) {
        std::lock_guard<std::mutex> lock(m_);
        events.push_back(e);
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> events;
};

// A payload of two files in the install folder.
std::string smallPayload(const std::string& root) {
    writeFile(root + "tree/InstallDir/a.txt", "a");
    writeFile(root + "tree/InstallDir/sub/b.txt", "b");
    return makePayloadFile(root + "halvin", readFile(make7z(root + "tree/", {"InstallDir"})));
}

// Each row runs a full silent setup and checks its exit code, that no window was shown, and that
// files were written only on success.
TEST(SilentRun, ExitCodes) {
    const std::string root = scratch();
    const std::string payload = smallPayload(root);
    // The first 40 bytes of a good payload, a file that cannot be unpacked.
    writeFile(root + "broken", readFile(payload).substr(0, 40));
    const struct {
        const char* what;
        std::u16string line;  // '$' stands for the scratch folder
        std::string payload;
        bool holdMutex;
        int code;
    } rows[] = {
        {"installed", u"halvin -silence $ok", payload, false, SEC_Success},
        {"equals form", u"halvin -silence=$eq", payload, false, SEC_Success},
        {"blank in the folder", u"halvin -silence \"$a b\"", payload, false, SEC_Success},
        {"invalid folder", u"halvin -silence $a*b", payload, false, SEC_InvalidPath},
        {"no payload", u"halvin -silence $np", root + "broken", false, SEC_DecompressFail},
        {"another installer", u"halvin -silence $ai", payload, true, SEC_SetupExist},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::u16string line = row.line;
        // Only the first '$' is replaced by the scratch folder, so "$a b" becomes "<root>a b"
        // inside its quotes.
        line.replace(line.find(u'$'), 1, win::utf8ToUtf16(root));
        const Words words = splitSetupCommandLine(line);
        // Every row, the '=' form included, must give the program, the flag and the folder.
        ASSERT_EQ(words.size(), 3u);
        std::unique_ptr<win::InstanceLock> other;
        // A lock on kSetupMutexName held by the test makes startSetup see another installer. The
        // lock is released when other leaves scope at the end of the row.
        if (row.holdMutex) {
            other = std::make_unique<win::InstanceLock>(kSetupMutexName);
            ASSERT_TRUE(other->held());
        }
        RecordingUI ui;
        HalvinControl control(&ui);
        control.core().decompressor().setPayloadPath(row.payload);
        control.startSetup(words);
        EXPECT_TRUE(control.silent());
        EXPECT_TRUE(control.quitCalled());
        EXPECT_EQ(control.exitCode(), row.code);
        EXPECT_TRUE(ui.snapshot().empty());  // no window in silent mode
        const bool written = fs::exists(win::utf16ToUtf8(words[2]) + "/sub/b.txt");
        EXPECT_EQ(written, row.code == SEC_Success);
    }
}

// With no folder word the install path is the default one. Here the payload path does not exist,
// so the exit code is SEC_DecompressFail.
TEST(SilentRun, NoFolderTakesTheDefault) {
    RecordingUI ui;
    HalvinControl control(&ui);
    control.core().decompressor().setPayloadPath("/nonexistent");
    control.startSetup({u"halvin", u"-silence"});
    EXPECT_EQ(control.installPath(), HalvinControl::_initSetupPath());
    EXPECT_EQ(control.exitCode(), SEC_DecompressFail);
    int quitWith = 1;
    // A quit handler set afterwards receives exactly the code passed to quitApp.
    control.setQuitHandler([&](int code) { quitWith = code; });
    control.quitApp(-4);
    EXPECT_EQ(quitWith, -4);
}

// Without -silence, startSetup first shows the check window and then prepare with the default
// path. stopCheck is called only after prepare has arrived, so the snapshot holds exactly those
// two events.
TEST(InteractiveRun, CheckThenInstallThroughTheBridge) {
    const std::string root = scratch();
    const std::string install = root + "inst/";
    RecordingUI ui;
    HalvinControl control(&ui);
    control.core().decompressor().setPayloadPath(smallPayload(root));
    control.startSetup({u"halvin"});
    EXPECT_FALSE(control.silent());
    const std::string prepare = "prepare:" + win::utf16ToUtf8(HalvinControl::_initSetupPath());
    ASSERT_TRUE(ui.waitFor(prepare));
    control.stopCheck();
    EXPECT_EQ(ui.snapshot(), (std::vector<std::string>{"check-window", prepare}));

    control.setSetupPath(win::utf8ToUtf16(install));
    control.startDecompress(true);
    ASSERT_TRUE(ui.waitFor("finish"));
    control.stopDecompress();
    EXPECT_GE(ui.progress.load(), 4);  // 0.1, then one per item
    EXPECT_EQ(readFile(install + "sub/b.txt"), "b");
    std::u16string dir;
    // A successful install records the chosen folder as InstallDir under kProductKey.
    EXPECT_TRUE(win::UserRegistry().getString(kProductKey, u"InstallDir", dir));
    EXPECT_EQ(dir, win::utf8ToUtf16(install));
    EXPECT_FALSE(control.quitCalled());
}

// bsdtar renames the archived file x to "../x" with -s, and -P keeps the leading "..". Such an
// item sends the install to the retry page, and a missing payload sends it to quit-setup; in each
// case that is the only event.
TEST(InteractiveRun, FailuresReachTheirWindows) {
    const std::string root = scratch();
    // An item whose name is refused: the retry page.
    ASSERT_EQ(
        run({"sh", "-c", "echo x > x && bsdtar -P --format 7zip -cf bad.7z -s ',^x$,../x,' x"},
            root),
        0);
    const std::string refused = makePayloadFile(root + "refused", readFile(root + "bad.7z"));
    const struct {
        std::string payload;
        std::string shown;
    } rows[] = {
        {refused, "retry"},
        {root + "missing", "quit-setup"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        RecordingUI ui;
        HalvinControl control(&ui);
        control.core().decompressor().setPayloadPath(row.payload);
        control.setSetupPath(win::utf8ToUtf16(root + "inst/"));
        control.startDecompress(true);
        ASSERT_TRUE(ui.waitFor(row.shown));
        control.stopDecompress();
        EXPECT_EQ(ui.snapshot(), std::vector<std::string>{row.shown});
    }
    // Another installer holds the mutex: the check window says so.
    auto other = std::make_unique<win::InstanceLock>(kSetupMutexName);
    ASSERT_TRUE(other->held());
    RecordingUI ui;
    HalvinControl control(&ui);
    control.startSetup({u"halvin"});
    ASSERT_TRUE(ui.waitFor("setup-exist"));
    control.stopCheck();
    // The lock is released before the recheck, so the second check finds no other installer and
    // reaches prepare with the default path.
    other.reset();
    // A second check of one installer keeps finding itself alone.
    control.recheckEnvironment();
    ASSERT_TRUE(ui.waitFor("prepare:" + win::utf16ToUtf8(HalvinControl::_initSetupPath())));
}

}  // namespace
