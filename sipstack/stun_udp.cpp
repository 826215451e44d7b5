/*
 * Moves STUN datagrams over IPv4 UDP sockets and works out the addresses, ports and random numbers
 * that go with them. StunOpenPort hands its caller a StunSocket that owns the descriptor; sending
 * and receiving only borrow it. Addresses and ports are in host order in every signature and are
 * swapped only where a socket structure is filled or read. No state is shared between the
 * functions, so order matters only for a socket, which must be open before it is used.
 */
#include "sipstack/stun_udp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/secure_random.h"
#include "sipstack/stun_diag.h"

namespace QZSIPAPI {
namespace {

// Longer server text is cut to this many characters, not refused; whatever follows, a port
// included, is ignored.
constexpr size_t kMaxServerText = 511;

// Takes host order and swaps both values: port 3478 (0x0D96) is stored as the bytes 0D 96.
sockaddr_in ToSockaddr(uint32_t ip, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(ip);
    return to;
}

}  // namespace

StunSocket& StunSocket::operator=(StunSocket&& other) noexcept {
    // Without this test a self-move would close the descriptor and then take back -1.
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

void StunSocket::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the socket closed, so a second Close or the destructor cannot close a descriptor
    // number that the system has since given to another file.
    m_fd = -1;
}

StunSocket StunOpenPort(uint16_t port, uint32_t interfaceIp, bool verbose) {
    // The object owns the descriptor from here on, so every early return below closes it.
    // SOCK_CLOEXEC keeps it out of programs started through exec.
    StunSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!socket.IsOpen()) {
        StunDiag("Could not create a UDP socket:%d", errno);
        return {};
    }
    // 0xFFFFFFFF is what a failed name look-up leaves: all addresses then.
    const uint32_t bindIp = interfaceIp == 0xFFFFFFFFu ? 0 : interfaceIp;
    if (verbose && bindIp != 0)
        StunDiag("Binding to interface 0x%x", bindIp);
    // Port 0 makes the kernel pick a free port.
    const sockaddr_in local = ToSockaddr(bindIp, port);
    if (::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Copied at once, because the logging below may change errno.
        const int error = errno;
        if (error == 0) {
            StunDiag("Could not bind socket");
        } else if (error == EADDRINUSE) {
            StunDiag("Port %d for receiving UDP is in use", port);
        } else if (error == EADDRNOTAVAIL) {
            if (verbose)
                StunDiag("Cannot assign requested address");
        } else {
            StunDiag("Could not bind UDP receive port Error=%d %s", error, std::strerror(error));
        }
        return {};
    }
    if (verbose)
        StunDiag("Opened port %d with fd %d", port, socket.Fd());
    return socket;
}

bool StunReceiveMessage(const StunSocket& socket, uint8_t* buffer, size_t& length,
                        uint32_t& sourceIp, uint16_t& sourcePort, bool verbose) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t got;
    do {
        // With MSG_TRUNC the result is the datagram's full size even when the buffer is smaller,
        // which is how the size test below notices a cut message. A signal only restarts the wait.
        got = ::recvfrom(socket.Fd(), buffer, length, MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        if (error == ENOTSOCK)
            StunDiag("Error fd not a socket");
        else if (error == ECONNRESET || error == ECONNREFUSED)
            StunDiag("Error connection reset - host not reachable");
        else
            StunDiag("Socket Error=%d", error);
        return false;
    }
    // An empty datagram is legal UDP but is refused here. On this and every other failure length
    // and the source values stay as the caller set them.
    if (got == 0) {
        StunDiag("socket closed? zero len");
        return false;
    }
    // One byte is kept for the zero: a 1500-byte buffer takes at most 1499 bytes, and a datagram
    // of 1500 is refused.
    if (static_cast<size_t>(got) + 1 > length) {
        if (verbose)
            StunDiag("Received a message that was too large");
        return false;
    }
    buffer[got] = 0;
    length = static_cast<size_t>(got);
    sourceIp = ntohl(from.sin_addr.s_addr);
    sourcePort = ntohs(from.sin_port);
    return true;
}

