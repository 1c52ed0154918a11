#pragma once
// The change-signal type of the data center. Connections are guarded by the
// signal's own mutex; an emission works on a snapshot of the connections, so
// slots may connect or disconnect while it runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Data {

template <typename Sig>
class Signal;

template <typename... Args>
class Signal<void(Args...)> {
public:
    using Slot = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // Returns a connection id for disconnect().
    uint64_t connect(Slot slot) {
        std::lock_guard<std::mutex> g(m_);
        const uint64_t id = ++next_;
        slots_.push_back({id, std::make_shared<Slot>(std::move(slot))});
        return id;
    }
    void disconnect(uint64_t id) {
        std::lock_guard<std::mutex> g(m_);
        std::erase_if(slots_, [id](const Entry& e) { return e.id == id; });
    }
    void disconnect_all() {
        std::lock_guard<std::mutex> g(m_);
        slots_.clear();
    }
    size_t connectionCount() const {
        std::lock_guard<std::mutex> g(m_);
        return slots_.size();
    }
    void emit(Args... args) const {
        std::vector<std::shared_ptr<Slot>> snap;
        {
            std::lock_guard<std::mutex> g(m_);
            snap.reserve(slots_.size());
            for (const Entry& e : slots_) snap.push_back(e.slot);
        }
        for (const auto& s : snap) (*s)(args...);
    }
    void operator()(Args... args) const { emit(args...); }

private:
    struct Entry {
        uint64_t id;
        std::shared_ptr<Slot> slot;
    };
    mutable std::mutex m_;
    std::vector<Entry> slots_;
    uint64_t next_ = 0;
};

}  // namespace Data
