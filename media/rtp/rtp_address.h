#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

// The address of a dotted IPv4 text ("a.b.c.d", each 0-255), in network byte
// order; nothing for a host name or any other text.
std::optional<uint32_t> ParseDottedIPv4(const char* text);

// Writes the dotted form of a network-order address into out (at least 16
// bytes) and returns out.
char* FormatDottedIPv4(uint32_t ip, char* out, size_t size);

}  // namespace qzrtp