bool StunSendMessage(const StunSocket& socket, const uint8_t* data, size_t length, uint32_t ip,
                     uint16_t port, bool verbose) {
    const sockaddr_in to = ToSockaddr(ip, port);
    ssize_t sent;
    do {
        sent = ::sendto(socket.Fd(), data, length, MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        // A peer that refuses, is down or cannot be reached gives no log line; the caller learns
        // of it only through the false result.
        const int error = errno;
        if (error == EAFNOSUPPORT)
            StunDiag("err EAFNOSUPPORT in send");
        else if (error != ECONNREFUSED && error != EHOSTDOWN && error != EHOSTUNREACH)
            StunDiag("err %d %s in send", error, std::strerror(error));
        return false;
    }
    // A message of length 0 also ends here, so it counts as a failure.
    if (sent == 0) {
        StunDiag("no data sent in send");
        return false;
    }
    if (static_cast<size_t>(sent) != length) {
        if (verbose)
            StunDiag("only %zd out of %zu bytes sent", sent, length);
        return false;
    }
    return true;
}

bool StunResolveAddress(const std::string& text, uint32_t& ip, uint16_t& port,
                        uint16_t defaultPort) {
    const std::string work = text.substr(0, kMaxServerText);
    const size_t colon = work.find(':');
    std::string host = work.substr(0, colon);
    int number = defaultPort;
    if (colon != std::string::npos) {
        const char* first = work.data() + colon + 1;
        const char* last = work.data() + work.size();
        int parsed = 0;
        // The number must use up all the text after the colon. "5060" is taken; "50x", or a number
        // too large for an int, leaves the default in place.
        const auto [end, error] = std::from_chars(first, last, parsed);
        if (error == std::errc{} && end == last)
            number = parsed;
        else if (first == last)
            return false;  // "host:" names no port at all
    }
    // Tested as an int, before narrowing: 70000 is refused instead of becoming 4464. The default
    // port has to pass too.
    if (number < 1024 || number > 65534)
        return false;
    // Stored before the host is examined, so a call that fails later has already changed port,
    // while ip changes only on success.
    port = static_cast<uint16_t>(number);
    if (host.empty())
        return false;
    in_addr dotted{};
    // Dotted text is tried first, which spares it the name look-up, a call that can block.
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        ip = ntohl(dotted.s_addr);
        return true;
    }
    addrinfo hints{};
    // Restricting the look-up to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        StunDiag("error was %d", result);
        return false;
    }
    ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}

bool StunParseServerAddress(const std::string& text, StunAddress& address) {
    if (StunResolveAddress(text, address.addr, address.port, 3478))
        return true;
    // Overwrites the port that StunResolveAddress may have stored before it failed; addr keeps its
    // old value.
    address.port = 0xFFFF;
    return false;
}

uint32_t StunRandom32() {
    uint32_t value = 0;
    // If the random source fails, four bytes of a new transaction id, from offset 4, supply the
    // value.
    if (!qzplat::secure_random_bytes(&value, sizeof value)) {
        const StunTransactionId id = StunNewTransactionId(0);
        std::memcpy(&value, id.data() + 4, sizeof value);
    }
    return value;
}

// Keeps 14 random bits and sets bit 14: 0x12345678 gives 0x1678, then 0x5678, which is port 22136.
uint16_t StunRandomPort() { return static_cast<uint16_t>((StunRandom32() & 0x3FFF) | 0x4000); }

bool StunIsLocalAddress(uint32_t ip) {
    ifaddrs* list = nullptr;
    // False here means the list could not be read, which the caller cannot tell from an address
    // that is not local.
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // An entry may have no address at all, so the pointer is tested before its family is read.
        // Interfaces that are down do not count.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0)
            continue;
        found = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr) == ip;
    }
    ::freeifaddrs(list);
    return found;
}

std::string StunAddressText(uint32_t ip) {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr address{htonl(ip)};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace QZSIPAPI
