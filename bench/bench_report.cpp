// The report pipeline: cost of a push against a plain mutex-and-deque queue
// (1 and 8 threads, a consumer draining beside them), CPU used while the
// report server is down, and the packing of a 10-record batch against zlib
// alone.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/newkornel/report/task.h"
#include "base/newkornel/report/zel_elk.h"
#include "base/webreport/message_broker.h"

namespace {

using stavlo::detail::Record;

// The baseline: what a queue costs at the least.
template <class T>
class PlainQueue {
public:
    void push(T v) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(v));
    }
    // Swapping under the lock keeps the lock held for a constant time whatever the queue length,
    // and leaves the queue empty.
    std::deque<T> takeAll() {
        std::deque<T> out;
        std::lock_guard<std::mutex> lock(mutex_);
        out.swap(items_);
        return out;
    }
    // Moves up to n items from the front, in first-in first-out order. Fewer come back when the
    // queue is shorter, and none when n is 0.
    std::vector<T> take(std::size_t n) {
        std::vector<T> out;
        std::lock_guard<std::mutex> lock(mutex_);
        while (n-- && !items_.empty()) {
            out.push_back(std::move(items_.front()));
            items_.pop_front();
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::deque<T> items_;
};

// Runs `drain` in a loop on its own thread while it lives.
class Drainer {
public:
    // stop_ is declared before thread_, so it is already initialised when the thread starts
    // reading it.
    template <class F>
    explicit Drainer(F drain)
        : thread_([this, drain] {
              while (!stop_.load(std::memory_order_relaxed)) drain();
          }) {}
    // Setting stop_ ends the loop after the current drain call returns; join then waits for that
    // call to finish.
    ~Drainer() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One JSON log line with a trailing newline, used as the payload of every push.
const std::string kRecord =
    R"({"appid":"260","apptype":"pc","date":"2024-1-1 8:0:0:0","detail":"class joined",)"
    R"("device_id":"5f1c","report_type":"log","sid":"","statistics":"","statistics_result":"",)"
    R"("sub_report_type":"join:room.cpp[10]","uid":"10086","user_name":"alice"})"
    "\n";

// Binding to port 0 lets the kernel pick a free loopback port. The socket is then closed, so the
// returned port has no listener.
unsigned short deadPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The module pointed at a port where nothing listens.
void initAgainstDeadServer(std::int32_t idleMs, std::int32_t queueLimit) {
    // The settings file, under /tmp/bench_report.<pid>, and APPLICATION_ROOT_PATH are set up once
    // per process. Later calls only run Init again with new options.
    static const bool once = [] {
        const std::string root = "/tmp/bench_report." + std::to_string(getpid());
        std::system(("mkdir -p " + root).c_str());
        FILE* f = std::fopen((root + "/settings.ini").c_str(), "w");
        std::fprintf(f, "[kornel]\nElkHost=127.0.0.1\nElkPort=%u\n", deadPort());
        std::fclose(f);
        setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
        return true;
    }();
    (void)once;
    stavlo::Option o;
    o.idle_ms = idleMs;
    o.queue_limit = queueLimit;
    stavlo::Init(o);
}

// ---------------------------------------------------------------- ELK push

void BM_ElkPush(benchmark::State& state) {
    // Only thread 0 initialises the module and starts the drainer. The benchmark library holds
    // every thread at the start of the timed loop, so this setup finishes before any thread
    // pushes.
    std::unique_ptr<Drainer> drainer;
    if (state.thread_index() == 0) {
        // 3 600 000 ms is one hour, and a limit of 2^30 keeps pushes from hitting the queue cap
        // during the run.
        initAgainstDeadServer(3'600'000, 1 << 30);  // the workers sleep an hour
        drainer = std::make_unique<Drainer>(
            [] { benchmark::DoNotOptimize(stavlo::detail::reportQueue().take(10)); });
    }
    for (auto _ : state) stavlo::Push("client_sdk", kRecord, "bench", "1.0");
    if (state.thread_index() == 0) {
        drainer.reset();
        // Leftover records are cleared so that the next run or thread count starts with an empty
        // queue.
        stavlo::detail::reportQueue().clear();
    }
}
BENCHMARK(BM_ElkPush)->Threads(1)->Threads(8)->UseRealTime();

void BM_ElkPushBaseline(benchmark::State& state) {
    // Static, so all benchmark threads push into the same queue, as they do with the module's
    // queue.
    static PlainQueue<Record> queue;
    std::unique_ptr<Drainer> drainer;
    if (state.thread_index() == 0)
        drainer = std::make_unique<Drainer>([] { benchmark::DoNotOptimize(queue.take(10)); });
    for (auto _ : state) queue.push(Record{"client_sdk", "bench", "1.0", kRecord});
    if (state.thread_index() == 0) {
        drainer.reset();
        queue.takeAll();
    }
}
BENCHMARK(BM_ElkPushBaseline)->Threads(1)->Threads(8)->UseRealTime();

// ---------------------------------------------------------------- broker push

ZelWeb::MessageBroker& idleBroker() {
    // Built once and kept for the process. With an hour-long cycle and a limit of 2^30, the only
    // thing emptying the queue while the benchmark runs is the drainer.
    static ZelWeb::MessageBroker* broker = [] {
        ZelWeb::BrokerConfig c;
        c.host = "127.0.0.1";
        c.port = deadPort();
        c.cycle = std::chrono::hours(1);
        c.queueLimit = std::size_t(1) << 30;
        return new ZelWeb::MessageBroker("1.2.3.4", c);
    }();
    return *broker;
}

// Parsed once, so the push timings do not include JSON parsing.
const ZelWeb::Json& parsedRecord() {
    static const ZelWeb::Json j = ZelWeb::Json::parse(kRecord);
    return j;
}

void BM_BrokerPush(benchmark::State& state) {
    auto& broker = idleBroker();
    std::unique_ptr<Drainer> drainer;
    if (state.thread_index() == 0)
        drainer = std::make_unique<Drainer>(
            [&broker] { benchmark::DoNotOptimize(broker.takeMessages()); });
    const std::string project = "zq-orvanto-client-quirel", key2 = "bench";
    for (auto _ : state) broker.push(project, key2, project, parsedRecord());
    if (state.thread_index() == 0) {
        drainer.reset();
        broker.takeMessages();
    }
}
BENCHMARK(BM_BrokerPush)->Threads(1)->Threads(8)->UseRealTime();

void BM_BrokerPushBaseline(benchmark::State& state) {
    static PlainQueue<ZelWeb::Json> queue;
    std::unique_ptr<Drainer> drainer;
    if (state.thread_index() == 0)
        drainer = std::make_unique<Drainer>([] { benchmark::DoNotOptimize(queue.takeAll()); });
    for (auto _ : state) queue.push(parsedRecord());
    if (state.thread_index() == 0) {
        drainer.reset();
        queue.takeAll();
    }
}
BENCHMARK(BM_BrokerPushBaseline)->Threads(1)->Threads(8)->UseRealTime();

// ---------------------------------------------------------------- server down

double processCpuMs() {
    // CPU time of every thread in the process, in milliseconds.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU of the whole process over 10 s of wall time while two workers retry one
// record against a closed port. idle_ms 0 is a worker that retries at once.
void BM_ElkServerDownCpu(benchmark::State& state) {
    const auto idleMs = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        initAgainstDeadServer(idleMs, 1000);
        stavlo::Push("client_sdk", kRecord, "bench", "1.0");
        const double before = processCpuMs();
        // The benchmark thread only sleeps, so the CPU measured over these 10 s comes almost
        // entirely from the module's threads.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["cpu_ms_per_10s"] = processCpuMs() - before;
        // Close ends the module after each iteration, so each Arg starts from a fresh Init.
        stavlo::Close();
    }
}
// range(0) is idle_ms: 1000 and then 0. One iteration each, since every iteration already lasts 10
// s.
BENCHMARK(BM_ElkServerDownCpu)->Arg(1000)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------- packing

std::vector<Record> tenRecords() {
    std::vector<Record> batch;
    for (int i = 0; i < 10; ++i) {
        std::string payload = kRecord;
        // Replacing "alice" with user0 … user9 makes the ten records differ slightly, as real
        // records would.
        payload.replace(payload.find("alice"), 5, "user" + std::to_string(i));
        batch.push_back(Record{"client_sdk", "bench", "1.0", payload});
    }
    return batch;
}

void BM_PackBatchGzipBase64(benchmark::State& state) {
    const auto batch = tenRecords();
    for (auto _ : state) benchmark::DoNotOptimize(stavlo::detail::buildExchange(batch, true, 4096));
}
BENCHMARK(BM_PackBatchGzipBase64);

// zlib alone, same parameters, on the same JSON array text.
void BM_PackBatchZlibOnly(benchmark::State& state) {
    std::string array = "[";
    // array.size() > 1 is true once anything follows "[", so commas go only between payloads. Each
    // payload keeps its trailing newline.
    for (const auto& r : tenRecords()) array += (array.size() > 1 ? "," : "") + r.payload;
    array += "]";
    // Twice the input plus 64 bytes leaves enough room for a single Z_FINISH call to write the
    // whole stream.
    std::string out(array.size() * 2 + 64, '\0');
    for (auto _ : state) {
        z_stream zs{};
        // windowBits 31 (15 + 16) selects the gzip wrapper; level 9 and memLevel 9 are zlib's
        // maximum settings. Initialising and ending the stream inside the loop puts their cost in
        // each iteration.
        deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
        zs.next_in = reinterpret_cast<Bytef*>(array.data());
        zs.avail_in = static_cast<uInt>(array.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        deflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PackBatchZlibOnly);

}  // namespace

BENCHMARK_MAIN();
