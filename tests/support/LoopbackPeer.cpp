/*
 * Opens loopback sockets and puts a deadline on blocking reads. Each read loop works out the time
 * left, waits in poll for that long and calls recv only once the socket is ready, so a silent
 * server can't hang a test. TcpPeer owns its descriptor, with -1 meaning closed. UnusedTcpPort
 * instead keeps its sockets in a static list that outlives the call.
 */
#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

namespace qztest {
namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// poll also wakes for a hang-up or an error, so true can mean that the next recv returns 0 or
// fails. A descriptor of -1 is ignored by poll, which then waits out the timeout and gives false.
bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

TcpPeer::TcpPeer(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in target = Loopback(port);
    m_connected =
        m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
}

TcpPeer::~TcpPeer() { close(); }

bool TcpPeer::send_all(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a broken
        // connection into an error return instead of a signal that would end the test program.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// count is a minimum, not a limit: with count 1 and 10 bytes waiting, all 10 come back. On
// timeout, close or error the result is shorter, possibly empty.
std::string TcpPeer::receive(size_t count, std::chrono::milliseconds timeout) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(m_fd, left))
            break;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// Data still queued ahead of the close is read and dropped, so call this after reading what the
// test needs. A reset connection counts as closed too.
bool TcpPeer::closed_by_server(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !WaitReadable(m_fd, left))
            return false;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
}

// Ends only the sending direction; answers can still be received.
void TcpPeer::shutdown_write() { ::shutdown(m_fd, SHUT_WR); }

void TcpPeer::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Makes a second call, such as the one from the destructor, do nothing.
    m_fd = -1;
}

// On a timeout bytes keeps its old content. An empty datagram still gives true, with bytes empty.
bool UdpPeer::receive(std::string& bytes, std::chrono::milliseconds timeout) {
    const std::optional<Datagram> datagram = Receive(static_cast<int>(timeout.count()));
    if (!datagram)
        return false;
    bytes.assign(datagram->bytes.begin(), datagram->bytes.end());
    return true;
}

uint16_t UnusedTcpPort() {
    // Bound but never listening: connects to it are refused. The socket stays
    // open until the test program ends, so no other program can take the port
    // and accept what a test expects to be refused.
    static std::mutex mutex;
    static std::vector<int> held;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    // Only the shared list needs the lock, as each call works on a socket of its own.
    std::lock_guard<std::mutex> lock(mutex);
    held.push_back(fd);
    return ntohs(local.sin_port);
}

}  // namespace qztest
