/*
 * Owns one socket descriptor, with -1 meaning closed. Bind is Open followed by BindOpen, and a
 * failed bind closes the socket, so a retry must open again.
 */
#include "media/rtp/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qzrtp {

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        // Without this the descriptor held so far would leak.
        Close();
        m_fd = other.m_fd;
        m_bound = other.m_bound;
        // Keeps the destructor of other from closing the descriptor taken over.
        other.m_fd = -1;
        other.m_bound = {};
    }
    return *this;
}

bool UdpSocket::Bind(const RtpIPv4Address& local) { return Open() && BindOpen(local); }

bool UdpSocket::Open() {
    Close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return m_fd >= 0;
}

bool UdpSocket::BindOpen(const RtpIPv4Address& local) {
    if (m_fd < 0) {
        return false;
    }
    const sockaddr_in sa = local.ToSockaddr();
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        Close();
        return false;
    }
    // For port 0 the kernel chooses, so m_bound stays empty and LocalAddress asks getsockname.
    if (local.port != 0) {
        m_bound = local;
    }
    return true;
}

void UdpSocket::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_bound = {};
}

RtpIPv4Address UdpSocket::LocalAddress() const {
    if (m_fd >= 0 && m_bound.port != 0) {
        return m_bound;
    }
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        return {};
    }
    return RtpIPv4Address::FromSockaddr(sa);
}

}  // namespace qzrtp
