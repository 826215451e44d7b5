/*
 * Listens on a port chosen by the kernel and leaves connections in the queue, where poll can see
 * them. If any setup step fails, Port stays 0. The socket is open until the destructor runs.
 */
#include "support/PortHolder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qztest {

PortHolder::PortHolder() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, 4) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

PortHolder::~PortHolder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Takes nothing from the queue, so a connection left waiting can be seen again by a later call.
bool PortHolder::SawConnection(std::chrono::milliseconds timeout) const {
    pollfd pending{m_fd, POLLIN, 0};
    return ::poll(&pending, 1, static_cast<int>(timeout.count())) > 0;
}

} // namespace qztest
