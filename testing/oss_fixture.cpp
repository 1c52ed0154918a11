/*
 * Runs a blocking HTTP/1.1 server on a loopback port: one thread accepts connections, and each
 * connection gets its own thread that reads requests in a loop, streams each body through SHA-256,
 * waits while held, checks the request against the registered credentials and writes 200 or an
 * error XML. Impl keeps all shared state behind one mutex and one condition variable, and that
 * condition variable wakes held sessions, request waiters and held-count waiters alike. The public
 * setters only change that state; sessions copy what they need per request. Teardown removes the
 * TLS front first, then shuts every socket so blocked threads return and can be joined.
 */
#include "testing/oss_fixture.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <ctime>
#include <limits>

#include "testing/loopback_tls.h"

namespace orvtest {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Header names are stored lower-cased so lookups ignore case; the unsigned char cast keeps tolower
// defined for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Two lowercase digits per byte, high nibble first: byte 0xA5 becomes "a5", so a 32-byte SHA-256
// gives 64 characters.
std::string hex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t k = 0; k < n; ++k) {
        out += digits[p[k] >> 4];
        out += digits[p[k] & 0xF];
    }
    return out;
}

// Only a '%' followed by two hex digits is decoded; anything else, such as a trailing "%4" or
// "%zz", is copied unchanged. For example "a%2Fb" becomes "a/b", and '+' stays '+'.
std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '%' && k + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[k + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[k + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(k + 1, 2), nullptr, 16));
            k += 2;
        } else {
            out += s[k];
        }
    }
    return out;
}

// HMAC-SHA1 of the string to sign keyed with the secret, then base64: SHA-1's 20 bytes give
// 4*((20+2)/3) = 28 characters, the last one '=' padding.
std::string signature(const std::string& secret, const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), md, &len);
    std::string out(4 * ((len + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), md, static_cast<int>(len));
    return out;
}

// Accepts only the full form ending in the literal "GMT" with nothing after it: strptime returns
// null on a mismatch, and a non-NUL end means trailing text.
bool isHttpDate(const std::string& s) {
    std::tm t{};
    const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &t);
    return end && *end == '\0';
}

// An empty id still produces an empty RequestId element rather than omitting it.
std::string errorXml(const std::string& code, const std::string& message, const std::string& id,
                     const std::string& host) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>" + code +
           "</Code>\n  <Message>" + message + "</Message>\n  <RequestId>" + id +
           "</RequestId>\n  <HostId>" + host + "</HostId>\n</Error>\n";
}

}  // namespace

// Fields below m are read and written only while m is held, by sessions and by the public setters
// alike.
struct OssFixture::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread acceptor_thread;

    mutable std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    std::vector<std::thread> sessions;
    std::vector<std::shared_ptr<tcp::socket>> sockets;

    std::map<std::string, std::pair<std::string, std::string>> creds;  // id -> secret, token
    int errStatus = 0;
    std::string errCode, errMessage;
    // errHeader and errXmlId start true, so with no error configured every answer carries its
    // request id in both places.
    bool errHeader = true;
    bool errXmlId = true;
    bool holding = false;
    // Number of sessions currently parked in serve waiting for hold to be lifted; a released
    // session no longer counts.
    std::size_t heldCount = 0;
    // 1 << 20 = 1 MiB: larger bodies are still digested and counted but not kept.
    std::size_t keepLimit = 1 << 20;
    std::function<void(std::uint64_t)> observer;
    std::vector<Request> requests;
    // Incremented under m, so each answered request gets a distinct id.
    unsigned long long nextId = 1;

    void acceptLoop();
    void serve(std::shared_ptr<tcp::socket> s);
    // Checks the request; the status and error it deserves (0: fine).
    void verify(Request& r, int& status, std::string& code, std::string& message);
};

// The lock is taken after accept returns so that stopping, set by the destructor while it shuts
// the acceptor, is seen before any new session starts; a failed accept is simply retried.
void OssFixture::Impl::acceptLoop() {
    for (;;) {
        auto s = std::make_shared<tcp::socket>(io);
        beast::error_code ec;
        acceptor.accept(*s, ec);
        std::lock_guard<std::mutex> g(m);
        if (stopping) return;
        if (ec) continue;
        sockets.push_back(s);
        // The socket is shared with its session thread and also kept in sockets, so the destructor
        // can shut it down and end a blocked read.
        sessions.emplace_back([this, s] { serve(s); });
    }
}

