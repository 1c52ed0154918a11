/*
 * Tests for the utility functions in wexa.h, run against the real environment. They read TMPDIR
 * and XDG_DATA_HOME, write under the temporary folder, and load the built library from the test
 * binary folder. They cover the log and root paths, whole-file binary read and write, recursive
 * folder creation and removal, code-page conversion, library loading with its error code, and the
 * machine id.
 */
#include "platform/wexa/wexa.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win/library.h"
#include "platform/win/machine_id.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

namespace {

// Joins TMPDIR and rest with a slash; the tests need TMPDIR to be set.
std::u16string tmp(const char16_t* rest) {
    return win::utf8ToUtf16(std::getenv("TMPDIR")) + u"/" + rest;
}

TEST(Wexa, Paths) {
    EXPECT_EQ(Wexa::AppDataPath::GetLogPath(),
              win::utf8ToUtf16(std::getenv("XDG_DATA_HOME")) + u"/Orvanto/clientsdk/log/");
    const std::u16string root = Wexa::app::appRootPath();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), u'/');
}

TEST(Wexa, FilesAndFolders) {
    const std::u16string dir = tmp(u"w\u00e9xa/a/b");
    ASSERT_TRUE(Wexa::ufile::CreateAllDirectory(dir));
    const std::u16string file = dir + u"/f.bin";
    std::string data;
    EXPECT_FALSE(Wexa::ufile::ReadFileData(file, data));
    // A NUL and a 0xff byte make the round trip prove the data is handled as raw bytes, not as
    // text.
    const std::string bytes("x\0y\xff", 4);
    ASSERT_TRUE(Wexa::ufile::WriteFileData(file, bytes));
    ASSERT_TRUE(Wexa::ufile::WriteFileData(file, bytes));  // replaces, not appends
    ASSERT_TRUE(Wexa::ufile::ReadFileData(file, data));
    EXPECT_EQ(data, bytes);
    EXPECT_TRUE(Wexa::ufile::DeleteFileOrDirectory(tmp(u"w\u00e9xa")));
    EXPECT_FALSE(Wexa::ufile::ReadFileData(file, data));
    // Writing into a folder that does not exist fails, so WriteFileData does not create parent
    // folders.
    EXPECT_FALSE(Wexa::ufile::WriteFileData(tmp(u"missing/dir/f"), "x"));
}

TEST(Wexa, TextAndLibraries) {
    EXPECT_EQ(Wexa::text::toNarrowString(u"\u00e9a", -1, 0),
              "\xc3\xa9"
              "a");
    // Length 3 covers the two-byte é and the x, so yz is cut off; code page 65001 is UTF-8.
    EXPECT_EQ(Wexa::text::toWideString("\xc3\xa9xyz", 3, 65001), u"\u00e9x");
    EXPECT_EQ(Wexa::system::loadLibraryEx(u"libwexa.so", 0), nullptr) << "relative path refused";
    void* h = Wexa::system::loadLibraryEx(win::utf8ToUtf16(orvtest::binDir()) + u"/libwexa.so", 0);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(Wexa::system::loadLibraryEx(u"/nonexistent/libx.so", 0), nullptr);
    EXPECT_EQ(win::lastLibraryError(), win::ERROR_MOD_NOT_FOUND) << "read like GetLastError";
}

TEST(Wexa, MachineIdIsStableAndOfItsOwnSalt) {
    const std::string mid = Wexa::minfo::getMid();
    // The id is 64 characters long and does not change between calls; a different salt must give a
    // different value.
    EXPECT_EQ(mid.size(), 64u);
    EXPECT_EQ(Wexa::minfo::getMid(), mid);
    EXPECT_NE(win::saltedMachineId("another purpose"), mid);
}

}  // namespace
