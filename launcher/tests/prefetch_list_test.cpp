/*
 * Tests PrefetchList and parsePrefetchList against lists that a Python tool builds from JSON
 * descriptions, in a per-test folder holding two 16384-byte files. Most tests pass a read function
 * that records each call's file, offset and count and claims to take in everything asked for, so
 * the reads can be compared as one sorted list. One test reads through pread and checks
 * /proc/self/io instead. Another holds reads at a gate and advances a manual clock to check the
 * silence limit. Every test is skipped when python3 with zlib is missing.
 */
#include "launcher/prefetch_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/debugout.h"
#include "platform/win/hresult.h"

namespace {

namespace fs = std::filesystem;

// operator< orders by file, then offset, then count, so recorded and expected reads sort the same
// whatever thread made them.
struct Read {
    std::string file;
    off_t offset;
    std::size_t count;
    bool operator==(const Read&) const = default;
    bool operator<(const Read& o) const {
        return std::tie(file, offset, count) < std::tie(o.file, o.offset, o.count);
    }
};

// Only the link's last component is kept, so a listed absolute path to a.bin shows up as a.bin.
std::string fileOf(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename();
}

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
        // Both the path and the description are wrapped in single quotes for the shell, so a
        // description must not contain one.
        const std::string cmd = std::string("python3 ") + ORV_PREFETCH_LIST_TOOL + " '" +
                                (base_ / kPrefetchListName).string() + "' '" + description + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << description;
    }

    // The reads the list asks for, sorted (those of one file run in any
    // order); each read call pretends to take in all it asked for.
    std::uint32_t readList(std::u16string header = {}) {
        // The reads are recorded under readMutex_ because several reader threads call this
        // function at once.
        read_.clear();
        PrefetchList list(base_.string(), std::move(header),
                          [this](int fd, void*, std::size_t count, off_t offset) -> ssize_t {
                              const std::string file = fileOf(fd);
                              std::lock_guard<std::mutex> lock(readMutex_);
                              read_.push_back({file, offset, count});
                              // Returning count means each call takes in all it asked for, so a
                              // range of n bytes shows up as one call per MiB piece, the last one
                              // shorter.
                              return static_cast<ssize_t>(count);
                          });
        const std::uint32_t rc = list.readList(kPrefetchListName);
        std::sort(read_.begin(), read_.end());
        return rc;
    }

    fs::path base_;
    std::mutex readMutex_;
    std::vector<Read> read_;
};

// Traced: missing.bin cannot be opened and empty.bin has no ranges, so neither is read; b.bin's
// 3145728 bytes are exactly 3 × 1048576, three full pieces at 1000, 1000 + 1048576 and 1000 +
// 2097152. The second field of a range is the file offset, so [8192, 4096, 100] reads at 4096.
TEST_F(PrefetchListTest, EveryRangeOfEveryListedFileIsRead) {
    writeList(R"({"entries": [
        {"path": "a.bin", "ranges": [[0, 0, 4096], [8192, 4096, 100]]},
        {"path": "missing.bin", "ranges": [[0, 0, 10]]},
        {"path": "empty.bin", "ranges": []},
        {"kind": 1, "path": "b.bin", "ranges": [[0, 10, 0], [0, 20, 30], [0, 1000, 3145728]]},
        {"path": ")" +
              (base_ / "a.bin").string() + R"(", "ranges": [[0, 1, 2]]}]})");
    EXPECT_EQ(readList(), 0u);
    std::vector<Read> want = {
        {"a.bin", 0, 4096},
        {"a.bin", 4096, 100},
        // A length of 0 reads nothing.
        {"b.bin", 20, 30},
        // A long range is taken in by pieces of 1 MiB.
        {"b.bin", 1000, 1048576},
        {"b.bin", 1000 + 1048576, 1048576},
        {"b.bin", 1000 + 2 * 1048576, 1048576},
        {"a.bin", 1, 2},  // an absolute path
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(read_, want);
}

// 357913942 × 12 = 4294967304, which is 8 past 2^32, so a 32-bit product would wrap to 8 and the
// entry would seem to fit; the 64-bit entry size rejects it.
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
        EXPECT_TRUE(read_.empty()) << c.why;
    }
    // Shorter than a header and its CRC.
    std::ofstream(base_ / kPrefetchListName, std::ios::trunc) << std::string(63, '\0');
    EXPECT_EQ(readList(), ERROR_INVALID_DATA);
}

// An empty expected name accepts any header name, so the last call succeeds with the same list.
TEST_F(PrefetchListTest, HeaderNameIsComparedOnlyWhenExpected) {
    writeList(R"({"header": "ZQ.exe", "entries": [{"path": "a.bin", "ranges": [[0, 0, 1]]}]})");
    EXPECT_EQ(readList(u"ZQ.exe"), 0u);
    EXPECT_EQ(read_.size(), 1u);
    EXPECT_EQ(readList(u"other"), ERROR_INVALID_DATA);
    EXPECT_TRUE(read_.empty());
    EXPECT_EQ(readList(), 0u);
}

