#pragma once
// The inside of the ELK report module: the shared record queue, one worker
// (stavlo::detail::Task) and the worker set.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/kornel_api.h"
#include "base/newkornel/report/zel_elk.h"

namespace stavlo {
namespace detail {

using SteadyClock = std::chrono::steady_clock;

struct Record {
    std::string ev_type;
    std::string app_name;
    std::string app_version;
    std::string payload;  // sent unchanged
};

// First-in first-out, never longer than its limit.
class KORNEL_API ReportQueue {
public:
    explicit ReportQueue(std::size_t limit) : limit_(limit) {}
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    // False (the record discarded) when the queue is full.
    bool add(Record record);
    // The records of the front record's event type among the first
    // `batchSize`, in queue order; the others stay where they were.
    std::vector<Record> take(std::size_t batchSize);
    // Appends a failed batch while there is room; returns how many were discarded.
    std::size_t putBack(std::vector<Record>& batch);
    std::size_t size() const;
    void clear();
    // Empties the queue and gives it a new limit.
    void reset(std::size_t limit);

private:
    mutable std::mutex mutex_;
    std::deque<Record> records_;
    std::size_t limit_;
};

// The one queue of the module, shared by every worker set in turn; never
// destroyed, so workers stopping at exit still find it.
KORNEL_API ReportQueue& reportQueue();

// What one worker set runs with: the options as Init made them, the host
// they chose, and the time limits.
struct Settings {
    Option option;
    std::string host;
    unsigned short port = 80;
    Limits limits;
};

// The request of a batch: target and, for a POST, the body.
struct Exchange {
    bool head = false;
    std::string target;
    std::string body;
};

// The exchange that sends these records (not empty); throws GzipException.
// A lone record goes as HEAD unless `forcePost` or its target would pass
// the limit.
KORNEL_API Exchange buildExchange(const std::vector<Record>& batch, bool forcePost,
                                  std::size_t headTargetMax);
// A query value with controls, blanks, "#%&+? and non-ASCII bytes
// percent-encoded.
KORNEL_API std::string encodeQueryValue(const std::string& value);

class Task {
public:
    Task(ReportQueue& queue, std::shared_ptr<const Settings> settings);
    ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Resolves the host and starts the thread; false (no thread) when the
    // host does not resolve.
    bool Start();
    // Clears the running flag and waits for the thread, which drains the
    // queue until `deadline`; past it, the exchange in flight is aborted.
    void Stop(SteadyClock::time_point deadline);
    bool hasThread() const { return thread_.joinable(); }

private:
    bool resolveHttp();
    void handle();
    void drain();
    // "" when sent, else the failure text.
    std::string send(const std::vector<Record>& batch, bool forcePost,
                     SteadyClock::time_point until);
    std::string exchange(const Exchange& e, SteadyClock::time_point until);
    // Runs the context until its work is done; false once aborted.
    bool runIo();
    void idle();

    ReportQueue& queue_;
    const std::shared_ptr<const Settings> settings_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> abort_{false};
    std::atomic<SteadyClock::rep> stopDeadline_{0};
    boost::asio::io_context ioc_;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints_;
    std::int64_t lastResolve_ = 0;

    std::mutex stateMutex_;
    std::condition_variable stateCv_;  // wakes the idle sleep and the stopper
    bool finished_ = false;
};

// The workers in start order, sharing the module's queue.
class TASKS {
public:
    explicit TASKS(std::shared_ptr<const Settings> settings);
    ~TASKS();
    TASKS(const TASKS&) = delete;
    TASKS& operator=(const TASKS&) = delete;

    // Discards what the queue holds. True when at least one worker started.
    bool start();
    // Stops and removes every worker; the queue keeps its records.
    void stop(SteadyClock::time_point deadline);
    int runningWorkers() const;

private:
    const std::shared_ptr<const Settings> settings_;
    std::vector<std::unique_ptr<Task>> tasks_;
};

}  // namespace detail
}  // namespace stavlo
