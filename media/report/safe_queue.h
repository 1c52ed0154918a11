#pragma once
// A bounded queue shared between threads: push appends while fewer than the
// limit are queued, takeAll moves the whole content out at once.
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace ZMActSvr {

template <typename T>
class SafeQueue {
public:
    explicit SafeQueue(std::size_t limit) : limit_(limit) {}
    virtual ~SafeQueue() = default;
    SafeQueue(const SafeQueue&) = delete;
    SafeQueue& operator=(const SafeQueue&) = delete;

    // False (and the element dropped) when the queue is full.
    bool push(T value) {
        std::lock_guard<std::mutex> g(m_);
        if (items_.size() >= limit_) return false;
        items_.push_back(std::move(value));
        return true;
    }
    std::deque<T> takeAll() {
        std::deque<T> out;
        std::lock_guard<std::mutex> g(m_);
        out.swap(items_);
        return out;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> g(m_);
        return items_.size();
    }
    std::size_t limit() const { return limit_; }

private:
    mutable std::mutex m_;
    std::deque<T> items_;
    const std::size_t limit_;
};

}  // namespace ZMActSvr
