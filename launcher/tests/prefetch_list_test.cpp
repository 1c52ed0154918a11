#include "launcher/prefetch_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/debugout.h"
#include "platform/win/hresult.h"

namespace {

namespace fs = std::filesystem;

struct Advice {
    std::string file;
    off_t offset;
    off_t length;
    int advice;
    bool operator==(const Advice&) const = default;
};

class PrefetchListTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3 not found";
        base_ = fs::path(std::getenv("TMPDIR")) /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(base_ / "config");
        for (const char* name : {"a.bin", "b.bin"}) {
            std::ofstream(base_ / name) << std::string(16384, 'x');
        }
    }

    // Writes config/ZQ.exe.dat from a JSON description (make_prefetch_list.py).
    void writeList(const std::string& description) {
        const std::string cmd = std::string("python3 ") + ORV_PREFETCH_LIST_TOOL + " '" +
                                (base_ / kPrefetchListName).string() + "' '" + description + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << description;
    }

    std::uint32_t readList(std::u16string header = {}) {
        advised_.clear();
        PrefetchList list(base_.string(), std::move(header),
                          [this](int fd, off_t offset, off_t length, int advice) {
                              const fs::path file =
                                  fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
                              advised_.push_back({file.filename(), offset, length, advice});
                              return 0;
                          });
        return list.readList(kPrefetchListName);
    }

    fs::path base_;
    std::vector<Advice> advised_;
};

TEST_F(PrefetchListTest, EveryRangeOfEveryListedFileIsAdvised) {
    writeList(R"({"entries": [
        {"path": "a.bin", "ranges": [[0, 0, 4096], [8192, 4096, 100]]},
        {"path": "missing.bin", "ranges": [[0, 0, 10]]},
        {"path": "empty.bin", "ranges": []},
        {"kind": 1, "path": "b.bin", "ranges": [[0, 10, 0], [0, 20, 30]]},
        {"path": ")" +
              (base_ / "a.bin").string() + R"(", "ranges": [[0, 1, 2]]}]})");
    EXPECT_EQ(readList(), 0u);
    const std::vector<Advice> want = {
        {"a.bin", 0, 4096, POSIX_FADV_WILLNEED},
        {"a.bin", 4096, 100, POSIX_FADV_WILLNEED},
        // A length of 0 is skipped: to the kernel it means "to the end".
        {"b.bin", 20, 30, POSIX_FADV_WILLNEED},
        {"a.bin", 1, 2, POSIX_FADV_WILLNEED},  // an absolute path
    };
    EXPECT_EQ(advised_, want);
}

TEST_F(PrefetchListTest, InvalidListsReadNothing) {
    const std::string one = R"({"path": "a.bin", "ranges": [[0, 0, 4096]]})";
    const struct {
        std::string description;
        const char* why;
    } cases[] = {
        {R"({"flip": 70, "entries": [)" + one + "]}", "a flipped byte"},
        {R"({"truncate": 1, "entries": [)" + one + "]}", "one byte short"},
        {R"({"entries": []})", "no entries"},
        {R"({"count": 2, "entries": [)" + one + "]}", "an entry past the end"},
        {R"({"entries": [{"path": "a.bin", "n": 1000, "ranges": [[0, 0, 1]]}]})",
         "ranges past the end"},
        {R"({"entries": [{"path": "a.bin", "n": 357913942, "ranges": []}]})",
         "a range count whose size wraps 32 bits"},
    };
    for (const auto& c : cases) {
        writeList(c.description);
        EXPECT_EQ(readList(), ERROR_INVALID_DATA) << c.why;
        EXPECT_TRUE(advised_.empty()) << c.why;
    }
    // Shorter than a header and its CRC.
    std::ofstream(base_ / kPrefetchListName, std::ios::trunc) << std::string(63, '\0');
    EXPECT_EQ(readList(), ERROR_INVALID_DATA);
}

TEST_F(PrefetchListTest, HeaderNameIsComparedOnlyWhenExpected) {
    writeList(R"({"header": "ZQ.exe", "entries": [{"path": "a.bin", "ranges": [[0, 0, 1]]}]})");
    EXPECT_EQ(readList(u"ZQ.exe"), 0u);
    EXPECT_EQ(advised_.size(), 1u);
    EXPECT_EQ(readList(u"other"), ERROR_INVALID_DATA);
    EXPECT_TRUE(advised_.empty());
    EXPECT_EQ(readList(), 0u);
}

TEST_F(PrefetchListTest, MissingListIsReportedOnTheDebugOutput) {
    win::DebugOutputCapture capture;
    EXPECT_EQ(readList(), ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(capture.texts().empty());
    EXPECT_EQ(capture.texts().back(), "该目录下zq.exe.dat不存在\n");
    EXPECT_FALSE(runPrefetch(base_.string(), {}, true));

    writeList(R"({"entries": [{"path": "a.bin", "ranges": [[0, 0, 4096]]}]})");
    EXPECT_TRUE(runPrefetch(base_.string(), {}, false));  // through posix_fadvise
    EXPECT_EQ(capture.texts().back().rfind("预读时间：", 0), 0u);
}

TEST(PrefetchCrcTest, TrailerIsTheCommonCrc32) {
    const char check[] = "123456789";
    EXPECT_EQ(::crc32(0, reinterpret_cast<const Bytef*>(check), 9), 0xCBF43926u);
}

}  // namespace
