// The stack, CPU-time and memory samplers against threads with known work,
// and the sections they write.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfdata.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/perfwnd.h"
#include "base/perflog/plgwriter.h"
#include "base/perflog/sampling/cpusampling.h"
#include "base/perflog/sampling/stacksampling.h"
#include "base/tests/perf_plg_reader.h"
#include "platform/win/module.h"
#include "platform/win/stackcapture.h"

using namespace Perf;

namespace {

// Shared by every BusyThread: the constructor clears it and the destructor sets it. Two busy
// threads alive at once would therefore be stopped together.
bool g_stop = false;  // read and written with the atomic built-ins only
// Zero means the busy thread has not started yet. The thread stores its own id after any bounds
// registration, and the constructor spins on it.
std::atomic<std::uint32_t> g_busyTid{0};

// Spins until told to stop, calling nothing (the built-in is inline even
// without optimisation), so a capture finds it innermost.
__attribute__((noinline)) void busyLoop() {
    // The volatile counter keeps the loop from being optimised away while it does no other work.
    volatile std::uint64_t x = 0;
    while (!__atomic_load_n(&g_stop, __ATOMIC_RELAXED)) x = x + 1;
    asm volatile("" ::: "memory");
}
__attribute__((noinline)) void busyCaller() {
    busyLoop();
    // Because the barrier comes after the call, the call is not the function's last step and
    // cannot become a jump. busyCaller's frame and a return address inside it stay on the stack
    // for the capture to find.
    asm volatile("" ::: "memory");
}

// A thread that registers its stack bounds and runs busyCaller().
struct BusyThread {
    std::thread t;
    // registerBounds picks whether the thread records its own stack bounds; when it does not, the
    // capture has to find them itself. Both globals are reset before the thread starts, so a
    // previous thread's values cannot end the wait early.
    explicit BusyThread(bool registerBounds) {
        __atomic_store_n(&g_stop, false, __ATOMIC_RELAXED);
        g_busyTid = 0;
        t = std::thread([registerBounds] {
            if (registerBounds) win::recordCurrentThreadStack();
            // Publishing the id after recordCurrentThreadStack means the registration has already
            // happened once the constructor returns.
            g_busyTid = CurrentThreadId();
            busyCaller();
        });
        while (!g_busyTid) std::this_thread::yield();
    }
    // Setting the flag lets busyLoop return, so join finishes.
    ~BusyThread() {
        __atomic_store_n(&g_stop, true, __ATOMIC_RELAXED);
        t.join();
    }
};

// True when a lies in [fn, fn + span), with span a byte allowance for the function's length.
// Example: fn at 0x4000 with span 1024 accepts 0x43FF and rejects 0x4400.
bool within(std::uintptr_t a, void (*fn)(), std::uintptr_t span) {
    const auto f = reinterpret_cast<std::uintptr_t>(fn);
    return a >= f && a < f + span;
}

// CPU time used so far by the calling thread, in nanoseconds: 2 s and 5 ns gives 2000000005.
std::uint64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + ts.tv_nsec;
}

}  // namespace

TEST(StackCapture, ShowsTheFunctionTheThreadIsIn) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the thread reaches one of its
    // own points, so the captured context is never inside the busy loop.
    GTEST_SKIP() << "signal contexts are not the interrupted code under ThreadSanitizer";
#endif
    // Runs once with the bounds registered by the thread and once without, starting a fresh busy
    // thread each time.
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "bounds from the thread" : "bounds from the mapping");
        BusyThread busy(registered);
        std::uintptr_t frames[win::kMaxStackFrames];
        int n = -1;
        // The thread may be between instructions of the loop's caller at
        // first; a few captures find it in the loop.
        bool inLoop = false, callerSeen = false;
        // Both flags are recomputed from each new capture, so the loop ends only when a single
        // capture shows the loop innermost and the caller further out. If that never happens
        // within 20 captures, the expectations below fail.
        for (int i = 0; i < 20 && !(inLoop && callerSeen); ++i) {
            n = win::captureThreadStack(g_busyTid, frames, win::kMaxStackFrames, 2000);
            ASSERT_GT(n, 0);
            // frames[0] is the innermost address. The loop gets a 1024-byte allowance and the
            // smaller caller gets 256.
            inLoop = within(frames[0], &busyLoop, 1024);
            callerSeen = false;
            for (int k = 1; k < n; ++k)
                callerSeen = callerSeen || within(frames[k], &busyCaller, 256);
        }
        EXPECT_TRUE(inLoop);
        EXPECT_TRUE(callerSeen);
    }
}

