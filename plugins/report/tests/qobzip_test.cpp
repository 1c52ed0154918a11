// The zip packer, read back with Python's zipfile.
#include "plugins/report/qobzip.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <stdexcept>

#include "plugins/report/qobtools.h"
#include "plugins/report/tests/report_test_env.h"
#include "testing/log_capture.h"

namespace {

using ZelStatis::QobZip;
namespace fs = std::filesystem;

// Takes a copy, so a group can be compared whatever order its entries were packed in.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(QobZip, FolderFileNamesLevelsAndZeroTimes) {
    rpt::TempDir dir;
    rpt::writeFile(dir.path() / "app" / "a.lg", std::string(5000, 'a'));
    rpt::writeFile(dir.path() / "app" / "sub" / "b.lg", "bbb");
    rpt::writeFile(dir.path() / "app" / "xapp" / "c.lg", "c");  // a sub-folder ending in the name
    rpt::writeFile(dir.path() / "single.lg", "");
    const fs::path archive = dir.path() / "out.zip";
    {
        QobZip zip(archive);
        // The last argument picks the separator in entry names: false gives '\\' and true gives
        // '/'. Names start at the source folder's own name ("app\\a.lg").
        EXPECT_TRUE(zip.add(dir.path() / "app", QobZip::kZipLevelBest, false));
        EXPECT_TRUE(zip.add(dir.path() / "app", QobZip::kZipLevelFast, true));
        // Level 0 stores the file uncompressed (method 0).
        EXPECT_TRUE(zip.add(dir.path() / "single.lg", 0, false));
        // With both level flags set, best wins: entry 7 carries flag bits 2, as the loop below
        // checks.
        EXPECT_TRUE(zip.add(dir.path() / "single.lg", QobZip::kZipLevelFast | QobZip::kZipLevelBest,
                            false));
    }
    const auto entries = rpt::pythonZipEntries(archive);
    // The eight entries are three from each folder add, plus one for each single-file add.
    ASSERT_EQ(entries.size(), 8u);
    const std::vector<std::string> all = rpt::names(entries);
    // Order within one folder add is not fixed, so each group is compared sorted. The sub-folder
    // xapp, whose name ends in "app", keeps its whole name.
    EXPECT_EQ(sorted({all.begin(), all.begin() + 3}),
              (std::vector<std::string>{"app\\a.lg", "app\\sub\\b.lg", "app\\xapp\\c.lg"}));
    EXPECT_EQ(sorted({all.begin() + 3, all.begin() + 6}),
              (std::vector<std::string>{"app/a.lg", "app/sub/b.lg", "app/xapp/c.lg"}));
    EXPECT_EQ(all[6], "single.lg");
    EXPECT_EQ(all[7], "single.lg");
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(entries[k].name);
        // The zeroed time record, as the zip library writes it.
        EXPECT_EQ(entries[k].dateTime, (std::vector<int>{1980, 1, 0, 0, 0, 0}));
        // Method 8 with the level in flag bits 1-2 (2: best, 6: fastest), or stored.
        const int method = k < 6 || k == 7 ? 8 : 0;
        EXPECT_EQ(entries[k].method, method);
        // Worked out per index: 0-2 give best (2), 3-5 give fastest (6), 6 is stored (0), and 7
        // has both flags and gives best (2).
        const int level = k < 3 || k == 7 ? 2 : k < 6 ? 6 : 0;
        EXPECT_EQ(entries[k].flags & 6, level);
    }
    // The empty file becomes a stored entry of size 0.
    EXPECT_EQ(entries[6].size, 0u);
}

