#pragma once
// Collects the system's log lines (every library's, any thread) while it
// lives, through the logger's filter tap. One at a time per process.
//
//   orvtest::LogCapture log;
//   ... code that logs ...
//   EXPECT_EQ(log.count(u"[linkora] SvcReport::isSYN, type= 6"), 1u);
#include <cstddef>
#include <string>
#include <vector>

namespace orvtest {

class LogCapture {
public:
    struct Line {
        std::string module;
        std::u16string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // The texts of one module's lines ("" = every module), in order.
    std::vector<std::u16string> texts(const std::string& module = {}) const;
    // Lines whose text equals text exactly.
    std::size_t count(const std::u16string& text) const;
    // Lines whose text starts with prefix.
    std::size_t countPrefix(const std::u16string& prefix) const;
    void clear();
};

}  // namespace orvtest
