// The disk and network sampler over a fake /proc and /sys, and its small
// management layer: variant text, figures and query conditions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfwnd.h"
#include "base/perflog/plgwriter.h"
#include "base/perflog/sampling/wmi.h"
#include "base/perflog/sampling/wmisampling.h"
#include "base/tests/perf_plg_reader.h"
#include "platform/win/clock.h"

using namespace Perf;
namespace fs = std::filesystem;

namespace {

// A machine of one disk (vda, with a partition and a loop device beside it)
// and two adapters (lo, eth0), whose counters the test moves.
struct FakeMachine {
    std::string root;
    explicit FakeMachine(bool ethUp = true) {
        // Each test gets its own folder, named after it, under TMPDIR, which must be set. Any
        // folder left from an earlier run is removed first.
        root = std::string(std::getenv("TMPDIR")) + "/fake-machine-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(root);
        fs::create_directories(root + "proc/net");
        fs::create_directories(root + "sys/block/vda/device");
        fs::create_directories(root + "sys/block/loop0");
        for (const char* n : {"lo", "eth0"}) fs::create_directories(root + "sys/class/net/" + n);
        write("sys/class/net/lo/type", "772\n");
        write("sys/class/net/lo/operstate", "unknown\n");
        write("sys/class/net/lo/flags", "0x9\n");
        write("sys/class/net/eth0/type", "1\n");
        write("sys/class/net/eth0/operstate", ethUp ? "up\n" : "down\n");
        // All counters start at zero, the values that the first refresh takes as its baseline.
        counters(0, 0, 0, 0, 0);
    }
    void write(const std::string& rel, const std::string& text) {
        std::ofstream(root + rel) << text;
    }
    void counters(std::uint64_t sectorsRead, std::uint64_t sectorsWritten, std::uint64_t weightedMs,
                  std::uint64_t rx, std::uint64_t tx) {
        // Only the vda line carries the given values, as the 3rd, 7th and 11th statistics (sectors
        // read, sectors written, weighted milliseconds). The loop0 and vda1 lines keep fixed
        // values that the expected figures show are not counted.
        write("proc/diskstats",
              "   7       0 loop0 9 0 999 0 0 0 999 0 0 0 999 0 0 0 0\n"
              " 254       0 vda 1 0 " +
                  std::to_string(sectorsRead) + " 0 1 0 " + std::to_string(sectorsWritten) +
                  " 0 0 0 " + std::to_string(weightedMs) +
                  " 0 0 0 0\n"
                  " 254       1 vda1 1 0 777 0 1 0 777 0 0 0 777 0 0 0 0\n");
        // In eth0's line, received bytes come first after the colon and sent bytes ninth. The lo
        // line stays fixed.
        write("proc/net/dev",
              "Inter-|   Receive                                                |  Transmit\n"
              " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
              "errs drop fifo colls carrier compressed\n"
              "    lo: 5555 1 0 0 0 0 0 0 5555 1 0 0 0 0 0 0\n"
              "  eth0: " +
                  std::to_string(rx) + " 1 0 0 0 0 0 0 " + std::to_string(tx) + " 1 0 0 0 0 0 0\n");
    }
};

std::mutex g_liveLock;
std::vector<std::pair<std::uint32_t, std::string>> g_live;
void sink(std::uint32_t kind, const void* data, std::size_t size) {
    std::lock_guard<std::mutex> g(g_liveLock);
    g_live.emplace_back(kind, std::string(static_cast<const char*>(data), size));
}

}  // namespace

