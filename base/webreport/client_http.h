/*
 * Implements the HTTP/1.1 client core: ClientBase holds the settings, the lazily created
 * io_context, the connection pool and the scope runner, and Client<HTTP> supplies plain TCP
 * connections. A request runs start_request, acquire_connection, open_and_send, connect and
 * connect_to (only when the socket is closed), send_request, read_response_head and
 * choose_framing, then one of read_by_length, read_to_end or the chunk readers. It ends in finish,
 * whose on_done puts the connection back in the pool before the caller's callback. Every
 * completion handler first disarms its connection's timer and then enters the shared ScopeRunner,
 * returning at once after shut-down. The pool set itself changes only under pool_mutex.
 */
#pragma once
// HTTP/1.1 client over Boost.Asio: one object per target host and port, a
// pool keeping at most one idle connection, per-step time-outs, one retry of a
// request whose answer head could not be read, and a scope runner that keeps
// late completions away from a destroyed client.
//
// Thread rules: start_request and run_request may be called from any thread;
// every completion runs on a thread that runs `io`. Never destroy a client
// from inside one of its own completions.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <boost/asio.hpp>
#include <boost/system/system_error.hpp>

#include "base/log/zellog.h"
#include "base/newkornel/zeltimer_support.h"
#include "base/sync/spin_lock.h"

namespace SimpleWeb {

// Field names compare case-insensitively (ASCII).
struct HeaderNameEqual {
    // Both names are compared byte by byte after ASCII lower-casing, so "content-length" equals
    // "Content-Length"; a difference in length ends the comparison at once.
    bool operator()(const std::string& a, const std::string& b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};

struct HeaderNameHash {
    // Hashes the lower-cased name, so that any two names HeaderNameEqual calls equal land in the
    // same bucket, as the unordered multimap requires. Each character's value is hashed with
    // FNV-1a over its four bytes, taken by shifting from the lowest up, so the result does not
    // depend on byte order. The per-character hashes are then folded into h.
    std::size_t operator()(const std::string& name) const {
        std::uint32_t h = 0;
        for (char c : name) {
            const std::int32_t t = std::tolower(static_cast<unsigned char>(c));
            std::uint32_t f = 2166136261u;  // FNV-1a over the four bytes of t
            for (int k = 0; k < 4; ++k) {
                f ^= (static_cast<std::uint32_t>(t) >> (8 * k)) & 0xffu;
                f *= 16777619u;
            }
            h ^= f + 0x9e3779b9u + (h << 6) + (h >> 2);
        }
        return h;
    }
};

// Inserting never replaces: equal names are all kept (Set-Cookie).
using HeaderMap =
    std::unordered_multimap<std::string, std::string, HeaderNameHash, HeaderNameEqual>;

// Splits "host[:port]". A port text that cannot be read gives port 0, so the
// request fails at connect rather than here.
inline std::pair<std::string, unsigned short> parse_host_port(const std::string& host_port,
                                                              unsigned short default_port) {
    // Only the first colon splits. parse_host_port("example", 80) gives {"example", 80}, and
    // "example:8443" gives {"example", 8443}.
    const auto colon = host_port.find(':');
    if (colon == std::string::npos) return {host_port, default_port};
    std::string host = host_port.substr(0, colon);
    const std::string rest = host_port.substr(colon + 1);
    // errno is cleared first because strtoul sets it only on overflow, and a stale ERANGE would
    // otherwise refuse a good port.
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(rest.c_str(), &end, 10);
    // No digit at all ("host:" or "host:abc") or an overflow is logged and gives port 0.
    if (end == rest.c_str() || errno == ERANGE) {
        delog("parse_host_port exception : %s \n",
              end == rest.c_str() ? "no conversion" : "out of range");
        return {host, 0};
    }
    return {host, static_cast<unsigned short>(v & 0xffffu)};
}

// Counts completion handlers inside their scope; once shut down, no handler
// enters again.
class ScopeRunner {
public:
    class ScopeToken {
    public:
        // The token holds a reference into the runner's counter; handlers keep the runner alive
        // through the shared_ptr in their connection or capture.
        explicit ScopeToken(std::atomic<long>& count) : count_(count) {}
        ~ScopeToken() { count_.fetch_sub(1); }
        ScopeToken(const ScopeToken&) = delete;
        ScopeToken& operator=(const ScopeToken&) = delete;

    private:
        std::atomic<long>& count_;
    };

    // count holds the number of handlers inside the scope, or -1 after shut-down. The loop
    // increments it only while it is not negative. On failure compare_exchange_weak reloads v, so
    // a shut-down that lands in between ends the loop and null is returned.
    std::unique_ptr<ScopeToken> try_enter() {
        long v = count.load();
        while (v >= 0) {
            if (count.compare_exchange_weak(v, v + 1)) return std::make_unique<ScopeToken>(count);
            kornel::cpuPause();
        }
        return nullptr;
    }

    // Swaps 0 for -1, spinning until no handler is inside. A failed exchange leaves the current
    // count in expected, which is reset to 0 for the next try. Finding a negative count means an
    // earlier call already shut down, so it returns. After this, try_enter always returns null.
    void shut_down() {
        long expected = 0;
        while (!count.compare_exchange_weak(expected, -1)) {
            if (expected < 0) return;
            expected = 0;
            kornel::cpuPause();
        }
    }

