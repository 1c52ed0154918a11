/*
 * Supports tests of the report module by giving it a scripted local HTTP server to talk to, a
 * capture of its log lines and decoders for what it sent. ElkTest::SetUp starts the server, writes
 * a settings.ini that points the module's hosts and port at it, reloads the settings, hooks the
 * log sink and sets five-second exchange and close limits. TearDown undoes these, closing the
 * module before it drops the server. A report's JSON array comes back from a HEAD request's q
 * parameter by percent- then base64-decoding, or from a POST body by base64-decoding and
 * gunzipping.
 */
#pragma once
// Support for the ELK report tests: a recording report server reached
// through the module's settings, a capture of the module's log lines, and
// decoders of what the requests carry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/newkornel/report/zel_elk.h"
#include "base/tests/web_test_server.h"
#include "platform/win/settings.h"

namespace elktest {

// A minimal successful reply with an empty body; SetUp's default script is this single reply.
inline const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// The module's log lines, from every thread.
class LogCapture {
public:
    // A function-local static, so the plain function pointer given to the module as its callback
    // reaches one shared capture.
    static LogCapture& instance() {
        static LogCapture c;
        return c;
    }
    // May be called from any of the module's threads; the lock keeps appends and reads from
    // overlapping.
    static void sink(int level, const char* line) {
        auto& c = instance();
        std::lock_guard<std::mutex> lock(c.mutex_);
        c.lines_.emplace_back(level, line);
    }
    // Returns a copy taken under the lock, so callers can walk it while other threads keep
    // logging.
    std::vector<std::pair<int, std::string>> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Lines whose text holds `part`.
    int count(const std::string& part) {
        int n = 0;
        for (const auto& l : lines())
            if (l.second.find(part) != std::string::npos) ++n;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

// Points the module's hosts and port at `port` on loopback.
inline void pointSettingsAt(unsigned short port) {
    // The settings folder lives under TMPDIR, which has to be set. The module is made to read the
    // file by setting APPLICATION_ROOT_PATH to that folder and reloading settings.
    const std::string root = std::string(std::getenv("TMPDIR")) + "/approot-elk";
    std::filesystem::create_directories(root);
    // The temporary ofstream flushes and closes at the end of this statement, before
    // reloadSettings reads the file.
    std::ofstream(root + "/settings.ini") << "[kornel]\nElkHost=127.0.0.1\nElkTestHost=localhost\n"
                                          << "ElkPort=" << port << "\n";
    setenv("APPLICATION_ROOT_PATH", root.c_str(), 1);
    win::reloadSettings();
}

// A recording report server answering in turn, and the module pointed at it.
class ElkTest : public ::testing::Test {
protected:
    void SetUp() override { SetUpServer({kOk}); }
    void SetUpServer(std::vector<std::string> replies) {
        // A test can call this again with its own replies, which answerInTurn hands out in the
        // given order.
        server_ = std::make_unique<webtest::ScriptedServer>(
            std::vector<webtest::Script>{webtest::answerInTurn(std::move(replies))});
        pointSettingsAt(server_->port());
        // Cleared before the callback is set, so no line of an earlier test remains.
        LogCapture::instance().clear();
        stavlo::setELKLogCallback(&LogCapture::sink);
        stavlo::detail::Limits l;
        l.exchange = std::chrono::seconds(5);
        l.close = std::chrono::seconds(5);
        stavlo::detail::setLimits(l);
    }
    void TearDown() override {
        // Close runs before the callback and the server go, so the module's last requests and log
        // lines still find both.
        stavlo::Close();
        stavlo::setELKLogCallback(nullptr);
        stavlo::detail::setLimits(stavlo::detail::Limits());
        unsetenv("APPLICATION_ROOT_PATH");
        win::reloadSettings();
        server_.reset();
    }
    // Init with one worker and waits until it sleeps on an empty queue, so
    // that what is pushed next is taken together.
    void initSleeping(stavlo::Option o) {
        // idleWaits counts the worker's sleeps on an empty queue; a rise past the value read
        // before Init shows the worker has started and is idle. The loop gives up after 20
        // seconds, and the ASSERT then fails.
        const auto before = stavlo::detail::idleWaits();
        ASSERT_TRUE(stavlo::Init(o));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (stavlo::detail::idleWaits() == before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(stavlo::detail::idleWaits(), before);
    }
    static stavlo::Option options(std::int32_t idleMs) {
        stavlo::Option o;
        o.work_threads = 1;
        o.idle_ms = idleMs;
        return o;
    }
    std::unique_ptr<webtest::ScriptedServer> server_;
};

// Turns each %XY into one byte read as hex; a % without two characters after it is copied as it
// is, and + stays +. For "a%3Db" the result is "a=b".
inline std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The text between the first and second space of the request line, e.g. "/path?x=1" from "GET
// /path?x=1 HTTP/1.1".
inline std::string requestTarget(const std::string& request) {
    const auto a = request.find(' ');
    const auto b = request.find(' ', a + 1);
    return request.substr(a + 1, b - a - 1);
}

// Everything after the blank line that ends the headers; empty when there is no such line.
inline std::string requestBody(const std::string& request) {
    const auto p = request.find("\r\n\r\n");
    return p == std::string::npos ? std::string() : request.substr(p + 4);
}

// windowBits 31 (15 plus 16) makes zlib expect a gzip header and trailer. Output is drained in 16
// KiB chunks while inflate returns Z_OK, and any end other than Z_STREAM_END, as with truncated or
// corrupt input, gives an empty string.
inline std::string gunzip(const std::string& data) {
    z_stream zs{};
    if (inflateInit2(&zs, 31) != Z_OK) return {};
    std::string out;
    char buf[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string();
}

// The JSON array text a report request carries, HEAD or POST.
inline std::string carriedArray(const std::string& request) {
    const std::string target = requestTarget(request);
    if (request.rfind("HEAD ", 0) == 0) {
        const auto q = target.find("&q=");
        // q + 3 skips the three characters of "&q=", and the rest of the target is taken, so any
        // parameter after q would be decoded along with it.
        return stavlo::detail::base64_decode(percentDecode(target.substr(q + 3)));
    }
    return gunzip(stavlo::detail::base64_decode(requestBody(request)));
}

// The same through programs outside the process: base64 and gzip.
inline std::string decodeWithTools(const std::string& base64Text) {
    // Writes the text to a file and runs the system base64 and gzip on it, a check of the module's
    // encoding that does not use its own decoders. A nonzero shell status gives the marker "<tool
    // failure>".
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/elk-tools";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/in.b64", std::ios::binary) << base64Text;
    const std::string cmd =
        "base64 -d " + dir + "/in.b64 | gzip -dc > " + dir + "/out.txt 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "<tool failure>";
    std::ifstream in(dir + "/out.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace elktest
