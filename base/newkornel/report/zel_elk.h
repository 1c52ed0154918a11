#pragma once
// ELK report module: report records in one bounded in-memory queue, sent to
// the report server over plain HTTP by a small set of worker threads.
//
//   stavlo::Option o;
//   o.test = true;
//   stavlo::Init(o);
//   stavlo::Push("client_sdk", record, "MyApp", "1.0");
//   stavlo::Close();   // sends what is queued first, within a time limit
//
// A lone record goes as "HEAD /lu?...&e=b&q=<base64 of [record]>"; two or
// more records of one event type go as "POST /lp?..." with the body base64 of
// the gzip data of the JSON array. A failed batch goes back to the queue and
// is sent again after `idle_ms`; a full queue discards new records.
//
// Thread rules: Push from any thread; Init and Close from any thread, one at
// a time (they are serialised here). The log sink is called on the thread
// that logs, workers included.
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/kornel_api.h"

namespace stavlo {

struct Option {
    bool test = false;              // true: the test report server
    std::string host;               // not consulted: Init picks the host by `test`
    std::uint8_t work_threads = 2;  // 0 becomes 1, above 10 becomes 10
    std::uint8_t batch_size = 10;   // records one take looks at
    std::int32_t idle_ms = 1000;    // sleep when the queue is empty or a send failed
    std::int32_t queue_limit = 1000;
    std::int32_t resolve_interval = 60;  // seconds between resolutions of the host
};

using ELKLogCallback = void (*)(int level, const char* line);

// Starts a new worker set in place of the current one (whose queued records
// are discarded). False when no worker could resolve the host and start.
KORNEL_API bool Init(const Option& option);
// Queues one record; discarded with no worker set, when the queue is full,
// or when app_name, app_version or ev_type holds a CR or LF.
KORNEL_API void Push(const std::string& ev_type, const std::string& json,
                     const std::string& app_name, const std::string& app_version);
// Stops the workers after they have sent what is queued, or when the close
// time limit has passed. The queue stays and takes records until the next Init.
KORNEL_API void Close();
// The sink of the module's own log lines; null for none.
KORNEL_API void setELKLogCallback(ELKLogCallback callback);

namespace detail {

KORNEL_API std::string base64_encode(const unsigned char* data, unsigned int length);
// Stops at the first "=" or character outside the alphabet; a last group of
// two or three characters gives one or two bytes, a single one nothing.
KORNEL_API std::string base64_decode(const std::string& text);

class KORNEL_API GzipException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// gzip data of the text (level 9, window bits 31, memory level 9); throws
// GzipException.
KORNEL_API std::string gzip(const std::string& text);

// Time limits of the module; the defaults are the deployment values.
struct KORNEL_API Limits {
    // One exchange: connect, send and answer.
    std::chrono::milliseconds exchange{30000};
    // Close: the whole drain of the queue, for every worker together.
    std::chrono::milliseconds close{5000};
    // A record whose HEAD target would be longer goes as a one-record POST.
    std::size_t head_target_max = 4096;
};
KORNEL_API void setLimits(const Limits& limits);
KORNEL_API Limits limits();

// The report server's port: [kornel] ElkPort, else 80. The hosts are
// [kornel] ElkHost and ElkTestHost.
KORNEL_API unsigned short serverPort();
KORNEL_API std::string serverHost(bool test);

// The workers of the current set, and the records in its queue (tests).
KORNEL_API int runningWorkers();
KORNEL_API std::size_t queuedRecords();
// How often a worker has gone to sleep so far (tests wait for it).
KORNEL_API std::uint64_t idleWaits();

}  // namespace detail
}  // namespace stavlo
