#pragma once
// Collects the log lines written while it lives (any thread), for tests that
// check what the service stack logs. One at a time per process.
#include <mutex>
#include <string>
#include <vector>

namespace svctest {

class LogTap {
public:
    LogTap();
    ~LogTap();
    LogTap(const LogTap&) = delete;
    LogTap& operator=(const LogTap&) = delete;

    std::vector<std::string> lines() const;  // UTF-8
    // Lines that contain `part`.
    std::size_t count(const std::string& part) const;
    bool has(const std::string& part) const { return count(part) > 0; }
    void clear();
};

}  // namespace svctest
