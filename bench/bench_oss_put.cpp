// Upload throughput of the object-storage manager (two workers, signed puts
// over verified TLS) against the curl program uploading the same files to
// the same loopback fixture with `curl -T`, two at a time. 16 files of
// 8 MiB per round; the manager's round also reports how far resident
// memory rose above where it started (rss_growth_MiB).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/upload/ossmgr.h"
#include "testing/loopback_tls.h"
#include "testing/oss_fixture.h"

namespace {

// Each round uploads 16 files of 8 MiB (8 << 20 bytes), 128 MiB in all.
constexpr int kFiles = 16;
constexpr std::size_t kFileSize = 8u << 20;

std::string g_dir;

std::vector<std::string>& files() {
    // The files are written once, on first use, into g_dir, which main fills in before any
    // benchmark runs. A 64 KiB block is written 128 times per file, so each file is exactly
    // kFileSize.
    static std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        std::string block(1 << 16, '\0');
        for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>(k * 131 + 7);
        for (int f = 0; f < kFiles; ++f) {
            out.push_back(g_dir + "/part" + std::to_string(f) + ".zip");
            std::ofstream o(out.back(), std::ios::binary);
            for (std::size_t n = 0; n < kFileSize; n += block.size())
                o.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return out;
    }();
    return paths;
}

orvtest::OssFixture& fixture() {
    // The fixture is made once and never deleted, so it stays up for both benchmarks; its
    // credentials match those the upload benchmark signs with, and the manager is pointed at its
    // endpoint.
    static orvtest::OssFixture* f = [] {
        auto* oss = new orvtest::OssFixture(true);
        oss->addCredentials("BenchKey", "BenchSecret", "BenchToken");
        oss->setKeepBodyLimit(0);
        orvtest::trustLoopbackCert(oss->settings());
        ZelAli::OssMgr::instance().InitConfig(orvtest::OssFixture::kEndpoint, "log-bucket",
                                              "pub-bucket");
        return oss;
    }();
    return *f;
}

// Returns the number after the field name, in kB: for "VmRSS:   123456 kB" stol skips the spaces
// and stops at " kB", giving 123456; -1 if the field is absent.
long rssKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

void BM_OssMgr_Put(benchmark::State& state) {
    fixture();
    const std::vector<std::string>& paths = files();
    apiconst::ALiYunAuthorizatio auth;
    auth.AccessKeyId = "BenchKey";
    auth.AccessKeySecret = "BenchSecret";
    auth.SecurityToken = "BenchToken";
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = rssKb("VmRSS:");
    // failed outlives the rounds, so one failed upload in any round skips the whole run.
    int failed = 0;
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        int done = 0;
        for (int f = 0; f < kFiles; ++f) {
            ZelAliLogReq req;
            req.localPath = paths[f];
            req.objectName = "bench/m" + std::to_string(f) + ".zip";
            req.contentType = "application/zip";
            // done and failed change only under m, since the callbacks are not assumed to run on
            // this thread; the wait below keeps m, cv and done alive until all 16 have reported.
            req.callback = [&](ZelAli::OSSResult r) {
                std::lock_guard<std::mutex> g(m);
                if (!r.ok) ++failed;
                ++done;
                cv.notify_all();
            };
            ZelAli::OssMgr::instance().OSS_Uplog(req, auth);
        }
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return done == kFiles; });
    }
    if (failed) state.SkipWithError("an upload failed");
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileSize));
    // Growth is the peak (VmHWM) at the end less the resident size before the first round,
    // converted from KiB to MiB.
    state.counters["rss_growth_MiB"] = (rssKb("VmHWM:") - before) / 1024.0;
}

void BM_CurlProgram_Put(benchmark::State& state) {
    orvtest::OssFixture& oss = fixture();
    std::string list;
    // The paths are joined with commas inside braces, curl's URL-glob list, so one command uploads
    // all 16; with an upload URL ending in a slash each file keeps its own name.
    for (const std::string& p : files()) list += (list.empty() ? "" : ",") + p;
    // --connect-to sends the bucket host name to the fixture's loopback port, and --cacert makes
    // curl verify TLS against the fixture's certificate; two parallel transfers match the
    // manager's two workers.
    const std::string cmd = "curl -s -S --no-progress-meter --parallel --parallel-max 2 --cacert " +
                            orvtest::loopbackCert().certFile +
                            " --connect-to ::127.0.0.1:" + std::to_string(oss.port()) + " -T '{" +
                            list + "}' https://log-bucket." + orvtest::OssFixture::kEndpoint +
                            "/bench/ >/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileSize));
}

BENCHMARK(BM_OssMgr_Put)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlProgram_Put)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // The fixture's certificate, settings.ini and the files go to a scratch
    // folder, never the real home.
    char tmpl[] = "/tmp/bench_oss_put.XXXXXX";
    // mkdtemp replaces the XXXXXX in place; without a scratch folder nothing runs.
    if (!mkdtemp(tmpl)) return 2;
    g_dir = tmpl;
    setenv("TMPDIR", tmpl, 1);
    setenv("APPLICATION_ROOT_PATH", tmpl, 1);
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const std::string d = g_dir + "/" + var;
        std::filesystem::create_directories(d);
        setenv(var, d.c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
