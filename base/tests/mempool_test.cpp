/*
 * Exercises the block pool through its C-style calls: allocation by size class, frees checked for
 * repeats, overruns and foreign pointers, realloc, use from many threads, debug dumps, and a
 * command-line switch read by a helper process. Errors are not thrown but shown as alerts, so each
 * check installs an alert capture and counts what arrives. The tests share one process-wide pool,
 * so a block one test gets may have been freed by another. The thread tests expect blocks freed on
 * one thread to reach allocations on other threads without being handed out twice.
 */
#include "base/mempool/mempool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/win/alert.h"
#include "platform/win/debugout.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

namespace {

// Turns a pointer into an integer so alignment and offsets can be checked with % and +.
std::uintptr_t addr(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// A request gets the smallest class that holds it: 13 and 15 both land in the 20-byte class and 37
// in the 52-byte one, while 36, 100 and 1220 fit their class exactly. A request of 0 still gets
// the 12-byte class, and every block is 8-byte aligned.
TEST(MemPool, SizeClassTable) {
    const struct {
        std::size_t request, block;
    } cases[] = {{0, 12},    {1, 12},      {12, 12},     {13, 20},    {15, 20},   {36, 36},
                 {37, 52},   {100, 100},   {101, 132},   {260, 260},  {261, 324}, {580, 580},
                 {581, 708}, {1092, 1092}, {1093, 1220}, {1220, 1220}};
    for (const auto& c : cases) {
        void* p = mp_alloc(c.request);
        EXPECT_EQ(mp_size(p), c.block) << c.request;
        EXPECT_EQ(addr(p) % 8, 0u) << c.request;
        mp_free(p);
    }
    // 1221 is one past the largest class, 1220, so mp_size reports at least the request but never
    // that class size.
    void* big = mp_alloc(1221);
    EXPECT_GE(mp_size(big), 1221u);
    EXPECT_NE(mp_size(big), 1220u);
    mp_free(big);
    // mp_size of null reports 0.
    EXPECT_EQ(mp_size(nullptr), 0u);
    mp_free(nullptr);
}

TEST(MemPool, BlocksFollowEachOtherInAFreshArena) {
    void* a = mp_alloc(450);  // class 15, 452 bytes: its first arena
    void* b = mp_alloc(450);
    // The first block of a fresh arena sits 8 bytes past a 32 KiB boundary, and the next starts
    // 456 bytes later, 4 more than the 452-byte class.
    EXPECT_EQ(addr(a) % 32768, 8u);
    EXPECT_EQ(addr(b), addr(a) + 456);
    // Each block's whole class size, not just the 450 requested, is writable.
    std::memset(a, 1, 452);
    std::memset(b, 2, 452);
    mp_free(a);
    mp_free(b);
}

TEST(MemPool, DoubleFreeIsReportedAndChangesNothing) {
    win::AlertCapture alerts;
    void* p = mp_alloc(20);
    mp_free(p);
    // The second free of the same block raises exactly one alert.
    mp_free(p);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].caption, u"mem pool error dectect!");
    const std::string text = win::utf16ToUtf8(alerts.alerts()[0].text);
    // rfind at position 0 checks that the text starts with this prefix; the address follows it.
    EXPECT_EQ(text.rfind("mp_free - repeat free block 0x", 0), 0u) << text;
    // Had the repeat free queued the block a second time, these two allocations could return the
    // same address.
    void* q1 = mp_alloc(20);
    void* q2 = mp_alloc(20);
    EXPECT_NE(q1, q2) << "a block is handed out once";
    EXPECT_EQ(alerts.count(), 1u);
    mp_free(q1);
    mp_free(q2);
}

TEST(MemPool, OverrunIsReportedAndBlockStillFreed) {
    win::AlertCapture alerts;
    auto* p = static_cast<unsigned char*>(mp_alloc(20));
    p[20] = 0;  // one byte past the user bytes: the guard
    // The free reports the broken guard but still releases the block, so the next free counts as a
    // repeat and raises a second alert.
    mp_free(p);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(win::utf16ToUtf8(alerts.alerts()[0].text).rfind("mp_free - detect block 0x", 0), 0u);
    EXPECT_NE(win::utf16ToUtf8(alerts.alerts()[0].text).find("guard corrupt!"), std::string::npos);
    mp_free(p);  // now free: a repeat
    EXPECT_EQ(alerts.count(), 2u);
}

