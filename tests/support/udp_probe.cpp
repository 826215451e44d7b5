/*
 * Sends and receives raw datagrams over one IPv4 socket whose descriptor the probe owns from
 * constructor to destructor. A failed set-up leaves the descriptor at -1 rather than throwing.
 * Receive waits in poll and then reads without blocking; ReceiveAll repeats it against a common
 * deadline. The pair keeps trying until two neighbouring ports are both bound.
 */
#include "support/udp_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qztest {

UdpProbe::UdpProbe(uint16_t port, uint32_t ip_host_order) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip_host_order);
    sa.sin_port = htons(port);
    socklen_t len = sizeof sa;
    // getsockname overwrites sa with the bound address, which is how the port chosen for port 0
    // becomes known.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(sa.sin_port);
}

UdpProbe::~UdpProbe() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool UdpProbe::SendTo(uint16_t port, const void* data, size_t length, uint32_t ip_host_order) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip_host_order);
    sa.sin_port = htons(port);
    return ::sendto(m_fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa) ==
           static_cast<ssize_t>(length);
}

std::optional<Datagram> UdpProbe::Receive(int timeout_ms) {
    pollfd pfd{m_fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&pfd, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    // A time-out (0) and a poll error (negative) look the same to the caller: no datagram.
    if (n <= 0) {
        return std::nullopt;
    }
    Datagram d;
    // Larger than any UDP payload, so nothing is cut off; the buffer shrinks to the received size
    // below.
    d.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t got = ::recvfrom(m_fd, d.bytes.data(), d.bytes.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
    if (got < 0) {
        return std::nullopt;
    }
    d.bytes.resize(static_cast<size_t>(got));
    d.from_ip = from.sin_addr.s_addr;
    d.from_port = ntohs(from.sin_port);
    return d;
}

std::vector<Datagram> UdpProbe::ReceiveAll(int timeout_ms, size_t max) {
    std::vector<Datagram> all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (all.size() < max) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        // The cast drops fractions, so less than a whole millisecond left already ends the wait.
        if (left <= 0) {
            break;
        }
        auto d = Receive(static_cast<int>(left));
        if (!d) {
            break;
        }
        all.push_back(std::move(*d));
    }
    return all;
}

int QueuedDatagrams(int fd) {
    // With a peek offset each peek moves on to the next datagram.
    int offset = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &offset, sizeof offset) != 0) {
        return -1;
    }
    // MSG_TRUNC moves the offset past the whole datagram, not the one byte.
    int count = 0;
    char byte;
    // The bound of 1048576 ends the walk even if datagrams keep arriving.
    while (count < (1 << 20) &&
           ::recv(fd, &byte, sizeof byte, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC) >= 0) {
        ++count;
    }
    offset = -1;  // off again: reads take datagrams as before
    ::setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &offset, sizeof offset);
    return count;
}

// The system picks the first port, but its neighbour may be taken, hence up to 32 attempts. If
// none succeeds both probes are reset and IsOpen is false.
UdpProbePair::UdpProbePair() {
    for (int attempt = 0; attempt < 32; ++attempt) {
        rtp.emplace(0);
        // After 65535 the next port would wrap to 0, which asks for any free port instead of the
        // neighbour.
        if (!rtp->IsOpen() || rtp->Port() == 0xffff) {
            continue;
        }
        rtcp.emplace(static_cast<uint16_t>(rtp->Port() + 1));
        if (rtcp->IsOpen()) {
            return;
        }
    }
    rtp.reset();
    rtcp.reset();
}

}  // namespace qztest
