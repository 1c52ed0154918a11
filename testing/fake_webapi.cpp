/*
 * Runs a loopback HTTP server for tests that answers the web API's routes from canned files.
 * LoopbackHttp::Impl accepts connections on one thread and gives each connection a thread of its
 * own. That thread reads requests, journals them, looks up a route, and then answers, holds,
 * delays or drops as the route says. The test thread edits routes and reads the journal through
 * the public methods. The accept, connection and test threads all share one mutex, and one
 * condition variable wakes both request waiters and held answers. FakeWebApi fills the route table
 * from kRoutes and puts a TLS front on the plain server's port.
 */
#include "testing/fake_webapi.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <thread>

#include "platform/win/settings.h"
#include "testing/loopback_tls.h"

namespace orvtest {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

bool matches(const std::string& pattern, const std::string& path) {
    std::size_t p = 0, s = 0;
    while (p < pattern.size() && s <= path.size()) {
        if (pattern[p] == '*') {
            const std::size_t end = path.find('/', s);
            const std::size_t stop = end == std::string::npos ? path.size() : end;
            if (stop == s) return false;  // an empty segment
            s = stop;
            ++p;
            continue;
        }
        if (s == path.size() || pattern[p] != path[s]) return false;
        ++p;
        ++s;
    }
    return p == pattern.size() && s == path.size();
}

}  // namespace

struct LoopbackHttp::Impl {
    struct Route {
        std::string method, path;
        Answer answer;
    };
    // Kept in a std::list so that the reference each serving thread holds to its own entry stays
    // valid while other entries are added or erased.
    struct Conn {
        std::thread thread;
        std::atomic<bool> done{false};
        int fd = -1;
    };

    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread acceptThread;
    std::atomic<bool> stopping{false};

    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::vector<Route> routes;
    std::vector<Request> seen;
    // releaseHeld() bumps releaseGeneration, so a held request can tell that a release came after
    // it began waiting.
    std::size_t held = 0;
    std::uint64_t releaseGeneration = 0;
    std::list<Conn> conns;

    // Scans the newest route first, so a later set() wins. An exact path returns at once, while
    // the newest matching pattern is only kept and is used only when no exact path of that method
    // exists.
    bool findRoute(const std::string& method, const std::string& path, Answer& out) const {
        const Route* pattern = nullptr;
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if (it->method != method) continue;
            if (it->path == path) {
                out = it->answer;
                return true;
            }
            if (!pattern && it->path.find('*') != std::string::npos && matches(it->path, path))
                pattern = &*it;
        }
        if (!pattern) return false;
        out = pattern->answer;
        return true;
    }

    // Blocks in accept until the destructor shuts the acceptor down. stopping is checked before
    // the error so that the shutdown ends the loop instead of retrying.
    void acceptLoop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket(io);
            acceptor.accept(socket, ec);
            if (stopping) return;
            if (ec) continue;
            std::lock_guard<std::mutex> lk(m);
            reapLocked();
            conns.emplace_back();
            Conn& c = conns.back();
            c.fd = socket.native_handle();
            c.thread = std::thread([this, &c, s = std::move(socket)]() mutable {
                serve(s);
                {
                    // Marked before the socket closes, so that the number is
                    // never shut down once it may belong to someone else.
                    std::lock_guard<std::mutex> lk(m);
                    c.done = true;
                }
                boost::system::error_code ignored;
                s.close(ignored);
            });
        }
    }

    // Joining while m is held cannot deadlock, because a thread is marked done only after its last
    // use of m.
    void reapLocked() {
        for (auto it = conns.begin(); it != conns.end();) {
            if (it->done) {
                it->thread.join();
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Serves one connection until a read or write fails, keep-alive is off, an answer is dropped
    // or the server stops.
    void serve(tcp::socket& socket) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            boost::system::error_code ec;
            http::read(socket, buffer, req, ec);
            if (ec || stopping) return;
            Request r;
            r.method = std::string(req.method_string());
            r.target = std::string(req.target());
            for (const auto& f : req)
                r.headers[std::string(f.name_string())] = std::string(f.value());
            r.body = req.body();
            r.time = std::chrono::steady_clock::now();
            Answer a;
            {
                std::unique_lock<std::mutex> lk(m);
                // The request is journaled and waitRequests() is woken before routing, so a
                // request counts as seen even if its answer is held, dropped or never sent.
                seen.push_back(r);
                cv.notify_all();
                // r.path() cuts the target at '?', so routing ignores the query.
                if (!findRoute(r.method, r.path(), a)) {
                    a.status = 404;
                    a.body = "{}";
                }
                // The generation is read after held is raised, so only a later releaseHeld() ends
                // the wait. The wait releases m, so other connections and test calls go on
                // meanwhile.
                if (a.hold) {
                    ++held;
                    cv.notify_all();
                    const std::uint64_t gen = releaseGeneration;
                    cv.wait(lk, [&] { return releaseGeneration != gen || stopping; });
                    --held;
                }
                // This is a real-time delay that ends early once the destructor sets stopping and
                // notifies.
                if (a.delayMs)
                    cv.wait_for(lk, std::chrono::milliseconds(a.delayMs),
                                [&] { return stopping.load(); });
            }
            // A dropped answer writes nothing; the thread's lambda then closes the socket.
            if (stopping || a.drop) return;
            http::response<http::string_body> res{static_cast<http::status>(a.status),
                                                  req.version()};
            res.set(http::field::content_type, a.contentType);
            res.keep_alive(req.keep_alive());
            res.body() = a.body;
            res.prepare_payload();
            http::write(socket, res, ec);
            if (ec || !req.keep_alive()) return;
        }
    }
};

