/*
 * Checks wbcommon helpers: file names derived from URLs, folders under XDG_DATA_HOME, module paths
 * from /proc/self/exe, code-page conversions, CounterTimer's tick count, TranslatorLoader's load
 * and unload cycle, and the records jvlog writes, read back through a log capture.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTimerEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win/clock.h"
#include "platform/win/strings.h"
#include "testing/log_capture.h"
#include "wbcommon/counter_timer.h"
#include "wbcommon/jvlog.h"
#include "wbcommon/translator_loader.h"
#include "wbcommon/wb_utils.h"

namespace {

// Creates one QCoreApplication for the process and never deletes it. argc and argv are static
// because Qt keeps referring to them after construction.
QCoreApplication* app() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "wbcommon_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    return QCoreApplication::instance();
}

QString sha1(const QString& s) {
    return QString::fromLatin1(
        QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The name is the last segment after '/' or '\' once the query and fragment are cut. An empty
// segment, "." or "..", or empty input falls back to the SHA-1 hex of the URL. Both overloads must
// agree.
TEST(FileNameFromUrl, Table) {
    const struct {
        const char* url;
        const char* name;  // null: the SHA-1 of the URL
    } cases[] = {
        {"http://a/b.png", "b.png"},
        {"https://h/p/c.jpg?x=1/2#f", "c.jpg"},
        {"https://h/p/c.jpg#frag/x", "c.jpg"},
        {"c:\\dir\\d.bmp", "d.bmp"},
        {"plain", "plain"},
        {"http://a/dir/", nullptr},
        {"http://a/..", nullptr},
        {"http://a/.", nullptr},
        {"http://a/x\\..", nullptr},
        {"", nullptr},
        {"?q", nullptr},
    };
    for (const auto& c : cases) {
        const QString url = QString::fromUtf8(c.url);
        const QString expected = c.name ? QString::fromUtf8(c.name) : sha1(url);
        EXPECT_EQ(getFileNameFromUrl(url), expected) << c.url;
        EXPECT_EQ(getFileNameFromUrl(std::string(c.url)), expected.toStdString()) << c.url;
    }
    // A URL with an embedded NUL also hashes.
    const QString withNul = QStringLiteral("http://a/b") + QChar(u'\0') + QStringLiteral("c");
    EXPECT_EQ(getFileNameFromUrl(withNul), sha1(withNul));
    // The fallback is 40 hex digits even for an empty string.
    EXPECT_EQ(sha1(QString()).size(), 40);
}

TEST(Folders, UnderTheApplicationDataFolder) {
    const std::string data = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(getAppDataFolder(), data + "/studara/");
    EXPECT_EQ(getBusinessFolder(), data + "/studara/business/education/");
    EXPECT_EQ(getBusinessFolderW(), win::utf8ToUtf16(getBusinessFolder()));
    const std::u16string dl = getDownloadFolder();
    EXPECT_EQ(win::utf16ToUtf8(dl), data + "/studara/business/education/download/");
    // getDownloadFolder also creates the directory it returns.
    EXPECT_TRUE(std::filesystem::is_directory(win::utf16ToUtf8(dl)));
    const std::u16string deep = dl + u"7/x/";
    // createFolder makes every missing level and refuses an empty path.
    EXPECT_TRUE(createFolder(deep));
    EXPECT_TRUE(std::filesystem::is_directory(win::utf16ToUtf8(deep)));
    EXPECT_FALSE(createFolder(u""));
}

// The expected folder is the executable's path up to its last '/'. An unknown module falls back to
// it, and a ModulePath built with false reports the name itself as its folder.
TEST(ModulePaths, ExecutableAndModules) {
    const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    const std::u16string exeFolder = win::utf8ToUtf16(exe.substr(0, exe.find_last_of('/') + 1));
    EXPECT_EQ(getModuleFolder(), exeFolder);
    EXPECT_EQ(getModuleFolder(u"no-such-module.so"), exeFolder);
    const ModulePath own(u"libplatwin.so", true);
    EXPECT_EQ(own.getFolder(), exeFolder);  // the libraries sit beside the tests
    EXPECT_EQ(own.getExeFolder(), exeFolder);
    EXPECT_EQ(own.getModuleName(), u"libplatwin.so");
    const ModulePath named(u"libplatwin.so", false);
    EXPECT_EQ(named.getFolder(), u"libplatwin.so");
}

// Null inputs give empty results; wstringToAnsi yields UTF-8 here, and CP_GBK maps 中 to D6 D0 both
// ways.
TEST(TextConversions, CodePages) {
    EXPECT_EQ(qStringToStdWString(QStringLiteral("é😀")), u"é😀");
    EXPECT_EQ(stdWStringToQString(u"é😀"), QStringLiteral("é😀"));
    EXPECT_EQ(wstringToAnsi(u"é"), "\xC3\xA9");
    EXPECT_EQ(wideToMultiByte(nullptr, win::CP_UTF8), "");
    EXPECT_EQ(wideToMultiByte(u"中", win::CP_GBK), "\xD6\xD0");
    EXPECT_EQ(multiByteToWide("\xD6\xD0", win::CP_GBK), u"中");
    EXPECT_EQ(multiByteToWide(nullptr, win::CP_ACP), u"");
}

// startTime reads the manual clock: 1'000'000 plus the 250 ms advanced. Timer events carrying the
// timer's id each count and emit timeout, while another id is ignored. Restarting keeps the count,
// and stop resets it to 0.
TEST(CounterTimer, CountsTimeoutsUntilStopped) {
    app();
    win::ManualClock clock(0, 1'000'000);
    CounterTimer t;
    int timeouts = 0;
    QObject::connect(&t, &QTimer::timeout, [&] { ++timeouts; });
    EXPECT_EQ(t.getCount(), 0);
    clock.advanceMs(250);
    t.start(60000);
    EXPECT_EQ(t.startTime(), 1'000'250);
    for (int i = 0; i < 3; ++i) {
        QTimerEvent e(t.timerId());
        QCoreApplication::sendEvent(&t, &e);
    }
    QTimerEvent other(t.timerId() + 1000);
    QCoreApplication::sendEvent(&t, &other);
    EXPECT_EQ(t.getCount(), 3);
    EXPECT_EQ(timeouts, 3);
    t.start();
    EXPECT_EQ(t.getCount(), 3);
    EXPECT_TRUE(t.isActive());
    t.stop();
    EXPECT_EQ(t.getCount(), 0);
    EXPECT_FALSE(t.isActive());
}

// instance() returns one shared loader. Loading with no file leaves it unloaded. Once
// lang/zh-CN.qm exists, load for u"1033" succeeds and languageId reports u"2052". A second unload
// must be harmless.
TEST(TranslatorLoader, LoadsOnceAndUnloads) {
    app();
    TranslatorLoader* tl = TranslatorLoader::instance();
    EXPECT_EQ(tl, TranslatorLoader::instance());
    const std::string folder = std::string(std::getenv("TMPDIR")) + "/tr/";
    tl->load(win::utf8ToUtf16(folder), u"1033");
    EXPECT_FALSE(tl->isLoaded());  // no file yet

    std::filesystem::create_directories(folder + "lang");
    // The smallest translation file: the magic and no sections.
    const unsigned char magic[] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                   0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
    std::ofstream(folder + "lang/zh-CN.qm", std::ios::binary)
        .write(reinterpret_cast<const char*>(magic), sizeof magic);
    tl->load(win::utf8ToUtf16(folder), u"1033");
    EXPECT_TRUE(tl->isLoaded());
    EXPECT_EQ(tl->languageId(), u"2052");
    tl->unload();
    EXPECT_FALSE(tl->isLoaded());
    tl->unload();
}

// Five calls yield three records: the empty format and %n write nothing. %5.2f pads 2.5 to "
// 2.50", and %-3d left-aligns 4.
TEST(JvLog, FormatsOneRecordUnderItsTag) {
    orvtest::LogCapture log;
    jvloginfo("ZelWhiteboardJV", u"user info:(uid:%I64d role:%d)", 4294967297LL, 3);
    jvlogerror("ZelWhiteboardJV", u"c2s_undo : (session == null)");
    jvlog("p: ", "T", u"%s|%hs|%S|%c|%5.2f|%x|%u|%%|%-3d|", u"wide中", "narrow", "N", u'é', 2.5,
          255u, 7u, 4);
    jvlog("p: ", "T", u"");
    jvlog("p: ", "T", u"%n", nullptr);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].module, "ZelWhiteboardJV");
    EXPECT_EQ(lines[0].text, u"jvloginfo: user info:(uid:4294967297 role:3)");
    EXPECT_EQ(lines[1].text, u"jvlogerror: c2s_undo : (session == null)");
    EXPECT_EQ(lines[2].module, "T");
    EXPECT_EQ(lines[2].text, u"p: wide中|narrow|N|é| 2.50|ff|7|%|4  |");
}

}  // namespace