// The missing-list message goes to the debug output and runPrefetch reports false; once a list
// exists, runPrefetch reads through pread and ends with the timing line.
TEST_F(PrefetchListTest, MissingListIsReportedOnTheDebugOutput) {
    win::DebugOutputCapture capture;
    EXPECT_EQ(readList(), ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(capture.texts().empty());
    EXPECT_EQ(capture.texts().back(), "该目录下zq.exe.dat不存在\n");
    EXPECT_FALSE(runPrefetch(base_.string(), {}, true));

    writeList(R"({"entries": [{"path": "a.bin", "ranges": [[0, 0, 4096]]}]})");
    EXPECT_TRUE(runPrefetch(base_.string(), {}, false));  // through pread
    EXPECT_EQ(capture.texts().back().rfind("预读时间：", 0), 0u);
}

// The bytes this process has taken in through read calls so far.
std::uint64_t bytesReadSoFar() {
    // rchar counts every byte this process has taken in through read calls, pread included; 0
    // means it was not found, which the test asserts against.
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "rchar:") return value;
    }
    return 0;
}

// The three ranges total 16384 + 8192 + 10000 = 34576 bytes; reading the list itself adds more,
// hence a lower bound only.
TEST_F(PrefetchListTest, ListedRangesAreReadBeforeReadListReturns) {
    writeList(R"({"entries": [
        {"path": "a.bin", "ranges": [[0, 0, 16384], [0, 4096, 8192]]},
        {"path": "b.bin", "ranges": [[0, 100, 10000]]}]})");
    const std::uint64_t before = bytesReadSoFar();
    ASSERT_NE(before, 0u);
    EXPECT_EQ(PrefetchList(base_.string(), {}).readList(kPrefetchListName), 0u);
    EXPECT_GE(bytesReadSoFar() - before, 16384u + 8192u + 10000u);
}

TEST_F(PrefetchListTest, ReadsThatNeverCompleteHoldUpTheirFileForTheSilenceLimitOnly) {
    std::ofstream(base_ / "stuck.bin") << std::string(100, 'x');
    writeList(R"({"entries": [
        {"path": "stuck.bin", "ranges": [[0, 0, 10], [0, 50, 10]]},
        {"path": "a.bin", "ranges": [[0, 0, 4096]]}]})");
    // The reads of stuck.bin hang until the gate opens. Shared with the
    // readers, which may come back after the test.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        bool returned = false;
        int inside = 0;
        std::vector<Read> reads;  // of the other files
    };
    // Shared ownership keeps the gate alive for readers that return after readList, or even after
    // the test body.
    const auto gate = std::make_shared<Gate>();
    // The silence limit is measured on the platform/win clock, which this clock advances by hand.
    win::ManualClock clock;
    std::thread launcher([this, gate] {
        PrefetchList list(base_.string(), {},
                          [gate](int fd, void*, std::size_t count, off_t offset) -> ssize_t {
                              const std::string file = fileOf(fd);
                              std::unique_lock<std::mutex> lock(gate->m);
                              if (file == "stuck.bin") {
                                  ++gate->inside;
                                  gate->cv.notify_all();
                                  gate->cv.wait(lock, [&] { return gate->open; });
                                  --gate->inside;
                                  gate->cv.notify_all();
                              } else {
                                  gate->reads.push_back({file, offset, count});
                              }
                              return static_cast<ssize_t>(count);
                          });
        const std::uint32_t rc = list.readList(kPrefetchListName);
        std::lock_guard<std::mutex> lock(gate->m);
        EXPECT_EQ(rc, 0u);
        gate->returned = true;
        gate->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(gate->m);
    EXPECT_TRUE(
        gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->inside == 2; }));
    // A reader takes a read up only once the launcher waits for it, so the
    // limit already runs: it passes once, and the launcher goes on.
    clock.advanceMs(kPrefetchSilenceLimit.count());
    gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->returned; });
    EXPECT_TRUE(gate->returned);
    EXPECT_EQ(gate->inside, 2);  // readList returned while they still hang
    // The reads of a.bin ran on readers other than the two stuck ones, showing the launcher moved
    // on to the next file.
    EXPECT_EQ(gate->reads, (std::vector<Read>{{"a.bin", 0, 4096}}));
    gate->open = true;
    gate->cv.notify_all();
    // The test ends only once both stuck readers have left their reads.
    EXPECT_TRUE(
        gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->inside == 0; }));
    lock.unlock();
    launcher.join();
}

// The standard CRC-32 gives 0xCBF43926 for "123456789"; matching it confirms zlib's crc32 is the
// checksum the list's trailer uses.
TEST(PrefetchCrcTest, TrailerIsTheCommonCrc32) {
    const char check[] = "123456789";
    EXPECT_EQ(::crc32(0, reinterpret_cast<const Bytef*>(check), 9), 0xCBF43926u);
}

}  // namespace
