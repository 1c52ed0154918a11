#pragma once
// A MediaTimer for tests that moves only when the test says so, together
// with a ManualClock: advance() fires every due timer at its own virtual
// moment on the test's thread and lets the test settle what that posted
// before time moves on.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "media/core/media_timer.h"
#include "platform/win/clock.h"

namespace mediatest {

class ManualTimer final : public MediaTimer {
public:
    // Ids far from the timer service's, so that an id left from the real
    // service never names one of these.
    static constexpr int kFirstId = 100000;

    int setTimer(int id, int intervalMs, zel::ZelTimerProc callback, void* user) override {
        std::lock_guard<std::mutex> g(m_);
        if (intervalMs <= 0) return 0;
        if (id == 0) id = next_++;
        if (timers_.count(id)) return 0;
        timers_[id] = {intervalMs, now_ + static_cast<std::uint64_t>(intervalMs), callback, user};
        return id;
    }
    void killTimer(int id) override {
        std::lock_guard<std::mutex> g(m_);
        timers_.erase(id);
    }
    bool isExist(int id) override {
        std::lock_guard<std::mutex> g(m_);
        return timers_.count(id) != 0;
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> g(m_);
        return timers_.size();
    }
    // The period of a running timer, 0 when there is none.
    int period(int id) const {
        std::lock_guard<std::mutex> g(m_);
        auto it = timers_.find(id);
        return it == timers_.end() ? 0 : it->second.interval;
    }

    // Moves time by ms; after every firing `settle` runs (on this thread).
    void advance(std::uint64_t ms, win::ManualClock& clock, const std::function<void()>& settle) {
        std::uint64_t target;
        {
            std::lock_guard<std::mutex> g(m_);
            target = now_ + ms;
        }
        for (;;) {
            int id = 0;
            Timer t{};
            {
                std::lock_guard<std::mutex> g(m_);
                for (auto& [k, v] : timers_)
                    if (v.due <= target && (id == 0 || v.due < t.due)) {
                        id = k;
                        t = v;
                    }
                if (id == 0) break;
                clock.advanceMs(t.due - now_);
                now_ = t.due;
                timers_[id].due += static_cast<std::uint64_t>(t.interval);
            }
            t.callback(id, t.user);
            if (settle) settle();
        }
        std::lock_guard<std::mutex> g(m_);
        clock.advanceMs(target - now_);
        now_ = target;
    }

private:
    struct Timer {
        int interval;
        std::uint64_t due;
        zel::ZelTimerProc callback;
        void* user;
    };
    mutable std::mutex m_;
    std::map<int, Timer> timers_;
    int next_ = kFirstId;
    std::uint64_t now_ = 0;
};

}  // namespace mediatest

namespace mediatest {

// One manual timer for every test of the process that reaches the stream
// manager: its singleton keeps timer ids across tests, so they must all name
// timers of this one. Never destroyed.
inline ManualTimer& sharedTimer() {
    static ManualTimer* t = new ManualTimer;
    return *t;
}

}  // namespace mediatest
