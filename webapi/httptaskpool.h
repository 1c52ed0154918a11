#pragma once
// The request threads of the web API: a pool of workers that run one
// synchronous HTTP(S) exchange per task and report back through a sink.
//
// Tasks are filed with addTask (state Stopped, in the idle list) and run by
// startTask (ready queue). Workers start lazily, one per startTask, up to the
// configured count, and end only when the pool is released. Each start or
// cancel raises one counting semaphore by the worker count (initial 0,
// maximum 100; a release beyond the maximum adds nothing); a start also wakes
// one sleeping worker for its task. A worker waits on the semaphore (at most
// waitMs) before a pass, pauses after a pass that found nothing, and goes on
// at once after one that ran a task while more are queued.
//
// Threads: addTask, startTask, cancelTask and getTask may be called from any
// thread. The sink is called on the worker threads, except for the state
// changes that startTask and cancelTask cause, which come on their caller's
// thread. No pool lock is held during a sink call, except for the report of a
// cancelled running task, which comes under the command lock.
//
// A task whose completion the sink has taken is deleted with its body; so is
// a running task that was cancelled. A task whose completion is not taken
// waits in the idle list until it is started again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/webreport/api_client.h"
#include "webapi/portavo_api.h"

enum class HttpTaskState : int {
    Queued = 0,
    Running = 1,
    Stopped = 3,
    Succeeded = 4,
    Failed = 5,
};

struct HttpTask {
    std::string url;
    std::string headerText;  // travels with the task, never sent
    std::string body;
    std::string method;
    int id = 0;
    int failCount = 0;
    int state = static_cast<int>(HttpTaskState::Stopped);
    ZelWebApi::HTTP_Header headers;  // what is sent
};

class IHttpsTaskSink {
public:
    virtual void onTaskStateChanged(int taskId, int state) = 0;
    virtual bool onHttpsData(bool ok, int taskId, std::string body) = 0;
    // true: the completion is taken and the task is finished.
    virtual bool OnHttpsReqCompleted(int taskId, bool ok, int failCount) = 0;

protected:
    ~IHttpsTaskSink() = default;
};

// The exchange a worker makes: ZelWebApi::SyncRequest's signature. Tests put
// their own in its place.
using HttpRequestFunction = std::function<ZelWebApi::RES(
    std::string scheme, std::string host, const std::string& method, const std::string& path,
    const std::string& body, const ZelWebApi::HTTP_Header& headers, bool verify)>;

class PORTAVO_API HttpTaskPool {
public:
    // Waits of the workers: the longest wait on the semaphore, and the pause
    // after a pass that found nothing to run (cut short by the next start or
    // cancel).
    struct Timing {
        std::uint32_t waitMs = 3000;
        std::uint32_t pauseMs = 50;
    };

    // A worker count below 1 or above 20 becomes 5. An empty request
    // function means ZelWebApi::SyncRequest. Time is read from the system's
    // clock (platform/win/clock.h), so a ManualClock moves the waits.
    HttpTaskPool(int workerCount, IHttpsTaskSink* sink, HttpRequestFunction request = {});
    HttpTaskPool(int workerCount, IHttpsTaskSink* sink, HttpRequestFunction request, Timing timing);
    ~HttpTaskPool();  // release()
    HttpTaskPool(const HttpTaskPool&) = delete;
    HttpTaskPool& operator=(const HttpTaskPool&) = delete;

    // The new id: 1 for the first task, then 2, 3, ...; 0 once released.
    int addTask(const std::string& url, const std::string& headerText, const std::string& body,
                const std::string& method, const ZelWebApi::HTTP_Header& headers);
    // Moves an idle task to the ready queue; any other id changes nothing.
    void startTask(int id);
    // Stops a queued task (back to the idle list); for a running one,
    // records a cancel that takes effect when its run fails.
    void cancelTask(int id);
    // Copies the whole task; false when the pool holds no task of that id.
    bool getTask(int id, HttpTask& out) const;
    // Stops and joins the workers and deletes every task. Waits for runs in
    // progress to end. Idempotent.
    void release();

    void setRequestFunction(HttpRequestFunction request);

    int workerCount() const;
    int startedWorkers() const;
    std::size_t taskCount() const;
    // Tasks queued or running now.
    std::size_t activeTaskCount() const;
    // The semaphore's count (tests).
    int semaphoreCount() const;

    // Splits a URL as the workers do: the scheme is the text before the
    // first ':' or '/', the host starts three characters after it and ends
    // before the next '/', and the path is the rest with its '/' and query.
    // A URL with no '/' after the host gets the path "/" (followed by its
    // query, when the host ends at a '?').
    static void splitUrl(const std::string& url, std::string& scheme, std::string& host,
                         std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
