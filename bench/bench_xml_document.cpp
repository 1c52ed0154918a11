// The launcher's XmlDocument against pugixml on one file of a million
// elements: a file load and parse each, in MB/s of file bytes, and our
// allocations per MB of input (operator new calls during one load).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <pugixml.hpp>
#include <string>

#include "launcher/common/xml_document.h"

namespace {

// Counts operator new calls, not bytes. Relaxed order suffices since only the total is read.
std::atomic<long long> g_allocations{0};

// An unset or empty TMPDIR falls back to /tmp. main calls this again to delete the same file.
std::string pathName() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_xml_document.xml";
}

// Written once per process: one million VersionInfo lines under one LauncherInfo root, with Enable
// alternating 0 and 1.
const std::string& documentPath() {
    static const std::string path = [] {
        std::string p = pathName();
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LauncherInfo>\n", f);
        for (int i = 0; i < 1000000; ++i)
            std::fprintf(f,
                         "  <VersionInfo No=\"1.0.%d\" zqPath=\"v%d\" First=\"0\" "
                         "Enable=\"%d\" Index=\"%d\">entry</VersionInfo>\n",
                         i, i, i % 2, i);
        std::fputs("</LauncherInfo>\n", f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// The size comes from seeking to the end, so MB/s is measured in file bytes.
long long fileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long long n = std::ftell(f);
    std::fclose(f);
    return n;
}

void BM_XmlDocumentLoad(benchmark::State& state) {
    const std::string& path = documentPath();
    const long long bytes = fileSize(path);
    // Holds the last iteration's count only, each load being measured on its own.
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load();
        XmlDocument doc;
        // A failed load skips the run, so no throughput is reported for a file that did not parse.
        if (!doc.load(path)) state.SkipWithError("not well formed");
        allocations = g_allocations.load() - before;
        benchmark::DoNotOptimize(doc.nextFree());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // Allocations per MiB of file. Example: 5 000 000 calls on a 50 MiB file give 100 000.
    state.counters["allocs_per_MB"] = static_cast<double>(allocations) / (bytes / 1048576.0);
    // One million VersionInfo elements plus the root.
    state.counters["elements"] = 1000001;
}
BENCHMARK(BM_XmlDocumentLoad)->Unit(benchmark::kMillisecond);

void BM_PugixmlLoad(benchmark::State& state) {
    const std::string& path = documentPath();
    const long long bytes = fileSize(path);
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str())) state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PugixmlLoad)->Unit(benchmark::kMillisecond);

}  // namespace

// Replacing the global pair: gcc takes free() of operator new's pointer for a
// mismatch, though both halves are these.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // The count is taken before malloc, so a failing call is counted too.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removed only after every benchmark has run, since both loads read the file.
    std::remove(pathName().c_str());
    return 0;
}
