#pragma once
// QvElapsedTimer: milliseconds since start() on the framework's clock
// (qvclock.h). Invalid until started and after invalidate().
#include <cstdint>
#include <limits>

class QvElapsedTimer {
public:
    void start();
    // Meaningful only while valid.
    std::int64_t elapsed() const;
    void invalidate();
    bool isValid() const { return start_ != kInvalid && second_ != kInvalid; }

private:
    static constexpr std::int64_t kInvalid = std::numeric_limits<std::int64_t>::min();
    std::int64_t start_ = kInvalid;
    std::int64_t second_ = kInvalid;
};
