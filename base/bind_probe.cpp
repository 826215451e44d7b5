/*
 * Tests an address and port by opening, binding and, for TCP, listening on a short-lived socket,
 * and turns the first failure's errno into a sentence. ProbeBind builds the place text first so
 * that each failure can name it, and Cause picks the wording. The socket closes on return, so an
 * empty answer tells only that the port could be taken at that moment.
 */
#include "base/bind_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace QZAPI {
namespace {

// Closes the probe socket on every road.
struct ProbeSocket {
    explicit ProbeSocket(int type) : fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    ~ProbeSocket() {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor number twice, by then perhaps another socket's.
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;
    int fd;
};

std::string Cause(int error, const std::string& where, const char* address, uint16_t port) {
    switch (error) {
    case EADDRINUSE:
        return where + " is in use by another program";
    case EADDRNOTAVAIL:
        return std::string("address ") + address + " is not an address of this host (" + where +
               ")";
    case EACCES:
    case EPERM:
        return where + " needs privileges: ports below 1024 are reserved; choose " +
               (port < 1024 ? "a port of 1024 or more" : "another port");
    default:
        return where + " cannot be opened: " + std::strerror(error);
    }
}

} // namespace

std::string ProbeBind(BindKind kind, const char* what, const char* address, uint16_t port) {
    const char* text = address != nullptr && *address != '\0' ? address : "0.0.0.0";
    const std::string where = std::string(what) + " " + std::to_string(port) + " on " + text;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (::inet_pton(AF_INET, text, &target.sin_addr) != 1)
        return std::string("address ") + text + " is not an IPv4 address (" + where + ")";
    ProbeSocket probe(kind == BindKind::Udp ? SOCK_DGRAM : SOCK_STREAM);
    // errno is passed by value, before building the text or closing the probe can change it.
    if (probe.fd < 0)
        return Cause(errno, where, text, port);
    if (kind == BindKind::Tcp) {
        // As the listener does: a port left in TIME_WAIT is free to listen on.
        const int reuse = 1;
        ::setsockopt(probe.fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    }
    if (::bind(probe.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return Cause(errno, where, text, port);
    // With SO_REUSEADDR, bind can succeed where listen still fails with EADDRINUSE, so a TCP probe
    // goes as far as listen.
    if (kind == BindKind::Tcp && ::listen(probe.fd, 1) != 0)
        return Cause(errno, where, text, port);
    return {};
}

} // namespace QZAPI