TEST(QobZip, AppendKeepsOldEntries) {
    rpt::TempDir dir;
    rpt::writeFile(dir.path() / "one.lg", "1");
    rpt::writeFile(dir.path() / "two.lg", "22");
    const fs::path archive = dir.path() / "n.zip";
    {
        QobZip zip(archive);
        zip.add(dir.path() / "one.lg", QobZip::kZipLevelBest, false);
    }
    {
        // Opening an existing archive appends to it, so one.lg survives this second session.
        QobZip zip(archive);
        // kZipKeepPath names the entry by the whole source path with '/' turned into '\\'. TempDir
        // paths are absolute, so the name starts with '\\'.
        zip.add(dir.path() / "two.lg", QobZip::kZipLevelBest | QobZip::kZipKeepPath, false);
    }
    const auto entries = rpt::pythonZipEntries(archive);
    std::string kept = (dir.path() / "two.lg").string();
    std::replace(kept.begin(), kept.end(), '/', '\\');
    EXPECT_EQ(rpt::names(entries), (std::vector<std::string>{"one.lg", kept}));
}

TEST(QobZip, FailuresAreReported) {
    rpt::TempDir dir;
    rpt::writeFile(dir.path() / "not-a-zip.zip", "this is no archive");
    // Bytes that are not an archive, or a missing parent folder, make the constructor throw; it
    // does not create folders.
    EXPECT_THROW(QobZip(dir.path() / "not-a-zip.zip"), std::runtime_error);
    EXPECT_THROW(QobZip(dir.path() / "no" / "folder.zip"), std::runtime_error);

    QobZip zip(dir.path() / "ok.zip");
    EXPECT_FALSE(zip.add(dir.path() / "missing.lg", QobZip::kZipLevelBest, false));
    std::istringstream in("x");
    // An empty entry name is refused.
    EXPECT_FALSE(zip.addStream(in, u"", QobZip::kZipLevelBest));
    zip.close();
    EXPECT_FALSE(zip.isOpen());
    // Once closed, the packer refuses any further entries.
    EXPECT_FALSE(zip.addStream(in, u"late", QobZip::kZipLevelBest));
}