TEST(MemPool, ForeignPointersAreNotTouched) {
    win::AlertCapture alerts;
    auto* p = static_cast<unsigned char*>(mp_alloc(100));
    mp_free(p + 4);  // inside the pool, not a block
    mp_free(p + 1);
    // Each pointer that is not the start of a block raises one alert and frees nothing, so the
    // real block at p is still live and its own free raises none.
    EXPECT_EQ(alerts.count(), 2u);
    EXPECT_EQ(mp_size(p + 4), 0u);
    mp_free(p);
    EXPECT_EQ(alerts.count(), 2u);
}

TEST(MemPool, Realloc) {
    win::AlertCapture alerts;
    auto* p = static_cast<unsigned char*>(mp_alloc(20));
    for (int i = 0; i < 20; ++i) p[i] = static_cast<unsigned char>(i);
    // 16 bytes fit the 20-byte block already held, so realloc keeps it in place.
    EXPECT_EQ(mp_realloc(p, 16), p);
    // 21 bytes need the next class, 28 bytes: realloc moves the data to a new block and frees the
    // old one.
    auto* q = static_cast<unsigned char*>(mp_realloc(p, 21));
    ASSERT_NE(q, p);
    EXPECT_EQ(mp_size(q), 28u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(q[i], i);
    mp_free(p);  // the old block is free already
    EXPECT_EQ(alerts.count(), 1u);
    EXPECT_EQ(mp_realloc(p, 8), nullptr) << "a freed block is not revived";
    // Growing past the largest class moves the block out of the classes, and a second grow works
    // on such a block too.
    void* big = mp_realloc(q, 5000);
    EXPECT_GE(mp_size(big), 5000u);
    big = mp_realloc(big, 6000);
    mp_free(big);
    // A null pointer acts as mp_alloc: 30 bytes take the 36-byte class.
    void* fresh = mp_realloc(nullptr, 30);
    EXPECT_EQ(mp_size(fresh), 36u);
    mp_free(fresh);
}

TEST(MemPool, ThreadsShareThePool) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            std::vector<void*> held;
            for (int i = 0; i < 3000; ++i) {
                // Sizes cycle through 0 to 1299, covering every class and some requests above
                // 1220; memset writes at most 1300 bytes of each block.
                void* p = mp_alloc(static_cast<std::size_t>((i * 37 + t) % 1300));
                std::memset(p, t, mp_size(p) < 1300 ? mp_size(p) : 1300);
                held.push_back(p);
                // Every third step frees the oldest held block, so frees and allocations
                // interleave across the four threads.
                if (i % 3 == 0) {
                    mp_free(held.front());
                    held.erase(held.begin());
                }
            }
            for (void* p : held) mp_free(p);
        });
    win::AlertCapture alerts;
    for (auto& th : threads) th.join();
    // None of the threads' allocation and free traffic may raise an alert.
    EXPECT_EQ(alerts.count(), 0u);
}

