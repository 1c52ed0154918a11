/*
 * Runs one HTTP or HTTPS request per call through ZelWeb's SyncClient or AsyncClient, built anew
 * for the given host each time, and turns the outcome into a RES. A system_error thrown by the
 * client is logged and becomes the RES's error text. A scheme other than exactly "https" or "http"
 * makes no request.
 */
#include "base/webreport/api_client.h"

#include "base/log/zellog.h"
#include "base/webreport/web_cli.h"

namespace ZelWebApi {
namespace {
void logFailure(const char* function, const std::string& text) {
    CZelLogStream("ZelWebApi", 1, __FILE__, static_cast<unsigned short>(__LINE__), function)
        << text;
}
}  // namespace

RES SyncRequest(std::string scheme, std::string host, const std::string& method,
                const std::string& path, const std::string& body, const HTTP_Header& headers,
                bool verify) {
    (void)verify;
    std::string status, text, error;
    bool ok = false;
    // result.first is the response; only when it is set does the RES take its status and body and
    // report success.
    auto run = [&](auto& client) {
        auto result = client.request(method, path, body, headers);
        if (result.first) {
            status = result.first->status;
            text = result.first->body.read_all();
            ok = true;
        }
    };
    if (scheme == "https") {
        try {
            ZelWeb::SyncClient<SimpleWeb::HTTPS> client(host);
            run(client);
        } catch (const boost::system::system_error& e) {
            error = std::string(" SyncRequest https exception ") + e.what();
            logFailure("ZelWebApi::SyncRequest", error);
        }
    } else if (scheme == "http") {
        try {
            ZelWeb::SyncClient<SimpleWeb::HTTP> client(host);
            run(client);
        } catch (const boost::system::system_error& e) {
            error = std::string(" SyncRequest http exception ") + e.what();
            logFailure("ZelWebApi::SyncRequest", error);
        }
    }
    // Every failure, an unknown scheme included, puts the same fixed text in the body; error stays
    // empty when nothing threw.
    if (!ok) text = "zelweb connect fail";
    return RES{ok, status, text, error};
}

void AsyncRequest(std::string scheme, std::string host, const std::string& method,
                  const std::string& path, const std::string& body, const HTTP_Header& headers,
                  std::function<void(RES)> callback, bool verify) {
    (void)verify;
    // An empty callback is skipped rather than called.
    std::function<void(RES)> wrapper = [&callback](RES res) {
        if (callback) callback(res);
    };
    // name is set before the client is built, so the catch block reports the scheme whose client
    // threw; a thrown failure reaches the callback as well as the log.
    const char* name = nullptr;
    try {
        if (scheme == "https") {
            name = " AsyncRequest https exception ";
            ZelWeb::AsyncClient<SimpleWeb::HTTPS> client(host);
            client.async_request(method, path, body, headers, wrapper);
        } else if (scheme == "http") {
            name = " AsyncRequest http exception ";
            ZelWeb::AsyncClient<SimpleWeb::HTTP> client(host);
            client.async_request(method, path, body, headers, wrapper);
        } else {
            // The caller relies on the callback also for a request that
            // cannot be made.
            wrapper(RES{false, "", "", " AsyncRequest unsupported scheme " + scheme});
        }
    } catch (const boost::system::system_error& e) {
        const std::string text = std::string(name) + e.what();
        logFailure("ZelWebApi::AsyncRequest", text);
        wrapper(RES{false, "", "", text});
    }
}

}  // namespace ZelWebApi