TEST(QobZip, OnlyRegularFilesArePackedAndNoOpenBlocks) {
    rpt::TempDir dir;
    rpt::TempDir other("other");
    rpt::writeFile(other.path() / "secret.lg", "not for the report");
    rpt::writeFile(other.path() / "far" / "x.lg", "not for the report");
    const fs::path app = dir.path() / "app";
    rpt::writeFile(app / "a.lg", "aaa");
    fs::create_symlink(other.path() / "secret.lg", app / "file-link.lg");
    fs::create_symlink(other.path() / "far", app / "folder-link");
    fs::create_symlink(other.path() / "nowhere.lg", app / "dangling.lg");
    const fs::path fifo = app / "pipe.lg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(other.path() / "far", dir.path() / "top-folder-link");
    fs::create_symlink(other.path() / "secret.lg", dir.path() / "top-file-link.lg");
    const fs::path archive = dir.path() / "out.zip";
    orvtest::LogCapture log;
    // Packing runs on its own thread, so a blocking open of the FIFO shows up as a timeout instead
    // of hanging the whole test.
    auto packed = std::async(std::launch::async, [&] {
        QobZip zip(archive);
        std::vector<bool> added;
        for (const fs::path& source :
             {app, dir.path() / "top-folder-link", dir.path() / "top-file-link.lg", fifo})
            added.push_back(zip.add(source, QobZip::kZipLevelBest, false));
        return added;
    });
    if (packed.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "packing blocks on the FIFO";
        // A writer that comes and goes lets each blocked open go on.
        for (int k = 0; k < 600 && packed.wait_for(std::chrono::milliseconds(100)) !=
                                       std::future_status::ready;
             ++k) {
            // A writer opening without blocking releases a reader blocked in open; closing at once
            // gives that reader end-of-file.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
        }
    }
    // The folder had sources it left out; each other source is left out.
    EXPECT_EQ(packed.get(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(rpt::names(rpt::pythonZipEntries(archive)), (std::vector<std::string>{"app\\a.lg"}));
    for (const char16_t* name : {u"file-link.lg", u"folder-link", u"dangling.lg", u"pipe.lg",
                                 u"top-folder-link", u"top-file-link.lg"}) {
        std::size_t lines = 0;
        // Counts the log lines that mention the name; each skipped source must be named at least
        // once.
        for (const auto& t : log.texts()) lines += t.find(name) != std::u16string::npos;
        EXPECT_GE(lines, 1u) << QobUtils::wideToAnsi(name);
    }
}

// A source that gives one block of 8192 bytes, then fails to read; it
// claims `size` bytes when asked for its end.
class FailingBuf : public std::streambuf {
public:
    // Every instance owns one 8192-byte block of 'x' and a claimed size that need not match it.
    explicit FailingBuf(std::uint64_t size) : size_(size), block_(8192, 'x') {}

protected:
    int_type underflow() override {
        // Only the first underflow hands out the block, so a reader gets exactly 8192 bytes before
        // the read error.
        if (given_) throw std::ios_base::failure("read error");
        given_ = true;
        setg(block_.data(), block_.data(), block_.data() + block_.size());
        return traits_type::to_int_type(block_[0]);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        // Seeks from the end use the claimed size, so a packer that measures the stream by seeking
        // to its end sees size_ bytes, though only 8192 exist.
        if (dir == std::ios_base::end)
            at_ = static_cast<off_type>(size_) + off;
        else if (dir == std::ios_base::beg)
            at_ = off;
        else
            at_ += off;
        return pos_type(at_);
    }
    pos_type seekpos(pos_type p, std::ios_base::openmode) override {
        at_ = static_cast<off_type>(p);
        return p;
    }

private:
    std::uint64_t size_;
    std::string block_;
    bool given_ = false;
    off_type at_ = 0;
};

// The local header's extra field of the entry at `offset`: (id, length) of
// its first record, or (0, 0) without one.
std::pair<int, int> localExtra(const std::string& bytes, std::size_t offset) {
    // Reads a little-endian 16-bit value, as every zip header field is stored.
    const auto u16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                                static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // In a local file header the name length sits at +26 and the extra length at +28. The fixed
    // part is 30 bytes, followed by the name and then the extra field.
    const int nameLen = u16(offset + 26);
    const int extraLen = u16(offset + 28);
    if (extraLen == 0) return {0, 0};
    const std::size_t at = offset + 30 + static_cast<std::size_t>(nameLen);
    return {u16(at), extraLen};
}

TEST(QobZip, ReadErrorEndsTheEntryAndZip64OnlyFromFourGiB) {
    rpt::TempDir dir;
    const fs::path archive = dir.path() / "z.zip";
    orvtest::LogCapture log;
    {
        QobZip zip(archive);
        // 0xFFFFFFFE is one below 0xFFFFFFFF. Only the entry claiming 0xFFFFFFFF gets a zip64
        // extra record, as checked below.
        FailingBuf below(0xFFFFFFFEull);
        std::istream a(&below);
        EXPECT_FALSE(zip.addStream(a, u"below", 0));  // fails after one block
        FailingBuf at(0xFFFFFFFFull);
        std::istream b(&at);
        EXPECT_FALSE(zip.addStream(b, u"at", 0));
        std::istringstream fine("after");
        // A failed entry leaves the archive usable: the next add succeeds and is written whole.
        EXPECT_TRUE(zip.addStream(fine, u"after", 0));
    }
    // Exactly one read-error line names "below", so the failure is logged once, not once per
    // retry.
    EXPECT_EQ(log.countPrefix(u"QobZip read error in below"), 1u);
    // Both short entries are closed where they stopped; the next one is whole.
    const auto entries = rpt::pythonZipEntries(archive);
    ASSERT_EQ(rpt::names(entries), (std::vector<std::string>{"below", "at", "after"}));
    // The short entry keeps the 8192 bytes read before the failure.
    EXPECT_EQ(entries[0].size, 8192u);
    EXPECT_EQ(entries[2].size, 5u);
    const std::string bytes = rpt::readFile(archive);
    EXPECT_EQ(localExtra(bytes, 0).first, 0);
    // The search starts after the first header's 4-byte signature. The entry data is all 'x', so
    // the next match is the second local header.
    const std::size_t second = bytes.find(std::string("PK\x03\x04", 4), 4);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(localExtra(bytes, second).first, 0x0001);  // the zip64 record
}

}  // namespace
