#include "testing/virtual_time.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>

namespace orvtest {
namespace {

constexpr std::uint64_t kMsNs = 1'000'000;
// A loop that never goes idle is a fault of the code under test.
constexpr int kMaxDispatchesPerStep = 1'000'000;

}  // namespace

VirtualTime::VirtualTime(std::uint64_t startMs)
    : clock_(startMs * kMsNs), loop_(win::MessageLoop::current()), startNs_(startMs * kMsNs) {
    if (!loop_) {
        ownLoop_ = std::make_unique<win::MessageLoop>();
        loop_ = ownLoop_.get();
    }
}

VirtualTime::~VirtualTime() = default;

std::uint32_t VirtualTime::now() const {
    return win::tickCount();
}

std::uint64_t VirtualTime::elapsedMs() const {
    return (clock_.nowNs() - startNs_) / kMsNs;
}

int VirtualTime::runPending() {
    int total = 0;
    for (;;) {
        const int n = loop_->pump();
        if (n < 0) {
            ADD_FAILURE() << "VirtualTime used off the thread that built it";
            return total;
        }
        if (n == 0) return total;
        total += n;
        if (total > kMaxDispatchesPerStep) {
            ADD_FAILURE() << "the message loop never goes idle at virtual time " << now();
            return total;
        }
    }
}

int VirtualTime::advance(std::uint64_t ms) {
    return moveTime(nullptr, ms, nullptr);
}

bool VirtualTime::advanceUntil(const std::function<bool()>& done, std::uint64_t maxMs) {
    bool reached = false;
    moveTime(&done, maxMs, &reached);
    return reached;
}

int VirtualTime::moveTime(const std::function<bool()>* done, std::uint64_t maxMs, bool* reached) {
    const std::uint64_t target = clock_.nowNs() + maxMs * kMsNs;
    int total = runPending();
    for (;;) {
        if (done && (*done)()) {
            *reached = true;
            return total;
        }
        const std::uint64_t nowNs = clock_.nowNs();
        if (nowNs >= target) return total;
        // A timer due now has fired in this step; one due again at once
        // (period 0) moves on by a millisecond.
        std::uint64_t next = loop_->nextTimerDueNs();
        if (next <= nowNs) next = nowNs + kMsNs;
        clock_.setNs(std::min(next, target));
        total += runPending();
    }
}

bool VirtualTime::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runPending();
        if (done()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Woken by a post; conditions other threads change without posting
        // are looked at again every few milliseconds.
        pollfd p{loop_->eventFd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 5)));
    }
}

}  // namespace orvtest
