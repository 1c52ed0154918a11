/*
 * Exercises ZelFile's static file-system helpers inside a fresh scratch directory per test: write
 * modes, directory creation and removal, copy, rename and symlinks, path splitting, unique names,
 * temp and module paths, write times, filtered listings and the folder-dialog hook. Narrow A, wide
 * W and unsuffixed forms are mixed to show they agree. The fixture names its root after the
 * current test, so tests never share files; TMPDIR must be set, because its value is used directly
 * to build the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mediakit/tessim/zelfile.h"
#include "platform/win/folder_dialog.h"
#include "testing/test_paths.h"

namespace {

using zel::ZelFile;
namespace fs = std::filesystem;

struct FileTest : ::testing::Test {
    void SetUp() override {
        root = std::string(std::getenv("TMPDIR")) + "/zelfile_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clearing first removes anything left by an earlier interrupted run of the same test.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string at(const std::string& name) const { return root + "/" + name; }
    // Binary mode so the stored bytes are compared exactly, with no newline translation.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string root;
};

TEST_F(FileTest, WriteModes) {
    const std::string f = at("w.txt");
    // ModeNoCreate refuses a missing file, so nothing is written.
    EXPECT_FALSE(ZelFile::writeFileA(f, "x", ZelFile::ModeNoCreate, 0)) << "must exist";
    EXPECT_TRUE(ZelFile::writeFile(f, std::string("abc"), 0, 0));
    // The length 2 bounds how many bytes of the literal are written; ModeAppend adds them after
    // "abc".
    EXPECT_TRUE(ZelFile::writeFileA(f, "de", 2, ZelFile::ModeAppend, 0));
    EXPECT_EQ(read(f), "abcde");
    // ModeNoReplace fails on an existing file and leaves its contents untouched.
    EXPECT_FALSE(ZelFile::writeFileA(f, std::string("z"), ZelFile::ModeNoReplace, 0));
    EXPECT_EQ(read(f), "abcde");
    EXPECT_TRUE(ZelFile::writeFileA(f, std::string("z"), ZelFile::ModeTruncate, 0));
    EXPECT_EQ(read(f), "z");
    // The wide path is built by widening each byte of the narrow path, which holds only while the
    // temp path is ASCII; the length 2 counts wide units.
    EXPECT_TRUE(ZelFile::writeFileW(u"" + std::u16string(f.begin(), f.end()), u"\u00e9\u4e2d", 2,
                                    ZelFile::ModeBinary, 0));
    EXPECT_EQ(read(f), "\xc3\xa9\xe4\xb8\xad");
    // A missing parent directory makes the write fail; no directories are created along the way.
    EXPECT_FALSE(ZelFile::writeFileA(at("no/such/dir/f"), std::string("x"), 0, 0));
}

TEST_F(FileTest, FoldersAndRemoval) {
    EXPECT_TRUE(ZelFile::createDirectoryA(at("d")));
    // createDirectoryA returns false when the directory already exists, and createDirectoriesA
    // returns false when there is nothing new to make.
    EXPECT_FALSE(ZelFile::createDirectoryA(at("d"))) << "exists already";
    EXPECT_TRUE(ZelFile::createDirectoriesA(at("d/e/f")));
    EXPECT_FALSE(ZelFile::createDirectoriesA(at("d/e/f"))) << "nothing to make";
    ZelFile::writeFileA(at("d/e/file"), std::string("1"), 0, 0);
    // A plain remove refuses a non-empty directory.
    EXPECT_FALSE(ZelFile::removeA(at("d"))) << "not empty";
    EXPECT_TRUE(ZelFile::isDirectoryA(at("d/e/f")));
    // removeAllA returns the number of entries deleted, counting the starting directory: d, e, f
    // and the file make 4.
    EXPECT_EQ(ZelFile::removeAllA(at("d")), 4) << "d, e, f and the file";
    EXPECT_FALSE(ZelFile::isExistA(at("d")));
    // On a missing path the removers report false and a count of 0.
    EXPECT_FALSE(ZelFile::removeDirectoryA(at("d"))) << "nothing there";
    EXPECT_EQ(ZelFile::removeAllA(at("d")), 0);
}

TEST_F(FileTest, CopyRenameLinks) {
    ZelFile::writeFileA(at("a"), std::string("A"), 0, 0);
    ZelFile::writeFileA(at("b"), std::string("B"), 0, 0);
    // copyA never overwrites an existing target, while renameA replaces one.
    EXPECT_FALSE(ZelFile::copyA(at("a"), at("b")));
    EXPECT_EQ(read(at("b")), "B");
    EXPECT_TRUE(ZelFile::copyA(at("a"), at("c")));
    EXPECT_EQ(read(at("c")), "A");
    EXPECT_TRUE(ZelFile::renameA(at("c"), at("b"))) << "replaces";
    EXPECT_EQ(read(at("b")), "A");
    EXPECT_FALSE(ZelFile::isExistA(at("c")));
    EXPECT_TRUE(ZelFile::createSymlinkA(at("a"), at("l")));
    EXPECT_TRUE(ZelFile::isSymlinkA(at("l")));
    EXPECT_FALSE(ZelFile::isSymlinkA(at("a")));
    long long size = -1;
    // getFileSize64 reports success separately through its return value; getFileSizeA returns 0
    // for a missing file, which cannot be told apart from an empty one.
    EXPECT_TRUE(ZelFile::getFileSize64(at("a"), &size));
    EXPECT_EQ(size, 1);
    EXPECT_FALSE(ZelFile::getFileSize64(at("missing"), &size));
    EXPECT_EQ(ZelFile::getFileSizeA(at("b")), 1);
    EXPECT_EQ(ZelFile::getFileSizeA(at("missing")), 0);
}

TEST_F(FileTest, NamesAndPaths) {
    EXPECT_EQ(ZelFile::getDirectoryA("/a/b.txt"), "/a");
    EXPECT_EQ(ZelFile::getFileNameA("/a/b.txt"), "b.txt");
    EXPECT_EQ(ZelFile::getBaseNameA("/a/b.txt"), "b");
    // The extension keeps its leading dot; "." and ".." are kept whole as base names, and a POSIX
    // absolute path has an empty root name.
    EXPECT_EQ(ZelFile::getExtensionA("/a/b.txt"), ".txt");
    EXPECT_EQ(ZelFile::getExtensionA("/a/b"), "");
    EXPECT_EQ(ZelFile::getBaseNameA("/a/.."), "..");
    EXPECT_EQ(ZelFile::getBaseNameA("."), ".");
    EXPECT_EQ(ZelFile::getRootNameA("/a/b"), "");
    EXPECT_EQ(ZelFile::replaceExtensionA("/a/b.txt", ".log"), "/a/b.log");
    EXPECT_EQ(ZelFile::getBaseNameW(u"/a/\u4e2d.txt"), u"\u4e2d");

    const std::string f = at("f.txt");
    // getNextName returns the path itself while it is free, otherwise inserts "(n)" before the
    // extension, starting at 2 and skipping numbers already taken.
    EXPECT_EQ(ZelFile::getNextNameA(f), f) << "nothing there yet";
    ZelFile::writeFileA(f, std::string(), 0, 0);
    EXPECT_EQ(ZelFile::getNextNameA(f), at("f(2).txt"));
    ZelFile::writeFileA(at("f(2).txt"), std::string(), 0, 0);
    EXPECT_EQ(ZelFile::getNextName(f), at("f(3).txt"));

    EXPECT_EQ(ZelFile::getTempDir().back(), '/');
    const std::string tmp = ZelFile::getTempFileName(".dat");
    // The temp name is the temp directory, 36 further characters and the 4-character ".dat"
    // extension.
    EXPECT_EQ(tmp.size(), ZelFile::getTempDir().size() + 36 + 4);
    // The module name is the shared library that holds ZelFile, whereas getAbsFileName names the
    // test executable.
    EXPECT_NE(ZelFile::getCurrentModuleNameA().find("libtessim.so"), std::string::npos);
    EXPECT_EQ(ZelFile::getAbsCurrentModulePathA(), orvtest::binDir());
    EXPECT_EQ(ZelFile::getAbsCurrentPathA(), orvtest::binDir());
    EXPECT_EQ(ZelFile::getAbsFileName(), orvtest::binDir() + "/tessim_tests");

    // The current directory is process-wide, so it is saved here and restored at the end for later
    // tests.
    const std::string cwd = ZelFile::getCurrentPath();
    ZelFile::setCurrentPathA(root);
    EXPECT_EQ(ZelFile::getCurrentPathA(), root);
    // Setting a missing directory leaves the current path unchanged.
    ZelFile::setCurrentPathA(at("missing"));  // ignored
    EXPECT_EQ(ZelFile::getCurrentPathW(), std::u16string(root.begin(), root.end()));
    ZelFile::setCurrentPath(cwd);
}

TEST_F(FileTest, WriteTimes) {
    ZelFile::writeFileA(at("old"), std::string("1"), 0, 0);
    ZelFile::writeFileA(at("new"), std::string("2"), 0, 0);
    // Times are whole seconds since the epoch; compareLastWriteTimeA is true only when the first
    // file is strictly older.
    ZelFile::setLastWriteTimeA(at("old"), 1'600'000'000);
    ZelFile::setLastWriteTimeA(at("new"), 1'600'000'100);
    EXPECT_EQ(ZelFile::getLastWriteTimeA(at("old")), 1'600'000'000);
    EXPECT_TRUE(ZelFile::compareLastWriteTimeA(at("old"), at("new")));
    EXPECT_FALSE(ZelFile::compareLastWriteTimeA(at("new"), at("old")));
    ZelFile::setLastWriteTimeA(at("new"), 1'600'000'000);
    EXPECT_FALSE(ZelFile::compareLastWriteTimeA(at("old"), at("new"))) << "same time";
    // A missing file reads as time 0.
    EXPECT_EQ(ZelFile::getLastWriteTimeA(at("missing")), 0);
}

TEST_F(FileTest, Listing) {
    for (const char* n : {"a.txt", "B.TxT", "c.txt.bak", "d.log"})
        ZelFile::writeFileA(at(n), std::string("x"), 0, 0);
    ZelFile::createDirectoryA(at("sub.txt"));
    ZelFile::createSymlinkA(at("a.txt"), at("link.txt"));
    // The named pipe provides an entry that is neither a file, a directory nor a symlink, for the
    // "other" filter.
    mkfifo(at("pipe.txt").c_str(), 0600);
    const auto names = [&](std::vector<std::string> paths) {
        std::vector<std::string> out;
        // Strips the root and its slash, then sorts, because directory iteration order is not
        // fixed.
        for (auto& p : paths) out.push_back(p.substr(root.size() + 1));
        std::sort(out.begin(), out.end());
        return out;
    };
    using V = std::vector<std::string>;
    // Extensions are matched without the dot and regardless of case, against the last extension
    // only, so "c.txt.bak" is skipped; the type name is case-insensitive too, and a symlink to a
    // file counts as a file.
    EXPECT_EQ(names(ZelFile::getFileListA(root, {"TXT"}, "FILE")),
              (V{"B.TxT", "a.txt", "link.txt"}));
    EXPECT_EQ(names(ZelFile::getFileListA(root, {"txt"}, "dir")), (V{"sub.txt"}));
    EXPECT_EQ(names(ZelFile::getFileListA(root, {"txt"}, "symlink")), (V{"link.txt"}));
    EXPECT_EQ(names(ZelFile::getFileListA(root, {"txt"}, "other")), (V{"pipe.txt"}));
    EXPECT_EQ(names(ZelFile::getFileListA(root, {"txt", "log"}, "all")),
              (V{"B.TxT", "a.txt", "d.log", "link.txt", "pipe.txt", "sub.txt"}));
    // An empty extension list matches nothing, and a file given as the root lists nothing.
    EXPECT_TRUE(ZelFile::getFileListA(root, {}, "all").empty());
    EXPECT_TRUE(ZelFile::getFileListA(at("a.txt"), {"txt"}, "all").empty());
    EXPECT_EQ(
        ZelFile::getFileListW(std::u16string(root.begin(), root.end()), {u"log"}, u"file").size(),
        1u);
}

TEST_F(FileTest, DialogAndFolders) {
    std::string path = "/start";
    // With no hook installed no dialog appears: the result is false and the path keeps its value.
    EXPECT_FALSE(ZelFile::getPathNameA(nullptr, "Choose", path)) << "no dialog: none chosen";
    EXPECT_EQ(path, "/start");
    win::setFolderBrowseHook([](win::MsgTarget*, const std::string&, std::string& p) {
        p = "/chosen";
        return true;
    });
    std::u16string wide = u"/start";
    EXPECT_TRUE(ZelFile::getPathNameW(nullptr, u"Choose", wide));
    EXPECT_EQ(wide, u"/chosen");
    // The hook is cleared so that later tests again see no dialog.
    win::setFolderBrowseHook(nullptr);

    EXPECT_EQ(ZelFile::getFolderA(ZelFile::FolderDocuments), std::getenv("XDG_DOCUMENTS_DIR"));
    // A FolderType value with no mapping gives an empty path.
    EXPECT_EQ(ZelFile::getFolderA(static_cast<ZelFile::FolderType>(1)), "");
}

}  // namespace
