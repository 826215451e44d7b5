/*
 * Converts between RtpIPv4Address and sockaddr_in; only the port is byte-swapped, as ip is already
 * in network order.
 */
#include "media/rtp/rtp_address.h"

#include <netinet/in.h>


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

}  // namespace qzrtp