    std::atomic<long> count{0};
};

// Read each time a request uses them, except proxy, which counts only until the first
// acquire_connection fills lookup.
struct ClientSettings {
    // Seconds for writing the request and for each read of the answer; 0 = none.
    std::int32_t request_timeout = 0;
    // Seconds for each set-up step; 0 = request_timeout.
    std::int32_t connect_timeout = 0;
    // Largest receive buffer of one answer.
    std::uint32_t response_limit = 0xffffffffu;
    // HTTP proxy host[:port] (port 8080 by default); empty = direct.
    std::string proxy;
};

namespace detail {

// Status line into version and status. The stream is left after the line.
inline bool parse_status_line(std::istream& stream, std::string& version, std::string& status) {
    // For "HTTP/1.1 200 OK" plus CR (16 characters, space at 8), version is the text from position
    // 5 up to the space, "1.1". status is the text after the space minus its last character, "200
    // OK"; that character is taken to be the CR left by getline. A line with no space, of five
    // characters or fewer, or ending at its first space is refused.
    std::string line;
    if (!std::getline(stream, line)) return false;
    const auto space = line.find(' ');
    if (space == std::string::npos) return false;
    if (line.size() <= 5) return false;
    version = space >= 5 ? line.substr(5, space - 5) : line.substr(5);
    if (space + 1 >= line.size()) return false;
    status = line.substr(space + 1, line.size() - space - 2);
    return true;
}

// A method must be a token; path and field text must hold no CR, LF or NUL, so
// the caller's text cannot split or extend the request.
inline bool is_tchar(unsigned char c) {
    // Accepts HTTP token characters: ASCII letters and digits plus the fifteen listed symbols. A
    // space, a control character or a separator such as "(" fails.
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
inline bool has_line_break(std::string_view s) {
    // The view is built with length 3 so that NUL is one of the searched characters; a plain
    // string literal would end the set before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace detail

// Header fields, one per line, up to the first line without a colon.
inline HeaderMap parse_fields(std::istream& stream) {
    // Reading stops at the first line without a colon, normally the CR-only line ending the head,
    // which leaves the stream at the body. Spaces after the colon are skipped, but never the last
    // character, and a trailing CR is dropped. "Content-Length: 6" plus CR gives
    // ("Content-Length", "6"), and "X:" plus CR gives ("X", ""). A line that ends right at its
    // colon adds nothing.
    HeaderMap result;
    std::string line;
    while (std::getline(stream, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) break;
        std::size_t value_start = colon + 1;
        while (value_start + 1 < line.size() && line[value_start] == ' ') ++value_start;
        if (value_start < line.size()) {
            const std::size_t end = line.back() == '\r' ? line.size() - 1 : line.size();
            result.emplace(line.substr(0, colon),
                           end > value_start ? line.substr(value_start, end - value_start) : "");
        }
    }
    return result;
}

inline bool parse_response_head(std::istream& stream, std::string& version, std::string& status,
                                HeaderMap& fields) {
    // Reads through the response's body stream, so the head is consumed from the receive buffer
    // and only the bytes after it stay there.
    if (!detail::parse_status_line(stream, version, status)) return false;
    fields = parse_fields(stream);
    return true;
}

// Content-Length as an unsigned decimal; false when no digit is found or the
// value does not fit 64 bits.
inline bool parse_content_length(const std::string& text, std::uint64_t& out) {
    // strtoull accepts a leading minus and wraps the value, so the sign is looked for separately
    // after leading white space: "-5" is refused while "-0" gives 0. errno is cleared so that only
    // this call's overflow counts.
    errno = 0;
    char* end = nullptr;
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) return false;
    if (negative && v != 0) return false;
    out = v;
    return true;
}

// Chunk size as strtoul reads base 16; false without a digit or past 32 bits.
inline bool parse_chunk_size(const std::string& text, std::uint32_t& out) {
    // Reads hexadecimal digits in the same way as parse_content_length, stopping at the first
    // other character, so a chunk extension is ignored: "1a;name=value" gives 26. Values above
    // 0xffffffff are refused here rather than cut down.
    errno = 0;
    char* end = nullptr;
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (end == text.c_str() || errno == ERANGE || v > 0xffffffffull) return false;
    if (negative && v != 0) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

template <class socket_type>
class Client;

template <class socket_type>
class ClientBase {
public:
    class Response;

    // Body stream over the answer's receive buffer.
    class Content : public std::istream {
        friend class ClientBase<socket_type>;

    public:
        // The stream reads straight from the response's buffer, so whatever it extracts is gone
        // from the buffer. Response declares buffer before body, so the buffer is built first and
        // outlives the stream.
        explicit Content(boost::asio::streambuf& streambuf)
            : std::istream(&streambuf), streambuf_(streambuf) {}
        ~Content() override = default;

        // All unread bytes, consumed: a second call returns "".
        std::string read_all() {
            // Copies every readable byte into a string before consuming them. On allocation
            // failure it returns an empty string and the bytes stay in the buffer.
            try {
                auto data = streambuf_.data();
                std::string s(boost::asio::buffers_begin(data), boost::asio::buffers_end(data));
                streambuf_.consume(streambuf_.size());
                return s;
            } catch (const std::bad_alloc&) {
                return {};
            }
        }

    private:
        boost::asio::streambuf& streambuf_;
    };

    // One answer: the receive buffer capped at the response limit, the parsed version, status and
    // fields, and body, a stream over whatever follows the head.
    class Response {
    public:
        explicit Response(std::size_t max_response_streambuf_size)
            : buffer(max_response_streambuf_size), body(buffer) {}
        boost::asio::streambuf buffer;
        std::string version;
        std::string status;
        Content body;
        HeaderMap fields;

        // True once the buffer has reached its cap; readers end with message_size then, as more
        // bytes may have been cut off.
        bool full() const { return buffer.size() == buffer.max_size(); }
    };

    // One socket with its flags and its time-out timer, shared between the pool and the session
    // using it. The pool may drop it while a session still holds it.
    class Connection : public std::enable_shared_from_this<Connection> {
    public:
        template <typename... Args>
        Connection(std::shared_ptr<ScopeRunner> runner_, std::int32_t timeout, Args&&... args)
            : runner(std::move(runner_)),
              default_timeout(timeout),
              socket(new socket_type(std::forward<Args>(args)...)) {}

        // The client's runner, copied into each connection so that handlers reaching it through
        // the session can check it even while the client is being destroyed.
        std::shared_ptr<ScopeRunner> runner;
        // Seconds used when arm_timer is given 0; Client<HTTP> passes settings.request_timeout as
        // it stands when the connection is made.
        std::int32_t default_timeout;
        std::unique_ptr<socket_type> socket;
        // Set while a session uses the connection; acquire_connection hands out only connections
        // where it is false, and end_request clears it.
        bool busy = false;
        // Whether a failed head read may move the request to a new connection. retry gives the new
        // connection false, so a request is retried at most once in a row.
        bool retry_allowed = true;
        // Cleared when the answer leaves the stream in an unknown place (no
        // framing, bytes past the message, a close announced): the connection
        // then leaves the pool.
        bool reusable = true;
        // On the system's clock, so that tests move the time-outs on a ManualClock.
        using Timer =
            boost::asio::basic_waitable_timer<win::SteadyClock, newkornel::ZelTimerWaitTraits>;
        std::unique_ptr<Timer> timer;

        // Replaces any earlier timer: destroying the old Timer cancels its wait, and its handler
        // then sees an error and does nothing. With both seconds and default_timeout at 0, no
        // timer runs. On expiry the handler cancels the socket's pending operations, which then
        // complete with operation_aborted. Example: connect_timeout 0 with request_timeout 5 gives
        // a 5-second connect step.
        void arm_timer(std::int32_t seconds = 0) {
            if (seconds == 0) seconds = default_timeout;
            if (seconds == 0) {
                timer = nullptr;
                return;
            }
            timer = std::make_unique<Timer>(socket->get_executor(), std::chrono::seconds(seconds));
            auto self = this->shared_from_this();
            timer->async_wait([self](const boost::system::error_code& ec) {
                if (!ec) {
                    boost::system::error_code ignored;
                    self->socket->lowest_layer().cancel(ignored);
                }
            });
        }

        void disarm_timer() {
            // Cancelling makes a pending wait complete with an error, so its handler leaves the
            // socket alone.
            if (timer) timer->cancel();
        }
    };

    // The state of one request across its steps. connection may be swapped by retry.
    // request_buffer keeps the whole request, head and body, because async_write reads its data
    // without consuming it, and a retry sends the same bytes again.
    class Session {
    public:
        Session(std::size_t max_response_streambuf_size, std::shared_ptr<Connection> connection_,
                std::unique_ptr<boost::asio::streambuf> request_buffer_)
            : connection(std::move(connection_)),
              request_buffer(std::move(request_buffer_)),
              response(std::make_shared<Response>(max_response_streambuf_size)) {}

        std::shared_ptr<Connection> connection;
        std::unique_ptr<boost::asio::streambuf> request_buffer;
        std::shared_ptr<Response> response;
        // Called when the request ends, with the connection it ended on and the result;
        // start_request fills it.
        std::function<void(const std::shared_ptr<Connection>&, const boost::system::error_code&)>
            on_done;
        // Set for HEAD, so that choose_framing reads no body whatever the fields say.
        bool head_request = false;
    };

    using ResponseCallback =
        std::function<void(std::shared_ptr<Response>, const boost::system::error_code&)>;

    ClientSettings settings;
    // Created on first use by acquire_connection or reject, under pool_mutex, and shared so that
    // callers can run it on their own threads.
    std::shared_ptr<boost::asio::io_context> io;

    virtual ~ClientBase() {
        // shut_down waits until no handler is inside and then bars all later ones, so no handler
        // touches members after this. close_all then cancels what is still pending on pooled
        // sockets.
        runner->shut_down();
        close_all();
    }
    ClientBase(const ClientBase&) = delete;
    ClientBase& operator=(const ClientBase&) = delete;

    // Synchronous request: runs `io` on the calling thread until no work is
    // left; throws boost::system::system_error when the request failed.
    std::shared_ptr<Response> run_request(const std::string& method, const std::string& path,
                                          std::string_view content,
                                          const HeaderMap& header = HeaderMap()) {
        // The callback only stores the result, and io->run returns once no work is left.
        // sync_requests counts synchronous calls in progress, and the last one to leave restarts
        // io, because run leaves the context stopped and a later run would otherwise return at
        // once. The Down guard does this even when run throws.
        std::shared_ptr<Response> response;
        boost::system::error_code error;
        start_request(
            method, path, content, header,
            [&response, &error](std::shared_ptr<Response> r, const boost::system::error_code& ec) {
                response = std::move(r);
                error = ec;
            });
        {
            std::lock_guard<std::mutex> lock(sync_mutex);
            ++sync_requests;
        }
        struct Down {
            ClientBase* self;
            ~Down() {
                std::lock_guard<std::mutex> lock(self->sync_mutex);
                if (--self->sync_requests == 0) self->io->restart();
            }
        } down{this};
        io->run();
        if (error) throw boost::system::system_error(error);
        return response;
    }

    // Asynchronous request; the completion runs once on the `io` thread, or
    // never when the client is destroyed first.
    void start_request(const std::string& method, const std::string& path, std::string_view content,
                       const HeaderMap& header, ResponseCallback&& request_callback_) {
        // Invalid text ends the request before any connection is taken; reject delivers
        // invalid_argument through io.
        if (!request_is_valid(method, path, header)) {
            reject(std::move(request_callback_));
            return;
        }
        auto request_buffer = build_request_head(method, path, header);
        auto connection = acquire_connection();
        auto session = std::make_shared<Session>(settings.response_limit, connection,
                                                 std::move(request_buffer));
        session->head_request = method == "HEAD";
        auto request_callback = std::make_shared<ResponseCallback>(std::move(request_callback_));
        // on_done holds the session only weakly: the session owns on_done, and a strong capture
        // would make the session own itself. end_request runs first, so the connection is already
        // free in the pool when the caller's callback starts another request. If the session is
        // gone, the callback is skipped.
        session->on_done = [this, session_weak = std::weak_ptr<Session>(session), request_callback](
                               const std::shared_ptr<Connection>& connection,
                               const boost::system::error_code& ec) {
            end_request(connection, ec);
            auto s = session_weak.lock();
            if (*request_callback && s) (*request_callback)(s->response, ec);
        };

        // The head from build_request_head is still open. A Content-Length line is added only for
        // a non-empty body when the caller gave neither Content-Length nor a Transfer-Encoding of
        // exactly "chunked" (field names match in any case). The blank line and the body follow.
        // Example: an 11-byte body with no such fields adds "Content-Length: 11".
        std::ostream write_stream(session->request_buffer.get());
        if (!content.empty()) {
            auto cl = header.find("Content-Length");
            bool chunked = false;
            for (auto range = header.equal_range("Transfer-Encoding"); range.first != range.second;
                 ++range.first)
                if (range.first->second == "chunked") chunked = true;
            if (cl == header.end() && !chunked)
                write_stream << "Content-Length: " << content.size() << "\r\n";
        }
        write_stream << "\r\n";
        write_stream.write(content.data(), static_cast<std::streamsize>(content.size()));
        open_and_send(session);
    }

    // Number of connections now in the pool (busy or idle).
    std::size_t pooled_connections() {
        std::lock_guard<std::mutex> lock(pool_mutex);
        return pool.size();
    }

protected:
    // Target host and port from the constructor; port is 0 when the port text could not be read.
    std::string host;
    unsigned short port;
    // The scheme's port; it is left out of the Host field when port equals it.
    unsigned short default_port;
    // Filled at the first acquire_connection with the target or, if settings.proxy is set by then,
    // the proxy. It is never recomputed, so later changes to settings.proxy have no effect.
    std::unique_ptr<std::pair<std::string, std::string>> lookup;  // host, port text
    // Connections in use, plus at most one idle connection after each end_request.
    std::unordered_set<std::shared_ptr<Connection>> pool;
    std::mutex pool_mutex;
    std::shared_ptr<ScopeRunner> runner;
    // Guarded by sync_mutex.
    std::size_t sync_requests = 0;
    std::mutex sync_mutex;

    // io is not created here; acquire_connection or reject creates it on the first request.
    ClientBase(const std::string& host_port, unsigned short default_port_)
        : default_port(default_port_), runner(std::make_shared<ScopeRunner>()) {
        auto parsed = parse_host_port(host_port, default_port_);
        host = std::move(parsed.first);
        port = parsed.second;
    }

    // Builds a connection on io; acquire_connection and retry call it while holding pool_mutex.
    virtual std::shared_ptr<Connection> make_connection() = 0;
    virtual void open_and_send(const std::shared_ptr<Session>& session) = 0;

    // Takes the first idle connection found in the pool, or makes and adds a new one. The flags
    // are reset because a reused connection still carries those of its last request. Example:
    // proxy "proxy.test" with no port gives lookup ("proxy.test", "8080").
    std::shared_ptr<Connection> acquire_connection() {
        std::lock_guard<std::mutex> lock(pool_mutex);
        if (!io) io = std::make_shared<boost::asio::io_context>();
        std::shared_ptr<Connection> connection;
        for (auto& c : pool)
            if (!c->busy) {
                connection = c;
                break;
            }
        if (!connection) {
            connection = make_connection();
            pool.emplace(connection);
        }
        connection->retry_allowed = true;
        connection->busy = true;
        connection->reusable = true;
        if (!lookup) {
            if (settings.proxy.empty()) {
                lookup = std::make_unique<std::pair<std::string, std::string>>(
                    host, std::to_string(port));
            } else {
                auto p = parse_host_port(settings.proxy, 8080);
                lookup = std::make_unique<std::pair<std::string, std::string>>(
                    p.first, std::to_string(p.second));
            }
        }
        return connection;
    }

    std::unique_ptr<boost::asio::streambuf> build_request_head(const std::string& method,
                                                               const std::string& path,
                                                               const HeaderMap& header) const {
        std::string corrected_path = path.empty() ? "/" : path;
        if (!settings.proxy.empty() &&
            std::is_same<socket_type, boost::asio::ip::tcp::socket>::value)
            corrected_path = "http://" + host + ':' + std::to_string(port) + corrected_path;
        auto request_buffer = std::make_unique<boost::asio::streambuf>();
        std::ostream write_stream(request_buffer.get());
        write_stream << method << " " << corrected_path << " HTTP/1.1\r\n";
        write_stream << "Host: " << host;
        // "example" with port 8080 on HTTP gives "Host: example:8080"; with port 80 it gives just
        // "Host: example".
        if (port != default_port) write_stream << ':' << std::to_string(port);
        write_stream << "\r\n";
        // Fields go out in the multimap's unspecified iteration order, and the head is left open
        // for start_request to finish.
        for (auto& h : header) write_stream << h.first << ": " << h.second << "\r\n";
        return request_buffer;
    }

    // Refuses an empty method, any non-token character in the method, an empty field name, and a
    // CR, LF or NUL in the path or in any field name or value. Example: "GET " fails on its space,
    // and a value holding CR LF fails because it would start a new field.
    static bool request_is_valid(const std::string& method, const std::string& path,
                                 const HeaderMap& header) {
        if (method.empty()) return false;
        for (char c : method)
            if (!detail::is_tchar(static_cast<unsigned char>(c))) return false;
        if (detail::has_line_break(path)) return false;
        for (auto& h : header)
            if (h.first.empty() || detail::has_line_break(h.first) ||
                detail::has_line_break(h.second))
                return false;
        return true;
    }

    // A request refused before anything is sent still completes once, on `io`.
    void reject(ResponseCallback&& callback) {
        {
            std::lock_guard<std::mutex> lock(pool_mutex);
            // io must exist before posting, as this may be the client's first request.
            if (!io) io = std::make_shared<boost::asio::io_context>();
        }
        auto response = std::make_shared<Response>(settings.response_limit);
        // Posting keeps the callback out of start_request itself, and the runner check drops it if
        // the client is gone by then. The response passed along is empty.
        boost::asio::post(*io, [runner = runner, response, callback = std::move(callback)] {
            auto lock = runner->try_enter();
            if (!lock) return;
            if (callback)
                callback(response, make_error_code(boost::system::errc::invalid_argument));
        });
    }

    void end_request(const std::shared_ptr<Connection>& connection,
                     const boost::system::error_code& ec) {
        // Marks the connection free, then walks the pool once. The finished connection leaves if
        // the request failed or the answer made it unreusable; busy ones stay; the first idle one
        // met stays and every other idle one is erased. Example: pool {A busy, B idle, C finished
        // without error} keeps A and whichever of B and C the walk meets first.
        std::lock_guard<std::mutex> lock(pool_mutex);
        connection->busy = false;
        bool kept_idle = false;
        for (auto it = pool.begin(); it != pool.end();) {
            if (*it == connection && (ec || !connection->reusable)) {
                it = pool.erase(it);
            } else if ((*it)->busy) {
                ++it;
            } else if (!kept_idle) {
                kept_idle = true;
                ++it;
            } else {
                it = pool.erase(it);
            }
        }
    }

    void close_all() {
        // Cancels the pending operations and the timer of each pooled connection and empties the
        // pool. Handlers that run afterwards meet the shut-down runner and return.
        std::lock_guard<std::mutex> lock(pool_mutex);
        for (auto it = pool.begin(); it != pool.end();) {
            boost::system::error_code ignored;
            (*it)->socket->lowest_layer().cancel(ignored);
            (*it)->disarm_timer();
            it = pool.erase(it);
        }
    }

    using Then = std::function<void(const std::shared_ptr<Session>&)>;

    // Resolve and connect; `then` continues on the open TCP connection. A
    // numeric address needs no resolver thread.
    void connect(const std::shared_ptr<Session>& session, Then then) {
        // A numeric host skips the resolver: its single endpoint is wrapped as resolver results,
        // and connect_to starts from a posted handler, so it still runs on io as a resolver
        // completion would. lookup->second comes from std::to_string, so stoul always reads it.
        boost::system::error_code not_numeric;
        const auto address = boost::asio::ip::make_address(lookup->first, not_numeric);
        if (!not_numeric) {
            const auto results = boost::asio::ip::tcp::resolver::results_type::create(
                boost::asio::ip::tcp::endpoint(
                    address, static_cast<unsigned short>(std::stoul(lookup->second))),
                lookup->first, lookup->second);
            boost::asio::post(*io, [this, session, results, then = std::move(then)]() mutable {
                auto lock = session->connection->runner->try_enter();
                if (!lock) return;
                connect_to(session, results, std::move(then));
            });
            return;
        }
        // The resolver stays alive through its own capture until its completion runs.
        // address_configured asks only for address families configured on this machine, and a
        // resolution error ends the request.
        auto resolver = std::make_shared<boost::asio::ip::tcp::resolver>(*io);
        resolver->async_resolve(lookup->first, lookup->second,
                                boost::asio::ip::resolver_base::address_configured,
                                [this, session, resolver, then = std::move(then)](
                                    const boost::system::error_code& ec,
                                    boost::asio::ip::tcp::resolver::results_type results) mutable {
                                    auto lock = session->connection->runner->try_enter();
                                    if (!lock) return;
                                    if (ec) {
                                        session->on_done(session->connection, ec);
                                        return;
                                    }
                                    connect_to(session, results, std::move(then));
                                });
    }

    void connect_to(const std::shared_ptr<Session>& session,
                    const boost::asio::ip::tcp::resolver::results_type& results, Then then) {
        // The connect step uses connect_timeout, with 0 falling back to the connection's default.
        // async_connect tries the results in order until one connects.
        session->connection->arm_timer(settings.connect_timeout);
        boost::asio::async_connect(
            session->connection->socket->lowest_layer(), results,
            [session, then = std::move(then)](const boost::system::error_code& ec,
                                              const boost::asio::ip::tcp::endpoint&) {
                session->connection->disarm_timer();
                auto lock = session->connection->runner->try_enter();
                if (!lock) return;
                if (ec) {
                    session->on_done(session->connection, ec);
                    return;
                }
                // Nagle's algorithm is switched off so that a small request goes out at once; a
                // failure to set it is ignored.
                boost::system::error_code ignored;
                session->connection->socket->lowest_layer().set_option(
                    boost::asio::ip::tcp::no_delay(true), ignored);
                then(session);
            });
    }

    void send_request(const std::shared_ptr<Session>& session) {
        // Writes the whole request buffer under the default time-out. A write error ends the
        // request without a retry; success goes on to reading the head.
        session->connection->arm_timer();
        boost::asio::async_write(*session->connection->socket, session->request_buffer->data(),
                                 [this, session](const boost::system::error_code& ec, std::size_t) {
                                     session->connection->disarm_timer();
                                     auto lock = session->connection->runner->try_enter();
                                     if (!lock) return;
                                     if (ec) {
                                         session->on_done(session->connection, ec);
                                         return;
                                     }
                                     read_response_head(session);
                                 });
    }

    void finish(const std::shared_ptr<Session>& session, const boost::system::error_code& ec) {
        // Every path ends here or in a direct on_done call, which frees the connection before the
        // caller is told.
        session->on_done(session->connection, ec);
    }

    void read_response_head(const std::shared_ptr<Session>& session) {
        session->connection->arm_timer();
        // Reads until the blank line that ends the head. not_found means the buffer reached
        // response_limit first; that case, like a full buffer after success, ends with
        // message_size. Any other error goes to retry first.
        boost::asio::async_read_until(
            *session->connection->socket, session->response->buffer, "\r\n\r\n",
            [this, session](const boost::system::error_code& ec, std::size_t bytes_transferred) {
                session->connection->disarm_timer();
                auto lock = session->connection->runner->try_enter();
                if (!lock) return;
                auto& response = *session->response;
                if ((!ec || ec == boost::asio::error::not_found) && response.full()) {
                    finish(session, make_error_code(boost::system::errc::message_size));
                    return;
                }
                if (ec) {
                    if (!retry(session, ec)) finish(session, ec);
                    return;
                }
                {
                    std::lock_guard<std::mutex> plock(pool_mutex);
                    // A head arrived, so a failed head read on a later request over this
                    // connection may be retried again.
                    session->connection->retry_allowed = true;
                }
                // async_read_until may read past the delimiter, and extra counts those bytes.
                // Example: 50 bytes in the buffer with the delimiter ending at 38 gives extra 12.
                const std::size_t extra = response.buffer.size() - bytes_transferred;
                if (!parse_response_head(response.body, response.version, response.status,
                                         response.fields)) {
                    finish(session, make_error_code(boost::system::errc::protocol_error));
                    return;
                }
                choose_framing(session, extra);
            });
    }

    // Moves a request whose head read failed to a fresh connection, once.
    bool retry(const std::shared_ptr<Session>& session, const boost::system::error_code& ec) {
        // A time-out or shut-down (operation_aborted) is never retried, nor is a connection
        // already marked as a retry or one no longer in the pool. Otherwise, under one lock, the
        // old connection leaves the pool and a new one, busy and not retryable, takes its place.
        if (ec == boost::asio::error::operation_aborted) return false;
        {
            std::lock_guard<std::mutex> lock(pool_mutex);
            if (!session->connection->retry_allowed) return false;
            auto it = pool.find(session->connection);
            if (it == pool.end()) return false;
            pool.erase(it);
            session->connection = make_connection();
            session->connection->retry_allowed = false;
            session->connection->busy = true;
            pool.emplace(session->connection);
        }
        // Bytes of the failed answer must not precede the new one.
        auto& buffer = session->response->buffer;
        buffer.consume(buffer.size());
        // The request buffer still holds the whole request, so open_and_send connects the new
        // socket and sends the request again.
        open_and_send(session);
        return true;
    }

    // Checks every field of that name; values compare exactly, case included.
    static bool field_is(const HeaderMap& fields, const char* name, const char* value) {
        for (auto range = fields.equal_range(name); range.first != range.second; ++range.first)
            if (range.first->second == value) return true;
        return false;
    }

    void choose_framing(const std::shared_ptr<Session>& session, std::size_t extra) {
        auto& response = *session->response;
        auto& connection = *session->connection;
        // A close announced by the server takes the connection out of the pool after this request,
        // whatever the framing.
        if (field_is(response.fields, "Connection", "close")) connection.reusable = false;

        // Answers that never carry a body, whatever their fields say.
        const int code = std::atoi(response.status.c_str());
        // atoi reads the leading number of the status, so "204 No Content" gives 204. HEAD
        // answers, 1xx, 204 and 304 end at the head, and any extra bytes already read leave the
        // stream position unknown.
        if (session->head_request || (code >= 100 && code < 200) || code == 204 || code == 304) {
            if (extra > 0) connection.reusable = false;
            finish(session, {});
            return;
        }

        // Only the first Content-Length found is used. Example: length 6 with extra 2 reads 4 more
        // bytes. Length 6 with extra 6 ends at once. Length 6 with extra 9 also ends, but the
        // connection becomes unreusable because 3 bytes belong to no known message.
        auto cl = response.fields.find("Content-Length");
        if (cl != response.fields.end()) {
            std::uint64_t length = 0;
            if (!parse_content_length(cl->second, length) || length > 0xffffffffull) {
                finish(session, make_error_code(boost::system::errc::protocol_error));
                return;
            }
            if (length <= extra) {
                if (length < extra) connection.reusable = false;
                finish(session, {});
                return;
            }
            read_by_length(session, static_cast<std::uint32_t>(length - extra));
            return;
        }
        if (field_is(response.fields, "Transfer-Encoding", "chunked")) {
            // Chunk data is gathered in a separate buffer with the same cap and put back into the
            // response buffer at the end.
            auto chunks = std::make_shared<boost::asio::streambuf>(settings.response_limit);
            read_chunk_line(session, chunks);
            return;
        }
        // Versions compare as text, so "1.0" sorts below "1.1". Such answers, and those announcing
        // a close, are read until the server closes.
        if (response.version < "1.1" || field_is(response.fields, "Connection", "close")) {
            connection.reusable = false;
            read_to_end(session);
            return;
        }
        // No framing: what follows may still be on its way.
        connection.reusable = false;
        finish(session, {});
    }

    void read_by_length(const std::shared_ptr<Session>& session, std::uint32_t remaining) {
        session->connection->arm_timer();
        // transfer_exactly reads just the missing bytes and appends them to those already in the
        // buffer. A buffer at its cap ends with message_size, as the body may have been cut short.
        boost::asio::async_read(*session->connection->socket, session->response->buffer,
                                boost::asio::transfer_exactly(remaining),
                                [this, session](const boost::system::error_code& ec, std::size_t) {
                                    session->connection->disarm_timer();
                                    auto lock = session->connection->runner->try_enter();
                                    if (!lock) return;
                                    if (ec) {
                                        finish(session, ec);
                                    } else if (session->response->full()) {
                                        finish(session,
                                               make_error_code(boost::system::errc::message_size));
                                    } else {
                                        finish(session, {});
                                    }
                                });
    }

    void read_to_end(const std::shared_ptr<Session>& session) {
        session->connection->arm_timer();
        // There is no completion condition, so the read goes on until an error. End of file is the
        // normal end and counts as success, as does a truncated stream when is_stream_truncated
        // says so.
        boost::asio::async_read(*session->connection->socket, session->response->buffer,
                                [this, session](const boost::system::error_code& ec, std::size_t) {
                                    session->connection->disarm_timer();
                                    auto lock = session->connection->runner->try_enter();
                                    if (!lock) return;
                                    if (ec == boost::asio::error::eof || is_stream_truncated(ec)) {
                                        finish(session, {});
                                    } else if (ec) {
                                        finish(session, ec);
                                    } else if (session->response->full()) {
                                        finish(session,
                                               make_error_code(boost::system::errc::message_size));
                                    } else {
                                        finish(session, {});
                                    }
                                });
    }

    // A TLS peer that closes without close_notify ends a body read to the end.
    static bool is_stream_truncated(const boost::system::error_code& ec);

    // Chunk-size line, or (after the last chunk) one trailer line.
    void read_chunk_line(const std::shared_ptr<Session>& session,
                         const std::shared_ptr<boost::asio::streambuf>& chunks,
                         bool in_trailer = false) {
        session->connection->arm_timer();
        // Reads one line into the response buffer and takes it out through the body stream;
        // getline leaves the CR, which pop_back removes.
        boost::asio::async_read_until(
            *session->connection->socket, session->response->buffer, "\r\n",
            [this, session, chunks, in_trailer](const boost::system::error_code& ec,
                                                std::size_t bytes_transferred) {
                session->connection->disarm_timer();
                auto lock = session->connection->runner->try_enter();
                if (!lock) return;
                auto& response = *session->response;
                if ((!ec || ec == boost::asio::error::not_found) && response.full()) {
                    finish(session, make_error_code(boost::system::errc::message_size));
                    return;
                }
                if (ec) {
                    finish(session, ec);
                    return;
                }
                std::string line;
                std::getline(response.body, line);
                if (!line.empty()) line.pop_back();
                const std::size_t avail = response.buffer.size();
                (void)bytes_transferred;
                // In the trailer, an empty line ends the message and any other line is read and
                // dropped.
                if (in_trailer) {
                    if (line.empty())
                        finish_chunks(session, chunks);
                    else
                        read_chunk_line(session, chunks, true);  // trailer field: dropped
                    return;
                }
                std::uint32_t size = 0;
                // Sizes above 0xfffffffd are refused so that size plus its CR LF still fits 32
                // bits; an empty size line is a protocol error.
                if (line.empty() || !parse_chunk_size(line, size) || size > 0xfffffffdu) {
                    finish(session, make_error_code(boost::system::errc::protocol_error));
                    return;
                }
                // Size 0 marks the last chunk, and trailer lines follow it.
                if (size == 0) {
                    read_chunk_line(session, chunks, true);
                    return;
                }
                // need counts the data plus its CR LF, and avail is what the buffer already holds
                // past the size line. Example: line "1a" gives size 26 and need 28; with avail 10,
                // another 18 bytes are read.
                const std::uint64_t need = std::uint64_t(size) + 2;
                if (need > avail) {
                    session->connection->arm_timer();
                    boost::asio::async_read(
                        *session->connection->socket, response.buffer,
                        boost::asio::transfer_exactly(need - avail),
                        [this, session, chunks, size](const boost::system::error_code& ec,
                                                      std::size_t) {
                            session->connection->disarm_timer();
                            auto lock = session->connection->runner->try_enter();
                            if (!lock) return;
                            if (ec) {
                                finish(session, ec);
                            } else if (session->response->buffer.size() < std::size_t(size) + 2) {
                                finish(session, make_error_code(boost::system::errc::message_size));
                            } else {
                                take_chunk(session, chunks, size);
                            }
                        });
                } else {
                    take_chunk(session, chunks, size);
                }
            });
    }

    void take_chunk(const std::shared_ptr<Session>& session,
                    const std::shared_ptr<boost::asio::streambuf>& chunks, std::uint32_t size) {
        // Checks that the chunk fits under the cap of chunks, copies size bytes from the front of
        // the response buffer, then consumes them along with the two bytes after them. Reaching
        // the cap exactly also ends with message_size, as the body might go on.
        auto& buffer = session->response->buffer;
        if (chunks->max_size() - chunks->size() < size) {
            finish(session, make_error_code(boost::system::errc::message_size));
            return;
        }
        auto data = buffer.data();
        const std::size_t copied = boost::asio::buffer_copy(chunks->prepare(size), data, size);
        chunks->commit(copied);
        buffer.consume(std::size_t(size) + 2);  // data and its CR LF
        if (chunks->size() == chunks->max_size()) {
            finish(session, make_error_code(boost::system::errc::message_size));
            return;
        }
        read_chunk_line(session, chunks);
    }

    void finish_chunks(const std::shared_ptr<Session>& session,
                       const std::shared_ptr<boost::asio::streambuf>& chunks) {
        auto& buffer = session->response->buffer;
        // Bytes past the message: kept after the body, and the connection is
        // not reused because they belong to nobody.
        if (buffer.size() > 0) {
            session->connection->reusable = false;
            // Fails with message_size when the response buffer's cap cannot take the joined chunk
            // data.
            if (buffer.max_size() - buffer.size() < chunks->size()) {
                finish(session, make_error_code(boost::system::errc::message_size));
                return;
            }
            // The leftover bytes are set aside and the response buffer is emptied, then refilled
            // with the joined chunk data followed by the leftover, so body reads see the data
            // first.
            boost::asio::streambuf rest;
            rest.commit(boost::asio::buffer_copy(rest.prepare(buffer.size()), buffer.data()));
            buffer.consume(buffer.size());
            buffer.commit(boost::asio::buffer_copy(buffer.prepare(chunks->size()), chunks->data()));
            buffer.commit(boost::asio::buffer_copy(buffer.prepare(rest.size()), rest.data()));
        } else {
            buffer.commit(boost::asio::buffer_copy(buffer.prepare(chunks->size()), chunks->data()));
        }
        finish(session, {});
    }
};

template <class socket_type>
inline bool ClientBase<socket_type>::is_stream_truncated(const boost::system::error_code&) {
    // For this template the answer is always false, so on plain TCP only end of file ends such a
    // body without an error.
    return false;
}

using HTTP = boost::asio::ip::tcp::socket;

template <>
class Client<HTTP> : public ClientBase<HTTP> {
public:
    // Port 80 applies unless host_port names one.
    explicit Client(const std::string& host_port) : ClientBase<HTTP>(host_port, 80) {}

protected:
    std::shared_ptr<Connection> make_connection() override {
        // A connection takes request_timeout, as it stands when the connection is made, as its
        // default step time-out.
        return std::make_shared<Connection>(runner, settings.request_timeout, *io);
    }

    void open_and_send(const std::shared_ptr<Session>& session) override {
        // An open socket, from a connection the pool kept, is written to at once; a new or retried
        // connection connects first and sends once it is connected.
        if (session->connection->socket->is_open()) {
            send_request(session);
            return;
        }
        connect(session, [this](const std::shared_ptr<Session>& s) { send_request(s); });
    }
};

}  // namespace SimpleWeb
