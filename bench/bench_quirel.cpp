// The login library: data callbacks per second at 1 KB from the transport's
// watcher call to a host callback (dispatch from the callback set's
// snapshot) against a direct call of the same callback; and the cost of one
// export with its statements and their reports; one account-service
// request text built, and one login answer read.
//
// The library runs unbound here (an application root without linkora), and
// the benchmark calls the binding's watcher operation as linkora would. The
// reports go to a cloud-log host on loopback that nobody serves.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bench/ratio_report.h"
#include "login/login/kxb_request_json_helper.h"
#include "login/protocol_manager.h"
#include "login/service/svc_transpt_imp.h"
#include "login/zel_proto.h"

namespace {

std::uint64_t g_bytes = 0;

__attribute__((noinline)) void hostCallback(int svcType, const char* data, int length) {
    g_bytes += static_cast<std::uint64_t>(length) + static_cast<unsigned char>(data[0]) +
               static_cast<unsigned>(svcType);
}

protocol::service::SvcTransptImp* binding() {
    auto* m = protocol::ProtocolManagerImp::getInstance();
    return static_cast<protocol::service::SvcTransptImp*>(m->getServiceTranspt());
}

void BM_DataCallbackThroughBinding(benchmark::State& state) {
    const std::string packet(1024, 'p');
    protocol::service::ITransptWatcher* watcher = binding();
    for (auto _ : state) {
        watcher->onData(7, packet);
        benchmark::DoNotOptimize(g_bytes);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DataCallbackThroughBinding);

void BM_DataCallbackDirect(benchmark::State& state) {
    const std::string packet(1024, 'p');
    void (*volatile cb)(int, const char*, int) = hostCallback;
    for (auto _ : state) {
        cb(7, packet.data(), static_cast<int>(packet.size()));
        benchmark::DoNotOptimize(g_bytes);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DataCallbackDirect);

// Entry and closing statement, each to the log and the reporter.
void BM_ExportWithReports(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ZelProto_OpenService(7));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExportWithReports);

// The same path without its statements: what the forwarding costs.
void BM_ExportForwardOnly(benchmark::State& state) {
    auto* t = protocol::ProtocolManagerImp::getInstance()->getServiceTranspt();
    for (auto _ : state) benchmark::DoNotOptimize(t->openService(7));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExportForwardOnly);

void BM_LoginRequestText(benchmark::State& state) {
    for (auto _ : state) {
        KXBRequestJsonHelper::LoginReq req;
        req.user = "student@example.org";
        req.password = std::string(64, 'e');
        benchmark::DoNotOptimize(req.toString());
    }
}
BENCHMARK(BM_LoginRequestText);

void BM_LoginAnswerRead(benchmark::State& state) {
    const std::string answer =
        R"({"op_cmd":1,"json_ver":0,"login_res":{"errcode":0,"uiaction":2,"uid":"4242",)"
        R"("credit":")" +
        std::string(128, 'c') +
        R"(","context":"OrvantoTUTOR_CONTEXT_7","next_verify":[{"data_type":1,"data":")" +
        std::string(4096, 'A') + R"(","strategy":3}]}})";
    for (auto _ : state) {
        KXBRequestJsonHelper::LoginEvent event;
        benchmark::DoNotOptimize(event.fromString(answer));
    }
}
BENCHMARK(BM_LoginAnswerRead);

}  // namespace

int main(int argc, char** argv) {
    // Keep the benchmark's files out of the real home.
    char tmpl[] = "/tmp/orvbench.XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    setenv("XDG_DATA_HOME", tmpl, 1);
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    setenv("APPLICATION_ROOT_PATH", tmpl, 1);
    std::ofstream(std::string(tmpl) + "/settings.ini")
        << "[kornel]\nCloudLogHost=127.0.0.1\nCloudLogPort=9\n";
    if (ZelProto_Init("bench", "key", 2052, 1, "1.0") != 0) return 3;
    if (ZelProto_SetDataCallback(hostCallback) != 0) return 4;
    benchmark::Initialize(&argc, argv);
    benchbase::RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    // Judged by: what one statement (its log line and its report) adds to
    // the export; the export writes two.
    r.costPer("reporter statement", "BM_ExportWithReports", "BM_ExportForwardOnly", 2, 3.0);
    benchmark::Shutdown();
    ZelProto_Release();
    return 0;
}
