/*
 * Drives the log writer end to end. Statements made through ZELLOG, ZelDoLog, ZelDoLog2,
 * ZelFlushLog and alerts are flushed to a file under XDG_DATA_HOME, and readLog checks the file's
 * eight-byte header and parses each enciphered record with the key from zellog::recordKey.
 * Expected files are rebuilt with buildRecord and teaEncipher and compared byte for byte. Cases
 * that need a logger of their own (trimming, two writers, exit, the command-line gate, a late web
 * push) run helper binaries through run or popen and are judged by exit status, output and the
 * file left behind. The gate tests cover the filter callback and a viewer that registers with the
 * writer's message endpoint.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "base/log/zellog.h"
#include "base/log/zellog_record.h"
#include "platform/win/alert.h"
#include "platform/win/endpoint.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

namespace {

// The log file is named after this binary, kornel_tests, which is also the name records carry as
// moduleFile.
std::string defaultLogFile() {
    return std::string(std::getenv("XDG_DATA_HOME")) + "/Orvanto/clientsdk/log/kornel_tests.lg";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// All records of a log file; fails the test on a torn or misplaced record.
std::vector<zellog::ParsedRecord> readLog(const std::string& path) {
    const std::string data = readFile(path);
    std::vector<zellog::ParsedRecord> out;
    // A valid file starts with the eight-byte header, so anything shorter fails and yields no
    // records.
    EXPECT_GE(data.size(), 8u);
    if (data.size() < 8) return out;
    EXPECT_EQ(data.substr(0, 8), std::string("LOG\0\4\0\0\0", 8));
    std::uint32_t key[4];
    zellog::recordKey(key);
    // Records follow the header back to back, and each parsed length leads to the next record. A
    // parse failure stops the walk, because the offsets of later records are then unknown.
    for (std::size_t at = 8; at < data.size();) {
        zellog::ParsedRecord r;
        if (!zellog::parseRecord(std::string_view(data).substr(at), key, r)) {
            ADD_FAILURE() << "bad record at " << at;
            break;
        }
        // Records in the file carry state 0. buildRecord leaves a 1 at byte 8, which is why the
        // tests that build records by hand clear that byte after enciphering.
        EXPECT_EQ(r.state, 0);
        out.push_back(r);
        at += r.length;
    }
    return out;
}

int run(const std::vector<std::string>& args) {
    // Built before the fork: the child of a threaded process must not allocate
    // (another thread may hold the allocator's lock, and the child would spin).
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child only calls execv. If that fails it leaves with 127 through _exit, which skips the
    // atexit handlers and stdio buffers copied from the parent.
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Returns the child's exit code, or -1 when the child was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Five records result: ZelDoLog2, ZELLOG, the flush with "mark", ZelDoLog and the alert. The final
// flush, which has no text, adds none.
TEST(LogFile, StatementReachesFileEnciphered) {
    ZelSetLogInfo(77);
    ZelDoLog2(1, "Mod", "dir\\sub\\a.cpp", 12, "fn", win::asUShort(u"caf\u00e9"), "x.so");
    ZELLOG("Other", 2) << "second " << 2;
    ZelFlushLog(win::asUShort(u"mark"));
    ZelDoLog(1, "Plain", "p.cpp", 1, "g", win::asUShort(u"no module given"));
    win::showAlert(u"caption", u"damage");
    ZelFlushLog(nullptr);
    const auto recs = readLog(defaultLogFile());
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[3].moduleFile, "kornel_tests") << "found from the caller's address";
    EXPECT_EQ(recs[4].module, "Alert");
    EXPECT_EQ(recs[4].message, "caption: damage");
    // The source path is cut at its last backslash, so "dir\\sub\\a.cpp" is stored as a.cpp. The
    // UTF-16 message is stored as UTF-8, so é becomes C3 A9.
    EXPECT_EQ(recs[0].sourceFile, "a.cpp");
    EXPECT_EQ(recs[0].message, "caf\xC3\xA9");
    EXPECT_EQ(recs[0].info, 77u);
    EXPECT_EQ(recs[0].line, 12);
    EXPECT_EQ(recs[0].processId, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(recs[1].moduleFile, "kornel_tests");
    EXPECT_EQ(recs[1].message, "second 2");
    // A flush given text writes a record whose module and function are "----".
    EXPECT_EQ(recs[2].module, "----");
    EXPECT_EQ(recs[2].function, "----");
    EXPECT_EQ(recs[2].message, "mark");
    EXPECT_EQ(recs[2].moduleFile, "kornel_tests");
}

// Statements from two threads, enough to wake the writer more than once and
// to fill several 128 KB pieces, one statement larger than a piece: every
// record reaches the file whole, in its thread's order, as the very bytes
// its fields build and encipher to.
TEST(LogFile, ManyStatementsReachTheFileAsBuilt) {
    // Statement 700 of each thread is the wide one: its module and message are 70,000 'w', above
    // the 65,535 cap. Each thread still writes 1,500 records, 3,000 in all.
    constexpr int kPerThread = 1500;
    constexpr int kWide = 700;
    const std::string wide(70000, 'w');
    auto statements = [&](const char* module) {
        for (int i = 0; i < kPerThread; ++i) {
            if (i == kWide)
                ZELLOG(wide.c_str(), 1) << wide;
            else
                ZELLOG(module, 1) << "statement " << i << u" \u00e9 " << -i;
        }
    };
    std::thread other(statements, "B");
    statements("A");
    other.join();
    ZelFlushLog(nullptr);

    const std::string data = readFile(defaultLogFile());
    const auto recs = readLog(defaultLogFile());
    ASSERT_EQ(recs.size(), 2u * kPerThread);
    std::uint32_t key[4];
    zellog::recordKey(key);
    std::map<std::string, int> next{{"A", 0}, {"B", 0}};
    int wideSeen = 0;
    std::size_t at = 8;
    // Each parsed record is rebuilt from its fields, enciphered from byte 56 on, given a cleared
    // byte 8, and compared with the file at the running offset. This proves the file holds the
    // records in order with nothing between them.
    for (const auto& r : recs) {
        // Only the wide statement has a module longer than the single letter A or B.
        const bool isWide = r.module.size() > 1;
        zellog::RecordFields f;
        f.level = r.level;
        f.line = r.line;
        f.processId = r.processId;
        f.threadId = r.threadId;
        f.info = r.info;
        f.time = r.time;
        f.module = r.module;
        f.function = r.function;
        f.sourceFile = r.sourceFile;
        f.moduleFile = r.moduleFile;
        const std::u16string message =
            isWide ? std::u16string(70000, u'w') : win::utf8ToUtf16(r.message);
        f.message = message;
        std::string built = zellog::buildRecord(f);
        zellog::teaEncipher(reinterpret_cast<unsigned char*>(&built[56]), built.size() - 56, key);
        built[8] = 0;
        ASSERT_EQ(data.compare(at, built.size(), built), 0) << "record at " << at;
        at += built.size();
        if (isWide) {
            ++wideSeen;
            EXPECT_EQ(r.message, std::string(65534, 'w'));
            continue;
        }
        int& i = next[r.module];
        // Index 700 went to the wide statement, so the ordinary sequence skips it: 699 is followed
        // by 701.
        if (i == kWide) ++i;
        EXPECT_EQ(r.message, "statement " + std::to_string(i) + " \xC3\xA9 " + std::to_string(-i))
            << r.module;
        ++i;
    }
    EXPECT_EQ(wideSeen, 2);
    // An offset that ends exactly at the file's end shows that no bytes trail the last record.
    EXPECT_EQ(at, data.size());
}

// The file's header has 3 in its fifth byte where readLog wants 4. On open, the logger keeps the
// old record and rewrites the header, since readLog accepts the file afterwards.
TEST(LogFile, HeaderOfAnOlderVersionIsUpgraded) {
    const std::string path = defaultLogFile();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::uint32_t key[4];
    zellog::recordKey(key);
    zellog::RecordFields f;
    f.message = u"old";
    std::string rec = zellog::buildRecord(f);
    zellog::teaEncipher(reinterpret_cast<unsigned char*>(&rec[56]), rec.size() - 56, key);
    rec[8] = 0;
    std::ofstream(path, std::ios::binary) << std::string("LOG\0\3\0\0\0", 8) << rec;
    ZelFlushLog(win::asUShort(u"new"));  // first call: the logger opens the file
    const auto recs = readLog(path);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].message, "old");
    EXPECT_EQ(recs[1].message, "new");
}

// A file of `count` enciphered records "record number <i>", written before the
// logger of this process exists.
void writeLogFile(const std::string& path, int count, std::size_t padding) {
    // Builds the whole file in memory: the header, then count records whose module is padding
    // 'p's, each enciphered and with byte 8 cleared to state 0.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::uint32_t key[4];
    zellog::recordKey(key);
    std::string data("LOG\0\4\0\0\0", 8);
    const std::string pad(padding, 'p');
    for (int i = 0; i < count; ++i) {
        const std::u16string msg = win::utf8ToUtf16("record number " + std::to_string(i));
        zellog::RecordFields f;
        f.module = pad;
        f.message = msg;
        std::string rec = zellog::buildRecord(f);
        zellog::teaEncipher(reinterpret_cast<unsigned char*>(&rec[56]), rec.size() - 56, key);
        rec[8] = 0;
        data += rec;
    }
    std::ofstream(path, std::ios::binary) << data;
}

// The helper gets the size limit as its argument. The file it leaves must hold an unbroken run of
// the newest old records, followed by the helper's own "after" record.
TEST(LogFile, TrimKeepsNewestRecordsAtABoundary) {
    const struct {
        unsigned long limit;
        int records;
        std::size_t padding;
        std::uint64_t keptAtMost;
    } cases[] = {
        {65536, 2000, 0, 32768 + 8},           // a small limit keeps half of it
        {12328972, 60000, 160, 12328964 + 8},  // the designed tail
    };
    // One logger per process: each case in a fresh helper, with a file of its own.
    const std::string helper = orvtest::binDir() + "/kornel_logtrim";
    const std::string path =
        std::string(std::getenv("XDG_DATA_HOME")) + "/Orvanto/clientsdk/log/kornel_logtrim.lg";
    for (const auto& c : cases) {
        writeLogFile(path, c.records, c.padding);
        ASSERT_EQ(run({helper, std::to_string(c.limit)}), 0);
        const std::string data = readFile(path);
        const auto recs = readLog(path);
        ASSERT_GT(recs.size(), 100u);
        // In the first case, at most 32,768 bytes of old records plus the 8-byte header survive,
        // and the new record may add its own length on top.
        EXPECT_LE(data.size(), c.keptAtMost + recs.back().length);
        EXPECT_EQ(recs.back().message, "after");
        EXPECT_EQ(recs[recs.size() - 2].message, "record number " + std::to_string(c.records - 1));
        // The number of the first kept record is read after the 14 characters of "record number ".
        // It must be above 0, which shows records were trimmed, and the loop below checks that no
        // record inside the run is missing.
        const int first = std::atoi(recs.front().message.c_str() + 14);
        EXPECT_GT(first, 0);
        for (std::size_t i = 0; i + 1 < recs.size(); ++i)
            ASSERT_EQ(recs[i].message, "record number " + std::to_string(first + i));
    }
}

TEST(LogFile, SetLogPathMovesTheFile) {
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/elsewhere/logs";
    // ZelSetLogPath creates the folder at once, but records keep going to the old file until the
    // next flush.
    ZelSetLogPath(dir.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    ZelFlushLog(nullptr);  // the move takes effect after this flush
    ZELLOG("Moved", 1) << "here";
    ZelFlushLog(nullptr);
    const auto recs = readLog(dir + "/kornel_tests.lg");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].message, "here");
    // An empty path returns to the default file under XDG_DATA_HOME, also only after a flush.
    ZelSetLogPath("");
    ZelFlushLog(nullptr);
    ZELLOG("Back", 1) << "default";
    ZelFlushLog(nullptr);
    EXPECT_EQ(readLog(defaultLogFile()).back().message, "default");
}

TEST(LogFile, TwoProcessesShareOneFile) {
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/shared";
    const std::string helper = orvtest::binDir() + "/kornel_logwriter";
    constexpr int kCount = 400;
    // Two helper processes write to the same folder at the same time, each writing kCount records
    // "rec <i>".
    std::thread a([&] { EXPECT_EQ(run({helper, dir, std::to_string(kCount)}), 0); });
    std::thread b([&] { EXPECT_EQ(run({helper, dir, std::to_string(kCount)}), 0); });
    a.join();
    b.join();
    const auto recs = readLog(dir + "/kornel_logwriter.lg");
    ASSERT_EQ(recs.size(), 2u * kCount);
    std::map<std::uint32_t, int> next;
    // Records of the two processes may interleave, but each pid's records must appear in their own
    // order with none lost, and exactly two pids must appear.
    for (const auto& r : recs) {
        EXPECT_EQ(r.message, "rec " + std::to_string(next[r.processId]));
        ++next[r.processId];
    }
    EXPECT_EQ(next.size(), 2u);
}

TEST(LogFile, FlushDuringExitIsSafe) {
    // A long folder, so its text lives on the heap.
    const std::string dir =
        std::string(std::getenv("TMPDIR")) + "/exiting/" + std::string(40, 'd') + "/logs";
    const std::string helper = orvtest::binDir() + "/kornel_logatexit";
    // The helper runs five times, because a fault at exit need not show on every run.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(run({helper, dir}), 0) << "run " << i;
}

TEST(LogGate, ThresholdFromCommandLine) {
    const std::string helper = orvtest::binDir() + "/kornel_loggate";
    // The helper reports a bit mask in its exit code: 7 by default. The argument -x/ZelLogDevy
    // clears bit 2, and the lower-case /zellogdev changes nothing.
    EXPECT_EQ(run({helper}), 1 | 2 | 4);
    EXPECT_EQ(run({helper, "-x/ZelLogDevy"}), 1 | 4);
    EXPECT_EQ(run({helper, "/zellogdev"}), 1 | 2 | 4) << "case-sensitive";
}

struct Tapped {
    unsigned short level;
    std::string moduleFile, module;
    std::u16string message;
};
// Filled by tap, the filter callback, with each statement the filter receives.
std::vector<Tapped> g_tapped;
void tap(unsigned short level, const char* moduleFile, const char* module,
         const unsigned short* message) {
    g_tapped.push_back({level, moduleFile, module, win::asU16(message)});
}

TEST(LogGate, FilterSeesPassingStatementsOnly) {
    // While the filter is set, the level 1 statement reaches tap and the level 4 one does not.
    // Once it is cleared nothing more arrives, so exactly one entry is expected.
    ZelSetLogFilter(tap);
    ZELLOG("Tap", 1) << "seen";
    ZELLOG("Tap", 4) << "dropped";
    ZelSetLogFilter(nullptr);
    ZELLOG("Tap", 1) << "after";
    ASSERT_EQ(g_tapped.size(), 1u);
    EXPECT_EQ(g_tapped[0].level, 1);
    EXPECT_EQ(g_tapped[0].moduleFile, "kornel_tests");
    EXPECT_EQ(g_tapped[0].module, "Tap");
    EXPECT_EQ(g_tapped[0].message, u"seen");
}

// Polls the gate up to 500 times at 10 ms intervals, about five seconds, because the gate changes
// after the writer thread handles a message. Reports whether the wanted state was reached.
bool waitForGate(unsigned short level, bool want) {
    for (int i = 0; i < 500; ++i) {
        if (ZelIsLogLevelEnabled(level) == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(LogViewer, ReceivesRecordsAndOpensTheGate) {
    // Level 7 stays off until a viewer registers.
    EXPECT_FALSE(ZelIsLogLevelEnabled(7));
    auto viewer = win::LocalEndpoint::create("test_viewer");
    ASSERT_TRUE(viewer);
    // The writer's endpoint name carries this process's id.
    const std::string logWindow = "szQVLogWndName_" + std::to_string(getpid());
    ASSERT_TRUE(waitForGate(1, true));
    bool posted = false;
    for (int i = 0; i < 500 && !posted; ++i) {  // the writer thread creates its endpoint
        posted = win::postLocalMessage(logWindow, zellog::kViewerMessage, zellog::kViewerRegister,
                                       0, "test_viewer");
        if (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(posted);
    // Registering the viewer opens the gate for level 7.
    ASSERT_TRUE(waitForGate(7, true));

    // The statement comes from another thread, while this thread waits up to five seconds for the
    // copy-data message.
    std::thread logging([] { ZELLOG("View", 7) << "detail"; });
    win::LocalMessage m;
    ASSERT_TRUE(viewer->receive(m, 5000));
    logging.join();
    EXPECT_EQ(m.message, win::WM_COPYDATA);
    EXPECT_EQ(m.dataId, 0u);
    std::uint32_t key[4];
    zellog::recordKey(key);
    zellog::ParsedRecord r;
    // The viewer receives one record, enciphered with the file key and already in state 0.
    ASSERT_TRUE(zellog::parseRecord(m.data, key, r));
    EXPECT_EQ(r.state, 0);
    EXPECT_EQ(r.level, 7);
    EXPECT_EQ(r.message, "detail");

    // The file holds the very bytes the viewer got.
    ZelFlushLog(nullptr);
    const std::string file = readFile(defaultLogFile());
    EXPECT_NE(file.find(m.data), std::string::npos);

    // Unregistering the viewer closes the level 7 gate again.
    ASSERT_TRUE(win::postLocalMessage(logWindow, zellog::kViewerMessage, zellog::kViewerUnregister,
                                      0, "test_viewer"));
    EXPECT_TRUE(waitForGate(7, false));
}

}  // namespace

// The helper pushes once from main and once from a static destructor. Exit status 0 means the
// early push returned true even though posts to the closed port fail, and the output must show the
// late push returned false.
TEST(ZelWebPush, APushAfterTheClientIsGoneAtExitIsDropped) {
    const std::string root = std::string(std::getenv("TMPDIR")) + "/pushatexit-root";
    // The cloud log on a closed loopback port: posts fail at once.
    const std::string cmd =
        "mkdir -p " + root + " && printf '[kornel]\\nCloudLogHost=127.0.0.1\\n" +
        "CloudLogPort=9\\n' > " + root + "/settings.ini && APPLICATION_ROOT_PATH=" + root + " " +
        orvtest::binDir() + "/kornel_pushatexit";
    // The shell line writes settings.ini and points APPLICATION_ROOT_PATH at that root; popen
    // collects the helper's stdout.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(out, "late-push=0\n");
}