TEST(StackCapture, FailsForAThreadThatIsGoneOrItself) {
    std::uint32_t gone = 0;
    // The thread is joined before the capture, so its id names no live thread. The second call
    // shows that capturing the calling thread also returns -1.
    std::thread([&] { gone = CurrentThreadId(); }).join();
    std::uintptr_t frames[4];
    EXPECT_EQ(win::captureThreadStack(gone, frames, 4, 100), -1);
    EXPECT_EQ(win::captureThreadStack(CurrentThreadId(), frames, 4, 100), -1);
}

TEST(StackCapture, WalkStopsAtBadFramePointers) {
    // A fake stack of (next frame pointer, return address) pairs.
    alignas(16) std::uintptr_t stack[16] = {};
    const auto at = [&](int i) { return reinterpret_cast<std::uintptr_t>(&stack[i]); };
    const std::uintptr_t low = at(0), high = at(16);
    std::uintptr_t out[8];
    // The first frame at stack[2..3] always links to stack[4] with return 0x2222, and each case
    // sets what stack[4..5] holds. The expected counts show that a zero return, a misaligned next
    // pointer or a next pointer not above the current one drops 0x3333, giving 2 (the pc and
    // 0x2222). A next pointer past high keeps 0x3333 and then stops, giving 3.
    struct Case {
        const char* what;
        std::uintptr_t next2, ret2;  // what the second frame holds
        int expected;
    } cases[] = {
        {"chain ends at a zero return address", at(8), 0, 2},
        {"misaligned next frame", at(8) + 1, 0x3333, 2},
        {"next frame not above", at(1), 0x3333, 2},
        {"next frame outside the stack", at(8) + 4096, 0x3333, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stack[2] = at(4);
        stack[3] = 0x2222;
        stack[4] = c.next2;
        stack[5] = c.ret2;
        stack[8] = 0;  // zero next frame: not above
        stack[9] = 0x4444;
        EXPECT_EQ(win::walkFramePointers(0x1111, at(2), low, high, out, 8), c.expected);
        EXPECT_EQ(out[0], 0x1111u);
        EXPECT_EQ(out[1], 0x2222u);
    }
    // A starting frame pointer above high yields only the pc itself.
    EXPECT_EQ(win::walkFramePointers(0x1111, high + 64, low, high, out, 8), 1);
    // A valid chain at(2), at(4), at(8), at(10), at(12), each frame returning to 5. With maxFrames
    // 3 the walk stops at the pc plus two returns.
    stack[2] = at(4);
    stack[4] = at(8);
    stack[8] = at(10);
    stack[10] = at(12);
    stack[3] = stack[5] = stack[9] = stack[11] = 0x5;
    stack[12] = 0;
    EXPECT_EQ(win::walkFramePointers(1, at(2), low, high, out, 3), 3);  // at most maxFrames
}

namespace {
// Scripted captures for the sampler's own logic.
int g_frames = 1;
std::uintptr_t g_base = 0x1000;
// Ignores the thread id and writes g_frames consecutive addresses from g_base, capped at max. With
// g_frames 3 and g_base 0x1000 it writes 0x1000, 0x1001 and 0x1002.
int scripted(std::uint32_t, std::uintptr_t* f, int max) {
    const int n = g_frames < max ? g_frames : max;
    for (int i = 0; i < n; ++i) f[i] = g_base + static_cast<std::uintptr_t>(i);
    return n;
}
}  // namespace

TEST(StackSampler, SameStackRaisesTheRepeatCountAndFullBuffersRollOver) {
    CPerfConfig config;
    CStackSampling s(config, &scripted);
    s.addThread(42);
    // Added twice, yet five calls below give a repeat count of 5, not 10, so the duplicate is
    // sampled once.
    s.addThread(42);
    g_frames = 3;
    g_base = 0x1'0000'1000;  // stored as its low 32 bits
    // stackSampling starts at 0 in a fresh config, so this call records nothing.
    s.sampleStacks();        // off: nothing
    EXPECT_TRUE(s.buffers().empty());
    config.stackSampling = 1;
    for (int i = 0; i < 5; ++i) s.sampleStacks();
    auto b = s.buffers();
    ASSERT_EQ(b.size(), 1u);
    // A sample is a 16-byte header (repeat count at 8, frame count at 12) followed by one 32-bit
    // word per frame: 16 + 3 * 4 = 28.
    ASSERT_EQ(b[0].bytes.size(), 16u + 12);
    EXPECT_EQ(rd32(b[0].bytes, 8), 5u);   // repeat count
    EXPECT_EQ(rd32(b[0].bytes, 12), 3u);  // frames
    EXPECT_EQ(rd32(b[0].bytes, 16), 0x1000u);
    EXPECT_EQ(rd32(b[0].bytes, 24), 0x1002u);

    // Largest samples, each different: 481 fit behind the first sample, the 482nd opens a buffer.
    g_frames = 64;
    // A 64-frame sample takes 16 + 64 * 4 = 272 bytes. Behind the first 28-byte sample, 481 of
    // them fill 130860 bytes; the 482nd would reach 131132, so the buffer limit lies between these
    // two sizes and that sample opens a second buffer.
    for (int i = 0; i < 482; ++i) {
        // A different base each time keeps any sample from matching the one before, so none is
        // merged into a repeat count.
        g_base = 0x100 * static_cast<std::uintptr_t>(i + 1);
        s.sampleStacks();
    }
    b = s.buffers();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].bytes.size(), 28u + 481 * 272);
    EXPECT_EQ(b[1].bytes.size(), 272u);
    EXPECT_EQ(b[1].threadId, 42u);

    std::string out;
    // The return value is the number of bytes appended.
    const std::uint32_t size = s.writeSections(out);
    EXPECT_EQ(size, out.size());
    // readPlg expects a 48-byte file header before the sections, so 48 zero bytes fill that place.
    const PlgView v = readPlg(std::string(48, '\0') + out);
    ASSERT_EQ(v.kinds(), (std::vector<std::uint32_t>{kSecModules, kSecStacks}));
    const std::string& st = v.find(kSecStacks)->body;
    // The stacks body holds the buffer count, then for each buffer its thread id, its byte length
    // and its bytes.
    EXPECT_EQ(rd32(st, 0), 2u);
    EXPECT_EQ(rd32(st, 4), 42u);
    EXPECT_EQ(rd32(st, 8), 28u + 481 * 272);
}

