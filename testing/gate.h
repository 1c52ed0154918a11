#pragma once
// A gate that holds a thread inside a task until the test opens it: the test
// knows when the task entered, and decides when it may go on.
//
//   orvtest::Gate gate;
//   post([&] { gate.wait(); });     // on the loop thread
//   ASSERT_TRUE(gate.waitEntered());
//   ...                             // the loop thread is busy now
//   gate.open();
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvtest {

class Gate {
public:
    // Called by the held thread: marks it entered and waits until open.
    void wait() {
        std::unique_lock<std::mutex> lk(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lk, [&] { return open_; });
    }
    // Called by the test: true once a thread waits in wait().
    bool waitEntered(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, limit, [&] { return entered_; });
    }
    void open() {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool open_ = false;
};

}  // namespace orvtest
