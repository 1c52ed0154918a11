/*
 * Drives HttpTaskPool through an injected request function and a recording sink, so worker
 * threads, queueing, cancellation and task deletion can be checked without a network. FakeHttp's
 * function blocks each run while hold is set, which fixes how many runs are in flight; letGo then
 * frees runs one at a time and openAll frees them all. RecordingSink collects every state report,
 * data delivery and completion under its own mutex, and its waits return false after twenty
 * seconds. A test sets sink.pool when it needs getTask called from inside a completion.
 */
#include "webapi/httptaskpool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/win/clock.h"
#include "testing/test_util.h"

namespace {

using ZelWebApi::HTTP_Header;
using ZelWebApi::RES;

// Records what the pool tells it; completions are taken unless told not to.
class RecordingSink : public IHttpsTaskSink {
public:
    // Called from pool threads; the notify wakes waitStates.
    void onTaskStateChanged(int id, int state) override {
        std::lock_guard<std::mutex> lk(m);
        states.emplace_back(id, state);
        cv.notify_all();
    }
    bool onHttpsData(bool ok, int id, std::string body) override {
        std::lock_guard<std::mutex> lk(m);
        data.emplace_back(ok, id, body);
        return true;
    }
    // The pool is queried before the sink's lock is taken, and foundInside records whether the
    // task was still present during the callback. The return value tells the pool whether the
    // completion was accepted: with take false, the task stays in the idle list as Failed.
    bool OnHttpsReqCompleted(int id, bool ok, int failCount) override {
        HttpTask copy;
        const bool found = pool && pool->getTask(id, copy);
        std::lock_guard<std::mutex> lk(m);
        completions.emplace_back(id, ok, failCount);
        foundInside.push_back(found);
        cv.notify_all();
        return take;
    }
    // Both waits give up after twenty seconds and return false, so a hung pool fails an assertion
    // instead of stalling the run.
    bool waitStates(std::size_t n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return states.size() >= n; });
    }
    bool waitCompletions(std::size_t n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return completions.size() >= n; });
    }
    // Keeps the recorded (id, state) pairs of one task, in the order they were reported.
    std::vector<std::pair<int, int>> statesOf(int id) {
        std::lock_guard<std::mutex> lk(m);
        std::vector<std::pair<int, int>> r;
        for (auto& s : states)
            if (s.first == id) r.push_back(s);
        return r;
    }

    // Stays null unless a test sets it, and OnHttpsReqCompleted then records found as false.
    HttpTaskPool* pool = nullptr;
    bool take = true;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> states;
    std::vector<std::tuple<bool, int, std::string>> data;
    std::vector<std::tuple<int, bool, int>> completions;
    std::vector<bool> foundInside;
};

// A request function that records its calls and holds every run until the
// test lets it go (or answers at once when not holding).
class FakeHttp {
public:
    struct Call {
        std::string scheme, host, method, path, body;
        HTTP_Header headers;
        std::thread::id thread;
    };

    // The function ignores its last argument and always answers "200 OK". ok decides only the RES
    // ok flag and the body, which is either "answer" or the transport-failure text.
    HttpRequestFunction fn() {
        return [this](std::string scheme, std::string host, const std::string& method,
                      const std::string& path, const std::string& body, const HTTP_Header& headers,
                      bool) {
            std::unique_lock<std::mutex> lk(m);
            calls.push_back(
                {scheme, host, method, path, body, headers, std::this_thread::get_id()});
            // Raised before the wait, so runs that are held count toward waitRunning.
            ++running;
            cv.notify_all();
            // While hold is set, each run waits for one released ticket and consumes it, so
            // letGo(n) frees exactly n runs. For example, three held runs and letGo(1) leave two
            // waiting, with released back at zero.
            cv.wait(lk, [&] { return !hold || released > 0; });
            if (hold) --released;
            --running;
            return RES{ok, "200 OK", ok ? "answer" : "zelweb connect fail", ""};
        };
    }
    bool waitRunning(int n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return running >= n; });
    }
    void letGo(int n) {
        std::lock_guard<std::mutex> lk(m);
        released += n;
        cv.notify_all();
    }
    // Clearing hold frees every waiting run and all later ones, whatever released holds.
    void openAll() {
        std::lock_guard<std::mutex> lk(m);
        hold = false;
        cv.notify_all();
    }
    std::size_t callCount() {
        std::lock_guard<std::mutex> lk(m);
        return calls.size();
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<Call> calls;
    int running = 0;
    int released = 0;
    bool hold = false;
    bool ok = true;
};

