// Quality reporting costs. Intake: what a remote video frame costs the engine
// thread that delivers it (the front's flag test, one event allocation, the
// broker's post of one task), at 30 fps x 16 streams, against the floor of
// posting an empty task to the same report thread. Serialising: one post's
// body of 10,000 records, against nlohmann's own dump of the same objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "media/report/active_svr.h"
#include "media/report/quality_records.h"

namespace {

using ZMActSvr::ActiveSvrBroker;

constexpr int kStreams = 16;
constexpr int kFramesPerSecond = 30;
// 16 streams times 30 frames gives 480 frame events per iteration.
constexpr int kBatch = kStreams * kFramesPerSecond;  // one second of frames

// The promise is held by a shared_ptr captured by the posted task. drain returns once the report
// thread has run that task.
void drain(const std::shared_ptr<ZelMediaQos::SvcReport>& r) {
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    r->onPost([done] { done->set_value(); });
    f.wait();
}

// The front is the singleton instance. The hooks return 0 for the WAN address and turn each HTTP
// post into a no-op, so no request leaves the process.
std::shared_ptr<ZelMediaQos::ActiveSvr> startedFront() {
    auto front = SingleTon<ZelMediaQos::ActiveSvr>::instance();
    ActiveSvrBroker::Hooks h;
    h.wanIp = [] { return 0u; };
    h.post = [](const std::string&, const std::string&, const std::string&,
                const ZelWebApi::HTTP_Header&, std::function<void(ZelWebApi::RES)>) {};
    front->setBrokerHooks(h);
    front->initilaize(false);
    front->start(1, 2, 1, 0);
    return front;
}

void BM_RemoteFrameIntake(benchmark::State& state) {
    auto front = startedFront();
    // The report is kept so the loop can drain it between batches.
    auto report = front->broker()->report();
    // frameId advances by 33 per frame, and each stream adds its index. Frame 0 of stream 5 gets
    // the start value + 5.
    std::uint64_t frameId = 1'700'000'000'000;
    for (auto _ : state) {
        // One iteration delivers 30 frames for each of the 16 stream ids 100 to 115, so 480 calls
        // are made.
        for (int f = 0; f < kFramesPerSecond; ++f, frameId += 33)
            for (int s = 0; s < kStreams; ++s)
                front->onRemoteVideoFrame(100 + s, frameId + static_cast<std::uint64_t>(s));
        state.PauseTiming();
        drain(report);  // keeps the queue far from its cap
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    // stop comes before unInit, after the item count is recorded.
    front->stop();
    front->unInit();
}
// Fixed at 200 iterations, so 96,000 frames in total.
BENCHMARK(BM_RemoteFrameIntake)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_EmptyTaskPostFloor(benchmark::State& state) {
    ZelMediaQos::SvcReport report;
    // The no-op deleter lets drain take the stack object through a shared_ptr without freeing it.
    auto r = std::shared_ptr<ZelMediaQos::SvcReport>(&report, [](ZelMediaQos::SvcReport*) {});
    report.start();
    for (auto _ : state) {
        // The same 480 posts per iteration as the intake, but with empty tasks, which gives the
        // floor.
        for (int i = 0; i < kBatch; ++i) report.onPost([] {});
        state.PauseTiming();
        drain(r);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    report.stop();
}
BENCHMARK(BM_EmptyTaskPostFloor)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Builds 10,000 records. Even indices get topic "201" with frozen-status info, odd ones "202" with
// lesson-quality info, and record i is stamped startTime + i.
std::deque<nlohmann::json> records() {
    ZMActSvr::ReportBase base;
    base.serviceName = "teacherClient";
    base.deviceBrand = "Debian GNU/Linux 12";
    base.systemVersion = "Debian GNU/Linux 12 6.1.0";
    base.systemInfo = "PC";
    base.ipAddr = "10.0.0.2";
    base.appVersion = "Ornatek_2.0.2.1";
    base.uid = 4242;
    base.sid = 77;
    ZMActSvr::FrozenStats f;
    f.fps = 15;
    f.startTime = 1'700'000'000'000;
    f.endTime = f.startTime + 5000;
    ZMActSvr::NetStats n;
    n.txQuality = {1, 1, 2, 1, 1};
    n.rxQuality = {1, 2, 2, 1, 1};
    n.pingReqs = {1, 2, 3, 4, 5};
    n.pingDelays = {30, 31, 29, -1, 40};
    std::deque<nlohmann::json> out;
    for (int i = 0; i < 10000; ++i) {
        base.topicKey = i % 2 ? "202" : "201";
        nlohmann::json r = ZMActSvr::reportRecord(base, f.startTime + i);
        r["business_info"] = i % 2 ? ZMActSvr::lessonQualityInfo(n) : ZMActSvr::frozenStatusInfo(f);
        out.push_back(std::move(r));
    }
    return out;
}

void BM_ReportBody10k(benchmark::State& state) {
    // The records are built once. Each iteration copies them with timing paused, because
    // reportBody consumes its argument by move.
    const auto recs = records();
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = recs;
        state.ResumeTiming();
        const std::string body = ZMActSvr::reportBody(std::move(copy));
        // bytes keeps the size of the last body, reported as a counter.
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportBody10k)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump10k(benchmark::State& state) {
    nlohmann::json content = nlohmann::json::array();
    // The same records are moved into an array under "content". The body is built once, so only
    // the dump is timed.
    for (auto& r : records()) content.push_back(std::move(r));
    const nlohmann::json body = {{"content", std::move(content)}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = body.dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NlohmannDump10k)->Unit(benchmark::kMillisecond);

// What a post also pays besides the dump: freeing the records it took.
void BM_FreeRecords10k(benchmark::State& state) {
    const auto recs = records();
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made with timing paused, so only freeing it through reset is timed.
        auto copy = std::make_unique<std::deque<nlohmann::json>>(recs);
        state.ResumeTiming();
        copy.reset();
    }
}
BENCHMARK(BM_FreeRecords10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
