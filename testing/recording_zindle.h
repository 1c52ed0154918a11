#pragma once
// A report SDK backend that records every call as one line of text, for
// tests of code that reports through zindle. Installed while it lives.
//
//   orvtest::RecordingZindle z;
//   ... the code under test reports ...
//   ASSERT_TRUE(z.waitForCount(2));
//   EXPECT_EQ(z.calls()[1], "ReportMetricsCount 50239 PBServiceUpMsgURI request_count 1 1");
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/zindle/zindle_backend.h"

namespace orvtest {

class RecordingZindle : public zindle::Backend {
public:
    RecordingZindle() : previous_(zindle::setBackend(this)) {}
    ~RecordingZindle() override { zindle::setBackend(previous_); }
    RecordingZindle(const RecordingZindle&) = delete;
    RecordingZindle& operator=(const RecordingZindle&) = delete;

    // "StartZindle key ver app", "SetReportUser uid", "ReportMetricsCount id
    // name key value weight", "ReportMetricsReturnCode id name elapsed code",
    // "QuitZindle".
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> g(m_);
        return calls_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m_);
        calls_.clear();
    }
    // While held, every call is recorded and then waits for release() (at
    // most 20 s): a report thread busy inside the SDK.
    void hold() {
        std::lock_guard<std::mutex> g(m_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    // True once at least n calls were recorded, within the real-time limit.
    bool waitForCount(std::size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, limit, [&] { return calls_.size() >= n; });
    }

    void start(const std::string& appKey, const std::string& clientVersion,
               const std::string& appName) override {
        add("StartZindle " + appKey + " " + clientVersion + " " + appName);
    }
    void setReportUser(std::uint32_t uid) override { add("SetReportUser " + std::to_string(uid)); }
    void metricsCount(std::uint32_t metricsId, const std::string& name, const std::string& key,
                      int value, int weight) override {
        add("ReportMetricsCount " + std::to_string(metricsId) + " " + name + " " + key + " " +
            std::to_string(value) + " " + std::to_string(weight));
    }
    void metricsReturnCode(std::uint32_t metricsId, const std::string& name, int elapsedMs,
                           const std::string& code) override {
        add("ReportMetricsReturnCode " + std::to_string(metricsId) + " " + name + " " +
            std::to_string(elapsedMs) + " " + code);
    }
    void quit() override { add("QuitZindle"); }

private:
    void add(std::string line) {
        std::unique_lock<std::mutex> lk(m_);
        calls_.push_back(std::move(line));
        cv_.notify_all();
        cv_.wait_for(lk, std::chrono::seconds(20), [&] { return !held_; });
    }

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<std::string> calls_;
    bool held_ = false;
    zindle::Backend* previous_;
};

}  // namespace orvtest
