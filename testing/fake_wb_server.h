#pragma once
// A scripted whiteboard server for the classroom's tests, in process.
//
// It listens on 127.0.0.1 (a free port) for the host's relay of kind-2
// packets, or takes the client's bytes directly (handle()) when a test
// skips the socket. Every client frame is decoded and recorded; a script
// answers by request number ("on 1856 -> builder(request)"); messages can
// be pushed at will; replies can be dropped, held back or duplicated.
//
// The layouts of its replies are written here from the protocol's tables,
// independently of the classroom's own message classes, so that a layout
// fault on either side shows.
//
//   orvtest::FakeWbServer server;
//   server.scriptLesson({});                  // login, session, sync, paint...
//   orvtest::WbClientLink link(server.port());
//   link.send(requestBytes);
//   ASSERT_TRUE(link.waitFrames(1));
//   for (const auto& reply : link.take()) deliver(reply);
//
// Thread rules: the socket is served by one thread of the server's own;
// scripts run there (or on the caller's thread for handle()). Every public
// operation may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

// One whiteboard frame: u32 length (header included), u32 uri
// (number << 8 | 88), u16 result code, body.
struct WbFrame {
    std::uint32_t length = 0;
    std::uint32_t uri = 0;
    std::uint16_t code = 0;
    std::string body;
    std::string bytes;  // the whole frame
    std::uint32_t number() const { return uri >> 8; }
};

// false when the bytes are shorter than the header or than its length.
bool decodeWbFrame(const std::string& bytes, WbFrame& out);
// A frame of that message number around body.
std::string wbFrame(std::uint32_t number, const std::string& body, std::uint16_t code = 200);

// Little-endian fields of the test side.
class WbWriter {
public:
    WbWriter& u8(std::uint8_t v);
    WbWriter& u16(std::uint16_t v);
    WbWriter& u32(std::uint32_t v);
    WbWriter& u64(std::uint64_t v);
    WbWriter& str(const std::string& v);  // u16 count and bytes
    WbWriter& strs(const std::vector<std::string>& v);
    WbWriter& u32s(const std::vector<std::uint32_t>& v);
    WbWriter& raw(const std::string& v);
    const std::string& bytes() const { return bytes_; }
    std::string frame(std::uint32_t number) const { return wbFrame(number, bytes_); }

private:
    std::string bytes_;
};

// Reads fields of a request body; a short read gives 0 or empty and
// clears ok().
class WbReader {
public:
    explicit WbReader(std::string body) : body_(std::move(body)) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string str();
    std::vector<std::string> strs();
    std::vector<std::uint32_t> u32s();
    bool ok() const { return ok_; }
    std::size_t left() const { return body_.size() - at_; }

private:
    std::uint64_t le(int n);
    std::string body_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

class FakeWbServer {
public:
    // Reply frames to one request (whole frames or any bytes).
    using Builder = std::function<std::vector<std::string>(const WbFrame& request)>;
    enum class Fault { Drop, Delay, Duplicate };

    // Values of the scripted lesson (scriptLesson).
    struct Lesson {
        std::uint32_t subchannelId = 66;
        std::string sessionId = "a-b-70";
        // The login reply names the session itself (no createSession).
        bool sessionInLogin = false;
        std::uint32_t heartbeatInterval = 4000;
        std::uint32_t flagBit = 2;
        std::string currentFrameId;
        // The server clock: the sync reply's second pair, in milliseconds.
        std::uint64_t serverTimeMs = 1'700'000'020'000;
        // Paints are relayed back to their sender as well.
        bool echoPaints = true;
    };

    FakeWbServer();
    ~FakeWbServer();
    FakeWbServer(const FakeWbServer&) = delete;
    FakeWbServer& operator=(const FakeWbServer&) = delete;

    std::uint16_t port() const { return port_; }

    // The script for requests of that number (replaces an earlier one).
    void on(std::uint32_t requestNumber, Builder builder);
    // A lesson's usual answers: login, create or restore session, sync,
    // user list, class breaks, keep-alive, frames, paint, undo, redo,
    // clear, class control, logout.
    void scriptLesson(const Lesson& lesson);
    // The next `times` answers to requests of that number are dropped,
    // held back until releaseDelayed(), or sent twice.
    void fault(std::uint32_t requestNumber, Fault fault, int times = 1);
    void releaseDelayed();

    // A message to the client: to the newest connection, or, without one,
    // into the outbox that takeOutbox() empties.
    void push(const std::string& frame);
    // The client's bytes without the socket: recorded and answered into
    // the outbox.
    void handle(const std::string& clientBytes);
    std::vector<std::string> takeOutbox();

    std::vector<WbFrame> frames() const;
    std::vector<WbFrame> frames(std::uint32_t number) const;
    std::size_t count(std::uint32_t number) const;
    void clearFrames();
    bool waitFrames(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::size_t connections() const;

private:
    struct Conn {
        int fd = -1;
        std::string in;
        std::string out;
    };
    std::vector<std::string> answer(const std::string& frameBytes);
    void loop();
    void wake();
    void deliverLocked(const std::string& bytes);

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::uint32_t, Builder> scripts_;
    std::map<std::uint32_t, std::deque<Fault>> faults_;
    std::vector<std::string> delayed_;
    std::vector<WbFrame> frames_;
    std::vector<std::string> outbox_;
    std::vector<std::string> pending_;  // for the socket thread to write
    std::size_t accepted_ = 0;
    std::thread thread_;
    // Socket thread only.
    std::vector<Conn> conns_;
};

// The host's end of the relay: one TCP connection to the server, frames
// split by their u32 length.
class WbClientLink {
public:
    explicit WbClientLink(std::uint16_t port);
    ~WbClientLink();
    WbClientLink(const WbClientLink&) = delete;
    WbClientLink& operator=(const WbClientLink&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Whole frames received so far (does not wait).
    std::vector<std::string> take();
    // Waits until at least n whole frames are in (or the limit passed).
    bool waitFrames(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    void readAvailable(int timeoutMs);
    int fd_ = -1;
    std::string in_;
    std::vector<std::string> frames_;
};

}  // namespace orvtest
