/*
 * Tests the HTTP client from client_http.h against loopback ScriptedServer instances. The checks
 * cover its header map, its parsing helpers, how answers are framed, the exact request text it
 * sends, connection pooling, retries and time-outs. Each networked test starts a server with one
 * script per accepted connection and points a Client at hostPort(). It then runs the request with
 * the request() helper, which drives the client's io_context on the test thread. Results are
 * checked on the Outcome and on the server's accepts() and requests() counters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "base/tests/web_test_server.h"
#include "base/webreport/client_http.h"
#include "platform/win/clock.h"

namespace {

using Client = SimpleWeb::Client<SimpleWeb::HTTP>;
using Response = SimpleWeb::ClientBase<SimpleWeb::HTTP>::Response;
using webtest::Peer;
using webtest::ScriptedServer;
namespace errc = boost::system::errc;

// Collects what the completion handler saw. calls counts invocations, so a test can check that the
// handler ran exactly once, even on failure.
struct Outcome {
    int calls = 0;
    std::shared_ptr<Response> response;
    boost::system::error_code error;
};

// Runs one asynchronous request to completion on this thread.
Outcome request(Client& client, const std::string& method, const std::string& path,
                const std::string& body = "",
                const SimpleWeb::HeaderMap& header = SimpleWeb::HeaderMap()) {
    // The handler captures out by reference. That works because run() below returns only after the
    // request's handlers have finished, before out is returned.
    Outcome out;
    client.start_request(method, path, body, header,
                         [&out](std::shared_ptr<Response> r, const boost::system::error_code& ec) {
                             ++out.calls;
                             out.response = std::move(r);
                             out.error = ec;
                         });
    // An io_context that ran out of work stays stopped, and run() would return at once, so it is
    // restarted first. The restart after run() leaves the loop runnable for the next request,
    // including a run_request on the same client.
    client.io->restart();
    client.io->run();
    client.io->restart();
    return out;
}

// A port on which nothing listens.
unsigned short deadPort() {
    // Binds to port 0 on loopback so the system picks a free port, and reads the number back with
    // getsockname. It closes the socket without listening, so a later connect there is refused.
    // Results of socket and bind are not checked.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Lookups ignore case, and emplace keeps both Set-Cookie entries, so count finds 2. Names
// differing only in case hash alike, the empty name hashes to 0, and a name is not equal to a
// longer name it prefixes.
TEST(WebHeaderMap, CaseInsensitiveAndKeepsDuplicates) {
    SimpleWeb::HeaderMap map;
    map.emplace("Set-Cookie", "a=1");
    map.emplace("set-cookie", "b=2");
    map.emplace("Content-Type", "text/plain");
    EXPECT_EQ(map.count("SET-COOKIE"), 2u);
    ASSERT_NE(map.find("content-type"), map.end());
    EXPECT_EQ(map.find("CONTENT-TYPE")->second, "text/plain");
    SimpleWeb::HeaderNameHash hash;
    EXPECT_EQ(hash("Content-Length"), hash("content-LENGTH"));
    EXPECT_NE(hash("Content-Length"), hash("Content-Type"));
    EXPECT_EQ(hash(""), 0u);
    EXPECT_FALSE(SimpleWeb::HeaderNameEqual()("ab", "abc"));
}

// A name with no colon takes the default port. Text after the colon is read as a number that may
// start with a space, and trailing letters are ignored ("81abc" gives 81). An empty or non-numeric
// port gives 0.
TEST(WebParseHostPort, Table) {
    const struct {
        const char* text;
        unsigned short defaultPort;
        const char* host;
        unsigned short port;
    } cases[] = {
        {"srv", 80, "srv", 80},         {"srv", 443, "srv", 443},     {"srv:8443", 80, "srv", 8443},
        {"srv:70000", 80, "srv", 4464}, {"srv:", 80, "srv", 0},       {"srv:x1", 80, "srv", 0},
        {"srv: 81", 80, "srv", 81},     {"srv:81abc", 80, "srv", 81},
    };
    // Each expectation streams the case text, so a failure names its row.
    for (auto& c : cases) {
        const auto r = SimpleWeb::parse_host_port(c.text, c.defaultPort);
        EXPECT_EQ(r.first, c.host) << c.text;
        EXPECT_EQ(r.second, c.port) << c.text;
    }
}

// On success, the version is the text between "HTTP/" and the first space, and the status is the
// rest of the line without its line ending. A head with no space after the version, or one too
// short, is rejected.
TEST(WebParser, StatusLineAndFieldsOnBuffers) {
    const struct {
        const char* head;
        bool ok;
        const char* version;
        const char* status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true, "1.1", "200 OK"},
        {"HTTP/1.1 204\r\n\r\n", true, "1.1", "204"},
        {"HTTP/1.0 404 Not Found\r\n\r\n", true, "1.0", "404 Not Found"},
        {"HTTP/1.1200OK\r\n\r\n", false, "", ""},
        {"HTTP/1.1 \r\n", true, "1.1", ""},               // the CR is the line's last byte
        {"HTTP/1.1 ", false, "", ""},                     // the space is
        {"H 1\r\n", false, "", ""},                       // five bytes or fewer
        {"HTTP 200 OK\r\n", true, "200 OK\r", "200 OK"},  // space before offset 5
        {"", false, "", ""},
    };
    // Each row parses from a fresh stream. Version and status are compared only when the parse
    // succeeded.
    for (auto& c : cases) {
        std::istringstream in(c.head);
        std::string version, status;
        SimpleWeb::HeaderMap fields;
        EXPECT_EQ(SimpleWeb::parse_response_head(in, version, status, fields), c.ok) << c.head;
        if (c.ok) {
            EXPECT_EQ(version, c.version) << c.head;
            EXPECT_EQ(status, c.status) << c.head;
        }
    }

    // Field parsing: "X-A:   v  " yields "v  " (leading spaces dropped, trailing kept), while a
    // leading tab is kept. An empty value is still a field, and duplicates are kept. "End:" is an
    // ordinary empty field, and the first line without a colon ends the head.
    std::istringstream in(
        "X-A:   v  \r\nX:\r\nTab:\tt\r\nSet-Cookie: a\r\nSet-Cookie: b\r\nEnd:\r\n"
        "no colon\r\nLate: 1\r\n");
    const auto fields = SimpleWeb::parse_fields(in);
    ASSERT_EQ(fields.count("x-a"), 1u);
    EXPECT_EQ(fields.find("x-a")->second, "v  ");
    ASSERT_EQ(fields.count("X"), 1u);
    EXPECT_EQ(fields.find("X")->second, "");
    EXPECT_EQ(fields.find("Tab")->second, "\tt");
    EXPECT_EQ(fields.count("Set-Cookie"), 2u);
    EXPECT_EQ(fields.count("Late"), 0u);  // the line without a colon ended the head
    std::string rest;
    // getline drops the newline but keeps the CR, hence "Late: 1\r". The colon-less line was
    // consumed, so the next line is what remains.
    std::getline(in, rest);
    EXPECT_EQ(rest, "Late: 1\r");
}

// Content-Length is decimal into 64 bits. A leading space or plus is accepted and trailing letters
// are ignored, while a minus sign or empty text is rejected. 18446744073709551615 is 2^64−1 and
// fits, but twenty nines exceed it and fail.
TEST(WebParser, NumberReaders) {
    const struct {
        const char* text;
        bool ok;
        std::uint64_t value;
    } lengths[] = {
        {"0", true, 0},
        {" 12", true, 12},
        {"+7", true, 7},
        {"5abc", true, 5},
        {"abc", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"99999999999999999999", false, 0},
        {"18446744073709551615", true, 18446744073709551615ull},
    };
    for (auto& c : lengths) {
        std::uint64_t v = 0;
        EXPECT_EQ(SimpleWeb::parse_content_length(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Chunk sizes are hex into 32 bits. An extension after ';' is ignored ("a;ext=1" is 10), and a
    // 0x prefix is accepted ("0x1F" is 31). "ffffffff" is the largest value, and "100000000" is
    // 2^32, one past it, so it fails.
    const struct {
        const char* text;
        bool ok;
        std::uint32_t value;
    } chunks[] = {
        {"5", true, 5},          {"a;ext=1", true, 10},
        {"0x1F", true, 31},      {" A", true, 10},
        {"zz", false, 0},        {"", false, 0},
        {"-1", false, 0},        {"ffffffff", true, 0xffffffffu},
        {"100000000", false, 0},
    };
    for (auto& c : chunks) {
        std::uint32_t v = 0;
        EXPECT_EQ(SimpleWeb::parse_chunk_size(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(WebContent, ReadAllConsumes) {
    Response r(100);
    // Writes straight into the response's buffer, as received bytes would land. read_all then
    // drains them, so the second call finds nothing.
    std::ostream(&r.buffer) << "hello";
    EXPECT_EQ(r.body.read_all(), "hello");
    EXPECT_EQ(r.body.read_all(), "");
}

// Every answer framing, through a real socket: the server writes the raw
// answer in one piece and closes.
TEST(WebFraming, AnswersTable) {
    // Success is compared as error value 0. -1 in the error column means the connection ended
    // early and asio's eof is expected.
    const int ok = 0;
    const struct {
        const char* name;
        const char* method;
        std::string answer;
        std::uint32_t limit;
        int error;  // errc value, or -1 for end of stream
        const char* status;
        std::string body;
    } cases[] = {
        {"length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 0xffffffffu, ok,
         "200 OK", "hello"},
        {"length 0", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0xffffffffu, ok,
         "200 OK", ""},
        {"more than length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcd", 0xffffffffu,
         ok, "200 OK", "abcd"},
        {"lower-case length", "GET", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc", 0xffffffffu,
         ok, "200 OK", "abc"},
        {"204", "GET", "HTTP/1.1 204\r\n\r\n", 0xffffffffu, ok, "204", ""},
        {"no space", "GET", "HTTP/1.1200OK\r\n\r\n", 0xffffffffu, errc::protocol_error, "", ""},
        {"chunks", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         0xffffffffu, ok, "200 OK", "hello"},
        {"two chunks", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         0xffffffffu, ok, "200 OK", "abcde"},
        {"chunk extension", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na;ext=1\r\n0123456789\r\n0\r\n\r\n",
         0xffffffffu, ok, "200 OK", "0123456789"},
        {"trailer dropped", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n",
         0xffffffffu, ok, "200 OK", "abc"},
        {"chunk size zz", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n", 0xffffffffu,
         errc::protocol_error, "200 OK", ""},
        {"empty chunk size", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\nhello\r\n", 0xffffffffu,
         errc::protocol_error, "200 OK", ""},
        {"chunk size overflows", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffff\r\nab", 0xffffffffu,
         errc::protocol_error, "200 OK", ""},
        {"chunk size past 32 bits", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\nab", 0xffffffffu,
         errc::protocol_error, "200 OK", ""},
        {"gzip, chunked read to close", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n",
         0xffffffffu, ok, "200 OK", "5\r\nhello\r\n0\r\n\r\n"},
        {"1.0 until close", "GET", "HTTP/1.0 200 OK\r\n\r\nuntil close", 0xffffffffu, ok, "200 OK",
         "until close"},
        {"1.1 unframed", "GET", "HTTP/1.1 200 OK\r\n\r\nxy", 0xffffffffu, ok, "200 OK", "xy"},
        {"HEAD with length", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 0xffffffffu,
         ok, "200 OK", ""},
        {"304 with length", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n",
         0xffffffffu, ok, "304 Not Modified", ""},
        {"100 with length", "GET", "HTTP/1.1 100 Continue\r\nContent-Length: 10\r\n\r\n",
         0xffffffffu, ok, "100 Continue", ""},
        {"length not a number", "GET", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n",
         0xffffffffu, errc::protocol_error, "200 OK", ""},
        {"length past 64 bits", "GET",
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 0xffffffffu,
         errc::protocol_error, "200 OK", ""},
        {"length past 32 bits", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n",
         0xffffffffu, errc::protocol_error, "200 OK", ""},
        {"close mid-body", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", 0xffffffffu,
         -1, "200 OK", "abcd"},
        {"head over limit", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 10,
         errc::message_size, "", ""},
        {"body over limit", "GET",
         "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n" + std::string(50, 'b'), 60,
         errc::message_size, nullptr, ""},
        {"chunks over limit", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'c') +
             "\r\n20\r\n" + std::string(32, 'c') + "\r\n0\r\n\r\n",
         70, errc::message_size, nullptr, ""},
    };
    // Each case gets its own server. The script writes the answer in one piece and returns, and
    // the Peer destructor then closes the connection, which is how unframed bodies end.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = c.answer;
        ScriptedServer server({[answer](Peer& p) {
            // An empty request means the client closed or the read timed out, so nothing is
            // written.
            if (p.readRequest().empty()) return;
            p.write(answer);
        }});
        Client client(server.hostPort());
        // A limit of 10 fails while the head is read. With 60, the head fits but the 50-byte body
        // pushes the total past it. With 70, two 32-byte chunks plus framing exceed it.
        client.settings.response_limit = c.limit;
        // Bounds each case where the client would otherwise wait for bytes that never come.
        client.settings.request_timeout = 5;
        auto out = request(client, c.method, "/");
        EXPECT_EQ(out.calls, 1);
        ASSERT_TRUE(out.response);
        if (c.error == -1)
            EXPECT_EQ(out.error, boost::asio::error::eof);
        else
            EXPECT_EQ(out.error.value(), c.error) << out.error.message();
        // nullptr: the limit may be reached while reading the head or the body.
        if (c.status) {
            EXPECT_EQ(out.response->status, c.status);
        }
        // The body is checked on success and on eof, where "close mid-body" keeps the four bytes
        // that arrived. It is not checked after protocol or size errors.
        if (c.error <= 0) {
            EXPECT_EQ(out.response->body.read_all(), c.body);
        }
    }
}

// Pins the exact request bytes. An empty path becomes "/", and Host carries the server's address.
// An empty body gets no Content-Length. A non-empty body gets one after the caller's fields,
// unless the caller set one in any case. "Chunked" with a capital C does not count as chunked, so
// a length is still added.
TEST(WebRequest, HeadTextTable) {
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::string body;
        std::vector<std::pair<std::string, std::string>> fields;
        bool defaultPort;
        std::string expected;  // with PORT for the server's port
    } cases[] = {
        {"empty path", "GET", "", "", {}, false, "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
        {"empty POST body",
         "POST",
         "/a",
         "",
         {},
         false,
         "POST /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n"},
        {"body gets a length",
         "POST",
         "/a",
         "12345",
         {{"A", "1"}},
         false,
         "POST /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nA: 1\r\nContent-Length: 5\r\n\r\n12345"},
        {"caller length kept",
         "POST",
         "/a",
         "12345",
         {{"content-length", "5"}},
         false,
         "POST /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\ncontent-length: 5\r\n\r\n12345"},
        {"capital Chunked still gets a length",
         "POST",
         "/a",
         "0\r\n\r\n",
         {{"Transfer-Encoding", "Chunked"}},
         false,
         "POST /a HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nTransfer-Encoding: Chunked\r\n"
         "Content-Length: 5\r\n\r\n0\r\n\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({[](Peer& p) {
            // Head and, when announced, the body; a chunked body ends in a
            // blank line.
            std::string r = p.readRequest();
            // Reads a body only when there is no length and "Chunked" appears. Otherwise
            // readRequest has already read a body by Content-Length.
            if (r.find("Content-Length") == std::string::npos &&
                r.find("Chunked") != std::string::npos)
                r += p.readUntil("\r\n\r\n");
            p.record(r);
            p.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        }});
        Client client(server.hostPort());
        SimpleWeb::HeaderMap header;
        for (auto& f : c.fields) header.emplace(f.first, f.second);
        auto out = request(client, c.method, c.path, c.body, header);
        EXPECT_FALSE(out.error) << out.error.message();
        ASSERT_EQ(server.requests().size(), 1u);
        std::string expected = c.expected;
        // The server's port is chosen by the system, so the placeholder is filled in only at run
        // time.
        expected.replace(expected.find("PORT"), 4, std::to_string(server.port()));
        EXPECT_EQ(server.requests()[0], expected);
    }
}

// Each row puts a space, CR, LF, NUL or empty text into the method, path, field name or value. The
// async form reports invalid_argument through the handler once, and run_request throws. accepts()
// staying 0 shows that no row opened a connection.
TEST(WebRequest, UnsafeRequestsAreNotSent) {
    ScriptedServer server({webtest::answerAll("HTTP/1.1 200 OK\r\n\r\n")});
    const struct {
        const char* method;
        const char* path;
        std::string name;
        std::string value;
    } cases[] = {
        {"GE T", "/", "A", "1"},        {"", "/", "A", "1"},
        {"GET\r\nX", "/", "A", "1"},    {"GET", "/a\r\nX: 1", "A", "1"},
        {"GET", "/a\n", "A", "1"},      {"GET", "/", "A\r\nB", "1"},
        {"GET", "/", "A", "1\r\nB: 2"}, {"GET", "/", "A", std::string("1\0", 2)},
        {"GET", "/", "", "1"},
    };
    for (auto& c : cases) {
        Client client(server.hostPort());
        SimpleWeb::HeaderMap header{{c.name, c.value}};
        auto out = request(client, c.method, c.path, "", header);
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.error, errc::invalid_argument) << c.method << c.path;
        EXPECT_THROW(client.run_request(c.method, c.path, "", header), boost::system::system_error);
    }
    EXPECT_EQ(server.accepts(), 0);
}

TEST(WebRequest, ProxiedHttpSendsAbsoluteTarget) {
    ScriptedServer server({webtest::answerAll("HTTP/1.1 200 OK\r\n\r\n")});
    // With a proxy set, the client connects to the proxy only. The request line carries the
    // absolute target with port 80 added, while Host names the origin without a port.
    Client client("origin.test");  // never resolved: the proxy is
    client.settings.proxy = server.hostPort();
    auto out = request(client, "GET", "/x");
    EXPECT_FALSE(out.error) << out.error.message();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              "GET http://origin.test:80/x HTTP/1.1\r\nHost: origin.test\r\n\r\n");
}

// Three requests per case. An accept count of 1 means one connection served all three, and 3 means
// each was dropped. Length- or chunk-framed answers are reused, and so is a 304 whose length
// announces no body. No framing, bytes past the length, or Connection: close force a new
// connection.
TEST(WebConnection, ReusedWhileFramedAndDroppedOtherwise) {
    const struct {
        const char* name;
        std::string answer;
        int accepts;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 1},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 1},
        {"no framing", "HTTP/1.1 200 OK\r\n\r\n", 3},
        {"bytes past the length", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nok", 3},
        {"close announced", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
         3},
        {"304 with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 2\r\n\r\n", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({webtest::answerAll(c.answer)});
        Client client(server.hostPort());
        client.settings.request_timeout = 5;
        for (int i = 0; i < 3; ++i) {
            auto out = request(client, "GET", "/");
            EXPECT_FALSE(out.error) << out.error.message();
        }
        EXPECT_EQ(server.accepts(), c.accepts);
        EXPECT_LE(client.pooled_connections(), 1u);
    }
}

TEST(WebConnection, OverlappingRequestsKeepOneIdle) {
    // Both connections served together: each stays open once answered.
    ScriptedServer server({webtest::answerAll("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")},
                          nullptr, webtest::Serve::atOnce);
    Client client(server.hostPort());
    int done = 0;
    auto cb = [&done](std::shared_ptr<Response>, const boost::system::error_code& ec) {
        EXPECT_FALSE(ec) << ec.message();
        ++done;
    };
    // Both requests start before the loop runs, so each takes its own connection and the pool
    // holds 2. Once both are answered, one connection is left.
    client.start_request("GET", "/1", "", {}, cb);
    client.start_request("GET", "/2", "", {}, cb);
    EXPECT_EQ(client.pooled_connections(), 2u);
    client.io->run();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(client.pooled_connections(), 1u);
}

// In the first block, the first script answers once and returns, closing its connection. The
// second request fails on the pooled connection and is retried once on a fresh connection, which
// answerAll serves, so there are 2 accepts.
TEST(WebConnection, OneRetryAfterIdleClose) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    auto answerOnceThenClose = [answer](Peer& p) {
        if (!p.readRequest().empty()) p.write(answer);
    };
    {
        ScriptedServer server({answerOnceThenClose, webtest::answerAll(answer)});
        Client client(server.hostPort());
        client.settings.request_timeout = 5;
        EXPECT_FALSE(request(client, "GET", "/").error);
        auto second = request(client, "GET", "/");
        EXPECT_FALSE(second.error) << second.error.message();
        EXPECT_EQ(second.response->body.read_all(), "ok");
        EXPECT_EQ(server.accepts(), 2);
    }
    {
        // The fresh connection fails too: the second failure is reported.
        ScriptedServer server({answerOnceThenClose, [](Peer& p) { p.readRequest(); }});
        Client client(server.hostPort());
        client.settings.request_timeout = 5;
        EXPECT_FALSE(request(client, "GET", "/").error);
        auto second = request(client, "GET", "/");
        // The retry's failure reaches the handler once. No third connection is tried, and the dead
        // connections leave the pool empty.
        EXPECT_EQ(second.calls, 1);
        EXPECT_TRUE(second.error);
        EXPECT_EQ(server.accepts(), 2);
        EXPECT_EQ(client.pooled_connections(), 0u);
    }
}

// The server reads the request and stays silent. Once asked is set, ClockMover advances the manual
// clock until the 1-unit time-out fires. The client reports operation_aborted, and one accept
// shows that the time-out is not retried.
TEST(WebConnection, TimeoutIsNotRetried) {
    std::atomic<bool> asked{false};
    ScriptedServer server({[&asked](Peer& p) {
        p.readRequest();
        asked = true;
        p.closedByPeer();  // silent until the client gives up
    }});
    win::ManualClock clock;  // the time-out passes on virtual time
    Client client(server.hostPort());
    client.settings.request_timeout = 1;
    webtest::ClockMover mover(clock, [&asked] { return asked.load(); });
    auto out = request(client, "GET", "/");
    EXPECT_EQ(out.error, boost::asio::error::operation_aborted);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(client.pooled_connections(), 0u);
    EXPECT_EQ(server.accepts(), 1);
}

TEST(WebConnection, SlowServerIsReadInPieces) {
    ScriptedServer server({[](Peer& p) {
        if (p.readRequest().empty()) return;
        // The pieces split a field name and the CR from the LF of a chunk line. The 20 ms sleeps
        // make them arrive separately, so the client must join partial reads.
        const char* pieces[] = {"HTTP/1.1 200 OK\r\nTransfer-", "Encoding: chunked\r\n\r\n4\r",
                                "\nslow\r\n", "0\r\n", "\r\n"};
        for (auto piece : pieces) {
            p.write(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }});
    Client client(server.hostPort());
    client.settings.request_timeout = 5;
    auto out = request(client, "GET", "/");
    EXPECT_FALSE(out.error) << out.error.message();
    EXPECT_EQ(out.response->body.read_all(), "slow");
}

TEST(WebConnection, FailuresAndSyncRequests) {
    // Nothing listens on deadPort(). The handler still gets a response object, with an empty
    // status.
    Client client("127.0.0.1:" + std::to_string(deadPort()));
    auto out = request(client, "GET", "/");
    EXPECT_EQ(out.error, boost::asio::error::connection_refused);
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.response->status, "");
    // The event loop is made runnable again after each synchronous failure.
    for (int i = 0; i < 2; ++i) {
        try {
            client.run_request("GET", "/", "");
            ADD_FAILURE() << "no exception";
        } catch (const boost::system::system_error& e) {
            EXPECT_EQ(e.code(), boost::asio::error::connection_refused);
        }
    }
    // "x" parses as port 0 (as "srv:x1" did above), and the request fails.
    Client noPort("127.0.0.1:x");
    EXPECT_TRUE(request(noPort, "GET", "/").error);

    ScriptedServer server({webtest::answerAll("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA")});
    Client good(server.hostPort());
    // Both synchronous requests share one connection.
    EXPECT_EQ(good.run_request("GET", "/", "")->body.read_all(), "A");
    EXPECT_EQ(good.run_request("GET", "/", "")->body.read_all(), "A");
    // A null completion still lets the request finish and return its connection to the pool, so
    // the pool holds 1 and the server saw 1 accept.
    good.start_request("GET", "/", "", {}, nullptr);  // empty completion: connection released
    good.io->restart();
    good.io->run();
    EXPECT_EQ(good.pooled_connections(), 1u);
    EXPECT_EQ(server.accepts(), 1);
}

// The client shares an io_context that outlives it and is destroyed while its request waits. The
// loop then runs for 2 more seconds, and the handler must never run.
TEST(WebConnection, NothingHappensAfterDestruction) {
    std::atomic<bool> requested{false};
    ScriptedServer server({[&requested](Peer& p) {
        p.readRequest();
        requested = true;
        p.closedByPeer();
    }});
    auto io = std::make_shared<boost::asio::io_context>();
    int calls = 0;
    {
        Client client(server.hostPort());
        client.io = io;
        client.start_request(
            "GET", "/", "", {},
            [&calls](std::shared_ptr<Response>, const boost::system::error_code&) { ++calls; });
        // Polls in 10 ms steps, up to 500 times, until the server has read the request, so
        // destruction happens mid-request.
        for (int i = 0; i < 500 && !requested; ++i) io->run_one_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(requested);
    }
    io->restart();
    io->run_for(std::chrono::seconds(2));
    EXPECT_EQ(calls, 0);
}

}  // namespace