// Fills stringToSign and dateOk on r, and signatureOk and tokenOk only when the key id is known,
// then picks the first failing check in a fixed order.
void OssFixture::Impl::verify(Request& r, int& status, std::string& code, std::string& message) {
    const auto header = [&](const char* name) {
        auto it = r.headers.find(name);
        return it == r.headers.end() ? std::string() : it->second;
    };
    std::string canon;
    for (const auto& [name, value] : r.headers)  // std::map: sorted by name
        if (name.rfind("x-oss-", 0) == 0) canon += name + ":" + value + "\n";
    // Method, Content-MD5, Content-Type and Date each on its own line, a missing header counting
    // as an empty line, then the x-oss lines and /bucket/key; a PUT of key a.txt into bucket b
    // with no x-oss headers ends in "\n/b/a.txt".
    r.stringToSign = r.method + "\n" + header("content-md5") + "\n" + header("content-type") +
                     "\n" + header("date") + "\n" + canon + "/" + r.bucket + "/" + r.key;
    r.dateOk = isHttpDate(header("date"));

    const std::string auth = header("authorization");
    // The id lies between the "OSS " prefix and the last colon, so an id that itself contains
    // colons is kept whole.
    const std::size_t colon = auth.rfind(':');
    const std::string id = auth.rfind("OSS ", 0) == 0 && colon != std::string::npos
                               ? auth.substr(4, colon - 4)
                               : std::string();
    auto c = creds.find(id);
    if (c != creds.end()) {
        r.signatureOk = auth.substr(colon + 1) == signature(c->second.first, r.stringToSign);
        const bool hasToken = r.headers.count("x-oss-security-token") != 0;
        // Credentials registered without a token require the request to carry none; with a token,
        // the header must be present and equal to it.
        r.tokenOk = c->second.second.empty()
                        ? !hasToken
                        : hasToken && header("x-oss-security-token") == c->second.second;
    }
    const auto fail = [&](int st, const char* c, const char* msg) {
        status = st;
        code = c;
        message = msg;
    };
    // Checks run in this order and the first failure wins, so a request with both a bad date and a
    // bad signature is answered AccessDenied; status 0 means all passed.
    status = 0;
    if (r.method != "PUT")
        fail(405, "MethodNotAllowed", "The specified method is not allowed.");
    else if (c == creds.end())
        fail(403, "InvalidAccessKeyId", "The access key id does not exist.");
    else if (!r.dateOk)
        fail(403, "AccessDenied", "Invalid date.");
    else if (!r.tokenOk)
        fail(403, "InvalidSecurityToken", "The security token is invalid.");
    else if (header("content-type").empty())
        fail(400, "InvalidArgument", "No content type.");
    else if (!r.signatureOk)
        fail(403, "SignatureDoesNotMatch",
             "The request signature we calculated does not match the signature you provided.");
}