// Adds a task with fixed header text, body, method and header map, and returns the pool's id for
// it.
int add(HttpTaskPool& pool, const std::string& url = "https://h.example/p") {
    return pool.addTask(url, "Header:text", "body", "GET", {{"A", "1"}});
}

// Ids start at 1 and rise by one per add, and no worker is started before a task is. The worker
// table shows 0, -1 and 21 falling back to 5, while 20 and 1 are kept.
TEST(HttpTaskPool, IdsStartAtOneAndRiseAndWorkerCountsAreClamped) {
    RecordingSink sink;
    HttpTaskPool pool(10, &sink);
    EXPECT_EQ(add(pool), 1);
    EXPECT_EQ(add(pool), 2);
    EXPECT_EQ(add(pool), 3);
    HttpTask t;
    ASSERT_TRUE(pool.getTask(2, t));
    EXPECT_EQ(t.state, static_cast<int>(HttpTaskState::Stopped));
    EXPECT_EQ(t.failCount, 0);
    EXPECT_EQ(t.headerText, "Header:text");
    EXPECT_FALSE(pool.getTask(4, t));
    EXPECT_EQ(pool.startedWorkers(), 0);  // lazily

    for (auto [given, expected] : {std::pair{0, 5}, {-1, 5}, {21, 5}, {20, 20}, {1, 1}}) {
        HttpTaskPool p(given, &sink);
        EXPECT_EQ(p.workerCount(), expected) << given;
    }
}

// One successful run. The URL is split into scheme, host with port, and path with query. The
// header map goes to the request function unchanged, while the header text is not sent as a
// header. A taken completion deletes the task.
TEST(HttpTaskPool, SendsTheHeaderMapAndTheSplitUrlAndDeletesTakenTasks) {
    RecordingSink sink;
    FakeHttp http;
    HttpTaskPool pool(10, &sink, http.fn());
    sink.pool = &pool;
    const int id = pool.addTask("https://api.example:8443/api/v2/misc/vod-token?channel=c1",
                                "Authorization:Bearer t", "{}", "POST", {{"Authorization", "B"}});
    pool.startTask(id);
    ASSERT_TRUE(sink.waitCompletions(1));
    // A successful run reports three states, and waiting for them as well as for the completion
    // keeps the checks from reading states before the last one arrives.
    ASSERT_TRUE(sink.waitStates(3));
    ASSERT_EQ(http.callCount(), 1u);
    const auto& c = http.calls[0];
    EXPECT_EQ(c.scheme, "https");
    EXPECT_EQ(c.host, "api.example:8443");
    EXPECT_EQ(c.method, "POST");
    EXPECT_EQ(c.path, "/api/v2/misc/vod-token?channel=c1");
    EXPECT_EQ(c.body, "{}");
    EXPECT_EQ(c.headers, (HTTP_Header{{"Authorization", "B"}}));
    EXPECT_EQ(sink.completions[0], std::make_tuple(id, true, 0));
    EXPECT_TRUE(sink.foundInside[0]);  // getTask works inside the completion
    EXPECT_EQ(std::get<2>(sink.data[0]), "answer");
    EXPECT_EQ(sink.statesOf(id), (std::vector<std::pair<int, int>>{{id, 0}, {id, 1}, {id, 4}}));
    // The task is removed after the completion returns, so taskCount is polled rather than read at
    // once.
    EXPECT_TRUE(orvtest::waitFor([&] { return pool.taskCount() == 0; }));
    // A finished task is gone: starting it again runs nothing.
    pool.startTask(id);
    EXPECT_EQ(http.callCount(), 1u);
}

