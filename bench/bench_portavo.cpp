// The web API library's request threads and answer parsing, against the
// plain web client over loopback HTTP:
//   - 100 queued requests through the task pool against 100 requests made
//     by 10 bare threads (goal: within 1.2x);
//   - one request at a time through the pool against one direct request
//     (goal: median within 1.2x, no step of the pool's 50 ms pause), also
//     measured in alternating runs of each in one benchmark;
//   - the resident size after 10 000 requests through the whole library
//     against after 1 000 (goal: at most 1.1x), printed;
//   - a 1 MB lesson list parsed by the manager's parser against the bare
//     document parse and record reading (goal: within 1.2x).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "base/webreport/api_client.h"
#include "testing/fake_webapi.h"
#include "wbcommon/json_document.h"
#include "webapi/apiservice/apiservice.h"
#include "webapi/apiservice/apiserviceConfig.h"
#include "webapi/apiservice/apiserviceManager.h"
#include "webapi/httptaskpool.h"

namespace {

// Built on first call and kept for the rest of the process, so every benchmark reuses one loopback
// server. The route answers any GET under /api/v2/user/ with the same fixed JSON body.
orvtest::LoopbackHttp& server() {
    static orvtest::LoopbackHttp* s = [] {
        auto* h = new orvtest::LoopbackHttp();
        h->set("GET", "/api/v2/user/*", {.body = R"({"uid":9,"name":"Teacher Wang"})"});
        return h;
    }();
    return *s;
}

// argc and argv are static because QCoreApplication requires them to stay valid for its whole
// lifetime. The application is made once, on first call; the benchmarks that go through the
// manager call this first so that a Qt event loop exists.
QCoreApplication* app() {
    static int argc = 1;
    static char name[] = "bench_portavo";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Counts the pool's completions. done and failed are shared with the pool's worker threads and are
// changed only under m. failed rises by one for each completion reported with ok false.
class CountingSink : public IHttpsTaskSink {
public:
    void onTaskStateChanged(int, int) override {}
    bool onHttpsData(bool, int, std::string) override { return true; }
    // notify_all runs under the lock, so a waitDone that has just checked done cannot miss the
    // wake-up.
    bool OnHttpsReqCompleted(int, bool ok, int) override {
        std::lock_guard<std::mutex> lk(m);
        ++done;
        failed += !ok;
        cv.notify_all();
        return true;
    }
    // n is an absolute count, because done keeps growing across iterations. Callers therefore pass
    // base + k: with done at 300 before a round of 100, they wait for 400.
    void waitDone(int n) {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return done >= n; });
    }
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    int failed = 0;
};

std::string url() {
    return "http://" + server().hostPort() + "/api/v2/user/9";
}

// Each iteration queues 100 tasks on 10 workers and waits until all 100 have completed. base is
// the completion count before the round.
void BM_Pool_100Queued(benchmark::State& state) {
    CountingSink sink;
    HttpTaskPool pool(10, &sink);
    const std::string u = url();
    for (auto _ : state) {
        const int base = sink.done;
        for (int i = 0; i < 100; ++i) pool.startTask(pool.addTask(u, "", "", "GET", {}));
        sink.waitDone(base + 100);
    }
    // failed is checked once, after the loop, so a single failed request in any round marks the
    // whole run.
    if (sink.failed) state.SkipWithError("requests failed");
    // 100 items per iteration, the same count as BM_BareThreads_100, so items per second compare
    // directly.
    state.SetItemsProcessed(state.iterations() * 100);
}

// 10 threads × 10 synchronous requests = 100 per iteration. The threads are created and joined
// inside each iteration, so their start-up cost is part of the time.
void BM_BareThreads_100(benchmark::State& state) {
    const std::string host = server().hostPort();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::atomic<int> failed{0};
        for (int t = 0; t < 10; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 10; ++i)
                    if (!ZelWebApi::SyncRequest("http", host, "GET", "/api/v2/user/9", "", {},
                                                false)
                             .ok)
                        ++failed;
            });
        for (auto& t : threads) t.join();
        // failed is per iteration and is checked after the join, when every thread has finished
        // counting.
        if (failed) state.SkipWithError("requests failed");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

