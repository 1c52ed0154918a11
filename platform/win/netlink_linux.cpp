/*
 * Opens, polls and reads netlink sockets. open binds a non-blocking socket to multicast groups.
 * wait blocks until there is data or the stop descriptor fires. drain then reads datagrams until
 * the queue is empty. It passes on only whole messages whose sender port is 0.
 */
#include "platform/win/netlink.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace win {

std::unique_ptr<KernelNetlinkSocket> KernelNetlinkSocket::open(int protocol, std::uint32_t groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (fd < 0) return nullptr;
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    // nl_pid stays 0, so the kernel assigns this socket's port. On failure the descriptor is
    // closed and nothing leaks.
    sa.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<KernelNetlinkSocket>(new KernelNetlinkSocket(fd));
}

KernelNetlinkSocket::~KernelNetlinkSocket() {
    ::close(fd_);
}

KernelNetlinkSocket::Wait KernelNetlinkSocket::wait(int stopFd) const {
    for (;;) {
        // The stop descriptor is first and is checked first. Any event on it counts as a stop, a
        // hang-up or error included.
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd_, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Wait::failed;
        if (fds[0].revents) return Wait::stopped;
        // An event on the socket without POLLIN, such as an error or hang-up, is reported as
        // failed.
        if (!(fds[1].revents & POLLIN)) return Wait::failed;
        return Wait::readable;
    }
}

KernelNetlinkSocket::Drained KernelNetlinkSocket::drain(
    const std::function<void(const char*, std::size_t)>& onMessage) {
    Drained out;
    for (;;) {
        // Kernel uevents are at most 2048 bytes of variables plus the
        // header; routing messages fit many to a page.
        alignas(nlmsghdr) char buf[16384];
        sockaddr_nl from{};
        iovec iov{buf, sizeof buf};
        msghdr mh{};
        mh.msg_name = &from;
        mh.msg_namelen = sizeof from;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(fd_, &mh, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return out;
        // ENOBUFS means the kernel lost messages but the socket still works, so the overflow is
        // recorded and reading goes on.
        if (got < 0 && errno == ENOBUFS) {
            out.overflow = true;
            continue;
        }
        if (got < 0) {
            out.failed = true;
            return out;
        }
        // MSG_TRUNC flags a datagram bigger than buf; it is skipped rather than passed on cut
        // short.
        if (mh.msg_flags & MSG_TRUNC) continue;
        // A sender port other than 0 is a user-space process, not the kernel.
        if (mh.msg_namelen != sizeof from || from.nl_pid != 0) continue;
        onMessage(buf, static_cast<std::size_t>(got));
    }
}

}  // namespace win
