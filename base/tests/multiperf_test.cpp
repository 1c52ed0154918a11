// Multi-process perf files: the record format, hostile files, and files of
// two processes merged by a third.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log/zellog.h"
#include "base/perflog/multiperf.h"
#include "base/perflog/perfconfig.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

using namespace Perf;
namespace fs = std::filesystem;

namespace {

// Builds one record as the parser reads it: a kind byte, the name length as 4 little-endian bytes,
// the name, then the value as 4 little-endian bytes. rec(1, "a", 50) is 10 bytes: 1 + 4 + 1 + 4.
std::string rec(std::uint8_t kind, const std::string& name, std::uint32_t v) {
    std::string r(1, static_cast<char>(kind));
    const auto n = static_cast<std::uint32_t>(name.size());
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>(n >> (8 * i)));
    r += name;
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>(v >> (8 * i)));
    return r;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs the writer helper with the given arguments and returns what it printed, or "exit" and the
// raw status when it fails, so a failing assertion shows why.
std::string run(const std::string& args) {
    const std::string cmd = orvtest::binDir() + "/kornel_mpf_writer " + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "exit " + std::to_string(status);
}

}  // namespace

TEST(MultiPerf, RecordsRoundTripAndMergeIntoDurations) {
    // Only a and b have both a begin and an end with a positive difference; a name with one side
    // only, a begin of zero, or an end before its begin gives no line.
    MpfMap b{{"b", 100}, {"a", 50}, {"only-begin", 1}, {"zero", 0}, {"back", 500}};
    MpfMap e{{"a", 90}, {"b", 400}, {"only-end", 9}, {"zero", 10}, {"back", 499}};
    const std::string image = BuildMpf(b, e);
    EXPECT_EQ(image.substr(0, 10), rec(1, "a", 50));  // begins first, by name
    MpfMap b2, e2;
    // Parsing the built image restores both maps exactly, including the names the merge drops.
    ParseMpf(image, b2, e2);
    EXPECT_EQ(b2, b);
    EXPECT_EQ(e2, e);
    EXPECT_EQ(MergePerfText(b, e), "a 40\nb 300\n");
    // Ends before begins as signed numbers: a begin just below the wrap.
    EXPECT_EQ(MergePerfText({{"w", 0xFFFFFFF0u}}, {{"w", 0x10}}), "w 32\n");
    EXPECT_EQ(MergePerfText({}, {}), "");
}

// Each case pairs bytes with the maps the parser must still produce. It skips unknown kinds, drops
// a record that would run past the end, keeps the first value for a repeated name and accepts an
// empty name. Eight bytes cannot hold the 9-byte minimum record, which has an empty name.
TEST(MultiPerf, HostileFilesKeepWhatLiesWithinTheData) {
    const struct {
        const char* what;
        std::string bytes;
        MpfMap begins, ends;
    } cases[] = {
        {"kind 3 skipped", rec(3, "x", 1) + rec(1, "a", 5), {{"a", 5}}, {}},
        {"record past the end", rec(1, "a", 5) + rec(2, "a", 9).substr(0, 7), {{"a", 5}}, {}},
        {"name length near 4 GiB",
         rec(1, "a", 5) + std::string("\x01\xF7\xFF\xFF\xFF"
                                      "abcd",
                                      9),
         {{"a", 5}},
         {}},
        {"name length of exactly the rest",
         std::string("\x01\x05\x00\x00\x00", 5) + "abcd",
         {},
         {}},
        {"first value per name",
         rec(1, "a", 5) + rec(1, "a", 6) + rec(2, "a", 7),
         {{"a", 5}},
         {{"a", 7}}},
        {"empty name", rec(1, "", 1), {{"", 1}}, {}},
        {"too short for a record", std::string(8, '\x01'), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MpfMap b, e;
        ParseMpf(c.bytes, b, e);
        EXPECT_EQ(b, c.begins);
        EXPECT_EQ(e, c.ends);
    }
}

TEST(MultiPerf, TwoProcessesWriteAndAThirdMerges) {
    const std::string folder = ZelCurrentLogFolder() + "multiperf/";
    fs::remove_all(folder);
    // Each writer run records its step and leaves one .mpf file whose name starts with the
    // helper's name.
    ASSERT_EQ(run("step.one"), "");
    ASSERT_EQ(run("step.two"), "");
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".mpf") {
            ++files;
            EXPECT_EQ(e.path().filename().string().rfind("kornel_mpf_writer_", 0), 0u);
        }
    EXPECT_EQ(files, 2);
    // A file that only claims records, and something that is no file.
    std::ofstream(folder + "hostile.mpf", std::ios::binary)
        << std::string("\x02\xFF\xFF\xFF\xFF", 5);
    fs::create_directory(folder + "dir.mpf");
    // The merge run must pass over the hostile file and the directory, print the folder, and write
    // perf.txt there.
    EXPECT_EQ(run("/makeperf"), folder + "\n");
    std::istringstream lines(readFile(folder + "perf.txt"));
    std::string name;
    long long ms = 0;
    std::vector<std::string> names;
    // Each line is a name followed by a duration, which must lie between 20 and 20000.
    while (lines >> name >> ms) {
        names.push_back(name);
        EXPECT_GE(ms, 20);
        EXPECT_LT(ms, 20000);
    }
    // Names come out sorted, and shared appears once.
    EXPECT_EQ(names, (std::vector<std::string>{"shared", "step.one", "step.two"}));
}

TEST(MultiPerf, TheFolderFollowsTheLogFolder) {
    const std::string custom = std::string(std::getenv("TMPDIR")) + "/custom-logs";
    fs::remove_all(custom);
    // The moved argument points the log folder elsewhere, and the .mpf file follows into its
    // multiperf subfolder.
    ASSERT_EQ(run("moved " + custom), "");
    int files = 0;
    for (const auto& e : fs::directory_iterator(custom + "/multiperf"))
        files += e.path().extension() == ".mpf";
    EXPECT_EQ(files, 1);
}

TEST(MultiPerf, NothingRecordedWritesNoFileAndStubsNeedTheSwitch) {
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/mpf-empty/";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ZQMultiProcessPerf p;
    p.stub("a", E_LOG_BEGIN, 5);  // no folder yet: nothing
    p.setFolderForTest(win::utf8ToUtf16(dir));
    // With nothing recorded, writeFile creates no file.
    p.writeFile();
    EXPECT_TRUE(fs::is_empty(dir));
    p.stub("a", E_LOG_BEGIN, 5);
    // A stub of kind 3 is not stored: the file holds just the begin record.
    p.stub("a", static_cast<E_LOG_TYPE>(3), 6);
    p.writeFile();
    EXPECT_EQ(readFile(dir + MpfFileName()), rec(1, "a", 5));
    p.merge();
    EXPECT_EQ(readFile(dir + "perf.txt"), "");  // no end, no line
}