// With every run held, each start that finds no idle worker starts another, up to the pool's ten.
// The eleventh task stays Queued until a run ends, and the freed worker then takes it.
TEST(HttpTaskPool, ThreeSlowTasksRunOnThreeThreadsAndTheEleventhWaits) {
    RecordingSink sink;
    FakeHttp http;
    http.hold = true;
    HttpTaskPool pool(10, &sink, http.fn());
    for (int i = 0; i < 3; ++i) pool.startTask(add(pool));
    ASSERT_TRUE(http.waitRunning(3));
    EXPECT_EQ(pool.startedWorkers(), 3);
    std::set<std::thread::id> threads;
    // Three distinct thread ids show the three runs do not share a worker.
    for (auto& c : http.calls) threads.insert(c.thread);
    EXPECT_EQ(threads.size(), 3u);

    for (int i = 0; i < 8; ++i) pool.startTask(add(pool));
    ASSERT_TRUE(http.waitRunning(10));
    EXPECT_EQ(pool.startedWorkers(), 10);
    HttpTask eleventh;
    ASSERT_TRUE(pool.getTask(11, eleventh));
    EXPECT_EQ(eleventh.state, static_cast<int>(HttpTaskState::Queued));

    http.letGo(1);
    ASSERT_TRUE(sink.waitCompletions(1));
    // Once one run is let go, its worker picks up the eleventh task, which then reaches the
    // request function and is held like the rest.
    ASSERT_TRUE(orvtest::waitFor([&] { return http.callCount() == 11; }));
    http.openAll();
    ASSERT_TRUE(sink.waitCompletions(11));
    EXPECT_TRUE(orvtest::waitFor([&] { return pool.taskCount() == 0; }));
}

// A single worker, so the second task queues behind the first; every run fails because http.ok is
// false.
TEST(HttpTaskPool, CancelWhileQueuedAndWhileRunning) {
    RecordingSink sink;
    FakeHttp http;
    http.hold = true;
    http.ok = false;
    HttpTaskPool pool(1, &sink, http.fn());
    const int running = add(pool);
    const int queued = add(pool);
    pool.startTask(running);
    ASSERT_TRUE(http.waitRunning(1));
    pool.startTask(queued);

    // Queued: back to the idle list, told (id, 3), never run.
    pool.cancelTask(queued);
    HttpTask t;
    ASSERT_TRUE(pool.getTask(queued, t));
    EXPECT_EQ(t.state, static_cast<int>(HttpTaskState::Stopped));
    EXPECT_EQ(sink.statesOf(queued).back(), std::make_pair(queued, 3));

    // Running, and its run fails: only (id, 3), no completion.
    pool.cancelTask(running);
    http.openAll();
    // The cancelled running task ends with three state reports, the last being the cancel state,
    // instead of a completion, and the task is then removed from the pool.
    ASSERT_TRUE(orvtest::waitFor([&] { return sink.statesOf(running).size() == 3; }));
    EXPECT_EQ(sink.statesOf(running).back(), std::make_pair(running, 3));
    EXPECT_TRUE(sink.completions.empty());
    EXPECT_EQ(http.callCount(), 1u);
    EXPECT_TRUE(orvtest::waitFor([&] { return !pool.getTask(running, t); }));

    // The cancelled queued task runs when started again, and fails normally.
    pool.startTask(queued);
    ASSERT_TRUE(sink.waitCompletions(1));
    // failCount is 1 because this is the first run of the task that was cancelled while queued.
    EXPECT_EQ(sink.completions[0], std::make_tuple(queued, false, 1));
}

// A cancel that arrives while the run is in flight does not change a successful result, and the
// completion still reports success with no failures.
TEST(HttpTaskPool, CancelOfARunThatSucceedsHasNoEffect) {
    RecordingSink sink;
    FakeHttp http;
    http.hold = true;
    HttpTaskPool pool(2, &sink, http.fn());
    const int id = add(pool);
    pool.startTask(id);
    ASSERT_TRUE(http.waitRunning(1));
    pool.cancelTask(id);
    http.openAll();
    ASSERT_TRUE(sink.waitCompletions(1));
    EXPECT_EQ(sink.completions[0], std::make_tuple(id, true, 0));
}

