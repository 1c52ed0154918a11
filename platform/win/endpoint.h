#pragma once
// Local endpoints: named receivers of window messages between processes of the
// same user, in place of windows found by name, PostMessage and WM_COPYDATA.
// Each is a Unix domain socket in runtimeFolder(); a connection from another
// user is refused (checked by the peer's uid).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

inline constexpr std::uint32_t WM_COPYDATA = 0x004A;
inline constexpr std::uint32_t WM_APP = 0x8000;

struct LocalMessage {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::uint64_t lParam = 0;
    std::uint32_t dataId = 0;  // COPYDATASTRUCT's identifier (WM_COPYDATA only)
    std::string data;          // COPYDATASTRUCT's bytes (WM_COPYDATA only)
    std::string sender;        // endpoint name the sender gave, may be empty
};

class PLATWIN_API LocalEndpoint {
public:
    // Creates the named endpoint; null when the name is taken by a live
    // endpoint or the runtime folder is unusable. A stale socket is replaced.
    static std::unique_ptr<LocalEndpoint> create(const std::string& name);
    ~LocalEndpoint();
    LocalEndpoint(const LocalEndpoint&) = delete;
    LocalEndpoint& operator=(const LocalEndpoint&) = delete;

    const std::string& name() const { return name_; }
    // Readable when a message may be waiting (for poll or an event loop).
    int fd() const { return fd_; }
    // Takes the next message, waiting up to timeoutMs (0: do not wait, <0: no
    // limit). False on time-out. Senders of another user are dropped silently.
    bool receive(LocalMessage& out, int timeoutMs);

private:
    LocalEndpoint(std::string name, std::string path, int fd);
    std::string name_;
    std::string path_;
    int fd_;
};

// Full socket path of an endpoint name; empty when the name is unusable.
PLATWIN_API std::string endpointPath(const std::string& name);
// PostMessage: hands the message over and returns; false when no endpoint has the name.
PLATWIN_API bool postLocalMessage(const std::string& to, std::uint32_t message,
                                  std::uint64_t wParam, std::uint64_t lParam,
                                  const std::string& sender = {});
// PostMessage to a window of one process: as postLocalMessage, but only when
// the endpoint of that name was made by the process `pid`; false otherwise.
PLATWIN_API bool postLocalMessageToProcess(const std::string& to, int pid, std::uint32_t message,
                                           std::uint64_t wParam, std::uint64_t lParam);
// SendMessage(WM_COPYDATA): returns once the receiver took the record, or
// false after timeoutMs or when no endpoint has the name.
PLATWIN_API bool sendCopyData(const std::string& to, std::uint64_t wParam, std::uint32_t dataId,
                              const void* data, std::size_t size, int timeoutMs,
                              const std::string& sender = {});

}  // namespace win
