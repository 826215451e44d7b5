#include "media/rtp/rtp_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace qzrtp {

sockaddr_in RtpIPv4Address::ToSockaddr() const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ip;
    sa.sin_port = htons(port);
    return sa;
}

RtpIPv4Address RtpIPv4Address::FromSockaddr(const sockaddr_in& sa) {
    return RtpIPv4Address{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

std::optional<uint32_t> ParseDottedIPv4(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    // inet_pton takes only the four-part dotted decimal form, unlike
    // inet_addr it tells 255.255.255.255 from an error.
    in_addr addr{};
    if (inet_pton(AF_INET, text, &addr) != 1) {
        return std::nullopt;
    }
    return addr.s_addr;
}

char* FormatDottedIPv4(uint32_t ip, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return out;
    }
    in_addr addr{};
    addr.s_addr = ip;
    if (inet_ntop(AF_INET, &addr, out, static_cast<socklen_t>(size)) == nullptr) {
        out[0] = '\0';
    }
    return out;
}

}  // namespace qzrtp