// Serves one connection until a read or write fails or the client does not keep the connection
// alive; each request is recorded after its body is fully read and its answer chosen, and before
// that answer is written.
void OssFixture::Impl::serve(std::shared_ptr<tcp::socket> s) {
    // However the session ends, the client sees the connection end.
    struct Shut {
        tcp::socket& s;
        ~Shut() {
            beast::error_code ec;
            s.shutdown(tcp::socket::shutdown_both, ec);
        }
    } shut{*s};
    // buf lives across requests, so bytes read past the end of one request become the start of the
    // next.
    beast::flat_buffer buf;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        beast::error_code ec;
        http::request_parser<http::buffer_body> p;
        // Lifted because Beast's default body limit would otherwise reject large uploads.
        p.body_limit(std::numeric_limits<std::uint64_t>::max());
        http::read_header(*s, buf, p, ec);
        if (ec) return;
        Request r;
        {
            const auto& h = p.get();
            r.method = std::string(h.method_string());
            r.target = std::string(h.target());
            for (const auto& f : h)
                r.headers[lower(std::string(f.name_string()))] = std::string(f.value());
            r.host = std::string(h[http::field::host]);
            // A Host of "mybucket.oss.orvtest:443" gives "mybucket.oss.orvtest" without the port
            // and bucket "mybucket"; a Host with no dot makes the whole name the bucket.
            const std::string hostName = r.host.substr(0, r.host.find(':'));
            r.bucket = hostName.substr(0, hostName.find('.'));
            const std::string path = r.target.substr(0, r.target.find('?'));
            // The query is dropped and the leading '/' removed before decoding, so target
            // "/dir%2Fa.txt?x=1" gives key "dir/a.txt".
            r.key = percentDecode(path.empty() ? path : path.substr(1));
            // A client that sent Expect: 100-continue waits for this interim response before
            // sending its body, so the body read below depends on it.
            if (lower(std::string(h[http::field::expect])) == "100-continue") {
                http::response<http::empty_body> go{http::status::continue_, 11};
                http::write(*s, go, ec);
                if (ec) return;
            }
        }
        std::size_t keep;
        std::function<void(std::uint64_t)> observe;
        {
            // Copied once per request, so a concurrent setter applies from the next request, and
            // the observer runs without m held, leaving it free to call the fixture's own methods.
            std::lock_guard<std::mutex> g(m);
            keep = keepLimit;
            observe = observer;
        }
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
        // Each pass points the buffer_body at the whole chunk; Beast fills it and lowers size by
        // what it wrote, so n is the bytes received this pass. need_buffer only means the chunk
        // filled up.
        while (!p.is_done()) {
            p.get().body().data = chunk.data();
            p.get().body().size = chunk.size();
            http::read(*s, buf, p, ec);
            if (ec == http::error::need_buffer) ec = {};
            if (ec) {
                EVP_MD_CTX_free(md);
                return;
            }
            const std::size_t n = chunk.size() - p.get().body().size;
            EVP_DigestUpdate(md, chunk.data(), n);
            r.bodySize += n;
            // Appending stops once the running total passes keep, and the partial body is cleared
            // after the loop, so body ends up whole or empty: with keep 10 and pieces of 8 and 8,
            // the first is kept, the total of 16 skips the second, then body is cleared.
            if (r.bodySize <= keep) r.body.append(chunk.data(), n);
            if (observe) observe(r.bodySize);
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int dlen = 0;
        EVP_DigestFinal_ex(md, digest, &dlen);
        EVP_MD_CTX_free(md);
        r.bodySha256 = hex(digest, dlen);
        if (r.bodySize > keep) r.body.clear();

        int status;
        std::string code, message;
        bool header = true;
        bool xmlId = true;
        {
            // The session counts itself held and wakes waitHeld, then waits while holding is on
            // unless the fixture is stopping; verify and the error overrides run after the wait,
            // so changes made while held still apply.
            std::unique_lock<std::mutex> lk(m);
            ++heldCount;
            cv.notify_all();
            cv.wait(lk, [this] { return !holding || stopping; });
            --heldCount;
            verify(r, status, code, message);
            // A configured error replaces the verdict even for a request that passed verify.
            if (errStatus != 0) {
                status = errStatus;
                code = errCode;
                message = errMessage;
            }
            // The id header is left out only on error answers while errHeader is false; the XML id
            // depends on whether an error is configured, not on the verdict.
            header = errHeader || status == 0;
            xmlId = errXmlId || errStatus == 0;
            char id[32];
            // "5F" followed by 22 uppercase hex digits, zero-padded: nextId 1 gives "5F", 21 zeros
            // and "1", 24 characters in all, within id's 32.
            std::snprintf(id, sizeof id, "5F%022llX", nextId++);
            r.requestId = id;
            // The recorded status is the HTTP code actually sent, 200 when nothing failed.
            r.status = status == 0 ? 200 : status;
        }
        http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
        res.set(http::field::server, "orvtest-oss");
        if (header) res.set("x-oss-request-id", r.requestId);
        if (status == 0) {
            // The ETag is the first 32 hex characters of the body's SHA-256, quoted.
            res.set(http::field::etag, "\"" + r.bodySha256.substr(0, 32) + "\"");
        } else {
            res.set(http::field::content_type, "application/xml");
            res.body() = errorXml(code, message, xmlId ? r.requestId : std::string(), r.host);
        }
        // Mirrors the client's keep-alive; a close ends the loop once the answer is written.
        res.keep_alive(p.get().keep_alive());
        res.prepare_payload();
        {
            // Recorded before the write, so waitRequests can return while the answer is still
            // being sent.
            std::lock_guard<std::mutex> g(m);
            requests.push_back(r);
            cv.notify_all();
        }
        http::write(*s, res, ec);
        if (ec || !res.keep_alive()) return;
    }
}

