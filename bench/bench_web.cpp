// Requests per second of the web client against libcurl, both talking to the
// same loopback server in the same run: one keep-alive client for plain HTTP,
// and a fresh client (full TLS handshake) per HTTPS request.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "base/tests/web_test_server.h"
#include "base/webreport/client_https.h"

namespace {

// Content-Length 13 matches the 13 bytes of "hello, bench!", so each client reads the body and
// keeps the connection usable.
const char* const kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nhello, bench!";

// The function static starts the server on first use and shares it between both plain-HTTP
// benchmarks.
webtest::ScriptedServer& plainServer() {
    static webtest::ScriptedServer server({webtest::answerAll(kAnswer, 10000000)});
    return server;
}

webtest::ScriptedServer& tlsServer() {
    // The server context comes from the test PKI's "good" entry and is built once.
    static SSL_CTX* ctx = webtest::TestPki::instance().serverContext("good");
    static webtest::ScriptedServer server({webtest::answerAll(kAnswer, 10000000)}, ctx);
    return server;
}

// libcurl write callback. Returning exactly size * n accepts the data; a shorter return would make
// libcurl fail the transfer.
size_t sink(char*, size_t size, size_t n, void* out) {
    *static_cast<size_t*>(out) += size * n;
    return size * n;
}

void BM_Client_KeepAlive(benchmark::State& state) {
    // One client for all requests, so connections are reused rather than opened per request.
    SimpleWeb::Client<SimpleWeb::HTTP> client(plainServer().hostPort());
    for (auto _ : state) {
        auto r = client.run_request("GET", "/", "");
        benchmark::DoNotOptimize(r->body.read_all());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Curl_KeepAlive(benchmark::State& state) {
    // One easy handle, with options set once outside the loop, lets libcurl reuse its connection
    // across performs.
    CURL* curl = curl_easy_init();
    const std::string url = "http://" + plainServer().hostPort() + "/";
    size_t got = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
    for (auto _ : state) {
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations());
}

void BM_Client_TlsFresh(benchmark::State& state) {
    const std::string host = tlsServer().hostPort();
    const std::string ca = webtest::TestPki::instance().caFile();
    for (auto _ : state) {
        // A new client per request makes each request do a full TLS handshake, checked against the
        // test CA file.
        SimpleWeb::Client<SimpleWeb::HTTPS> client(host, true, "", "", ca);
        auto r = client.run_request("GET", "/", "");
        benchmark::DoNotOptimize(r->body.read_all());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Curl_TlsFresh(benchmark::State& state) {
    const std::string url = "https://" + tlsServer().hostPort() + "/";
    const std::string ca = webtest::TestPki::instance().caFile();
    size_t got = 0;
    for (auto _ : state) {
        // The handle is made and cleaned up inside the loop, so no connection or session survives
        // between requests.
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
        curl_easy_cleanup(curl);
    }
    state.SetItemsProcessed(state.iterations());
}

// Real time is used because the clients mostly wait on sockets, and CPU time would leave that wait
// out.
BENCHMARK(BM_Client_KeepAlive)->UseRealTime();
BENCHMARK(BM_Curl_KeepAlive)->UseRealTime();
BENCHMARK(BM_Client_TlsFresh)->UseRealTime();
BENCHMARK(BM_Curl_TlsFresh)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