TEST(StackSampler, AnIdleThreadGivesOneSampleWithItsCaptureCount) {
    CPerfConfig config;
    config.stackSampling = 1;
    CStackSampling s(config);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<std::uint32_t> tid{0};
    std::thread idle([&] {
        // The thread takes m before it publishes tid, and cv.wait releases m. So the main thread's
        // lock_guard below succeeds only once the thread is inside its wait.
        win::recordCurrentThreadStack();
        std::unique_lock<std::mutex> lk(m);
        tid = CurrentThreadId();
        cv.wait(lk, [&] { return done; });
    });
    while (!tid) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lk(m);  // held: the thread waits in the kernel
    }
    s.addThread(tid);
    // Wait until the thread sits in its wait: two equal captures in a row.
    std::uintptr_t a[64], b[64];
    // At most 200 pairs of captures; if none match, the loop just ends.
    for (int i = 0; i < 200; ++i) {
        const int na = win::captureThreadStack(tid, a, 64, 2000);
        const int nb = win::captureThreadStack(tid, b, 64, 2000);
        if (na > 0 && na == nb && std::equal(a, a + na, b)) break;
    }
    for (int i = 0; i < 6; ++i) s.sampleStacks();
    {
        std::lock_guard<std::mutex> lk(m);
        done = true;
    }
    cv.notify_all();
    idle.join();
    const auto buffers = s.buffers();
    ASSERT_EQ(buffers.size(), 1u);
    // Usually one sample of six; a spurious wake-up may add one.
    std::uint32_t repeats = 0, samples = 0;
    // Samples are walked by their own frame counts, so the six captures add up to 6 however they
    // were split into samples.
    for (std::size_t off = 0; off < buffers[0].bytes.size(); ++samples) {
        repeats += rd32(buffers[0].bytes, off + 8);
        off += 16 + 4 * rd32(buffers[0].bytes, off + 12);
    }
    EXPECT_EQ(repeats, 6u);
    EXPECT_LE(samples, 2u);
}

