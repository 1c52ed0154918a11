#pragma once
// A netlink socket that hears the kernel only: the plumbing under the
// address-change watcher (iphelper.h) and the kernel's device events
// (uevent.h).
//
// Any local process may send to a netlink socket or a multicast group it
// listens on; only messages whose sender port is 0 come from the kernel, and
// only those are handed on. A message longer than the read buffer is dropped
// whole, never handed on cut.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/platwin_api.h"

namespace win {

class PLATWIN_API KernelNetlinkSocket {
public:
    // A non-blocking socket of the netlink family `protocol` (NETLINK_ROUTE,
    // NETLINK_KOBJECT_UEVENT, ...) bound to the multicast `groups`; null
    // when the machine does not allow one.
    static std::unique_ptr<KernelNetlinkSocket> open(int protocol, std::uint32_t groups);
    ~KernelNetlinkSocket();
    KernelNetlinkSocket(const KernelNetlinkSocket&) = delete;
    KernelNetlinkSocket& operator=(const KernelNetlinkSocket&) = delete;

    int fd() const { return fd_; }

    enum class Wait { readable, stopped, failed };
    // Waits without a time limit until the socket has data or stopFd becomes
    // readable (the stop wins when both are ready).
    Wait wait(int stopFd) const;

    struct Drained {
        bool failed = false;    // the socket broke
        bool overflow = false;  // the kernel dropped messages (ENOBUFS)
    };
    // Reads every datagram queued now and calls onMessage for each one the
    // kernel sent, on the calling thread.
    Drained drain(const std::function<void(const char* data, std::size_t size)>& onMessage);

private:
    explicit KernelNetlinkSocket(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace win
