// The message loop against a plain condition-variable queue: post-to-run
// latency (median, p99) and posted messages per second from 1 and 8 posters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/clock.h"
#include "platform/win/msgloop.h"

namespace {

// The baseline: one mutex, one condition variable, a deque of calls.
class CvQueue {
public:
    // The lock is released before notify_one, so the woken runner does not at once block on a
    // mutex the poster still holds.
    void post(std::function<void()> f) {
        {
            std::lock_guard<std::mutex> g(m_);
            q_.push_back(std::move(f));
        }
        cv_.notify_one();
    }
    // The mutex is held except while a call runs: it is dropped around f() so posters are not
    // blocked and a call may post again. stop is checked only after a drain and is not set under
    // the mutex, so whoever sets it must also post a task to wake the wait.
    void runUntil(const std::atomic<bool>& stop) {
        std::unique_lock<std::mutex> lk(m_);
        while (!stop) {
            cv_.wait(lk, [&] { return !q_.empty() || stop; });
            while (!q_.empty()) {
                auto f = std::move(q_.front());
                q_.pop_front();
                lk.unlock();
                f();
                lk.lock();
            }
        }
    }
    void wake() { cv_.notify_all(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
};

// Counters are overwritten each time, so the reported median and p99 are those of the last
// iteration. For 2000 samples the median is element 1000 and p99 element 1980 of the sorted list;
// nanoseconds become microseconds.
void report(benchmark::State& state, std::vector<std::uint64_t>& lat) {
    if (lat.empty()) return;
    std::sort(lat.begin(), lat.end());
    state.counters["median_us"] = lat[lat.size() / 2] / 1000.0;
    state.counters["p99_us"] = lat[lat.size() * 99 / 100] / 1000.0;
}

constexpr int kLatencySamples = 2000;

// One poster, one message at a time, waiting for each to run.
void BM_LoopLatency(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint64_t> lat;
        lat.reserve(kLatencySamples);
        std::atomic<int> done{0};
        std::atomic<win::HWND> wnd{nullptr};
        std::uint32_t tid = 0;
        // The window and its loop live on their own thread; the poster spins until the window
        // exists before sending.
        std::thread loopThread([&] {
            win::MessageLoop loop;
            wnd = win::createMessageWindow(
                [&](win::HWND, std::uint32_t, win::WPARAM, win::LPARAM sent) -> win::LRESULT {
                    lat.push_back(win::nanoCounter() - static_cast<std::uint64_t>(sent));
                    ++done;
                    return 0;
                });
            tid = win::currentThreadId();
            loop.run();
            win::destroyMessageWindow(wnd);
        });
        while (!wnd) std::this_thread::yield();
        for (int i = 0; i < kLatencySamples; ++i) {
            // The send time rides in the LPARAM, and the next message goes only after this one has
            // run, so each sample is one hop into an idle loop.
            win::postMessage(wnd, win::WM_USER, 0, static_cast<win::LPARAM>(win::nanoCounter()));
            while (done <= i) std::this_thread::yield();
        }
        // WM_QUIT ends run(); the window is then destroyed on the thread that made it.
        win::postThreadMessage(tid, win::WM_QUIT, 0, 0);
        loopThread.join();
        report(state, lat);
    }
}

void BM_CvLatency(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint64_t> lat;
        lat.reserve(kLatencySamples);
        std::atomic<int> done{0};
        std::atomic<bool> stop{false};
        CvQueue q;
        std::thread runner([&] { q.runUntil(stop); });
        for (int i = 0; i < kLatencySamples; ++i) {
            const std::uint64_t sent = win::nanoCounter();
            q.post([&, sent] {
                lat.push_back(win::nanoCounter() - sent);
                ++done;
            });
            while (done <= i) std::this_thread::yield();
        }
        // The empty task wakes the runner, which sees stop once it has drained that task.
        stop = true;
        q.post([] {});
        runner.join();
        report(state, lat);
    }
}

constexpr int kPerPoster = 20000;

void BM_LoopThroughput(benchmark::State& state) {
    const int posters = static_cast<int>(state.range(0));
    const int total = posters * kPerPoster;
    for (auto _ : state) {
        std::atomic<win::HWND> wnd{nullptr};
        std::atomic<bool> go{false};
        std::thread loopThread([&] {
            win::MessageLoop loop;
            int seen = 0;
            wnd = win::createMessageWindow(
                [&](win::HWND, std::uint32_t, win::WPARAM, win::LPARAM) -> win::LRESULT {
                    // seen is touched only on the loop thread; the loop quits once every message
                    // from all posters has been handled, so joining the thread marks the end of
                    // the iteration.
                    if (++seen == total) win::MessageLoop::current()->quit(0);
                    return 0;
                });
            loop.run();
            win::destroyMessageWindow(wnd);
        });
        while (!wnd) std::this_thread::yield();
        std::vector<std::thread> ts;
        // Posters spin on go so they start together rather than one by one as each thread is
        // created.
        for (int p = 0; p < posters; ++p)
            ts.emplace_back([&] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < kPerPoster; ++i) win::postMessage(wnd, win::WM_USER, 0, 0);
            });
        go = true;
        for (auto& t : ts) t.join();
        loopThread.join();
    }
    state.SetItemsProcessed(state.iterations() * total);
}

void BM_CvThroughput(benchmark::State& state) {
    const int posters = static_cast<int>(state.range(0));
    const int total = posters * kPerPoster;
    for (auto _ : state) {
        CvQueue q;
        std::atomic<bool> stop{false};
        std::atomic<bool> go{false};
        int seen = 0;
        std::thread runner([&] { q.runUntil(stop); });
        std::vector<std::thread> ts;
        for (int p = 0; p < posters; ++p)
            ts.emplace_back([&] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < kPerPoster; ++i)
                    q.post([&] {
                        if (++seen == total) stop = true;
                    });
            });
        go = true;
        for (auto& t : ts) t.join();
        runner.join();
    }
    state.SetItemsProcessed(state.iterations() * total);
}

}  // namespace

// Each iteration already takes 2000 samples or 20000 posts per poster, so a few fixed iterations
// suffice.
BENCHMARK(BM_LoopLatency)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CvLatency)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopThroughput)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CvThroughput)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
