// TLS against openssl s_server on a loopback port: the server is verified
// against the CA setting, and a failed check is a connect failure.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/nerrit/nerrit.h"
#include "platform/nerrit/tests/recording_handler.h"
#include "testing/frame_server.h"

using namespace Nerrit;
using nerrit_test::RecordingHandler;

namespace {

// The temp folder named by TMPDIR; certificates, keys and settings.ini are all written under it.
std::string tmp() {
    return std::getenv("TMPDIR");
}

bool makeCert(const std::string& name) {
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        tmp() + "/" + name + ".key -out " + tmp() + "/" + name + ".pem >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// True when a plain TCP connect to the loopback port succeeds, that is, once something is
// listening there.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = orvtest::loopbackIp();
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Runs openssl s_server as a child process for one test. The constructor returns once the port
// accepts, the child has exited, or 20 seconds have passed.
class TlsServer {
public:
    explicit TlsServer(const std::string& cert) {
        {
            // The port number comes from a FrameServer that is destroyed at the end of this block,
            // so openssl can then bind the same port.
            orvtest::FrameServer probe;
            port = probe.port();
        }
        const std::string accept = "127.0.0.1:" + std::to_string(port);
        const std::string pem = tmp() + "/" + cert + ".pem";
        const std::string key = tmp() + "/" + cert + ".key";
        pid = ::fork();
        if (pid == 0) {
            // Runs in the child: openssl's output is silenced, then exec replaces the process;
            // exit status 127 means the exec failed.
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert",
                     pem.c_str(), "-key", key.c_str(), "-quiet", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // openssl may start slowly on a loaded machine; stop early if it died.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!accepts(port) && std::chrono::steady_clock::now() < deadline && running())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // SIGTERM ends s_server, and waitpid reaps it so no zombie is left.
    ~TlsServer() {
        ::kill(pid, SIGTERM);
        int st = 0;
        ::waitpid(pid, &st, 0);
    }
    std::uint16_t port = 0;
    pid_t pid = -1;

private:
    // Looks without reaping: the destructor still owns the child.
    bool running() const {
        // With WNOHANG, si_pid stays 0 while the child has not exited; WNOWAIT leaves the exit
        // status for the destructor's waitpid.
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
};

// Points the settings root at TMPDIR and writes a settings.ini whose [nerrit] CAFile names the
// given file; each case rewrites it before creating its connection.
void setCaFile(const std::string& file) {
    setenv("APPLICATION_ROOT_PATH", tmp().c_str(), 1);
    std::ofstream(tmp() + "/settings.ini") << "[nerrit]\nCAFile=" << file << "\n";
}

}  // namespace

TEST(NerritTls, VerifiesTheServerAgainstTheCaSetting) {
    ASSERT_TRUE(makeCert("server"));
    ASSERT_TRUE(makeCert("other"));
    TlsServer server("server");
    // Each case gives the CA file to trust, the mode and server-name payload for the encryption
    // attribute, and whether the connection must come up. The "other" CA never signed the server's
    // certificate, and srv.example is not named in that certificate, so both of those cases must
    // fail.
    const struct {
        const char* name;
        const char* ca;
        const char* serverName;
        std::int32_t mode;
        bool ok;
    } cases[] = {
        {"trusted, address checked", "server", "", 0x1104, true},
        {"trusted, tls 1.3", "server", "", 0x3204, true},
        {"another CA", "other", "", 0x1104, false},
        {"name not in the certificate", "server", "srv.example", 0x1104, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setCaFile(tmp() + "/" + c.ca + ".pem");
        RecordingHandler h;
        ConnAttr attr;
        attr.type = CONN_TCP;
        attr.remoteAddr = orvtest::loopbackIp();
        attr.remotePort = server.port;
        attr.handler = &h;
        ConnAttrEncrypt enc;
        enc.flag = 1;
        enc.mode = c.mode;
        enc.payload = c.serverName;
        attr.ext[0] = reinterpret_cast<ConnAttrExt*>(&enc);
        const std::uint32_t id = ConnCreate(&attr);
        // ConnConnect answers 0 even when verification will fail; the failure arrives later as
        // EV_CONNECT_FAILED.
        ASSERT_EQ(ConnConnect(id, 0, 0), 0);
        if (c.ok) {
            ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECTED));
            // Exactly two state events are expected, and the second recorded event must carry
            // STATE_TLS_UP.
            ASSERT_EQ(h.count(CNetEvent::EV_CONN_STATE), 2u);
            EXPECT_EQ(h.all()[1].state, STATE_TLS_UP);
        } else {
            ASSERT_TRUE(h.waitFor(CNetEvent::EV_CONNECT_FAILED));
            EXPECT_EQ(h.count(CNetEvent::EV_CONNECTED), 0u);
        }
        ConnClose(id);
    }
    // Clears the settings root so later tests do not read this settings.ini, then stops Nerrit.
    unsetenv("APPLICATION_ROOT_PATH");
    NerritStop();
}