// Only one task is in flight at a time, so each iteration times one request from startTask to its
// completion callback.
void oneAtATime(benchmark::State& state, int workers) {
    CountingSink sink;
    HttpTaskPool pool(workers, &sink);
    const std::string u = url();
    for (auto _ : state) {
        const int base = sink.done;
        pool.startTask(pool.addTask(u, "", "", "GET", {}));
        sink.waitDone(base + 1);
    }
}

void BM_Pool_OneAtATime(benchmark::State& state) {
    oneAtATime(state, 10);
}

// The pool's own part of a request: filing, waking a worker, the sink.
void BM_Pool_HandOffOnly(benchmark::State& state) {
    CountingSink sink;
    HttpTaskPool pool(10, &sink,
                      [](std::string, std::string, const std::string&, const std::string&,
                         const std::string&, const ZelWebApi::HTTP_Header&, bool) {
                          return ZelWebApi::RES{true, "200 OK", "{}", ""};
                      });
    for (auto _ : state) {
        const int base = sink.done;
        pool.startTask(pool.addTask("http://h/x", "", "", "GET", {}));
        sink.waitDone(base + 1);
    }
}

// The request runs on the benchmark thread itself. DoNotOptimize keeps the returned value from
// being discarded.
void BM_Direct_OneAtATime(benchmark::State& state) {
    const std::string host = server().hostPort();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ZelWebApi::SyncRequest("http", host, "GET", "/api/v2/user/9", "", {}, false));
}

