/*
 * Implements IHttpReqAdv on libcurl. CreateHttpReqAdv runs curl's global setup once and builds a
 * CurlHttpReq, whose constructor starts a worker thread. SendPostAsync converts the URL and header
 * to UTF-8, copies the body and the current limits into a Request, and appends it to a deque under
 * m_. The worker waits on cv_, takes requests one at a time, and performs each with one reused
 * easy handle. The destructor sets stopping_ and joins, and the worker leaves only once the queue
 * is empty, so queued requests are still sent; failures only reach the debug output.
 */
#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wexa/wexa_http.h"
#include "platform/win/debugout.h"
#include "platform/win/strings.h"

namespace Wexa::http {

IHttpReqAdv::~IHttpReqAdv() = default;

namespace {

// The URL as curl wants it: UTF-8, with every byte that may not stand in a
// URL as it is (non-ASCII, blanks, controls) percent-encoded.
std::string urlOf(const char16_t* url) {
    const std::string utf8 = win::utf16ToUtf8(url ? std::u16string_view(url) : u"");
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        // Bytes 0x21 to 0x7E pass unchanged; all others, including the space and each byte of a
        // multi-byte character, become %XX. For example, é is C3 A9 in UTF-8 and becomes %C3%A9,
        // and a space becomes %20. A % already present passes unchanged.
        if (c > 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

// Write callback for the response body: returning size*n tells curl every byte was taken, so the
// body is dropped instead of going to stdout.
size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

void globalInit() {
    // A function-local static runs curl_global_init once, even with concurrent first callers.
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

class CurlHttpReq final : public IHttpReqAdv {
public:
    CurlHttpReq() : worker_([this] { loop(); }) {}
    // stopping_ is set under the lock so the worker cannot miss the notify between testing its
    // predicate and waiting. join then blocks until the queue has drained, which can take up to
    // each queued request's total limit.
    ~CurlHttpReq() override {
        {
            std::lock_guard<std::mutex> g(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }

    void SetTimeouts(std::uint32_t connectMs, std::uint32_t totalMs) override {
        std::lock_guard<std::mutex> g(m_);
        connectMs_ = connectMs;
        totalMs_ = totalMs;
    }

    void SendPostAsync(const char16_t* url, const char16_t* header, const char* body,
                       std::uint32_t length) override {
        // The Request is built before taking the lock, so the conversion and the body copy do not
        // hold up other callers.
        Request r;
        r.url = urlOf(url);
        if (header && *header) r.header = win::utf16ToUtf8(header);
        // A null body or a zero length still posts, with an empty body.
        if (body && length) r.body.assign(body, length);
        {
            std::lock_guard<std::mutex> g(m_);
            if (queue_.size() >= kMaxQueued) {
                win::outputDebugStringA("wexa http: queue full, request dropped: " + r.url);
                return;
            }
            // Limits are taken when a request is queued, so SetTimeouts changes only later calls,
            // not requests already waiting.
            r.connectMs = connectMs_;
            r.totalMs = totalMs_;
            queue_.push_back(std::move(r));
        }
        cv_.notify_one();
    }

private:
    struct Request {
        std::string url;
        std::string header;
        std::string body;
        std::uint32_t connectMs = 0;
        std::uint32_t totalMs = 0;
    };

    void loop() {
        // One easy handle serves the worker's whole life. If it cannot be made, requests are still
        // taken from the queue and discarded, so the destructor still returns.
        CURL* curl = curl_easy_init();
        for (;;) {
            Request r;
            {
                std::unique_lock<std::mutex> lk(m_);
                cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
                // The loop breaks only when the queue is empty; with stopping_ set but work left,
                // it keeps sending.
                if (queue_.empty()) break;
                r = std::move(queue_.front());
                queue_.pop_front();
            }
            // Sending happens outside the lock, so callers can keep queueing during a slow
            // request.
            if (curl) send(curl, r);
        }
        if (curl) curl_easy_cleanup(curl);
    }

    static void send(CURL* curl, const Request& r) {
        // Clears the previous request's options while the handle keeps its connections for reuse.
        curl_easy_reset(curl);
        curl_slist* headers = nullptr;
        // No "Expect: 100-continue" round trip for larger bodies.
        headers = curl_slist_append(headers, "Expect:");
        if (!r.header.empty()) headers = curl_slist_append(headers, r.header.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
        // Only http and https are allowed, so a file URL fails here instead of being read.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Stops curl from using signals for its timeouts, which a program with several threads
        // needs.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl reads the body in place from r.body, and an explicit size lets it contain NUL
        // bytes; r lives until perform returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectMs));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(r.totalMs));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        const CURLcode rc = curl_easy_perform(curl);
        if (rc != CURLE_OK)
            win::outputDebugStringA(std::string("wexa http: ") + curl_easy_strerror(rc) + ": " +
                                    r.url);
        // The header list must outlive perform, so it is freed only afterwards.
        curl_slist_free_all(headers);
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Request> queue_;
    std::uint32_t connectMs_ = kDefaultConnectMs;
    std::uint32_t totalMs_ = kDefaultTotalMs;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once the rest is built
};

}  // namespace
}  // namespace Wexa::http

Wexa::http::IHttpReqAdv* CreateHttpReqAdv() {
    // Global setup runs before any handle is made. new throws when the worker thread cannot start,
    // and null is then returned.
    Wexa::http::globalInit();
    try {
        return new Wexa::http::CurlHttpReq;
    } catch (...) {  // no thread could be started
        return nullptr;
    }
}
