// The classroom's JSON reader on a web API lesson list of about 1 MB:
// parseJsonText (tree and value conversion) and JsonDocument::parse (the
// tree the records read) against nlohmann::json::parse, with the peak heap
// each needs as a multiple of the text ("peak_x"). The string case parses
// one long string at several lengths: its time per byte stays flat.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "wbcommon/json_document.h"
#include "wbcommon/json_value.h"
#include "webapi/configinfo/configinfo.h"

namespace {

// Bytes currently held through this program's operator new. Each block counts as
// malloc_usable_size, so malloc's rounding is included, and delete can subtract the same amount
// from the pointer alone.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

// Adds delta to the live count, then raises the peak with a CAS loop. A failed
// compare_exchange_weak reloads peak, so the loop ends once now is not above it. Example: live
// 100, peak 150, delta +80 gives now 180 and peak 180; a later -30 gives 150 and the peak stays
// 180.
void account(long long delta) {
    const long long now = g_live.fetch_add(delta) + delta;
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// A zero-byte request asks malloc for 1 byte, so new never returns null and each call gets its own
// block.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    account(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
// The array and nothrow forms forward to the counted ones, so every allocation passes through
// account.
void* operator new[](std::size_t n) {
    return operator new(n);
}
// Counts only when malloc succeeds; a failure returns null instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    void* p = std::malloc(n ? n : 1);
    if (p) account(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
// Null is returned early because malloc_usable_size needs a real block.
void operator delete(void* p) noexcept {
    if (!p) return;
    account(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
// The size argument is ignored, since the amount to subtract comes from the pointer.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

// Built once by the function static. Records are appended until the text is at least 1 MiB (1 <<
// 20 = 1048576 bytes), so the last record may pass that mark. Fields vary with i: state cycles
// 0..3, teacher over 50 values, subject 1..11. Title and tags carry non-ASCII text.
const std::string& lessonList() {
    static const std::string text = [] {
        std::string s = "[";
        for (int i = 0; s.size() < (1u << 20); ++i) {
            CLesson l;
            l.id = "5f3c2a" + std::to_string(100000 + i);
            l.state = i % 4;
            l.student = 1000000 + i;
            l.teacher = 2000000 + i % 50;
            l.grade = 1101;
            l.subject = 1 + i % 11;
            l.beginTime = 1700000000000LL + i * 3600000LL;
            l.title = "第" + std::to_string(i) + "课 Fractions and decimals";
            l.ppt = "https://cdn.example/ppt/" + std::to_string(i) + ".pptx";
            l.commentToTeacher.comment = "很好";
            l.tags = {LessonTag{"t" + std::to_string(i), 9, 100, 200, "重点", 1, "f1", "u1"}};
            // Every record but the first gets a leading comma.
            if (i) s += ',';
            s += l.toJsonString();
        }
        return s + "]";
    }();
    return text;
}

// Resets the peak to the current live count, so only growth during this one untimed parse counts.
// Blocks freed before parse returns still raise the peak. Example: a 1 MiB text whose peak rises 3
// MiB above base gives 3.0.
template <typename F>
double peakRatio(F parse, std::size_t textSize) {
    const long long base = g_live.load();
    g_peak.store(base);
    parse();
    return static_cast<double>(g_peak.load() - base) / static_cast<double>(textSize);
}

void BM_ParseJsonText(benchmark::State& state) {
    const std::string& t = lessonList();
    for (auto _ : state) {
        JsonValue v;
        // v is rebuilt each pass, so freeing its tree is timed too.
        benchmark::DoNotOptimize(parseJsonText(t, v));
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * t.size()));
    state.counters["peak_x"] = peakRatio(
        [&] {
            JsonValue v;
            parseJsonText(t, v);
        },
        t.size());
}
BENCHMARK(BM_ParseJsonText)->Unit(benchmark::kMillisecond);

void BM_JsonDocumentParse(benchmark::State& state) {
    const std::string& t = lessonList();
    for (auto _ : state) {
        JsonDocument d;
        benchmark::DoNotOptimize(d.parse(t));
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * t.size()));
    state.counters["peak_x"] = peakRatio(
        [&] {
            JsonDocument d;
            d.parse(t);
        },
        t.size());
}
BENCHMARK(BM_JsonDocumentParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& t = lessonList();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(t));
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * t.size()));
    // The named j keeps the tree alive until the lambda ends, so the whole tree is in the peak.
    state.counters["peak_x"] = peakRatio([&] { auto j = nlohmann::json::parse(t); }, t.size());
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The text is range(0) plus 8 bytes: six for the opening brace, key and quote, two for the closing
// quote and brace. Example: 16384 gives 16392.
void BM_LongString(benchmark::State& state) {
    const std::string t =
        "{\"s\":\"" + std::string(static_cast<std::size_t>(state.range(0)), 'x') + "\"}";
    for (auto _ : state) {
        JsonValue v;
        benchmark::DoNotOptimize(parseJsonText(t, v));
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * t.size()));
    state.SetComplexityN(state.range(0));
}
// Multiplier 4 gives lengths of 16 KiB, 64 KiB, 256 KiB and 1 MiB, and oN fits the time against
// them.
BENCHMARK(BM_LongString)->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
