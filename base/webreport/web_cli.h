/*
 * Wraps the SimpleWeb HTTP and HTTPS clients so that a web API call is a single method call.
 * makeClient picks the client type from the socket template parameter and gives HTTPS clients the
 * CA file from settings, and both wrappers set 30-second connect and request timeouts.
 * SyncClient::request blocks in run_request and returns either the response or the caught error.
 * AsyncClient::async_request starts the request and then runs the client's io loop itself, so the
 * result callback runs on the calling thread before the call returns.
 */
#pragma once
// One-call wrappers over the HTTP client, for the web API functions.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/log/zellog.h"
#include "base/webreport/api_client.h"
#include "base/webreport/client_https.h"
#include "platform/win/settings.h"

namespace ZelWeb {

namespace detail {

// Copies each name and value; because the source is a std::map, each name arrives once and in key
// order.
inline SimpleWeb::HeaderMap toHeaderMap(const std::map<std::string, std::string>& headers) {
    SimpleWeb::HeaderMap map;
    for (auto& h : headers) map.emplace(h.first, h.second);
    return map;
}

// Trusted certificates for the web API's TLS clients; empty means the TLS
// library's default store. Serves test hosts with their own CA.
inline std::string caFile() {
    // Read each time an HTTPS client is made, so a changed setting applies to clients made after
    // the change.
    return win::settingString("kornel", "WebCAFile", "");
}

// Only the HTTP and HTTPS specializations below are defined, so any other socket type fails to
// link.
template <class socket_type>
std::unique_ptr<SimpleWeb::Client<socket_type>> makeClient(const std::string& host);

template <>
inline std::unique_ptr<SimpleWeb::Client<SimpleWeb::HTTP>> makeClient(const std::string& host) {
    return std::make_unique<SimpleWeb::Client<SimpleWeb::HTTP>>(host);
}

template <>
inline std::unique_ptr<SimpleWeb::Client<SimpleWeb::HTTPS>> makeClient(const std::string& host) {
    // The true turns server certificate verification on, and the two empty strings give no client
    // certificate or key.
    return std::make_unique<SimpleWeb::Client<SimpleWeb::HTTPS>>(host, true, "", "", caFile());
}

}  // namespace detail

template <class socket_type>
class SyncClient {
public:
    using Response = typename SimpleWeb::ClientBase<socket_type>::Response;

    explicit SyncClient(const std::string& host) : client_(detail::makeClient<socket_type>(host)) {
        // In seconds: a server that never answers ends the call after about 30 s.
        client_->settings.request_timeout = 30;
        client_->settings.connect_timeout = 30;
    }

    SimpleWeb::Client<socket_type>& client() { return *client_; }

    // Exactly one member of the pair is non-null: the response on success, or a copy of the
    // system_error that run_request threw. Callers test .second before reading .first.
    std::pair<std::shared_ptr<Response>, std::shared_ptr<boost::system::system_error>> request(
        const std::string& method, const std::string& path, const std::string& body,
        const std::map<std::string, std::string>& headers) {
        auto header = detail::toHeaderMap(headers);
        try {
            auto response = client_->run_request(method, path, body, header);
            if (body.empty()) log(__LINE__) << "====no data====";
            return {response, nullptr};
        } catch (const boost::system::system_error& e) {
            log(__LINE__) << "call exception:" << method << " " << e.what();
            return {nullptr, std::make_shared<boost::system::system_error>(e)};
        }
    }

private:
    static CZelLogStream log(int line) {
        return CZelLogStream("ELKUNP", 1, __FILE__, static_cast<unsigned short>(line),
                             "ZelWeb::SyncClient::request");
    }
    std::unique_ptr<SimpleWeb::Client<socket_type>> client_;
};

template <class socket_type>
class AsyncClient {
public:
    using Response = typename SimpleWeb::ClientBase<socket_type>::Response;

    explicit AsyncClient(const std::string& host) : client_(detail::makeClient<socket_type>(host)) {
        client_->settings.request_timeout = 30;
        client_->settings.connect_timeout = 30;
    }

    SimpleWeb::Client<socket_type>& client() { return *client_; }

    // Completes before it returns: the result function runs on this thread.
    void async_request(const std::string& method, const std::string& path, const std::string& body,
                       const std::map<std::string, std::string>& headers,
                       std::function<void(ZelWebApi::RES)> result) {
        auto header = detail::toHeaderMap(headers);
        if (body.empty()) delog(" AsyncClient ====no data==\n");
        try {
            client_->start_request(
                method, path, body, header,
                [&result](std::shared_ptr<Response> response, const boost::system::error_code& ec) {
                    try {
                        ZelWebApi::RES res;
                        // The response can be null on failure, so status and body fall back to
                        // empty strings.
                        res.ok = !ec;
                        res.status = response ? response->status : std::string();
                        res.body = response ? response->body.read_all() : std::string();
                        res.error = ec.message();
                        if (result) result(res);
                    } catch (const std::exception& e) {
                        if (result)
                            result(ZelWebApi::RES{
                                false, "", "",
                                std::string("AsyncClient async_request cb exception ") + e.what()});
                    }
                });
        } catch (const boost::system::system_error& e) {
            if (result)
                result(ZelWebApi::RES{
                    false, "", "",
                    std::string("AsyncClient async_request call exception: ") + method + e.what()});
            // The io loop is not run here, so the handler never fires and result is called only
            // once, in this catch.
            return;
        }
        // restart() is needed because an io loop that ran out of work on an earlier call stays
        // stopped. run() then returns once the request's handler has run.
        client_->io->restart();
        client_->io->run();
    }

private:
    std::unique_ptr<SimpleWeb::Client<socket_type>> client_;
};

}  // namespace ZelWeb