// The run itself succeeds here. Declining the completion is what marks the task Failed with
// failCount 1 and keeps it, and a later startTask runs it a second time.
TEST(HttpTaskPool, ACompletionNotTakenLeavesTheTaskFailedInTheIdleList) {
    RecordingSink sink;
    sink.take = false;
    FakeHttp http;
    HttpTaskPool pool(2, &sink, http.fn());
    const int id = add(pool);
    pool.startTask(id);
    ASSERT_TRUE(sink.waitCompletions(1));
    ASSERT_TRUE(orvtest::waitFor([&] { return sink.statesOf(id).size() == 3; }));
    EXPECT_EQ(sink.statesOf(id).back(), std::make_pair(id, 5));
    HttpTask t;
    ASSERT_TRUE(pool.getTask(id, t));
    EXPECT_EQ(t.state, static_cast<int>(HttpTaskState::Failed));
    EXPECT_EQ(t.failCount, 1);
    pool.startTask(id);  // from the idle list it runs again
    ASSERT_TRUE(sink.waitCompletions(2));
    EXPECT_EQ(http.callCount(), 2u);
}

// One worker, held inside its first run: every later start raises the
// count by one, and the hundred-and-first adds nothing at the maximum. The
// task it was for still runs, at once once the worker is free: a worker that
// ran a task takes the next queued one without waiting for a count.
TEST(HttpTaskPool, TheReleaseBeyondTheMaximumIsLostAndItsTaskStillRuns) {
    win::ManualClock clock;  // no time passes: nothing waits for a time-out
    RecordingSink sink;
    FakeHttp http;
    http.hold = true;
    HttpTaskPool pool(1, &sink, http.fn());
    pool.startTask(add(pool));
    ASSERT_TRUE(http.waitRunning(1));
    for (int i = 0; i < 100; ++i) pool.startTask(add(pool));
    EXPECT_EQ(pool.semaphoreCount(), 100);
    const int last = add(pool);
    pool.startTask(last);
    EXPECT_EQ(pool.semaphoreCount(), 100);

    http.openAll();
    // 102 completions arrive: the first task, the hundred queued behind it, and last, which is the
    // final one delivered.
    ASSERT_TRUE(sink.waitCompletions(102));
    EXPECT_EQ(std::get<0>(sink.completions.back()), last);
    EXPECT_EQ(clock.nowNs(), 0u);
}

TEST(HttpTaskPool, UrlSplit) {
    struct Row {
        const char* url;
        const char* scheme;
        const char* host;
        const char* path;
    } rows[] = {
        {"https://h.example/api/v2/misc/vod-token?channel=abc", "https", "h.example",
         "/api/v2/misc/vod-token?channel=abc"},
        {"http://127.0.0.1:8080/", "http", "127.0.0.1:8080", "/"},
        {"https://h.example", "https", "h.example", "/"},
        {"https://h.example?x=1", "https", "h.example", "/?x=1"},
        {"ftp://f/a/b", "ftp", "f", "/a/b"},
        {"/relative/path", "", "lative", "/path"},
        {"nothing", "nothing", "", "/"},
        {"x:", "x", "", "/"},
        {"", "", "", "/"},
    };
    for (const auto& r : rows) {
        std::string scheme, host, path;
        HttpTaskPool::splitUrl(r.url, scheme, host, path);
        EXPECT_EQ(scheme, r.scheme) << r.url;
        EXPECT_EQ(host, r.host) << r.url;
        EXPECT_EQ(path, r.path) << r.url;
    }
}

// No request function is passed, so the pool's own client runs. The unknown scheme yields the
// transport-failure text, counted as one failure, and the completion still arrives.
TEST(HttpTaskPool, AnUnknownSchemeFailsWithoutStoppingTheWorker) {
    RecordingSink sink;
    HttpTaskPool pool(1, &sink);  // the real web client
    pool.startTask(add(pool, "gopher:x"));
    ASSERT_TRUE(sink.waitCompletions(1));
    EXPECT_EQ(sink.completions[0], std::make_tuple(1, false, 1));
    EXPECT_EQ(std::get<2>(sink.data[0]), "zelweb connect fail");
}

// After release no worker remains, the unstarted task is dropped with the rest, and addTask
// answers 0 instead of a new id.
TEST(HttpTaskPool, ReleaseEndsTheWorkersAndRefusesNewTasks) {
    RecordingSink sink;
    FakeHttp http;
    HttpTaskPool pool(3, &sink, http.fn());
    pool.startTask(add(pool));
    ASSERT_TRUE(sink.waitCompletions(1));
    add(pool);
    pool.release();
    EXPECT_EQ(pool.startedWorkers(), 0);
    EXPECT_EQ(pool.taskCount(), 0u);
    EXPECT_EQ(add(pool), 0);
}

}  // namespace
