/*
 * Starts a real proxy daemon as a child process for link tests. A factory picks a loopback port,
 * writes the daemon's configuration into $TMPDIR, and start forks and execs the daemon with stdout
 * and stderr sent to a log beside the config. start then polls the port until it accepts a TCP
 * connection, the child exits, or 10 seconds pass. The destructor stops a child whose pid is still
 * recorded with SIGTERM and reaps it, falling back to SIGKILL.
 */
#include "testing/proxy_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace orvtest {

namespace {

// Binds port 0 on loopback and reads back the port the kernel chose, then closes the socket so the
// daemon can bind that port itself.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A successful connect means the daemon is listening; the probe connection is closed at once.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// $TMPDIR when it is set and non-empty, otherwise /tmp.
std::string scratch() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

}  // namespace

bool ProxyProcess::start(const std::string& program, const std::string& config,
                         const char* const* argv) {
    log_ = config + ".log";
    pid_ = ::fork();
    // In the child, the log is opened truncated with mode 0600 and becomes stdout and stderr; if
    // execv returns, the child exits with 127 through _exit, so the parent's atexit handlers do
    // not run in it.
    if (pid_ == 0) {
        const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (pid_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (accepts(port_)) return true;
        int status = 0;
        // A child that exited before listening is reaped here and pid_ set to -1, so running()
        // reports false and the destructor skips it.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After the 10-second timeout pid_ stays set, so running() is still true and the destructor
    // will stop the child.
    return false;
}

ProxyProcess::~ProxyProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // 250 checks 20 ms apart give the child about 5 seconds to exit on SIGTERM before SIGKILL.
    for (int i = 0; i < 250; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::unique_ptr<ProxyProcess> ProxyProcess::tinyproxy(const std::string& user,
                                                      const std::string& password) {
    std::unique_ptr<ProxyProcess> p(new ProxyProcess);
    p->port_ = freePort();
    const std::string conf = scratch() + "/tinyproxy-" + std::to_string(p->port_) + ".conf";
    {
        std::ofstream out(conf);
        out << "Port " << p->port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\n"
            << "Allow 127.0.0.1\nDisableViaHeader Yes\nLogLevel Info\n";
        // When the tests run as root, the daemon is told to switch to nobody.
        if (geteuid() == 0) out << "User nobody\nGroup nogroup\n";
        // The BasicAuth line is written only when a user is given; the password is written as
        // passed.
        if (!user.empty()) out << "BasicAuth " << user << " " << password << "\n";
    }
    // -d keeps tinyproxy in the foreground, so the forked pid is the daemon itself and its output
    // reaches the log.
    const char* argv[] = {"tinyproxy", "-d", "-c", conf.c_str(), nullptr};
    if (!p->start("/usr/bin/tinyproxy", conf, argv)) p->pid_ = p->pid_ > 0 ? p->pid_ : -1;
    return p;
}

std::unique_ptr<ProxyProcess> ProxyProcess::dante() {
    std::unique_ptr<ProxyProcess> p(new ProxyProcess);
    p->port_ = freePort();
    const std::string dir = scratch();
    const std::string conf = dir + "/danted-" + std::to_string(p->port_) + ".conf";
    const std::string pidFile = dir + "/danted-" + std::to_string(p->port_) + ".pid";
    {
        std::ofstream out(conf);
        out << "logoutput: stderr\n"
            << "internal: 127.0.0.1 port = " << p->port_ << "\n"
            << "external: 127.0.0.1\n"
            << "clientmethod: none\nsocksmethod: none\n";
        if (geteuid() == 0) out << "user.privileged: root\nuser.unprivileged: nobody\n";
        out << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
            << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
    }
    const char* argv[] = {"danted", "-f", conf.c_str(), "-p", pidFile.c_str(), "-N", "1", nullptr};
    p->start("/usr/sbin/danted", conf, argv);
    return p;
}

}  // namespace orvtest
