// Name lookups off the calling thread: the answer comes back on its loop,
// a time-out ends a lookup that hangs, a cancelled one never calls back.
#include "platform/win/host_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/win/clock.h"

namespace win {
namespace {

struct Outcome {
    int calls = 0;
    bool ok = false;
    std::vector<std::uint32_t> ips;
    std::uint32_t thread = 0;
};

HostLookup::Done record(Outcome& o) {
    return [&o](bool ok, const std::vector<std::uint32_t>& ips) {
        ++o.calls;
        o.ok = ok;
        o.ips = ips;
        o.thread = currentThreadId();
    };
}

// Pumps the loop until the lookup calls back, or 20 s pass.
bool pumpUntil(MessageLoop& loop, const Outcome& o) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (o.calls == 0 && std::chrono::steady_clock::now() < end) {
        loop.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return o.calls > 0;
}

// A resolver that waits until the test lets it answer.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int answered = 0;
    // Lets the resolvers answer, waits until `lookups` have, then gives their
    // late answers time to arrive (if they wrongly would) while the loop pumps.
    void releaseAndDrain(MessageLoop& loop, int lookups = 1) {
        release();
        {
            std::unique_lock<std::mutex> lk(m);
            cv.wait_for(lk, std::chrono::seconds(20), [&] { return answered == lookups; });
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < end) loop.pump(10);
    }
    void release() {
        {
            std::lock_guard<std::mutex> lk(m);
            open = true;
        }
        cv.notify_all();
    }
    HostLookup::Resolver resolver(std::uint32_t answer) {
        return [this, answer](const std::string&, std::vector<std::uint32_t>& ips) {
            std::unique_lock<std::mutex> lk(m);
            cv.wait(lk, [&] { return open; });
            ips.push_back(answer);
            ++answered;
            cv.notify_all();
            return true;
        };
    }
};

TEST(HostLookup, AnswersOnTheCallingThreadsLoop) {
    MessageLoop loop;
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"localhost", true}, {"127.0.0.1", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostLookup lookup;
        Outcome o;
        ASSERT_TRUE(lookup.start(c.name, 20000, record(o)));
        EXPECT_TRUE(lookup.pending());
        EXPECT_EQ(o.calls, 0) << "never inside start";
        ASSERT_TRUE(pumpUntil(loop, o));
        EXPECT_EQ(o.calls, 1);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.thread, currentThreadId());
        EXPECT_FALSE(lookup.pending());
        if (c.ok) {
            EXPECT_EQ(o.ips, std::vector<std::uint32_t>{inet_addr("127.0.0.1")});
        }
    }
}

TEST(HostLookup, ATimeOutEndsAHangingLookupAndItsAnswerIsDropped) {
    ManualClock clock;
    MessageLoop loop;
    Gate gate;
    HostLookup lookup(gate.resolver(inet_addr("10.0.0.1")));
    Outcome o;
    ASSERT_TRUE(lookup.start("slow.test", 5000, record(o)));
    EXPECT_FALSE(lookup.start("second.test", 5000, record(o))) << "one at a time";
    clock.advanceMs(4999);
    loop.pump();
    EXPECT_EQ(o.calls, 0);
    clock.advanceMs(1);
    loop.pump();
    ASSERT_EQ(o.calls, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.ips.empty());
    gate.releaseAndDrain(loop);
    EXPECT_EQ(o.calls, 1);

    // The object is free for the next lookup, and may start it from the callback.
    Outcome next;
    lookup.setResolver([](const std::string&, std::vector<std::uint32_t>& ips) {
        ips.push_back(inet_addr("10.0.0.2"));
        return true;
    });
    ASSERT_TRUE(lookup.start("fast.test", 5000, [&](bool ok, const std::vector<std::uint32_t>&) {
        ++next.calls;
        next.ok = ok;
        lookup.start("again.test", 5000, record(o));
    }));
    ASSERT_TRUE(pumpUntil(loop, next));
    EXPECT_TRUE(next.ok);
    EXPECT_TRUE(lookup.pending());
}

TEST(HostLookup, CancelAndDestructionNeverCallBack) {
    MessageLoop loop;
    Gate gate;
    Outcome o;
    {
        HostLookup lookup(gate.resolver(inet_addr("10.0.0.1")));
        ASSERT_TRUE(lookup.start("a.test", 5000, record(o)));
        lookup.cancel();
        EXPECT_FALSE(lookup.pending());
        ASSERT_TRUE(lookup.start("b.test", 5000, record(o)));
    }  // destroyed with a lookup under way
    gate.releaseAndDrain(loop, 2);
    EXPECT_EQ(o.calls, 0);
}

TEST(HostLookup, NeedsALoop) {
    Outcome o;
    bool started = true;
    std::thread([&] {
        HostLookup lookup;
        started = lookup.start("localhost", 1000, record(o));
    }).join();
    EXPECT_FALSE(started);
}

}  // namespace
}  // namespace win