// Binding port 0 lets the system pick the port. If open, bind or listen fails, port_ stays 0 and
// no accept thread starts.
LoopbackHttp::LoopbackHttp() : d_(std::make_unique<Impl>()) {
    boost::system::error_code ec;
    d_->acceptor.open(tcp::v4(), ec);
    if (!ec) d_->acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (!ec) d_->acceptor.listen(64, ec);
    if (ec) return;
    port_ = d_->acceptor.local_endpoint().port();
    d_->acceptThread = std::thread([this] { d_->acceptLoop(); });
}

// Waiters are woken and blocking accepts and reads are shut down under m. The accept thread is
// joined before the list is taken, so no connection can be added afterwards. The connection
// threads are joined outside m, because each one takes m to mark itself done.
LoopbackHttp::~LoopbackHttp() {
    d_->stopping = true;
    {
        std::lock_guard<std::mutex> lk(d_->m);
        d_->cv.notify_all();
        if (d_->acceptor.is_open()) ::shutdown(d_->acceptor.native_handle(), SHUT_RDWR);
        for (auto& c : d_->conns)
            if (!c.done) ::shutdown(c.fd, SHUT_RDWR);
    }
    if (d_->acceptThread.joinable()) d_->acceptThread.join();
    std::list<Impl::Conn> conns;
    {
        std::lock_guard<std::mutex> lk(d_->m);
        conns.splice(conns.end(), d_->conns);
    }
    for (auto& c : conns) c.thread.join();
}

// Appends rather than replaces; findRoute's newest-first scan makes the new entry override older
// ones.
void LoopbackHttp::set(const std::string& method, const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->routes.push_back({method, path, std::move(answer)});
}

// Looks for the newest route with the identical path string, with no pattern matching. If there is
// none, change edits a default Answer (status 200, empty body, JSON type), which is appended as a
// new route.
void LoopbackHttp::update(const std::string& method, const std::string& path,
                          const std::function<void(Answer&)>& change) {
    std::lock_guard<std::mutex> lk(d_->m);
    for (auto it = d_->routes.rbegin(); it != d_->routes.rend(); ++it) {
        if (it->method == method && it->path == path) {
            change(it->answer);
            return;
        }
    }
    Answer a;
    change(a);
    d_->routes.push_back({method, path, std::move(a)});
}

// Bumping the generation frees every held request, and clearing hold on all routes stops later
// requests from being held.
void LoopbackHttp::releaseHeld() {
    std::lock_guard<std::mutex> lk(d_->m);
    ++d_->releaseGeneration;
    for (auto& r : d_->routes) r.answer.hold = false;
    d_->cv.notify_all();
}

std::vector<LoopbackHttp::Request> LoopbackHttp::requests() const {
    std::lock_guard<std::mutex> lk(d_->m);
    return d_->seen;
}

std::size_t LoopbackHttp::requestCount() const {
    std::lock_guard<std::mutex> lk(d_->m);
    return d_->seen.size();
}

void LoopbackHttp::clearRequests() {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->seen.clear();
}

// n counts every request since the last clearRequests(), not only new arrivals. Returns false if
// the limit passes first.
bool LoopbackHttp::waitRequests(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lk(d_->m);
    return d_->cv.wait_for(lk, limit, [&] { return d_->seen.size() >= n; });
}

std::size_t LoopbackHttp::heldCount() const {
    std::lock_guard<std::mutex> lk(d_->m);
    return d_->held;
}

// ---------------------------------------------------------------------------

