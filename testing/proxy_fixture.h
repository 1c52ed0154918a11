#pragma once
// Real proxies on loopback ports for link tests: tinyproxy for HTTP CONNECT
// and danted for SOCKS5, each started with its own configuration in $TMPDIR
// and stopped (SIGTERM, then SIGKILL) when the fixture goes.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orvtest {

class ProxyProcess {
public:
    // HTTP CONNECT proxy; with a user, Basic authentication is required.
    static std::unique_ptr<ProxyProcess> tinyproxy(const std::string& user = {},
                                                   const std::string& password = {});
    // SOCKS5 proxy without authentication.
    static std::unique_ptr<ProxyProcess> dante();

    ~ProxyProcess();
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    std::uint16_t port() const { return port_; }
    bool running() const { return pid_ > 0; }
    const std::string& logFile() const { return log_; }

private:
    ProxyProcess() = default;
    bool start(const std::string& program, const std::string& config, const char* const* argv);

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string log_;
};

}  // namespace orvtest
