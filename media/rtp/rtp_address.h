#pragma once

#include <cstdint>

struct sockaddr_in;

namespace qzrtp {

// One UDP/IPv4 transport address: the address in network byte order, the
// port in host byte order.
struct RtpIPv4Address {
    uint32_t ip = 0;
    uint16_t port = 0;

    bool operator==(const RtpIPv4Address&) const = default;

    sockaddr_in ToSockaddr() const;
    static RtpIPv4Address FromSockaddr(const sockaddr_in& sa);
};

}  // namespace qzrtp