// v is taken by value, so nth_element reorders a copy rather than the caller's samples. For an
// even count this picks the upper middle: with 4 samples it returns index 2, the third smallest.
// An empty vector gives 0.
double medianUs(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Requests through the pool and direct requests in alternating runs of four,
// so that both sides see the same load on a shared machine; the counters are
// the medians of each side and their ratio.
void BM_Paired_OneAtATime(benchmark::State& state) {
    CountingSink sink;
    HttpTaskPool pool(10, &sink);
    const std::string u = url();
    const std::string host = server().hostPort();
    std::vector<double> viaPool, direct;
    // Returns the wall time of one call to f, in microseconds, from the monotonic clock.
    auto timed = [](auto&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    auto onePool = [&] {
        const int base = sink.done;
        pool.startTask(pool.addTask(u, "", "", "GET", {}));
        sink.waitDone(base + 1);
    };
    auto oneDirect = [&] {
        benchmark::DoNotOptimize(
            ZelWebApi::SyncRequest("http", host, "GET", "/api/v2/user/9", "", {}, false));
    };
    long n = 0;
    for (auto _ : state) {
        // n counts iterations from 0. For n 0–3, (n/4)%2 is 0 and the pool is timed; for 4–7 the
        // direct request is timed; 8–11 go back to the pool, and so on.
        if ((n++ / 4) % 2 == 0)
            viaPool.push_back(timed(onePool));
        else
            direct.push_back(timed(oneDirect));
    }
    const double p = medianUs(viaPool), d = medianUs(direct);
    state.counters["pool_us"] = p;
    state.counters["direct_us"] = d;
    // direct stays empty when the run has 4 or fewer iterations. Its median is then 0, and the
    // ratio is reported as 0 instead of dividing by it.
    state.counters["ratio"] = d > 0 ? p / d : 0;
}

// The second field of /proc/self/statm is the number of resident pages; multiplying by the page
// size in KiB converts it. With 4096-byte pages, 1000 pages give 4000 KiB. If the file cannot be
// read, resident stays 0.
long rssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Requests through the manager and the service, each delivered to its
// callback on this thread.
void runRequests(int n) {
    // Requests are strictly sequential: each one must reach its callback before the next is sent.
    // processEvents runs with a 1 ms limit per turn so that the callback can be delivered on this
    // thread.
    ApiServiceManager* m = ApiServiceManager::getInstance();
    std::atomic<int> done{0};
    for (int i = 0; i < n; ++i) {
        m->getUserByUid(9, [&done](bool, const std::string&, void*) { ++done; });
        while (done < i + 1) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The server's record of requests is not the library's memory.
        if (i % 100 == 99) server().clearRequests();
    }
}

// app() must come before the manager is used, and the base URL points the service at the loopback
// server. The two readings follow 1 000 and then 1 000 + 9 000 = 10 000 requests in one process.
void BM_Library_Rss(benchmark::State& state) {
    app();
    ApiServiceConfig::getInstance()->setBaseUrl("http://" + server().hostPort());
    for (auto _ : state) {
        runRequests(1000);
        const long after1k = rssKb();
        runRequests(9000);
        const long after10k = rssKb();
        state.counters["rss_1k_kb"] = static_cast<double>(after1k);
        state.counters["rss_10k_kb"] = static_cast<double>(after10k);
        state.counters["ratio"] = static_cast<double>(after10k) / static_cast<double>(after1k);
    }
}

// Repeats one lesson record, with snprintf putting the index in place of %d, until the text
// reaches bytes. The loop stops only after the record that crosses the limit, so the result is
// slightly larger than bytes and ends with "]}". Each record fits in the 512-byte buffer.
std::string lessonList(std::size_t bytes) {
    const std::string one =
        R"({"id":"L%d","state":1,"student":7,"teacher":9,"title":"Fractions and decimals",)"
        R"("desc":"chapter 3","beginTime":1700000000000,"endTime":1700003600000,)"
        R"("board":{"session":"S1","idx":1,"duration":3600},)"
        R"("tags":[{"id":"T1","text":"good","timestamp":5}]})";
    std::string text = R"({"lessons":[)";
    for (int i = 0; text.size() < bytes; ++i) {
        if (i) text += ',';
        char buf[512];
        std::snprintf(buf, sizeof buf, one.c_str(), i);
        text += buf;
    }
    return text + "]}";
}

// text is handed straight to the manager's answer handler for the all-lessons call. processEvents
// after each call lets a callback queued on the event loop run. got records the size of the last
// list delivered and stays 0 if no callback ever ran.
void BM_Lessons_Parser(benchmark::State& state) {
    app();
    const std::string text = lessonList(1 << 20);
    ApiServiceManager* m = ApiServiceManager::getInstance();
    std::size_t got = 0;
    const pfEventCb cb = [&got](bool, const std::string&, void* data) {
        got = static_cast<LessonsList*>(data)->size();
    };
    for (auto _ : state) {
        m->onHandle(apiconst::API_GET_ALL_LESSONS, text, cb);
        QCoreApplication::processEvents();
    }
    state.counters["lessons"] = static_cast<double>(got);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The same work done by hand: parse the document, take the lessons array, unpack each element into
// a CLesson and append it to a list.
void BM_Lessons_ParseAlone(benchmark::State& state) {
    const std::string text = lessonList(1 << 20);
    for (auto _ : state) {
        JsonDocument doc;
        doc.parse(text);
        const JsonObject lessons = doc.root().member("lessons");
        LessonsList list;
        const int n = lessons.size();
        for (int i = 0; i < n; ++i) {
            CLesson l;
            l.unpackeFromJson(lessons.at(i));
            list.append(std::move(l));
        }
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

}  // namespace

// Real time is used because the requests complete on other threads; CPU time of the benchmark
// thread alone would leave out the work being measured.
BENCHMARK(BM_Pool_100Queued)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareThreads_100)->UseRealTime()->Unit(benchmark::kMillisecond);
// Five repetitions with only the aggregates reported give the median the goal is judged by.
BENCHMARK(BM_Pool_OneAtATime)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pool_HandOffOnly)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Direct_OneAtATime)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_OneAtATime)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Exactly one iteration, because a single iteration already makes 10 000 requests and the counters
// describe that one run.
BENCHMARK(BM_Library_Rss)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lessons_Parser)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lessons_ParseAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
