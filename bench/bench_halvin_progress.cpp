// The installing page while the 250 MB payload (bench/halvin_payload_fixture.h)
// is extracted: the same extraction with no window (as the silent run does)
// against a worker thread that posts every progress report to the main
// window on page 3, offscreen, while the main thread runs the window's
// events. Counters: the posted-message queue's deepest point and the longest
// and 99th-percentile time the main thread spent on one round of events
// (painting included). Goals: extraction within 1.1 x the silent time,
// queue depth below 100, frame time below the 16 ms tick.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/halvin_payload_fixture.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/setup/disk_outputer.h"
#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/payload.h"
#include "installer/setup/payload_extract.h"
#include "installer/setup/setup_ui.h"
#include "installer/setup/setup_window_message.h"
#include "installer/setup/zq_player_main_window.h"
#include "platform/win/strings.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts of progress messages the worker has posted and the window has finished with. Their
// difference is the queue depth, and the main loop keeps running events until the second catches
// up with the first. Both are set to zero at the start of each iteration.
std::atomic<int> g_posted{0};
std::atomic<int> g_handled{0};

// Counted when the window has handled it and the message is freed.
struct CountedProgress : ProgressPayload {
    using ProgressPayload::ProgressPayload;
    // This runs when the handled message is freed, so a report counts as handled only after the
    // window is done with it, not when it is delivered.
    ~CountedProgress() override { g_handled.fetch_add(1); }
};

// Every command is empty, so the window has a controller, but nothing it asks for runs beside the
// benchmark's own extraction.
class QuietController : public IHalvinCommand {
public:
    void recheckEnvironment() override {}
    void stopCheck() override {}
    void setSetupPath(const std::u16string&) override {}
    void forceQuit() override {}
    void startDecompress(bool) override {}
    void stopDecompress() override {}
    void launchClient() override {}
    void setAutoRun(bool) override {}
    void viewReleaseNote() override {}
    void collectTarvik() override {}
    void openWebSite() override {}
    void noop() override {}
};

// The worker's reports, posted the way the bridge posts them.
class Poster : public IHalvinObserver {
public:
    explicit Poster(void* window) : window_(window) {}
    void onCheckResult(CheckResult) override {}
    void onClientRunning() override {}
    void onProgress(double fraction, const std::u16string& text) override {
        // This is the depth including the report about to be posted. For example, with 12 reports
        // posted before and 5 handled, it gives 13 - 5 = 8.
        const int depth = g_posted.fetch_add(1) + 1 - g_handled.load();
        maxDepth = std::max(maxDepth, depth);
        qvPostWindowMessage(window_, MSG_PROGRESS, 0, 0,
                            std::make_unique<CountedProgress>(fraction, text));
    }
    void onProgressCount(int, int) override {}
    void onDecompressFail(const std::u16string&) override {}
    void onDecompressFinish(bool) override {}
    int maxDepth = 0;

private:
    void* window_;
};

