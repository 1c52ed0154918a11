#pragma once
// The arrival order of the keys of a map that the server fills, so that a
// map over its cap lets its oldest key go. The map's owner inserts, asks,
// erases what it is told and writes one log line per run of drops.
//
//   if (states.try_emplace(group, s).second)
//       if (auto old = m_age.inserted(group, states.size())) { states.erase(*old); ... }
#include <cstddef>
#include <deque>
#include <optional>

template <class K>
class CappedKeys {
public:
    explicit CappedKeys(std::size_t cap) : cap_(cap) {}

    // A key new to the map, which now holds size keys. Returns the oldest
    // key when the map is over its cap; it is forgotten here.
    std::optional<K> inserted(const K& key, std::size_t size) {
        order_.push_back(key);
        if (size <= cap_) {
            dropping_ = false;
            return std::nullopt;
        }
        K oldest = order_.front();
        order_.pop_front();
        firstDrop_ = !dropping_;
        dropping_ = true;
        return oldest;
    }
    // After a drop: whether it began a run of drops (the one to log).
    bool firstDrop() const { return firstDrop_; }
    // The map was emptied.
    void clear() {
        order_.clear();
        dropping_ = false;
    }
    std::size_t cap() const { return cap_; }

private:
    std::size_t cap_;
    std::deque<K> order_;
    bool dropping_ = false;
    bool firstDrop_ = false;
};