OssFixture::OssFixture(bool tls) : impl_(new Impl) {
    beast::error_code ec;
    const tcp::endpoint at(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(at.protocol(), ec);
    impl_->acceptor.bind(at, ec);
    impl_->acceptor.listen(64, ec);
    plainPort_ = impl_->acceptor.local_endpoint(ec).port();
    impl_->acceptor_thread = std::thread([this] { impl_->acceptLoop(); });
    if (tls) tls_ = std::make_unique<TlsFront>(plainPort_);
}

// The TLS front goes first so no further relayed connections arrive; then, under m, stopping is
// set, held sessions are woken, and the acceptor and every session socket are shut down so accept
// and reads return before the threads are joined.
OssFixture::~OssFixture() {
    tls_.reset();
    {
        std::lock_guard<std::mutex> g(impl_->m);
        impl_->stopping = true;
        impl_->cv.notify_all();
        ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
        for (auto& s : impl_->sockets) ::shutdown(s->native_handle(), SHUT_RDWR);
    }
    impl_->acceptor_thread.join();
    for (auto& t : impl_->sessions) t.join();
}

std::uint16_t OssFixture::port() const {
    // The TLS port when fronted, otherwise the plain HTTP port.
    return tls_ ? tls_->port() : plainPort_;
}

std::string OssFixture::settings() const {
    // The TLS form points ca_file at the loopback certificate, and the plain form opts in to HTTP
    // on loopback; both send connect_to to this fixture's port.
    if (tls_)
        return "[oss]\nca_file=" + loopbackCert().certFile +
               "\nconnect_to=::127.0.0.1:" + std::to_string(port()) + "\n";
    return "[oss]\nallow_loopback_http=1\nconnect_to=::127.0.0.1:" + std::to_string(port()) + "\n";
}

void OssFixture::addCredentials(const std::string& keyId, const std::string& secret,
                                const std::string& token) {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->creds[keyId] = {secret, token};
}

void OssFixture::answerError(int status, const std::string& code, const std::string& message,
                             bool requestIdHeader, bool requestIdInXml) {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->errStatus = status;
    impl_->errCode = code;
    impl_->errMessage = message;
    impl_->errHeader = requestIdHeader;
    impl_->errXmlId = requestIdInXml;
}

void OssFixture::hold(bool on) {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->holding = on;
    // Held sessions wake and re-check holding; turning it on affects only requests not yet past
    // the wait.
    impl_->cv.notify_all();
}

void OssFixture::refuse(bool on) {
    // Only the TLS front can refuse connections; with plain HTTP this does nothing.
    if (tls_) tls_->refuse(on);
}

void OssFixture::setKeepBodyLimit(std::size_t bytes) {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->keepLimit = bytes;
}

void OssFixture::setBodyObserver(std::function<void(std::uint64_t)> observer) {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->observer = std::move(observer);
}

std::vector<OssFixture::Request> OssFixture::requests() const {
    std::lock_guard<std::mutex> g(impl_->m);
    return impl_->requests;
}

bool OssFixture::waitRequests(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(impl_->m);
    // Counts requests as they are recorded, just before each answer is written; returns false if
    // limit passes first.
    return impl_->cv.wait_for(lk, limit, [&] { return impl_->requests.size() >= n; });
}

bool OssFixture::waitHeld(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(impl_->m);
    // Counts sessions held at this moment, so a session that was held and then released no longer
    // counts toward n.
    return impl_->cv.wait_for(lk, limit, [&] { return impl_->heldCount >= n; });
}

std::size_t OssFixture::held() const {
    std::lock_guard<std::mutex> g(impl_->m);
    return impl_->heldCount;
}

}  // namespace orvtest