// The packed file is built once per process, when this is first called. It holds 16 filler bytes,
// then the archive, then a trailer giving offset 16 and the archive's size. Later calls return the
// same path without writing again.
const fs::path& packedPayload() {
    static const fs::path packed = [] {
        const halvinbench::Fixture& fx = halvinbench::fixture();
        const fs::path p = fx.root / "packed";
        std::ifstream in(fx.archive, std::ios::binary);
        const std::string archive((std::istreambuf_iterator<char>(in)), {});
        PayloadTrailer t{};
        t.offset = 16;
        t.size = archive.size();
        std::memcpy(t.magic, kPayloadMagic, 8);
        unsigned char tail[kPayloadTrailerSize];
        formatPayloadTrailer(t, tail);
        std::ofstream out(p, std::ios::binary);
        out << std::string(16, 'p') << archive;
        out.write(reinterpret_cast<const char*>(tail), sizeof tail);
        return p;
    }();
    return packed;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The folder is passed with a trailing slash. The result is false if the payload can't be loaded
// or extraction reports failure. A null observer means no progress reports are made.
bool extractInto(const fs::path& out, IHalvinObserver* observer) {
    PayloadResource payload;
    if (!payload.load(packedPayload().string())) return false;
    CDiskOutputer outputer(win::utf8ToUtf16(out.string() + "/"), observer);
    return extractArchive(payload, outputer, nullptr);
}

// Only the extraction is timed. Clearing the folder before and after lies outside the manual time.
void BM_SilentExtract(benchmark::State& state) {
    const fs::path out = halvinbench::fixture().root / "outsilent";
    for (auto _ : state) {
        fs::remove_all(out);
        const auto t0 = Clock::now();
        if (!extractInto(out, nullptr)) state.SkipWithError("extraction failed");
        state.SetIterationTime(seconds(t0));
        fs::remove_all(out);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(halvinbench::fixture().bytes * state.iterations()));
}

void BM_InstallingPage(benchmark::State& state) {
    const fs::path out = halvinbench::fixture().root / "outpage";
    QuietController controller;
    auto* window = new ZQPlayerMainWindow;
    window->setController(&controller);
    window->setPath(win::utf8ToUtf16(out.string() + "/"));
    window->show();
    window->onNextClicked(window->nextButton());  // page 3, banner running
    // The page switch is handled here, before any iteration starts its clock.
    QCoreApplication::processEvents();
    std::vector<double> rounds;
    int maxDepth = 0;
    for (auto _ : state) {
        fs::remove_all(out);
        g_posted = 0;
        g_handled = 0;
        // A new poster is made each iteration, so its deepest point starts from zero. It posts to
        // the native window id.
        Poster poster(window->winId());
        std::atomic<bool> done{false};
        bool ok = false;
        const auto t0 = Clock::now();
        // The worker writes ok, and the main thread reads it only after join.
        std::thread worker([&] {
            ok = extractInto(out, &poster);
            done = true;
        });
        // Events keep running until the worker is done and every posted report has been freed.
        // Each call is one round and is recorded in milliseconds, including rounds with nothing
        // pending.
        while (!done.load() || g_handled.load() < g_posted.load()) {
            const auto r0 = Clock::now();
            QCoreApplication::processEvents();
            rounds.push_back(seconds(r0) * 1000.0);
        }
        worker.join();
        state.SetIterationTime(seconds(t0));
        if (!ok) state.SkipWithError("extraction failed");
        maxDepth = std::max(maxDepth, poster.maxDepth);
        fs::remove_all(out);
    }
    // The rounds of all iterations are pooled. The p99 index is floor(size × 0.99), so 1000 rounds
    // give index 990. The max is the last entry.
    std::sort(rounds.begin(), rounds.end());
    state.SetBytesProcessed(
        static_cast<std::int64_t>(halvinbench::fixture().bytes * state.iterations()));
    state.counters["max_queue_depth"] = maxDepth;
    state.counters["frame_max_ms"] = rounds.empty() ? 0 : rounds.back();
    state.counters["frame_p99_ms"] =
        rounds.empty() ? 0 : rounds[static_cast<std::size_t>(rounds.size() * 0.99)];
    // The counts were reset each iteration, so this is the number of reports from the last
    // iteration only.
    state.counters["reports"] = g_posted.load();
    delete window;
}

BENCHMARK(BM_SilentExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InstallingPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps any QT_QPA_PLATFORM already set. It must be set before
    // QGuiApplication is built, since the platform is chosen at construction.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication qt(argc, argv);
    QvApplication app;
    halvinRegisterClasses();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only the variable's presence is checked, so any value keeps the tree.
    if (!std::getenv("HALVIN_BENCH_KEEP")) {
        std::error_code ec;
        fs::remove_all(halvinbench::fixture().root, ec);
    }
    return 0;
}
