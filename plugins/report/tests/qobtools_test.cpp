// File tools, text makers and dated folder names, on a fixed clock where
// time matters.
#include "plugins/report/qobtools.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/win/clock.h"
#include "plugins/report/qobfolder.h"
#include "plugins/report/tests/report_test_env.h"
#include "testing/test_util.h"

namespace {

using namespace ZelStatis;
namespace fs = std::filesystem;

// 2021-03-04 09:05:07.042 UTC.
constexpr std::int64_t kFixedMs = 1614848707042;

TEST(QobTools, MakedirTellsExistingMadeAndFailed) {
    rpt::TempDir dir;
    const fs::path fresh = dir.path() / "a" / "b";
    // Both a and b are missing here, so one call makes the missing parent too, and 0 reports that
    // the folder was made.
    EXPECT_EQ(QobTools::zMakedir(fresh), 0);
    EXPECT_TRUE(QobTools::zIsDir(fresh));
    // A second call on the same path gives 2000, not 0, so a caller can tell an existing folder
    // from one it just made.
    EXPECT_EQ(QobTools::zMakedir(fresh), 2000);
    rpt::writeFile(dir.path() / "file", "x");
    EXPECT_EQ(QobTools::zMakedir(dir.path() / "file" / "sub"), -1);  // a file in the way
}

TEST(QobTools, NamesAndExtensions) {
    rpt::TempDir dir;
    fs::create_directories(dir.path() / "with.dot");
    rpt::writeFile(dir.path() / "plain.txt", "x");
    // For an existing folder the base name drops the part from the dot onward: "with.dot" gives
    // "with".
    EXPECT_EQ(QobTools::zFolderBaseName(dir.path() / "with.dot"), u"with");
    // TempDir paths end in '/', so the last path part is empty and so is the base name; this is
    // not the INVALID case.
    EXPECT_EQ(QobTools::zFolderBaseName(dir.path()), u"");  // ends with a separator
    // A regular file or a missing path gives the text INVALID rather than an empty string.
    EXPECT_EQ(QobTools::zFolderBaseName(dir.path() / "plain.txt"), u"INVALID");
    EXPECT_EQ(QobTools::zFolderBaseName(dir.path() / "missing"), u"INVALID");

    // zExtension keeps the dot and the letter case. A name that only starts with a dot, or has no
    // dot, gives INVALID. A trailing dot gives "." alone.
    const struct {
        std::u16string name;
        std::u16string ext;
    } exts[] = {{u"a.zip", u".zip"},
                {u"a.b.ZIP", u".ZIP"},
                {u".zip", u"INVALID"},
                {u"none", u"INVALID"},
                {u"a.", u"."}};
    for (const auto& e : exts) EXPECT_EQ(QobTools::zExtension(e.name), e.ext);
    // zIsZip matches the lower-case ".zip" only, so "n1.ZIP" is not a zip.
    EXPECT_TRUE(QobTools::zIsZip("/x/n1.zip"));
    EXPECT_FALSE(QobTools::zIsZip("/x/n1.ZIP"));
    // A trailing separator is ignored ("/a/zq/" gives "zq"), while ".." gives empty text.
    EXPECT_EQ(QobTools::zFolderName("/a/zq/"), u"zq");
    EXPECT_EQ(QobTools::zFolderName(".."), u"");
    EXPECT_EQ(QobTools::zFileName("/a/b/c.lg"), u"c.lg");
}

TEST(QobTools, ArchiveMapSkipsCapitalsFoldersAndSubFolders) {
    rpt::TempDir dir;
    rpt::writeFile(dir.path() / "a-old.zip", "1");
    rpt::writeFile(dir.path() / "b-new.zip", "2");
    rpt::writeFile(dir.path() / "caps.ZIP", "3");
    rpt::writeFile(dir.path() / "sub" / "inner.zip", "4");
    fs::create_directories(dir.path() / "folder.zip");
    // Of the five candidates, caps.ZIP (upper case), sub/inner.zip (one level down) and folder.zip
    // (a folder) are all left out, which leaves two.
    const auto zips = QobTools::zFoldersMapZipsOnestage(dir.path());
    ASSERT_EQ(zips.size(), 2u);
    // Made first, or made within the same clock tick and first by name.
    EXPECT_EQ(zips.front().second.filename(), "a-old.zip");
    EXPECT_EQ(zips.back().second.filename(), "b-new.zip");

    // fileCreateTime counts seconds since the epoch, so a file made just now lies above this
    // bound.
    EXPECT_GT(QobTools::fileCreateTime(dir.path() / "a-old.zip"), 1600000000u);
    // A folder gives 0, and so does a missing file, for both fileCreateTime and zFileSize.
    EXPECT_EQ(QobTools::fileCreateTime(dir.path() / "sub"), 0u);
    EXPECT_EQ(QobTools::fileCreateTime(dir.path() / "missing.zip"), 0u);
    EXPECT_EQ(QobTools::zFileSize(dir.path() / "missing.zip"), 0u);
    EXPECT_EQ(QobTools::zFileSize(dir.path() / "a-old.zip"), 1u);
}

TEST(QobTools, MoveFolderMakesParentsAndReplacesTarget) {
    rpt::TempDir dir;
    rpt::writeFile(dir.path() / "zq" / "a.lg", "a");
    rpt::writeFile(dir.path() / "zq" / "deep" / "b.lg", "b");
    const fs::path to = dir.path() / "x" / "y" / "zq";
    // The target's parents x and y do not exist yet; the move makes them.
    ASSERT_TRUE(QobTools::zMoveFolder(dir.path() / "zq", to));
    EXPECT_FALSE(fs::exists(dir.path() / "zq"));
    EXPECT_EQ(rpt::readFile(to / "deep" / "b.lg"), "b");
    // The new parent y holds exactly one entry, the moved folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(to.parent_path()), fs::directory_iterator()), 1);

    // An existing target goes first; a file source is refused.
    rpt::writeFile(dir.path() / "again" / "c.lg", "c");
    // The target already holds a.lg from the first move. Afterwards only c.lg is there, so the
    // target is replaced, not merged.
    ASSERT_TRUE(QobTools::zMoveFolder(dir.path() / "again", to));
    EXPECT_FALSE(fs::exists(to / "a.lg"));
    EXPECT_TRUE(fs::exists(to / "c.lg"));
    rpt::writeFile(dir.path() / "plain", "p");
    EXPECT_FALSE(QobTools::zMoveFolder(dir.path() / "plain", dir.path() / "t"));
    EXPECT_FALSE(QobTools::zMoveFolder(dir.path() / "none", dir.path() / "t2"));

    rpt::writeFile(dir.path() / "f1", "1");
    rpt::writeFile(dir.path() / "f2", "2");
    // zMoveFile overwrites an existing target: f2 now holds f1's text "1".
    EXPECT_TRUE(QobTools::zMoveFile(dir.path() / "f1", dir.path() / "f2"));
    EXPECT_EQ(rpt::readFile(dir.path() / "f2"), "1");
    // f1 is gone after the first move, so moving it again fails.
    EXPECT_FALSE(QobTools::zMoveFile(dir.path() / "f1", dir.path() / "f3"));
    EXPECT_TRUE(QobTools::zRemoveFile(dir.path() / "f2"));
    // Removing a file that no longer exists reports false.
    EXPECT_FALSE(QobTools::zRemoveFile(dir.path() / "f2"));
    EXPECT_FALSE(QobUtils::RemoveDir(""));
}

TEST(QobUtils, GuidAndTimeTexts) {
    // The GUID must be in lower-case hex, in groups of 8-4-4-4-12.
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    const std::string a = QobUtils::NewGuid();
    EXPECT_TRUE(std::regex_match(a, guid)) << a;
    EXPECT_NE(a, QobUtils::NewGuid());

    // UTC and the manual clock fix every text exactly. NowText keeps the milliseconds (.042), and
    // secondsNow truncates them: 1614848707042 / 1000 = 1614848707.
    orvtest::ScopedTz tz("UTC");
    win::ManualClock clock(0, kFixedMs);
    EXPECT_EQ(QobUtils::NowText(), "2021-03-04 09:05:07.042");
    EXPECT_EQ(QobUtils::todayText(), u"2021-03-04");
    EXPECT_EQ(QobUtils::secondsNow(), 1614848707u);
    // widen takes the byte \xe5 as the code point U+00E5, one code unit per byte, so a byte that
    // is not valid UTF-8 on its own still converts.
    EXPECT_EQ(QobUtils::widen("\xe5"
                              "a"),
              std::u16string(u"\u00e5a"));
}

TEST(QobFolderName, NewFolderPathOnAFixedClock) {
    orvtest::ScopedTz tz("UTC");
    win::ManualClock clock(0, kFixedMs);
    rpt::TempDir dir;
    // The name is prefix_date(time with dashes)[index]_milliseconds, and index 3 is padded to
    // "[03]".
    const fs::path p = newFolderPath(dir.path(), 3);
    EXPECT_EQ(p.filename().string(), "ZelOrvantoTCR_2021-03-04(09-05-07)[03]_1614848707042");
    fs::create_directories(p);
    QobFolder f(p);
    EXPECT_EQ(f.prefix, u"ZelOrvantoTCR");
    EXPECT_EQ(f.date, u"2021-03-04");
    EXPECT_EQ(f.indexText, u"03");
    EXPECT_EQ(f.index, 3);
    EXPECT_EQ(f.time, 1614848707042u);
    // Validity needs the stamp to lie strictly before the clock: at equal milliseconds the folder
    // is not valid yet.
    EXPECT_FALSE(f.valid);  // its time has not passed yet
    clock.advanceMs(1);
    // valid does not follow the clock by itself; set re-reads the path, and only then does it see
    // the advanced clock.
    f.set(p);
    EXPECT_TRUE(f.valid);
}

TEST(QobFolderName, Validity) {
    orvtest::ScopedTz tz("UTC");
    win::ManualClock clock(0, kFixedMs);
    rpt::TempDir dir;
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"ZelOrvantoTCR_2021-03-04(09-05-07)[01]_1614848707000", true},
        {"ZelOrvantoTCR_2021-03-04(09-05-07)[7]_1", true},
        {"zelorvantotcr_2021-03-04(09-05-07)[01]_1614848707000", false},  // letter case
        {"OtherWord_2021-03-04(09-05-07)[01]_1614848707000", false},
        {"ZelOrvantoTCR_2021-03-04(09-05-07)[01]_", false},             // no time
        {"ZelOrvantoTCR_2021-03-04(09-05-07)[01]", false},              // one '_'
        {"ZelOrvantoTCR_2021-03-04(09-05-07)[]_1614848707000", false},  // empty index
        {"ZelOrvantoTCR_2021-03-04(09-05-07)[x1]_1614848707000", false},
        {"ZelOrvantoTCR_2021-03-04[01]_1614848707000", false},            // no '('
        {"ZelOrvantoTCR_2021-03-04(09-05-07)[01]_1614848707043", false},  // in the future
        {"ZelOrvantoTCR_2021-03-04(09-05-07)[01]_99999999999999999999999", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a real folder, because a file or a missing path is never valid.
        fs::create_directories(dir.path() / c.name);
        EXPECT_EQ(QobFolder(dir.path() / c.name).valid, c.valid);
    }
    // A file with an otherwise valid name gets the name INVALID, so only folders qualify.
    rpt::writeFile(dir.path() / "ZelOrvantoTCR_2021-03-04(09-05-07)[02]_1614848707000.f", "");
    QobFolder file(dir.path() / "ZelOrvantoTCR_2021-03-04(09-05-07)[02]_1614848707000.f");
    EXPECT_EQ(file.name, u"INVALID");
    EXPECT_FALSE(file.valid);
    EXPECT_FALSE(QobFolder(dir.path() / "missing").valid);
}

}  // namespace
