#pragma once
// Loopback servers speaking the service framing (u32 little-endian total
// length at offset 0, u32 URI, u16 resource code, body), for link tests and
// as the base of fake service servers. Listens on 127.0.0.1 only.
//
// Each accepted connection gets a reader thread; answers are produced by the
// behaviour in force (echo, a script, or silence) and written whole, as one
// coalesced write, or split into small writes.
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvtest {

// A framed packet around `body`.
std::string frame(std::uint32_t uri, std::string_view body, std::uint16_t res = 200);
// 127.0.0.1 as the u32 of the wire records (network byte order).
std::uint32_t loopbackIp();

// Socket helpers of the loopback servers. bindLoopback binds a socket of the
// type to 127.0.0.1:port (0: any free port; `reuse` sets SO_REUSEADDR) and
// stores the bound port; -1 when it cannot. writeAll sends every byte
// (MSG_NOSIGNAL); false on an error.
int bindLoopback(int type, std::uint16_t& port, bool reuse = false);
bool writeAll(int fd, const char* p, std::size_t n);
// The socket's bound port.
std::uint16_t boundPort(int fd);

class FrameServer {
public:
    // Answers to one received frame (whole frames or any raw bytes).
    using Script = std::function<std::vector<std::string>(const std::string& frame)>;
    enum class Writes { Whole, Coalesced, Split };

    FrameServer();
    ~FrameServer();
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    std::uint16_t port() const { return port_; }

    void echo();                  // every frame comes back as it is (the default)
    void script(Script answers);  // answers from the script, on the connection's reader thread
    void silence();               // accepts and reads, never answers
    // Whole: each answer its own write. Coalesced: the answers to one frame
    // in one write. Split: the answers cut into writes of `chunk` bytes.
    void writes(Writes mode, std::size_t chunk = 3);

    // Raw bytes to the newest connection (for a packet cut off mid-way, or an
    // over-long length field); then optionally closes it.
    void sendRaw(const std::string& bytes, bool thenClose = false);
    void closeAll();

    bool waitConnections(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool waitFrames(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::vector<std::string> frames();
    std::size_t connections();

private:
    void acceptLoop();
    void serve(int fd);
    void writeAnswers(int fd, const std::vector<std::string>& answers);

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::vector<int> fds_;
    std::vector<std::thread> readers_;
    std::vector<std::string> frames_;
    std::size_t accepted_ = 0;
    Script script_;
    bool silent_ = false;
    Writes writes_ = Writes::Whole;
    std::size_t chunk_ = 3;
};

// A UDP echo server on 127.0.0.1, and a second socket that sends from a
// source the client never connected to.
class UdpEchoServer {
public:
    UdpEchoServer();
    ~UdpEchoServer();
    UdpEchoServer(const UdpEchoServer&) = delete;
    UdpEchoServer& operator=(const UdpEchoServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits for the first datagram and answers the peer it came from.
    bool waitPeer(std::chrono::milliseconds limit = std::chrono::seconds(20));
    sockaddr_in peer();
    // Sends `bytes` to the peer from the foreign socket (another port).
    void sendFromForeign(const std::string& bytes);
    void sendFromServer(const std::string& bytes);
    std::size_t received();

private:
    void loop();
    int fd_ = -1;
    int foreignFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool havePeer_ = false;
    sockaddr_in peer_{};
    std::size_t received_ = 0;
    bool stopping_ = false;
};

}  // namespace orvtest
