// The recorder's store and its file, on private instances so each test
// starts from nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfdata.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/perfscope.h"
#include "base/perflog/plgwriter.h"
#include "base/tests/perf_plg_reader.h"
#include "platform/win/clock.h"

using namespace Perf;

namespace {

// Wires a private config, string table, event store, thread-name table and record together, so no
// test touches the process-wide instances; file() builds the bytes with pid 4242 and parses them
// back.
struct Recorder {
    CPerfConfig config;
    CPerfStrTable strings;
    CPerfLogData data{config, strings};
    CThreadNameTable names{strings};
    CPerfRecord record;

    PlgView file() { return readPlg(BuildPlg({config, strings, data, names, record, 4242})); }
};

// Splits a section body at each NUL into strings; bytes after the last NUL are dropped, so an
// empty body gives no strings.
std::vector<std::string> texts(const PlgSectionView& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.body.size(); ++i)
        if (s.body[i] == '\0') {
            out.push_back(s.body.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

}  // namespace

TEST(PerfRecorder, EmptyRecordingAtLevelZeroHoldsStringsAndThreadNamesOnly) {
    Recorder r;
    r.data.record(E_LOG_BEGIN, 0, 0, 0);  // level 0 is recorded but not written at level 0
    r.data.stub(E_LOG_BEGIN, "startup", 0);
    r.record.SetStartValues(111, 222);
    const PlgView v = r.file();
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.magic, 0x66726570u);
    EXPECT_EQ(v.version, 1u);
    EXPECT_EQ(v.pid, 4242u);
    EXPECT_EQ(v.frequency, 1'000'000'000u);
    EXPECT_EQ(v.start, 111u);
    EXPECT_EQ(v.startTick, 222u);
    // At level 0 the file has no event or stub section, but the stub's text was still interned
    // into the strings section.
    EXPECT_EQ(v.kinds(), (std::vector<std::uint32_t>{kSecStrings, kSecThreadNames}));
    EXPECT_EQ(texts(*v.find(kSecStrings)), std::vector<std::string>{"startup"});
    // 12 bytes is the 8-byte section head plus a 4-byte count, with no entries after it.
    EXPECT_EQ(v.find(kSecThreadNames)->size, 12u);
}

TEST(PerfRecorder, SectionOrderAndSizesFollowTheSwitches) {
    struct Case {
        bool stack, time, wmi;
        std::vector<std::uint32_t> kinds;
    } cases[] = {
        {false, false, false, {3, 2, 1, 8}},
        {true, false, false, {3, 2, 1, 8, 4, 5}},
        {false, true, true, {3, 2, 1, 8, 6, 7, 9, 10}},
        {true, true, true, {3, 2, 1, 8, 4, 5, 6, 7, 9, 10}},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.config.perfLevel = 5;
        r.config.stackSampling = c.stack;
        r.config.timeSampling = c.time;
        r.config.wmiSampling = c.wmi;
        const PlgView v = r.file();
        ASSERT_TRUE(v.ok);
        // Kinds 3, 2, 1 and 8 always lead, and they are the whole file when every switch is off.
        // Stack sampling adds 4 and 5. Time and WMI sampling together add 6, 7, 9 and 10. So each
        // case pins both the order and which switch brings which kinds.
        EXPECT_EQ(v.kinds(), c.kinds);
        EXPECT_EQ(v.find(kSecStrings)->size, 8u);  // empty table
        EXPECT_EQ(v.find(kSecStubs)->size, 12u);   // no stubs
        EXPECT_EQ(v.find(kSecEvents)->size, 12u);  // no buffers
        if (c.time) {
            EXPECT_EQ(v.find(kSecCpuTimes)->size, 16u);
        }
        EXPECT_EQ(r.config.perfLevel.load(), 5u);  // restored after writing
    }
}

TEST(PerfRecorder, EventsAndStubsAreWrittenFieldByField) {
    // The manual clock starts at 5,000,000,000 and moves only when advanced, so the times written
    // to the file can be checked exactly.
    win::ManualClock clock(5'000'000'000ull);
    Recorder r;
    r.config.perfLevel = 1;
    const auto name = r.strings.add("span");
    const auto cat = r.strings.add("cat");
    r.data.record(E_LOG_BEGIN, 1, name, cat);
    r.data.record(E_LOG_END, 2, name, cat);  // above the level: dropped
    clock.advanceMs(3);
    r.data.record(E_LOG_END, 0, name, cat);
    r.data.stub(E_LOG_END, "stub", 2);
    const PlgView v = r.file();
    ASSERT_TRUE(v.ok);

    const std::string& ev = v.find(kSecEvents)->body;
    ASSERT_EQ(rd32(ev, 0), 1u);  // one buffer
    EXPECT_EQ(rd32(ev, 4), CurrentThreadId());
    ASSERT_EQ(rd32(ev, 8), 2u);
    // Size is the 8-byte head and 4-byte buffer count (12), the 8-byte buffer head of thread id
    // and event count, then 16 bytes per event: 12 + 8 + 32 = 52.
    EXPECT_EQ(v.find(kSecEvents)->size, 12u + 8 + 2 * 16);
    // Events are 16 bytes each from body offset 12, with the time 8 bytes into the event; the
    // second event starts at 28 and its time at 36 is 3,000,000 ns after the first.
    EXPECT_EQ(rd16(ev, 12), 1u);
    EXPECT_EQ(rd16(ev, 14), 1u);
    EXPECT_EQ(rd16(ev, 16), name);
    EXPECT_EQ(rd16(ev, 18), cat);
    EXPECT_EQ(rd64(ev, 20), 5'000'000'000ull);
    EXPECT_EQ(rd16(ev, 28), 2u);
    EXPECT_EQ(rd16(ev, 30), 0u);
    EXPECT_EQ(rd64(ev, 36), 5'003'000'000ull);

    const PlgSectionView& st = *v.find(kSecStubs);
    // 12 bytes of head and count, then 40 bytes for the single stub.
    EXPECT_EQ(st.size, 12u + 40);
    ASSERT_EQ(rd32(st.body, 0), 1u);
    EXPECT_EQ(rd16(st.body, 4), 2u);
    // add returns the existing id for a text already present, so here it works as a lookup.
    EXPECT_EQ(rd16(st.body, 6), r.strings.add("stub"));
    // The tick is the same instant as the 64-bit time below, divided by 1,000,000.
    EXPECT_EQ(rd32(st.body, 8), 5003u);  // tick
    EXPECT_EQ(rd64(st.body, 12), 5'003'000'000ull);
    EXPECT_EQ(rd32(st.body, 20), 0u);  // no process times without flag bit 0
    EXPECT_GT(rd32(st.body, 28), 0u);  // working set with flag bit 1
    EXPECT_EQ(rd32(st.body, 36), CurrentThreadId());
    EXPECT_EQ(rd32(st.body, 40), 0u);
    // Ids follow first use: span 0, cat 1, stub 2.
    EXPECT_EQ(texts(*v.find(kSecStrings)), (std::vector<std::string>{"span", "cat", "stub"}));
}

TEST(PerfRecorder, ABufferHolds8191EventsThenTheThreadStartsAnother) {
    Recorder r;
    // 8192 records on one thread fill the first buffer at 8191 events, so the last record opens a
    // second buffer for the same thread.
    for (int i = 0; i < 8192; ++i) r.data.record(E_LOG_BEGIN, 0, 0, 0);
    // Another thread gets its own buffer, which makes three in all.
    std::thread([&] { r.data.record(E_LOG_BEGIN, 0, 0, 0); }).join();
    const auto buffers = r.data.snapshotEvents();
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[0].count, 8191u);
    EXPECT_EQ(buffers[1].count, 1u);
    EXPECT_EQ(buffers[0].threadId, buffers[1].threadId);
    EXPECT_NE(buffers[2].threadId, buffers[0].threadId);
    // Raising the level after recording is enough for the events section to be written.
    r.config.perfLevel = 1;
    const PlgView v = r.file();
    ASSERT_TRUE(v.ok);
    // 8193 events across three buffers: 12 + 3 × 8 + 16 × 8193 = 131,124 bytes.
    EXPECT_EQ(v.find(kSecEvents)->size, 12u + 3 * 8 + 16 * 8193u);
}

TEST(PerfRecorder, FailedArrayAllocationLosesThatThreadsEventsOnly) {
    Recorder r;
    // The allocator returns null, so this thread's event array is never created and both records
    // are dropped.
    r.data.setArrayAllocatorForTest([](std::size_t, std::size_t) -> void* { return nullptr; });
    r.data.record(E_LOG_BEGIN, 0, 0, 0);
    r.data.record(E_LOG_BEGIN, 0, 0, 0);
    const auto buffers = r.data.snapshotEvents();
    ASSERT_EQ(buffers.size(), 1u);  // the failed buffer stays current
    EXPECT_EQ(buffers[0].count, 0u);
    r.config.perfLevel = 1;
    // An empty buffer must still give a well-formed file.
    EXPECT_TRUE(r.file().ok);
}

TEST(PerfRecorder, StubsStopAtOneThousandAndWhenSwitchedOff) {
    Recorder r;
    // With stubs off, the call stores no stub but still interns its text.
    r.config.stubsEnabled = 0;
    r.data.stub(E_LOG_BEGIN, "off", 0);
    std::vector<StubTag> stubs;
    r.data.getStubs(stubs);
    EXPECT_TRUE(stubs.empty());
    EXPECT_EQ(r.strings.add("off"), 0u);  // interned even when stubs are off
    r.config.stubsEnabled = 1;
    // 1005 attempts leave exactly 1000 stubs; the ones past the cap are discarded.
    for (int i = 0; i < 1005; ++i) r.data.stub(E_LOG_BEGIN, "s", 1);
    r.data.getStubs(stubs);
    EXPECT_EQ(stubs.size(), 1000u);
}

TEST(PerfRecorder, StringIdsRunInInsertionOrderAndSaturate) {
    CPerfStrTable t;
    EXPECT_EQ(t.add("b"), 0u);
    EXPECT_EQ(t.add("a"), 1u);
    EXPECT_EQ(t.add("b"), 0u);
    // The empty string is an ordinary entry and takes the next id.
    EXPECT_EQ(t.add(""), 2u);
    // Adds ids 3 through 0xFFFE, which fills the table to 0xFFFF entries.
    for (int i = 3; i < 0xFFFF; ++i) t.add(std::to_string(i).c_str());
    EXPECT_EQ(t.snapshot().size(), 0xFFFFu);
    // Once the table is full, new texts get kStrTableFull, while texts already present still map
    // to their own ids.
    EXPECT_EQ(t.add("one more"), kStrTableFull);
    EXPECT_EQ(t.add("and another"), kStrTableFull);
    EXPECT_EQ(t.add("a"), 1u);
    EXPECT_EQ(t.snapshot().size(), 0xFFFFu);  // overflow texts are not stored
}

TEST(PerfRecorder, ThreadNamesKeepTheFirstTextAndTheLastId) {
    Recorder r;
    r.names.set(30, "worker");
    r.names.set(10, "main");
    r.names.set(30, "renamed");
    // A 4-byte buffer holds three characters and the terminator, so lookup cuts "worker" to "wor".
    char buf[4];
    EXPECT_TRUE(r.names.lookup(30, buf, sizeof buf));
    EXPECT_STREQ(buf, "wor");
    // A failed lookup returns false and leaves an empty string in the buffer.
    EXPECT_FALSE(r.names.lookup(99, buf, sizeof buf));
    EXPECT_STREQ(buf, "");
    const PlgView v = r.file();
    const std::string& b = v.find(kSecThreadNames)->body;
    // Entries are 8 bytes each, starting with the 32-bit thread id and the 16-bit string id. They
    // come out in thread-id order, 10 before 30, although 30 was set first. The file carries the
    // id of the latest name, while lookup above still returned the first text.
    ASSERT_EQ(rd32(b, 0), 2u);
    EXPECT_EQ(rd32(b, 4), 10u);
    EXPECT_EQ(rd16(b, 8), r.strings.add("main"));
    EXPECT_EQ(rd32(b, 12), 30u);
    EXPECT_EQ(rd16(b, 16), r.strings.add("renamed"));
}

TEST(PerfRecorder, AverageStubTime) {
    struct Stamp {
        E_LOG_TYPE type;
        const char* name;
        std::uint32_t tick;
    };
    // Each case gives stubs with ticks in ms, the name and since tick to query, and the expected
    // average. For example, spans of 100 and 300 average to 200. Since 250 keeps only the span
    // begun at 300. A 100000 span caps at 65535. For names starting with [m], a begin pairs with
    // the last following end until a far-later end or a new begin stops the scan.
    struct Case {
        const char* what;
        std::vector<Stamp> stubs;
        const char* name;
        std::uint32_t since;
        unsigned short expected;
    } cases[] = {
        {"no stubs", {}, "a", 0, 0},
        {"one span", {{E_LOG_BEGIN, "a", 120}, {E_LOG_END, "a", 370}}, "a", 0, 250},
        {"two spans averaged",
         {{E_LOG_BEGIN, "a", 100},
          {E_LOG_END, "a", 200},
          {E_LOG_BEGIN, "a", 300},
          {E_LOG_END, "a", 600}},
         "a",
         0,
         200},
        {"since skips the first span",
         {{E_LOG_BEGIN, "a", 100},
          {E_LOG_END, "a", 200},
          {E_LOG_BEGIN, "a", 300},
          {E_LOG_END, "a", 600}},
         "a",
         250,
         300},
        {"later begin replaces earlier",
         {{E_LOG_BEGIN, "a", 100}, {E_LOG_BEGIN, "a", 150}, {E_LOG_END, "a", 200}},
         "a",
         0,
         50},
        {"other names ignored",
         {{E_LOG_BEGIN, "a", 100}, {E_LOG_END, "b", 150}, {E_LOG_END, "a", 400}},
         "a",
         0,
         300},
        {"zero span ends without counting",
         {{E_LOG_BEGIN, "a", 100}, {E_LOG_END, "a", 100}},
         "a",
         0,
         0},
        {"long span capped", {{E_LOG_BEGIN, "a", 0}, {E_LOG_END, "a", 100000}}, "a", 0, 65535},
        {"[m] takes the last end",
         {{E_LOG_BEGIN, "[m]x", 120}, {E_LOG_END, "[m]x", 220}, {E_LOG_END, "[m]x", 320}},
         "[m]x",
         0,
         200},
        {"[m] end far after begin stops the scan",
         {{E_LOG_BEGIN, "[m]x", 100}, {E_LOG_END, "[m]x", 200}, {E_LOG_END, "[m]x", 70000}},
         "[m]x",
         0,
         100},
        {"[m] begin after an end stops the scan",
         {{E_LOG_BEGIN, "[m]x", 100},
          {E_LOG_END, "[m]x", 200},
          {E_LOG_BEGIN, "[m]x", 300},
          {E_LOG_END, "[m]x", 700}},
         "[m]x",
         0,
         250},
        {"without [m] the first end counts",
         {{E_LOG_BEGIN, "x", 120}, {E_LOG_END, "x", 220}, {E_LOG_END, "x", 320}},
         "x",
         0,
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        win::ManualClock clock;
        Recorder r;
        std::uint32_t now = 0;
        for (const Stamp& s : c.stubs) {
            // Advancing by the gap puts each stub the given number of ms after the first clock
            // reading, so averages depend only on the differences.
            clock.advanceMs(s.tick - now);
            now = s.tick;
            r.data.stub(s.type, s.name, 0);
        }
        EXPECT_EQ(r.data.averageStubTime(c.name, c.since), c.expected);
    }
}

TEST(PerfRecorder, ConcurrentWritersAndRecordersAgreeOnSizes) {
    Recorder r;
    r.config.perfLevel = 1;
    // Four threads record concurrently while this thread keeps building files, up to 200 times or
    // until all writers finish.
    std::atomic<int> running{4};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) r.data.record(E_LOG_BEGIN, 0, 1, 2);
            --running;
        });
    for (int i = 0; i < 200 && running > 0; ++i) {
        const PlgView v = r.file();
        ASSERT_TRUE(v.ok);
        const std::string& ev = v.find(kSecEvents)->body;
        std::size_t off = 4, sum = 12;
        // Walks each buffer head (thread id, count) and its 16-byte events. Every event's name id
        // must be 1, and the summed sizes must match the section size. This shows that each
        // buffer's count and its written events agree even mid-recording.
        for (std::uint32_t b = 0; b < rd32(ev, 0); ++b) {
            const std::uint32_t n = rd32(ev, off + 4);
            for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(rd16(ev, off + 8 + 16 * k + 4), 1u);
            off += 8 + 16 * n;
            sum += 8 + 16 * n;
        }
        EXPECT_EQ(sum, v.find(kSecEvents)->size);
    }
    for (auto& t : threads) t.join();
}

TEST(PerfRecorder, PerfScopeTestsTheLevelAtBothEnds) {
    // The process recorder: count this thread's events around each guard.
    CPerfConfig& config = CPerfConfig::instance();
    // This test uses the process-wide config and store, so the level is saved here and restored at
    // the end.
    const auto saved = config.perfLevel.load();
    auto events = [] {
        std::size_t n = 0;
        for (const auto& b : CPerfLogData::instance().snapshotEvents())
            if (b.threadId == CurrentThreadId()) n += b.count;
        return n;
    };
    const PerfScope::Ids ids = PerfScope::intern("test.scope", "test");
    config.perfLevel = 0;
    std::size_t before = events();
    { PerfScope s(1, ids); }
    // At level 0, a level-1 scope records neither its begin nor its end.
    EXPECT_EQ(events(), before);
    {
        PerfScope s(1, ids);
        config.perfLevel = 65535;  // raised while the guard lives: an end without a begin
    }
    // Only the end was recorded, since the level is checked separately at each end of the scope.
    EXPECT_EQ(events(), before + 1);
    before = events();
    { PERF_SCOPE(2, "test.macro", "test"); }
    // At level 65535 the macro scope records both its begin and its end.
    EXPECT_EQ(events(), before + 2);
    config.perfLevel = saved;
}

TEST(PerfRecorder, EndPerfLogWritesTheNamedFileThenTheDefaultOne) {
    // Writes under TMPDIR; both targets are removed first, so the checks only see files from this
    // run.
    const std::string named = std::string(std::getenv("TMPDIR")) + "/named.plg";
    const std::u16string wnamed(named.begin(), named.end());
    std::remove(named.c_str());
    std::remove(DefaultPlgPath().c_str());
    SetPerfLogFile(reinterpret_cast<const unsigned short*>(wnamed.c_str()));
    // This call writes the file named by SetPerfLogFile.
    EndPerfLog();
    std::ifstream f(named, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const PlgView v = readPlg(ss.str());
    ASSERT_TRUE(v.ok);
    // The header takes kornel's instance, started at load; this test's own
    // copy of the inline instance was never started.
    EXPECT_NE(v.start, 0u);
    EXPECT_GE(v.end, v.start);
    EXPECT_EQ(CPerfRecord::GetInstance()->startCounter(), 0u);
    // The second call writes to the default path.
    EndPerfLog();
    EXPECT_TRUE(std::ifstream(DefaultPlgPath()).good());
    EXPECT_NE(DefaultPlgPath().find("/Orvanto/clientsdk/log/kornel_tests.plg"), std::string::npos);
}

TEST(PerfRecorder, LogPathIsCutTo259UnitsAndCopiedWithTheRecord) {
    CPerfRecord rec;
    // 300 UTF-16 units, more than the 259 that are kept.
    const std::u16string longPath(300, u'p');
    rec.SetPerfLogFile(reinterpret_cast<const unsigned short*>(longPath.c_str()));
    rec.SetStartValues(7, 8);
    std::size_t n = 0;
    while (rec.logPath()[n]) ++n;
    // The stored path keeps 259 units plus a terminator.
    EXPECT_EQ(n, 259u);
    CPerfRecord copy;
    // Copy assignment carries over the start values and the path.
    copy = rec;
    EXPECT_EQ(copy.startCounter(), 7u);
    EXPECT_EQ(copy.startTick(), 8u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(copy.logPath())),
              longPath.substr(0, 259));
    rec.SetPerfLogFile(nullptr);  // null leaves the path as it is
    EXPECT_EQ(rec.logPath()[0], u'p');
}
