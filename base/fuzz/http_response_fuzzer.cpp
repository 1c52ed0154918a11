// A server's answer bytes through the HTTP client: status line, fields,
// Content-Length, chunk sizes, chunk data and trailers, and what follows the
// message on a kept connection. The client runs over an in-memory stream that
// hands the bytes out in pieces of a chosen size.
//
// First byte: bit 0 a HEAD request, bits 1-2 the response limit, bits 3-4
// the size of each read; the rest is what the server sends. Two requests run
// one after the other, so the second reads whatever the first left on a pooled
// connection. Inputs over 64 KiB are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/webreport/client_http.h"

namespace {

// The server's bytes, shared by every connection the client opens (a retry
// opens a new one and reads on).
struct Feed {
    std::string_view bytes;
    std::size_t step = 1;
};
Feed g_feed;

// The smallest stream the client needs: reads and writes complete through the
// io_context, as a socket's would.
class MemoryStream {
public:
    using executor_type = boost::asio::io_context::executor_type;
    using lowest_layer_type = MemoryStream;

    explicit MemoryStream(boost::asio::io_context& io) : io_(io) {}

    executor_type get_executor() { return io_.get_executor(); }
    lowest_layer_type& lowest_layer() { return *this; }
    void cancel(boost::system::error_code& ec) { ec = {}; }
    bool is_open() const { return true; }

    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        const std::size_t n = boost::asio::buffer_size(buffers);
        boost::asio::post(io_, [h = std::forward<Handler>(handler), n]() mutable {
            h(boost::system::error_code(), n);
        });
    }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        std::size_t n =
            std::min({boost::asio::buffer_size(buffers), g_feed.step, g_feed.bytes.size()});
        boost::system::error_code ec;
        if (boost::asio::buffer_size(buffers) > 0 && n == 0) {
            ec = boost::asio::error::eof;
        } else {
            n = boost::asio::buffer_copy(buffers, boost::asio::buffer(g_feed.bytes.data(), n));
            g_feed.bytes.remove_prefix(n);
        }
        boost::asio::post(io_, [h = std::forward<Handler>(handler), ec, n]() mutable { h(ec, n); });
    }

private:
    boost::asio::io_context& io_;
};

class MemoryClient : public SimpleWeb::ClientBase<MemoryStream> {
public:
    MemoryClient() : ClientBase<MemoryStream>("fuzz.invalid", 80) {}

protected:
    std::shared_ptr<Connection> make_connection() override {
        return std::make_shared<Connection>(runner, settings.request_timeout, *io);
    }
    void open_and_send(const std::shared_ptr<Session>& session) override { send_request(session); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    static const std::uint32_t kLimits[] = {1u << 20, 16, 300, 4096};
    static const std::size_t kSteps[] = {1 << 16, 1, 7, 512};
    const bool head = data[0] & 1;
    const std::uint32_t limit = kLimits[(data[0] >> 1) & 3];
    g_feed.step = kSteps[(data[0] >> 3) & 3];
    g_feed.bytes = std::string_view(reinterpret_cast<const char*>(data + 1), size - 1);

    MemoryClient client;
    client.settings.response_limit = limit;
    for (int i = 0; i < 2; ++i) {
        try {
            auto response = client.run_request(head ? "HEAD" : "GET", "/", "");
            if (!response) __builtin_trap();
            // Nothing the server says may grow an answer past the limit.
            if (response->buffer.size() > limit) __builtin_trap();
            const std::string body = response->body.read_all();
            if (body.size() > limit) __builtin_trap();
        } catch (const boost::system::system_error&) {
        }
    }
    return 0;
}