TEST(StackSampler, ModuleSectionListsTheLoadedImagesWithTheirBuildIds) {
    std::string out;
    // The section has a 12-byte header with the kind at 0 and the count at 8, then 660-byte
    // records. Each record holds the base at 0, two nonzero words at 4 and 8, a path of up to 260
    // UTF-16 units at 12 and an id of up to 64 units at 532 (12 + 520 + 128 = 660). Both texts end
    // at the first zero unit.
    const std::uint32_t size = WriteModuleSection(out);
    ASSERT_EQ(size, out.size());
    ASSERT_EQ(rd32(out, 0), kSecModules);
    const std::uint32_t n = rd32(out, 8);
    EXPECT_EQ(size, 12 + 660 * n);
    EXPECT_GT(n, 3u);
    // The record of libkornel.so against readelf's view of the same file.
    std::string kornelPath, kornelId;
    std::uint32_t kornelBase = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t r = 12 + 660 * i;
        std::string path, id;
        for (std::size_t k = 0; k < 260 && rd16(out, r + 12 + 2 * k); ++k)
            path.push_back(static_cast<char>(rd16(out, r + 12 + 2 * k)));
        for (std::size_t k = 0; k < 64 && rd16(out, r + 532 + 2 * k); ++k)
            id.push_back(static_cast<char>(rd16(out, r + 532 + 2 * k)));
        if (path.size() >= 12 && path.compare(path.size() - 12, 12, "libkornel.so") == 0) {
            kornelPath = path;
            kornelId = id;
            // Only the low 32 bits of the base are stored, hence the cast in the comparison below.
            kornelBase = rd32(out, r);
            EXPECT_GT(rd32(out, r + 4), 0u);
            EXPECT_GT(rd32(out, r + 8), 0u);  // the file's time
        }
    }
    ASSERT_FALSE(kornelPath.empty());
    // WriteModuleSection's own address has to lie inside the mapped range of the library whose
    // record was found.
    const auto self = reinterpret_cast<std::uintptr_t>(&WriteModuleSection);
    bool found = false;
    for (const auto& m : win::moduleList())
        if (m.path == kornelPath) {
            found = true;
            EXPECT_EQ(kornelBase, static_cast<std::uint32_t>(m.base));
            EXPECT_TRUE(self >= m.base && self < m.base + m.size);
        }
    EXPECT_TRUE(found);
    // readelf -n prints the file's notes, and the line containing "Build ID: " carries the id.
    FILE* p = popen(("readelf -n " + kornelPath + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    std::string expected;
    while (std::fgets(line, sizeof line, p)) {
        const std::string l = line;
        const auto at = l.find("Build ID: ");
        if (at != std::string::npos)
            expected = l.substr(at + 10, l.find_last_not_of("\r\n") - at - 9);
    }
    pclose(p);
    if (expected.empty()) GTEST_SKIP() << "readelf is not available to check the build id";
    EXPECT_EQ(kornelId, expected);
}

namespace {
// Collects every live record liveSink receives, under a mutex. It is shared by the tests below,
// and the last of them clears it.
struct LiveLog {
    std::mutex m;
    std::vector<std::pair<std::uint32_t, std::string>> items;
};
LiveLog g_live;
void liveSink(std::uint32_t kind, const void* data, std::size_t size) {
    std::lock_guard<std::mutex> g(g_live.m);
    g_live.items.emplace_back(kind, std::string(static_cast<const char*>(data), size));
}
}  // namespace

TEST(CpuSampler, ThreadTimesFollowTheWorkDone) {
    CPerfConfig config;
    CCpuSampling s(config, &liveSink);
    std::atomic<int> phase{0};
    std::atomic<std::uint32_t> tid{0};
    std::atomic<std::uint64_t> cpuNs{0};
    // The worker waits for phase 1, burns 300 ms of its own CPU time, stores the exact amount and
    // sets phase 2. It then stays alive until phase 3, so the second sample still finds it.
    std::thread worker([&] {
        tid = CurrentThreadId();
        while (phase == 0) std::this_thread::yield();
        const std::uint64_t start = threadCpuNs();
        volatile std::uint64_t x = 0;
        while (threadCpuNs() - start < 300'000'000u) x = x + 1;
        cpuNs = threadCpuNs() - start;
        phase = 2;
        while (phase != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!tid) std::this_thread::yield();
    s.addThread(tid);
    // Switched on after addThread. The first sampleTimes is the baseline taken before the work
    // starts.
    config.timeSampling = 1;
    s.sampleTimes();
    phase = 1;
    while (phase != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.sampleTimes();
    s.sampleMemory();
    phase = 3;
    worker.join();
    s.sampleTimes();  // the thread is gone: no sample for it

    std::string out;
    const std::uint32_t size = s.writeSections(out);
    ASSERT_EQ(size, out.size());
    const PlgView v = readPlg(std::string(48, '\0') + out);
    ASSERT_EQ(v.kinds(), (std::vector<std::uint32_t>{kSecCpuTimes, kSecMemory}));
    const std::string& t = v.find(kSecCpuTimes)->body;
    // The CPU-times body holds the processor count at 0 and the buffer count at 4, then for each
    // buffer its key, its sample count and 16-byte samples.
    EXPECT_EQ(rd32(t, 0), s.processorCount());
    ASSERT_EQ(rd32(t, 4), 3u);  // buffers: process, the thread, machine (ascending keys)
    std::size_t off = 8;
    std::vector<std::uint32_t> keys, counts;
    std::uint64_t threadUnits[2] = {};
    for (int b = 0; b < 3; ++b) {
        keys.push_back(rd32(t, off));
        counts.push_back(rd32(t, off + 4));
        // For the worker's buffer, the words at 8 and 12 of each of the first two samples are
        // added into one unit count, taken before and after the work.
        if (keys.back() == tid)
            for (std::uint32_t k = 0; k < 2 && k < counts.back(); ++k)
                threadUnits[k] =
                    std::uint64_t{rd32(t, off + 8 + 16 * k + 8)} + rd32(t, off + 8 + 16 * k + 12);
        off += 8 + 16 * counts.back();
    }
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{0, tid, 0xFFFFFFFF}));
    // Process and machine get all three samples; the thread gets two because it was gone at the
    // third.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{3, 2, 3}));
    // 100 ns units from the kernel's tick counts: within a few ticks.
    const double measuredMs = (threadUnits[1] - threadUnits[0]) / 10'000.0;
    EXPECT_NEAR(measuredMs, cpuNs / 1e6, 40.0);
    EXPECT_EQ(rd32(v.find(kSecMemory)->body, 0), 1u);
    EXPECT_GT(rd32(v.find(kSecMemory)->body, 4 + 8), 0u);  // working set

    std::lock_guard<std::mutex> g(g_live.m);
    int cpu = 0, mem = 0;
    for (const auto& [kind, bytes] : g_live.items) {
        if (kind == kLiveCpuTimes) {
            ++cpu;
            ASSERT_EQ(bytes.size(), 24u);
            EXPECT_EQ(rd32(bytes, 0), s.processorCount());
            // Live records are 24 bytes and carry key 0 or 0xFFFFFFFF only, so the thread's own
            // times are never sent live.
            EXPECT_TRUE(rd32(bytes, 4) == 0 || rd32(bytes, 4) == 0xFFFFFFFF);
        } else if (kind == kLiveMemory) {
            ++mem;
            EXPECT_EQ(bytes.size(), 16u);
        }
    }
    EXPECT_EQ(cpu, 6);  // process and machine, three times
    EXPECT_EQ(mem, 1);
}

TEST(CpuSampler, SwitchedOffTakesNothing) {
    CPerfConfig config;
    CCpuSampling s(config, &liveSink);
    s.sampleTimes();
    s.sampleMemory();
    std::string out;
    // Switched off, nothing is sampled, yet both sections are still written empty, 28 bytes
    // together.
    EXPECT_EQ(s.writeSections(out), 16u + 12u);
}

TEST(PerfFile, AShortRecordedRunReadsBackSectionBySection) {
    CPerfConfig config;
    config.enableAll();  // a private settings object: switches only
    CPerfStrTable strings;
    CPerfLogData data(config, strings);
    CThreadNameTable names(strings);
    CPerfRecord record;
    CStackSampling stacks(config);
    CCpuSampling cpu(config, &liveSink);
    BusyThread busy(true);
    // The busy thread has registered its bounds and is added to both samplers and to the name
    // table.
    stacks.addThread(g_busyTid);
    cpu.addThread(g_busyTid);
    names.set(g_busyTid, "busy");
    const auto span = strings.add("span");
    data.record(E_LOG_BEGIN, 1, span, span);
    data.stub(E_LOG_BEGIN, "step", 3);
    for (int i = 0; i < 3; ++i) {
        stacks.sampleStacks();
        cpu.sampleTimes();
        cpu.sampleMemory();
    }
    data.record(E_LOG_END, 1, span, span);
    record.SetStartValues(10, 20);
    PlgSources src{config, strings, data, names, record, 77};
    src.stacks = &stacks;
    src.cpu = &cpu;
    const PlgView v = readPlg(BuildPlg(src));
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.kinds(), (std::vector<std::uint32_t>{3, 2, 1, 8, 4, 5, 6, 7, 9, 10}));
    EXPECT_EQ(rd32(v.find(kSecEvents)->body, 8), 2u);  // two events of this thread
    EXPECT_EQ(rd32(v.find(kSecStubs)->body, 0), 1u);
    EXPECT_GT(rd32(v.find(kSecStubs)->body, 4 + 16), 0u);  // process user time (flag 1)
    EXPECT_EQ(rd32(v.find(kSecThreadNames)->body, 0), 1u);
    EXPECT_GT(rd32(v.find(kSecModules)->body, 0), 0u);
    const std::string& st = v.find(kSecStacks)->body;
    ASSERT_EQ(rd32(st, 0), 1u);
    EXPECT_EQ(rd32(st, 4), g_busyTid.load());
    std::uint32_t repeats = 0;
    // Samples of the one buffer start at 12 and end 12 + length bytes in. Repeat counts are summed
    // because the three captures need not merge into one sample.
    for (std::size_t off = 12; off < 12 + rd32(st, 8);) {
        repeats += rd32(st, off + 8);
        const std::uint32_t frames = rd32(st, off + 12);
        EXPECT_GE(frames, 1u);
        off += 16 + 4 * frames;
    }
    EXPECT_EQ(repeats, 3u);
    EXPECT_EQ(rd32(v.find(kSecCpuTimes)->body, 4), 3u);  // process, the thread, machine
    EXPECT_EQ(rd32(v.find(kSecMemory)->body, 0), 3u);
    EXPECT_EQ(v.find(kSecDisk)->size, 12u);  // no disk sampler given: no samples
    // Clears the shared log so that a later test starts from an empty one.
    std::lock_guard<std::mutex> g(g_live.m);
    g_live.items.clear();
}
