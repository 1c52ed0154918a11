// jeskel against nlohmann::json on one document of N objects: parse, indexed
// walk (every element, three members read) and compact write. The walk is
// also timed at several sizes to show that it grows linearly.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "mediakit/jeskel/json_document.h"

namespace {

// Builds a JSON array of n objects, each with an integer id, a string name, a numeric score, a
// boolean active and a two-string tags array. For n = 2 it gives
// [{"id":0,"name":"user-0","score":0.5,"active":false,"tags":["a","b"]},{"id":1,"name":"user-1","score":1.5,"active":true,"tags":["a","b"]}].
std::string document(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        // The comma goes before every element but the first, so the array never ends in a trailing
        // comma.
        if (i) s += ',';
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"user-" + std::to_string(i) +
             "\",\"score\":" + std::to_string(i) + ".5,\"active\":" + (i % 2 ? "true" : "false") +
             ",\"tags\":[\"a\",\"b\"]}";
    }
    return s + "]";
}

const std::string& text(int n) {
    // All three texts are built together on the first call, so building them falls outside every
    // timed loop.
    static std::string small = document(1000), medium = document(10000), large = document(100000);
    // Any n other than 1000 or 10000 gets the 100000-object text.
    return n == 1000 ? small : n == 10000 ? medium : large;
}

void BM_JeskelParse(benchmark::State& state) {
    const std::string& t = text(10000);
    for (auto _ : state) {
        // A fresh document on each iteration means every parse starts from empty, with no state
        // left from the one before.
        zel::jsonDocument doc;
        benchmark::DoNotOptimize(doc.loadFromData(t));
    }
    // Throughput is the input text size times the iteration count, matching the nlohmann run
    // below.
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * t.size()));
}
BENCHMARK(BM_JeskelParse);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& t = text(10000);
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(t));
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * t.size()));
}
BENCHMARK(BM_NlohmannParse);

void BM_JeskelWalk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    zel::jsonDocument doc;
    doc.loadFromData(text(n));
    // The root is taken once, outside the loop, so only the indexed walk and the member reads are
    // timed.
    const zel::jsonObject root = doc.root();
    for (auto _ : state) {
        long long sum = 0;
        for (int i = 0; i < root.getChildCount(); ++i) {
            const zel::jsonObject o = root[i];
            // The score is truncated toward zero. For object 3 the sum gains 3 + 6 (the length of
            // "user-3") + 3 = 12. Folding everything into a sum passed to DoNotOptimize keeps the
            // reads from being dropped.
            sum += o.valueIntA("id", 0) + static_cast<long long>(o.valueA("name", "").size()) +
                   static_cast<long long>(o.valueDoubleA("score", 0));
        }
        benchmark::DoNotOptimize(sum);
    }
    // The element count becomes the N that the oN fit is made against, across the three sizes.
    state.SetComplexityN(n);
}
BENCHMARK(BM_JeskelWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

void BM_NlohmannWalk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Parsing happens before the timed loop, as in the jeskel walk.
    const nlohmann::json root = nlohmann::json::parse(text(n));
    for (auto _ : state) {
        long long sum = 0;
        for (std::size_t i = 0; i < root.size(); ++i) {
            const nlohmann::json& o = root[i];
            sum += o.value("id", 0) +
                   static_cast<long long>(o.value("name", std::string()).size()) +
                   static_cast<long long>(o.value("score", 0.0));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_NlohmannWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

void BM_JeskelWrite(benchmark::State& state) {
    zel::jsonDocument doc;
    doc.loadFromData(text(10000));
    const zel::jsonObject root = doc.root();
    std::string out;
    // The output string is reused on every iteration, and its size after the loop is the size of
    // the last write.
    for (auto _ : state) benchmark::DoNotOptimize(doc.saveToDataA(root, out));
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * out.size()));
}
BENCHMARK(BM_JeskelWrite);

void BM_NlohmannWrite(benchmark::State& state) {
    const nlohmann::json root = nlohmann::json::parse(text(10000));
    std::string out;
    for (auto _ : state) {
        // Each dump returns a new string that replaces out, so out.size() below is the size of one
        // written document.
        out = root.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * out.size()));
}
BENCHMARK(BM_NlohmannWrite);

}  // namespace

BENCHMARK_MAIN();