TEST(MemPool, DumpWritesDebugOutput) {
    win::DebugOutputCapture out;
    // mp_dump prints only its header line here, and mp_dump_block of an address outside the pool
    // prints a not-found line; both end in CRLF.
    mp_dump();
    mp_dump_block(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(out.texts(), (std::vector<std::string>{"dump mempool info:\r\n",
                                                     "Block 0x00001234 not found\r\n"}));
}

// Runs the switch helper in a child process with one argument and returns its exit code, or -1 if
// it did not exit normally; 127 means exec failed.
int runSwitch(const std::string& arg) {
    const std::string helper = orvtest::binDir() + "/kornel_mempoolswitch";
    const pid_t pid = fork();
    if (pid == 0) {
        execl(helper.c_str(), helper.c_str(), arg.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MemPool, CommandLineSwitch) {
    const std::string helper = orvtest::binDir() + "/kornel_mempoolswitch";
    // The helper exits 1 when it sees the switch and 0 otherwise.
    EXPECT_EQ(runSwitch("x"), 0);
    EXPECT_EQ(runSwitch("/DisableMemPool"), 1);
    // Only the first 259 characters of the command line count.
    const std::size_t room = 259 - helper.size() - 1;
    EXPECT_EQ(runSwitch(std::string(room - 15, 'a') + "/disablemempool"), 1);
    EXPECT_EQ(runSwitch(std::string(room - 14, 'a') + "/disablemempool"), 0);
}

}  // namespace

namespace {

// The report formats the address with %08llX, so an address above 4 GiB must appear with all its
// digits rather than cut to 32 bits.
TEST(MemPoolThreads, ReportsPrintTheWholeAddress) {
    win::AlertCapture alerts;
    void* p = mp_alloc(24);
    mp_free(p);
    mp_free(p);
    ASSERT_EQ(alerts.count(), 1u);
    char expect[64];
    std::snprintf(expect, sizeof expect, "mp_free - repeat free block 0x%08llX!",
                  static_cast<unsigned long long>(addr(p)));
    EXPECT_EQ(win::utf16ToUtf8(alerts.alerts()[0].text), expect);
    EXPECT_GT(addr(p), 0xFFFFFFFFull) << "the pool's pages lie above 4 GiB here";
}

TEST(MemPoolThreads, FreeOnAnotherThreadAndRepeat) {
    win::AlertCapture alerts;
    void* p = mp_alloc(40);
    // The block is freed on a second thread first, and the repeat on this thread must still be
    // caught.
    std::thread([p] { mp_free(p); }).join();
    mp_free(p);  // freed already, on the other thread
    EXPECT_EQ(alerts.count(), 1u);
}

// Of two frees of one block racing on two threads, exactly one succeeds.
TEST(MemPoolThreads, RacingDoubleFreesAreReportedOnce) {
    win::AlertCapture alerts;
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) {
        void* p = mp_alloc(60);
        std::atomic<int> ready{0};
        // Each racer bumps ready and spins until both have arrived, so the two frees start as
        // close together as possible.
        auto racer = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            mp_free(p);
        };
        std::thread a(racer), b(racer);
        a.join();
        b.join();
    }
    // One alert per round: the losing free of each race.
    EXPECT_EQ(alerts.count(), static_cast<std::size_t>(kRounds));
    std::vector<void*> fresh;
    // Had a raced block been queued twice, 500 fresh allocations would contain a duplicate, which
    // adjacent_find on the sorted list would spot.
    for (int i = 0; i < 500; ++i) fresh.push_back(mp_alloc(60));
    std::sort(fresh.begin(), fresh.end());
    EXPECT_EQ(std::adjacent_find(fresh.begin(), fresh.end()), fresh.end())
        << "no block is handed out twice";
    for (void* q : fresh) mp_free(q);
}

// Blocks made on one thread and freed on another, in runs around the
// threads' batch sizes and beyond what the pool keeps in transit: each comes
// back to the making thread once, never twice, and nothing is reported.
TEST(MemPoolThreads, BlocksFreedOnAnotherThreadComeBackOnce) {
    win::AlertCapture alerts;
    // Counts sit at and just past 32 and 64, plus one large run.
    for (std::size_t count : {1u, 32u, 33u, 64u, 65u, 700u}) {
        std::vector<void*> made;
        std::thread maker([&] {
            for (std::size_t i = 0; i < count; ++i) made.push_back(mp_alloc(70));
        });
        maker.join();
        std::thread freer([&] {
            for (void* p : made) mp_free(p);
        });
        freer.join();
        std::set<void*> again;
        // A third thread takes more than twice the freed count, so it must reach the blocks freed
        // across threads, and every address it gets must differ.
        std::thread([&] {
            std::vector<void*> taken;
            for (std::size_t i = 0; i < 2 * count + 64; ++i) taken.push_back(mp_alloc(70));
            again.insert(taken.begin(), taken.end());
            EXPECT_EQ(again.size(), taken.size()) << "a block handed out twice, run " << count;
            for (void* p : taken) mp_free(p);
        }).join();
    }
    EXPECT_EQ(alerts.count(), 0u);
}

// A thread's cached blocks go back to the pool when the thread ends.
TEST(MemPoolThreads, CachedBlocksReturnAtThreadExit) {
    std::set<void*> worker;
    std::thread([&] {
        std::vector<void*> held;
        // 300 blocks of 900 bytes, all freed on the worker just before it ends.
        for (int i = 0; i < 300; ++i) held.push_back(mp_alloc(900));
        for (void* q : held) worker.insert(q);
        for (void* q : held) mp_free(q);
    }).join();
    std::vector<void*> taken;
    // The main thread allocates until it has seen every worker address again, giving up after
    // 20000 tries.
    for (int i = 0; i < 20000 && !worker.empty(); ++i) {
        taken.push_back(mp_alloc(900));
        worker.erase(taken.back());
    }
    EXPECT_TRUE(worker.empty()) << worker.size() << " blocks stayed with the ended thread";
    for (void* q : taken) mp_free(q);
}

}  // namespace