TEST(WmiSampler, FiguresArePerSecondDeltasOfTheCounters) {
    FakeMachine m;
    // The clock starts at 1e9 ns. After the 2000 ms step the first sample's counter reads 3e9.
    win::ManualClock clock(1'000'000'000);
    CPerfConfig config;
    config.wmiSampling = 1;
    CWmiSampling s(config, m.root, &sink);
    ASSERT_EQ(s.initialize(), 0);
    s.refreshAndSample();  // the baseline: no sample
    clock.advanceMs(2000);
    // In 2 s: 4000 sectors read, 1000 written, 3000 ms weighted; 10000 bytes in, 600 out.
    m.counters(4000, 1000, 3000, 10000, 600);
    s.refreshAndSample();
    clock.advanceMs(1000);
    // The same values again, so the last second shows zero deltas.
    m.counters(4000, 1000, 3000, 10000, 600);
    s.refreshAndSample();

    std::string out;
    const std::uint32_t size = s.writeSections(out);
    ASSERT_EQ(size, out.size());
    const PlgView v = readPlg(std::string(48, '\0') + out);
    ASSERT_EQ(v.kinds(), (std::vector<std::uint32_t>{kSecDisk, kSecNetwork}));
    const std::string& d = v.find(kSecDisk)->body;
    // The disk body holds the count at 0, then 24-byte samples: an 8-byte counter, the queue,
    // bytes written and read per second, and one more word. The second sample starts at 28.
    ASSERT_EQ(rd32(d, 0), 2u);
    EXPECT_EQ(v.find(kSecDisk)->size, 12u + 24 * 2);
    EXPECT_EQ(rd64(d, 4), 3'000'000'000u);  // the refresh's counter
    EXPECT_EQ(rd32(d, 12), 1u);             // queue: 3000 weighted ms over 2000 ms
    // Sectors times 512 over the 2 s: 1000 * 512 / 2 = 256000 bytes written and 4000 * 512 / 2 =
    // 1024000 bytes read per second. The queue, 3000 / 2000 = 1.5, is truncated to 1.
    EXPECT_EQ(rd32(d, 16), 1000u * 512 / 2);
    EXPECT_EQ(rd32(d, 20), 4000u * 512 / 2);
    EXPECT_EQ(rd32(d, 24), 0u);
    EXPECT_EQ(rd32(d, 28 + 12), 0u);  // no activity in the last second
    const std::string& n = v.find(kSecNetwork)->body;
    ASSERT_EQ(rd32(n, 0), 2u);
    // 600 bytes over 2 s gives 300, and 10000 over 2 s gives 5000.
    EXPECT_EQ(rd32(n, 12), 300u);   // sent per second
    EXPECT_EQ(rd32(n, 16), 5000u);  // received per second

    std::lock_guard<std::mutex> g(g_liveLock);
    // Each of the two non-baseline refreshes sends one disk record and one network record.
    ASSERT_EQ(g_live.size(), 4u);
    EXPECT_EQ(g_live[0].first, kLiveDisk);
    // The live disk sample orders its figures write, read, queue.
    EXPECT_EQ(rd32(g_live[0].second, 8), 1000u * 512 / 2);
    EXPECT_EQ(rd32(g_live[0].second, 12), 4000u * 512 / 2);
    EXPECT_EQ(rd32(g_live[0].second, 16), 1u);
    EXPECT_EQ(g_live[1].first, kLiveNetwork);
    // The live network record equals the stored sample's 16 bytes that follow the count.
    EXPECT_EQ(g_live[1].second, n.substr(4, 16));
    g_live.clear();
}

TEST(WmiSampler, WithoutAnEnabledAdapterOnlyTheDiskIsSampled) {
    FakeMachine m(false);
    win::ManualClock clock;
    CPerfConfig config;
    config.wmiSampling = 1;
    CWmiSampling s(config, m.root, &sink);
    // With eth0 down no adapter is enabled, so initialize returns 1 and only the disk is sampled.
    EXPECT_EQ(s.initialize(), 1);
    s.refreshAndSample();
    clock.advanceMs(1000);
    s.refreshAndSample();
    std::string out;
    s.writeSections(out);
    const PlgView v = readPlg(std::string(48, '\0') + out);
    EXPECT_EQ(rd32(v.find(kSecDisk)->body, 0), 1u);
    EXPECT_EQ(rd32(v.find(kSecNetwork)->body, 0), 0u);
    // The adapter comes up: the next access tries again and succeeds.
    m.write("sys/class/net/eth0/operstate", "up\n");
    // The next initialize finds the adapter up and returns 0.
    EXPECT_EQ(s.initialize(), 0);
    EXPECT_TRUE(s.initialized());
    std::lock_guard<std::mutex> g(g_liveLock);
    g_live.clear();
}

TEST(WmiSampler, SwitchedOffAndOnResumesInTheSameBuffers) {
    FakeMachine m;
    win::ManualClock clock;
    CPerfConfig config;
    CWmiSampling s(config, m.root, &sink);
    ASSERT_EQ(s.initialize(), 0);
    for (int i = 0; i < 4; ++i) {
        // The two refreshes made while switched on each add a sample to the same two sections,
        // giving counts of 2.
        config.wmiSampling = i % 2;  // off, on, off, on
        clock.advanceMs(1000);
        s.refreshAndSample();
    }
    std::string out;
    s.writeSections(out);
    const PlgView v = readPlg(std::string(48, '\0') + out);
    EXPECT_EQ(rd32(v.find(kSecDisk)->body, 0), 2u);
    EXPECT_EQ(rd32(v.find(kSecNetwork)->body, 0), 2u);
    std::lock_guard<std::mutex> g(g_liveLock);
    g_live.clear();
}

TEST(WmiLayer, VariantTextAndFigures) {
    // Builds a variant of type vt with its integer, unsigned and real fields set.
    auto num = [](std::uint16_t vt, std::int64_t i, std::uint64_t u = 0, double r = 0) {
        WmiVariant v;
        v.vt = vt;
        v.i = i;
        v.u = u;
        v.r = r;
        return v;
    };
    WmiVariant arr;
    arr.vt = VT_ARRAY | VT_I4;
    arr.elements = {num(VT_I4, 1), num(VT_I4, -2)};
    // Figures are 32-bit. 12.75 truncates to 12, 5000000000 saturates to 0xFFFFFFFF, while -5,
    // 0.5, booleans and non-numeric text give 0. Text yields its leading number after spaces, and
    // CIM_DATETIME text yields its digits.
    const struct {
        WmiVariant v;
        std::u16string text;
        std::uint32_t figure;
    } cases[] = {
        {num(VT_EMPTY, 0), u"<Empty>", 0},
        {num(VT_NULL, 0), u"<Empty>", 0},
        {num(VT_I4, -5), u"-5", 0},
        {num(VT_UI8, 0, 5'000'000'000ull), u"5000000000", 0xFFFFFFFFu},
        {num(VT_R8, 0, 0, 12.75), u"12.75", 12},
        {num(VT_R4, 0, 0, 0.5), u"0.5", 0},
        {WmiVariant::text(u"  42 bytes"), u"  42 bytes", 42},
        {WmiVariant::text(u"x"), u"x", 0},
        {WmiVariant::text(u"20240101", CIM_DATETIME), u"20240101", 20240101},
        {num(VT_BOOL, 1), u"true", 0},
        {num(VT_BOOL, 0), u"false", 0},
        {num(VT_UNKNOWN, 0), u"<Object>", 0},
        {num(VT_I1, 'A'), u"A", 0},
        {num(VT_UI2, 0, u'7'), u"7", 7},
        {num(VT_ILLEGAL_MASKED, 0), u"<Illegal>", 0},
        {num(77, 0), u"<Unknown Type>", 0},
        {arr, u"ARRAY(1, -2)", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WmiVariantText(c.v), c.text);
        EXPECT_EQ(WmiFigure(c.v), c.figure);
    }
}

// Conditions are joined with "and" in field-name order. A like value is wrapped in percent signs,
// and a condition with a null field or value is dropped. Quotes and backslashes are escaped with a
// backslash.
TEST(WmiLayer, ConditionTextOrdersAndEscapes) {
    FakeMachine m;
    CWmiConnection c(u".", u"\\root\\cimv2", m.root);
    CWmiServerProxy q(c, u"Win32_NetworkAdapter");
    EXPECT_EQ(q.queryText(), u"select * from Win32_NetworkAdapter");
    q.like(u"Q", u"b");
    q.where(u"P", u"a");
    q.where(nullptr, u"x");
    q.where(u"R", nullptr);
    EXPECT_EQ(q.conditionText(), u"P = 'a' and Q like '%b%'");
    q.where(u"Name", u"it's a \\ name");
    EXPECT_EQ(q.conditionText(), u"Name = 'it\\'s a \\\\ name' and P = 'a' and Q like '%b%'");

    CWmiServerProxy enabled(c, u"Win32_NetworkAdapter");
    enabled.where(u"NetEnabled", u"true");
    EXPECT_EQ(enabled.queryText(), u"select * from Win32_NetworkAdapter where NetEnabled = 'true'");
    // The query runs against the fake machine, where only eth0 passes the NetEnabled condition.
    ASSERT_TRUE(enabled.execute());
    WmiVariant name;
    ASSERT_TRUE(enabled.next().get(u"Name", &name));
    EXPECT_EQ(WmiVariantText(name), u"eth0");
    EXPECT_FALSE(enabled.next().valid());

    CWmiServerProxy pattern(c, u"Win32_NetworkAdapter");
    // "TH" matches eth0, so like ignores case.
    pattern.like(u"Name", u"TH");
    ASSERT_TRUE(pattern.execute());
    EXPECT_TRUE(pattern.next().valid());
    // A connection naming the machine "far" cannot execute, unlike the local ".".
    EXPECT_FALSE(CWmiServerProxy(CWmiConnection(u"far", u"\\root\\cimv2", m.root), u"x").execute());
}
