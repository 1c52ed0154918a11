#pragma once
// Virtual time for tests of code that lives on a thread's message loop: the
// service core, its timer-service listeners (Wexa::timer::CTimer), framlek's
// window-form task runner and everything that reads ProtoTime or
// win::tickCount. One object installs a ManualClock, makes sure the calling
// thread has a loop, and moves time under the test's control, stopping at
// every timer's due time on the way so that each tick happens at its own
// virtual moment, and running whatever that tick posts before moving on.
//
//   TEST(Core, RetriesAfterFiveSeconds) {
//       orvtest::VirtualTime vt;          // first: timers set before it read the real clock
//       ProtoTaskThread runner(nullptr, false);
//       runner.post(&retry, 5000, "retry");
//       vt.advance(4999);
//       EXPECT_EQ(retry.runs, 0);
//       vt.advance(100);                  // the runner's sweeps and the task, in step
//       EXPECT_EQ(retry.runs, 1);
//       // Work that other threads post (network events) arrives in real time:
//       ASSERT_TRUE(vt.runUntil([&] { return sink.connected; }));
//   }
//
// The object belongs to the thread that builds it (the core thread) and must
// be built before anything that sets a timer or reads the clock, and outlive
// it. One at a time per process (the ManualClock is process-wide).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/clock.h"
#include "platform/win/msgloop.h"

namespace orvtest {

class VirtualTime {
public:
    // Time starts at startMs (the tick count is its low 32 bits, so a start
    // near 2^32 tests the wrap).
    explicit VirtualTime(std::uint64_t startMs = 1'000'000);
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    // The tick count every reader sees now (ProtoTime, win::tickCount).
    std::uint32_t now() const;
    // Virtual milliseconds since the object was built.
    std::uint64_t elapsedMs() const;

    // Runs what is due now, time standing still: queued messages, due timers,
    // and what they post in turn, until the loop is idle. Returns the number
    // of dispatches.
    int runPending();
    // Moves time forward by ms: to each timer's due time in turn, running
    // what is due there, then to the end. Returns the number of dispatches.
    int advance(std::uint64_t ms);
    // Moves time forward as advance() does until done() holds, at most
    // maxMs; true when it holds.
    bool advanceUntil(const std::function<bool()>& done, std::uint64_t maxMs);
    // Time standing still, runs the loop until done() holds or `limit` of
    // real time has passed: for what other threads post or do.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

    win::MessageLoop& loop() { return *loop_; }
    win::ManualClock& clock() { return clock_; }

private:
    int moveTime(const std::function<bool()>* done, std::uint64_t maxMs, bool* reached);

    win::ManualClock clock_;
    std::unique_ptr<win::MessageLoop> ownLoop_;
    win::MessageLoop* loop_;
    std::uint64_t startNs_;
};

}  // namespace orvtest
