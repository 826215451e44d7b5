/*
 * Finds which user owns the other end of a loopback TCP connection and compares that user with the
 * one this process runs as. The accepted socket's two addresses are turned round, so that the
 * peer's end is the source, because the peer's own socket is the one to look up. The kernel is
 * asked over netlink first, and the proc table is read only when that gives no owner. An empty
 * result means unknown, which IsPeerOfOwnUser treats as a no.
 */
#include "api/NetCmdPeerUser.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace QZAPI {
namespace {

// One TCP connection as the peer sees it: its own end first.
struct PeerEnds {
    uint32_t peerAddress; // network byte order
    uint16_t peerPort;    // host byte order
    uint32_t ourAddress;
    uint16_t ourPort;
};

// Closes the descriptor at the end of the scope.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Asks the kernel for the one socket whose source is the peer's end and
// whose destination is ours: the peer's socket, with its owner.
std::optional<uid_t> AskSocketTable(const PeerEnds& ends) {
    // The closer owns the descriptor, so each early return below releases it.
    FdCloser nl{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (nl.fd < 0)
        return std::nullopt;
    // Waits at most one second for the reply; a timeout makes recv fail, and the caller goes on to
    // the proc table.
    timeval timeout{1, 0};
    ::setsockopt(nl.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without a dump flag this asks for one exact socket, not a listing.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits are set, so no TCP state is left out.
    message.request.idiag_states = ~0u;
    // The request wants ports in network order, so they are converted; the addresses are in that
    // order already and are copied unchanged.
    message.request.id.idiag_sport = htons(ends.peerPort);
    message.request.id.idiag_dport = htons(ends.ourPort);
    message.request.id.idiag_src[0] = ends.peerAddress;
    message.request.id.idiag_dst[0] = ends.ourAddress;
    // Tells the kernel not to match a socket cookie, as none is known here.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message))
        return std::nullopt;

    alignas(nlmsghdr) char reply[8192];
    const ssize_t length = ::recv(nl.fd, reply, sizeof reply, 0);
    if (length <= 0)
        return std::nullopt;
    auto* header = reinterpret_cast<nlmsghdr*>(reply);
    for (int remaining = static_cast<int>(length); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        // An error message from the kernel, such as for no matching socket, has another type and
        // ends the look-up here.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // All four values must match before the uid is believed, since another socket's owner
        // would be a wrong answer.
        if (found->id.idiag_src[0] == ends.peerAddress &&
            ntohs(found->id.idiag_sport) == ends.peerPort &&
            found->id.idiag_dst[0] == ends.ourAddress &&
            ntohs(found->id.idiag_dport) == ends.ourPort)
            return static_cast<uid_t>(found->idiag_uid);
    }
    return std::nullopt;
}

// The same answer from /proc/net/tcp, whose addresses are the raw 32-bit
// values in hexadecimal and whose ports are in host order.
std::optional<uid_t> AskProcTable(const PeerEnds& ends) {
    FILE* table = std::fopen("/proc/net/tcp", "re");
    if (table == nullptr)
        return std::nullopt;
    std::optional<uid_t> owner;
    char line[512];
    std::fgets(line, sizeof line, table); // the heading
    while (!owner && std::fgets(line, sizeof line, table) != nullptr) {
        unsigned local_address = 0, local_port = 0, remote_address = 0, remote_port = 0;
        unsigned state = 0, uid = 0;
        // Starred fields are read but not counted, so a complete line gives 6; other lines are
        // skipped.
        if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %u", &local_address,
                        &local_port, &remote_address, &remote_port, &state, &uid) != 6)
            continue;
        if (local_address == ends.peerAddress && local_port == ends.peerPort &&
            remote_address == ends.ourAddress && remote_port == ends.ourPort)
            owner = static_cast<uid_t>(uid);
    }
    std::fclose(table);
    return owner;
}

} // namespace

std::optional<uid_t> LookUpLoopbackPeerUser(const CBaseSocket& accepted) {
    PeerEnds ends{};
    if (!accepted.GetPeerAddress(ends.peerAddress, ends.peerPort) ||
        !accepted.GetLocalAddress(ends.ourAddress, ends.ourPort))
        return std::nullopt;
    if (std::optional<uid_t> owner = AskSocketTable(ends))
        return owner;
    return AskProcTable(ends);
}

bool IsPeerOfOwnUser(const CBaseSocket& accepted) {
    const std::optional<uid_t> owner = LookUpLoopbackPeerUser(accepted);
    return owner.has_value() && *owner == ::geteuid();
}

} // namespace QZAPI