namespace {

struct CannedRoute {
    int kind;
    const char* method;
    const char* path;
};

// The web API's routes by request kind. Kind 48 (downloads) goes to any URL
// the caller names; the fake serves its canned file under /files/.
const CannedRoute kRoutes[] = {
    {3, "GET", "/api/v2/strategy/student/first-view"},
    {5, "GET", "/api/v2/session/student/verification-code"},
    {6, "GET", "/api/v2/session/student"},
    {7, "POST", "/api/v2/session"},
    {8, "DELETE", "/api/v2/session"},
    {9, "POST", "/api/v2/session/keepalive"},
    {10, "GET", "/api/v2/misc/app-updateinfo"},
    {12, "GET", "/api/v2/session/config"},
    {13, "GET", "/api/v2/user/*"},
    {14, "GET", "/api/v2/user"},
    {15, "GET", "/api/v2/user/find-by-mobile"},
    {26, "GET", "/api/v2/user/service-info/by-sid/*"},
    {29, "GET", "/api/v2/lesson"},
    {30, "GET", "/api/v2/lesson/*"},
    {31, "GET", "/api/v2/homework/teacher"},
    {32, "GET", "/api/v2/homework"},
    {33, "PUT", "/api/v2/homework"},
    {34, "GET", "/api/v2/lesson/all-tag"},
    {35, "POST", "/api/v2/lesson/*/tag"},
    {36, "DELETE", "/api/v2/lesson/*/tag/*"},
    {37, "POST", "/api/v2/misc/report/user-act"},
    {38, "POST", "/api/v2/misc/report/audio/volume-statics"},
    {39, "POST", "/api/v2/misc/report"},
    {40, "POST", "/api/v2/misc/report/test-result"},
    {41, "POST", "/api/v2/misc/report/audio-statics"},
    {42, "GET", "/api/v2/misc/vod-token"},
    {43, "GET", "/api/v2/channel"},
    {44, "GET", "/api/v2/ppt/*"},
    {46, "GET", "/api/v2/deploy/bizconfigs.json"},
    {47, "GET", "/api/v2/misc/bs2-authorization-data"},
    {48, "GET", "/files/*"},
    {50, "GET", "/api/v2/misc/aliyun-oss-authorization-data"},
    {51, "GET", "/api/v2/misc/upload-fileList"},
    {52, "GET", "/api/v2/user/loginType"},
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

struct FakeWebApi::Front {
    explicit Front(std::uint16_t backend) : tls(backend) {}
    TlsFront tls;
};

std::string FakeWebApi::dataDir() {
    return ORV_WEBAPI_DATA;
}

// For example, kind 12 reads dataDir()/12.json and kind 48 reads 48.bin.
std::string FakeWebApi::canned(int kind) {
    // The download is a file, not an answer.
    return readFile(dataDir() + "/" + std::to_string(kind) + (kind == 48 ? ".bin" : ".json"));
}

bool FakeWebApi::routeOf(int kind, std::string& method, std::string& path) {
    if (kind == 45) kind = 44;
    for (const auto& r : kRoutes) {
        if (r.kind != kind) continue;
        method = r.method;
        path = r.path;
        return true;
    }
    return false;
}

// Uses the findRoute rule on the fixed table: an exact path wins, otherwise the first pattern in
// table order. "/api/v2/user/loginType" matches pattern 13 first but returns 52 once its exact
// entry is reached.
int FakeWebApi::kindOf(const std::string& method, const std::string& path) {
    const std::string bare = path.substr(0, path.find('?'));
    int pattern = 0;
    for (const auto& r : kRoutes) {
        if (method != r.method) continue;
        if (bare == r.path) return r.kind;
        if (!pattern && std::string(r.path).find('*') != std::string::npos && matches(r.path, bare))
            pattern = r.kind;
    }
    return pattern;
}

// Each kRoutes entry becomes one route whose body is its canned file. With Trust::no, the INI text
// given to trustLoopbackCert lacks the WebCAFile line.
FakeWebApi::FakeWebApi(Trust trust) : http_(std::make_unique<LoopbackHttp>()) {
    front_ = std::make_unique<Front>(http_->port());
    for (const auto& r : kRoutes) {
        LoopbackHttp::Answer a;
        a.body = canned(r.kind);
        if (r.kind == 48) a.contentType = "application/octet-stream";
        http_->set(r.method, r.path, a);
    }
    const std::string more = "[portavo]\nTestHost=" + host() + "\n";
    if (trust == Trust::yes) {
        trustLoopbackCert("[kornel]\nWebCAFile=" + loopbackCert().certFile + "\n" + more);
    } else {
        // Trusted by nothing: the certificate is the loopback one, but no
        // setting names it.
        trustLoopbackCert(more);
    }
}

FakeWebApi::~FakeWebApi() {
    // The TLS front, which was built on the plain server's port, is torn down before that server.
    front_.reset();
    http_.reset();
}

std::uint16_t FakeWebApi::port() const {
    return front_->tls.port();
}

std::string FakeWebApi::host() const {
    return "127.0.0.1:" + std::to_string(port());
}

std::string FakeWebApi::baseUrl() const {
    return "https://" + host();
}

std::string FakeWebApi::plainBaseUrl() const {
    return "http://" + http_->hostPort();
}

}  // namespace orvtest
